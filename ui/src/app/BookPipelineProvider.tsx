// The main window's one generation run at a time: full and incremental runs
// in the background while the user moves between views, followed by the
// sidebar banner and the book views through useBookPipeline, and started
// from other windows through a run request.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { trackEvent } from '../api/telemetry';
import type { BookSummary } from '../api/types';
import {
  REQUEST_RUN_FULL_BOOK_EVENT,
  isPipelineCancelled,
  notifyBooksChanged,
  registerProjectMapRefresher,
  runFullBookPipeline,
  runIncrementalPipeline,
  type PipelineProgress,
  type PipelineResult,
} from '../pipeline/runner';
import { boundedReason } from '../pipeline/generationState';
import { failureWordsOf, type FailureWords } from '../pipeline/failureWords';
import { announceRunFailure, checkedRunRequest } from '../pipeline/runRequest';
import { listenInWindowAndShell } from '../shell/events';
import { KeyedError, keyed, noticeText, type NoticeText } from './notices';

export interface PipelineRun {
  bookSummary: BookSummary;
  kind: 'full' | 'incremental';
  progress: PipelineProgress | null;
}

export interface IncrementalRunRequest {
  bookSummary: BookSummary;
  affectedChapterIds: string[];
  newSourceHash?: string | null;
}

/** A full run; `rewriteAll` with the change report's hash regenerates a finished book from the current source. */
export interface FullRunRequest {
  bookSummary: BookSummary;
  rewriteAll?: boolean;
  newSourceHash?: string | null;
  /** With `rewriteAll`, only these chapters: a stopped regeneration resumed. */
  chapterIds?: string[];
}

/** A run that ended with an error, however it was started; kept until that book runs again. */
export interface PipelineFailure {
  /** Grows with every failure, so a view can tell a new one from one it has shown. */
  id: number;
  bookId: string;
  kind: PipelineRun['kind'];
  message: string;
  /** What the failure says, when that is known, so that it is worded in the language on screen. */
  words?: FailureWords | null;
}

export interface BookPipelineValue {
  activeRun: PipelineRun | null;
  isRunning: boolean;
  isRunningForBook: (bookId: string) => boolean;
  /** The notice of the last run that ended well or was cancelled, kept as what it says. */
  lastNotice: NoticeText | null;
  clearLastNotice: () => void;
  /** The latest failed run (the model client's or the host's error text). */
  lastFailure: PipelineFailure | null;
  /** The failure of this book's last run, when its last run failed. */
  failureFor: (bookId: string) => PipelineFailure | null;
  runFullBook: (request: FullRunRequest) => Promise<PipelineResult>;
  runIncremental: (request: IncrementalRunRequest) => Promise<PipelineResult>;
  cancel: () => void;
}

const BookPipelineContext = createContext<BookPipelineValue | null>(null);

/** Message keys of a run refused because another one is going on. */
export const FULL_RUN_BUSY = 'messages.run.fullBusy';
export const INCREMENTAL_RUN_BUSY = 'messages.run.incrementalBusy';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** A run's notice, followed by how many of its citations were kept as unverified references. */
function withUnverified(notice: NoticeText, result: PipelineResult): NoticeText {
  const count = result.unverifiedCount ?? 0;
  return count > 0 ? [notice, keyed('pipeline.unverifiedReferences', { count })] : notice;
}

export function BookPipelineProvider({ children }: { children?: ReactNode }) {
  const [activeRun, setActiveRun] = useState<PipelineRun | null>(null);
  const [lastNotice, setLastNotice] = useState<NoticeText | null>(null);
  const [failures, setFailures] = useState<PipelineFailure[]>([]);
  const failureCount = useRef(0);
  // The controller marks the active run; a second request finds it and fails.
  const controllerRef = useRef<AbortController | null>(null);

  // A full run ends by rebuilding the project map with the model.
  useEffect(() => {
    // The map builder (with its reply checks) loads when a run first needs it.
    registerProjectMapRefresher(async (request) => (await import('../pipeline/projectMapBuilder')).buildAiProjectMap(request));
    return () => registerProjectMapRefresher(null);
  }, []);

  const begin = useCallback((bookSummary: BookSummary, kind: PipelineRun['kind']) => {
    const controller = new AbortController();
    controllerRef.current = controller;
    setActiveRun({ bookSummary, kind, progress: null });
    setFailures((list) => list.filter((failure) => failure.bookId !== bookSummary.id));
    notifyBooksChanged();
    const onProgress = (progress: PipelineProgress) => {
      if (controllerRef.current !== controller) return;
      setActiveRun((run) => (run && run.bookSummary.id === bookSummary.id ? { ...run, progress } : run));
    };
    const end = () => {
      if (controllerRef.current === controller) controllerRef.current = null;
      setActiveRun(null);
    };
    // A failed run is said wherever it was started from, and the book list shows its new state.
    const fail = (error: unknown) => {
      failureCount.current += 1;
      const failure = { id: failureCount.current, bookId: bookSummary.id, kind, message: boundedReason(errorText(error)), words: failureWordsOf(error) };
      setFailures((list) => [...list.filter((f) => f.bookId !== bookSummary.id), failure]);
      notifyBooksChanged();
    };
    return { controller, onProgress, end, fail };
  }, []);

  const runFullBook = useCallback(
    async ({ bookSummary, rewriteAll, newSourceHash, chapterIds }: FullRunRequest) => {
      if (controllerRef.current) throw new KeyedError(FULL_RUN_BUSY);
      const { controller, onProgress, end, fail } = begin(bookSummary, 'full');
      const bookId = bookSummary.id;
      trackEvent(
        'book_generation_start',
        {
          bookId,
          title: bookSummary.title,
          projectName: bookSummary.projectName,
          totalChapters: bookSummary.chapterCount,
          bookType: bookSummary.bookType || 'standard',
        },
        { instant: true },
      );
      try {
        const result = await runFullBookPipeline({
          bookSummary,
          rewriteAll,
          newSourceHash,
          chapterIds,
          signal: controller.signal,
          onProgress,
        });
        // Named by its title: the book's folder under the data folder means nothing to a reader.
        setLastNotice(
          withUnverified(
            result.fullBookPath
              ? keyed('messages.notices.fullBookDone', { title: bookSummary.title })
              : keyed('messages.notices.fullBookFinished'),
            result,
          ),
        );
        trackEvent(
          'book_generation_success',
          { bookId, title: bookSummary.title, completedChapters: result.completedCount, fullBookPath: result.fullBookPath || '' },
          { instant: true },
        );
        notifyBooksChanged();
        return result;
      } catch (error) {
        if (isPipelineCancelled(error)) {
          setLastNotice(keyed('messages.notices.fullBookCancelled'));
          trackEvent('book_generation_cancel', { bookId });
          notifyBooksChanged();
        } else {
          trackEvent('book_generation_fail', { bookId, error: errorText(error) });
          fail(error);
        }
        throw error;
      } finally {
        end();
      }
    },
    [begin],
  );

  const runIncremental = useCallback(
    async ({ bookSummary, affectedChapterIds, newSourceHash }: IncrementalRunRequest) => {
      if (controllerRef.current) throw new KeyedError(INCREMENTAL_RUN_BUSY);
      const { controller, onProgress, end, fail } = begin(bookSummary, 'incremental');
      const bookId = bookSummary.id;
      const affectedCount = affectedChapterIds.length;
      trackEvent('book_incremental_start', { bookId, affectedCount });
      try {
        const result = await runIncrementalPipeline({
          bookSummary,
          affectedChapterIds,
          newSourceHash,
          signal: controller.signal,
          onProgress,
        });
        setLastNotice(
          withUnverified(
            affectedCount > 0
              ? keyed('messages.notices.incrementalDone', { count: affectedCount })
              : keyed('bookWorkspace.updateAssembled'),
            result,
          ),
        );
        trackEvent('book_incremental_success', { bookId, affectedCount }, { instant: true });
        notifyBooksChanged();
        return result;
      } catch (error) {
        if (isPipelineCancelled(error)) {
          setLastNotice(keyed('messages.notices.incrementalCancelled'));
          trackEvent('book_incremental_cancel', { bookId });
          notifyBooksChanged();
        } else {
          trackEvent('book_incremental_fail', { bookId, error: errorText(error) });
          fail(error);
        }
        throw error;
      } finally {
        end();
      }
    },
    [begin],
  );

  const cancel = useCallback(() => controllerRef.current?.abort(), []);
  const clearLastNotice = useCallback(() => setLastNotice(null), []);

  // Run requests from other windows (shell event) and from this one (DOM event).
  useEffect(
    () =>
      listenInWindowAndShell(REQUEST_RUN_FULL_BOOK_EVENT, (value, from) => {
        // What another window sends is checked against the book it names first.
        void checkedRunRequest(value).then((request) => {
          if (!request) {
            console.warn('Refused a run request that names no book of this data folder:', value);
            return;
          }
          const { bookSummary, update } = request;
          // A stopped update or regeneration goes on with what it had left, the way it began.
          const run = !update
            ? runFullBook({ bookSummary })
            : update.wholeBook
              ? runFullBook({ bookSummary, rewriteAll: true, newSourceHash: update.newSourceHash, chapterIds: update.chapterIds })
              : runIncremental({ bookSummary, affectedChapterIds: update.chapterIds, newSourceHash: update.newSourceHash });
          run.catch((error) => {
            console.warn(
              from === 'shell' ? 'Failed to run pipeline from external event:' : 'Failed to run pipeline from custom event:',
              error,
            );
            // The window that asked says why, a refusal while another book runs included.
            if (!isPipelineCancelled(error)) void announceRunFailure(bookSummary.id, errorText(error), failureWordsOf(error));
          });
        });
      }),
    [runFullBook, runIncremental],
  );

  const value = useMemo<BookPipelineValue>(
    () => ({
      activeRun,
      isRunning: activeRun !== null,
      isRunningForBook: (bookId: string) => activeRun?.bookSummary.id === bookId,
      lastNotice,
      clearLastNotice,
      lastFailure: failures.reduce<PipelineFailure | null>((last, f) => (!last || f.id > last.id ? f : last), null),
      failureFor: (bookId: string) => failures.find((f) => f.bookId === bookId) ?? null,
      runFullBook,
      runIncremental,
      cancel,
    }),
    [activeRun, lastNotice, clearLastNotice, failures, runFullBook, runIncremental, cancel],
  );

  useEffect(() => exposePipelineForAutomation(value), [value]);

  return <BookPipelineContext.Provider value={value}>{children}</BookPipelineContext.Provider>;
}

export function useBookPipeline(): BookPipelineValue {
  const value = useContext(BookPipelineContext);
  if (!value) throw new Error('useBookPipeline must be used within BookPipelineProvider');
  return value;
}

/** For end-to-end tests only: the run operations and the active run, when WebDriver drives the page. */
function exposePipelineForAutomation(value: BookPipelineValue): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  window.__QUORVELANT_AUTOMATION__ = {
    ...window.__QUORVELANT_AUTOMATION__,
    pipeline: {
      runFullBook: value.runFullBook,
      runIncremental: value.runIncremental,
      cancel: value.cancel,
      activeRun: value.activeRun,
      lastNotice: value.lastNotice === null ? null : noticeText(value.lastNotice),
      lastFailure: value.lastFailure,
    },
  };
}
