// A run of this book that the reader asked the main window for and that
// failed or was refused: said in the reader with its reason and the way to
// go on, as the book workspace says it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { IncrementalUpdateLeft, LoadedBook } from '../../api/types';
import { normalizeGenerationState, stopKindOf, storedFailureReason, updateLeftKey } from '../../pipeline/generationState';
import { readingView, type BookView } from '../../pipeline/bookFeed';
import { REQUEST_RUN_FULL_BOOK_EVENT, RUN_FAILED_EVENT } from '../../pipeline/runRequest';
import { listenInWindowAndShell } from '../../shell/events';
import { onBookChange } from '../../app/useBookFeed';
import { storedFailureText } from '../../pipeline/failureWords';
import './runFailure.css';

/** A failure as the main window told it: its text, and what it says when that is known. */
export interface ToldFailure {
  message: string;
  words?: unknown;
}

/**
 * The reason the main window gave for the last failed run of this book,
 * forgotten when this window asks for a run again or when the book's run
 * moves on past the failure (another window resumed it); `onFailure` runs when
 * a failure arrives.
 */
export function useRunFailure(bookId: string, onFailure: () => void): ToldFailure | null {
  const [reason, setReason] = useState<ToldFailure | null>(null);
  const failed = useRef(onFailure);
  useEffect(() => {
    failed.current = onFailure;
  }, [onFailure]);
  useEffect(() => {
    const ofThisBook = (value: unknown, key: 'bookId' | 'bookSummary') => {
      const record = value && typeof value === 'object' ? (value as Record<string, unknown>) : null;
      const id = key === 'bookId' ? record?.bookId : (record?.bookSummary as { id?: unknown } | undefined)?.id;
      return id === bookId ? record : null;
    };
    const stopFailures = listenInWindowAndShell(RUN_FAILED_EVENT, (value) => {
      const told = ofThisBook(value, 'bookId');
      const message = told?.message;
      if (typeof message !== 'string') return;
      setReason({ message, words: told?.words });
      failed.current();
    });
    // Only this window's own request: the copy the shell sends back may come after the answer.
    const stopRequests = listenInWindowAndShell(REQUEST_RUN_FULL_BOOK_EVENT, (value, from) => {
      if (from === 'window' && ofThisBook(value, 'bookSummary')) setReason(null);
    });
    const stopChanges = onBookChange((change) => {
      if (change.bookId === bookId && change.change === 'state' && change.phase !== 'failed') setReason(null);
    });
    return () => {
      stopFailures();
      stopRequests();
      stopChanges();
    };
  }, [bookId]);
  return reason;
}

/** How long a button that asked for a run stays busy while the main window starts it. */
const RUN_REQUEST_BUSY_MS = 2000;

/**
 * The busy state of a button that asks for a run: busy from the click until a
 * moment after the request, while the main window starts the run, and usable
 * again as soon as a failure or refusal arrives (`failures` counts them), even
 * one that came before the request returned.
 */
export function useRunRequestBusy(failures: number) {
  const [busy, setBusy] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  // A failure arrived since the last click.
  const answered = useRef(false);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  useEffect(() => {
    answered.current = true;
    window.clearTimeout(timer.current);
    setBusy(false);
  }, [failures]);
  const begin = useCallback(() => {
    window.clearTimeout(timer.current);
    answered.current = false;
    setBusy(true);
  }, []);
  const end = useCallback(() => {
    window.clearTimeout(timer.current);
    if (answered.current) setBusy(false);
    else timer.current = window.setTimeout(() => setBusy(false), RUN_REQUEST_BUSY_MS);
  }, []);
  return { busy, begin, end };
}

interface RunFailureBannerProps {
  book: LoadedBook;
  /** What every window shows of the book (see pipeline/bookFeed); derived from `book` alone when not given. */
  view?: BookView | null;
  reason: string | ToldFailure | null;
  /** Chapters are missing, so a run can go on. */
  canResume: boolean;
  resuming: boolean;
  /** Asks for the run that goes on: the stopped update or regeneration given, else a full run. */
  onResume: (update?: IncrementalUpdateLeft) => void;
}

/**
 * How the book's last run stopped, said as the workspace says it, with the
 * one way to go on: cancelled or interrupted (its window or the application
 * ended while it wrote), or failed with its reason.
 */
export function RunFailureBanner({ book, view: given, reason: toldReason, canResume, resuming, onResume }: RunFailureBannerProps) {
  const { t } = useTranslation();
  // The first screen's answer carries one chapter's text: what is left is judged on the whole book.
  if (book.partial) return null;
  const view = given === undefined ? readingView(book) : given;
  const state = normalizeGenerationState(book.state, '');
  const stopped = view?.stopped ?? null;
  const failed = !!stopped?.failed;
  // The reason the main window told this window, else the one stored with the failure.
  const told = typeof toldReason === 'string' ? { message: toldReason } : toldReason;
  if (stopped && !failed && !told) {
    const how = stopKindOf(stopped);
    const next = stopped.pending[0] ?? null;
    const left = stopped.updateLeft;
    const text = left
      ? t(updateLeftKey(left, how), { count: left.chapterIds.length })
      : next
        ? t(how === 'interrupted' ? 'bookWorkspace.runInterrupted' : 'bookWorkspace.canceledSavedKept')
        : t(how === 'interrupted' ? 'bookWorkspace.interruptedAssemblyLeft' : 'bookWorkspace.canceledAssemblyLeft');
    const label = left
      ? t(left.wholeBook ? 'bookWorkspace.resumeRegeneration' : 'bookWorkspace.resumeUpdate')
      : next
        ? t('bookWorkspace.resumeFromChapter', { order: next.order })
        : t('bookWorkspace.continueFull');
    return (
      <div
        className="reader-window-banner reader-run-stopped"
        role="status"
        data-testid={how === 'interrupted' ? 'reader-run-interrupted' : 'reader-run-stopped'}
      >
        <div>{text}</div>
        <button type="button" className="btn btn-primary btn-sm" disabled={resuming} onClick={() => (left ? onResume(left) : onResume())}>
          {label}
        </button>
      </div>
    );
  }
  const reason = told ? told.message : storedFailureReason(state);
  const words = told ? told.words : state.failureWords;
  // Only a run that failed has a chapter it failed at.
  const failedChapter = view?.chapters.find(({ status }) => status === 'failed')?.chapter ?? null;
  // A failed update of changed chapters (or regeneration) leaves the book
  // whole: what it had left is its chapters, or only the book's assembly.
  const updateLeft = failed ? (stopped?.updateLeft ?? null) : null;
  const assemblyFailed = failed && !!stopped?.assemblyLeft;
  if (!failedChapter && !updateLeft && !assemblyFailed && !reason) return null;
  const headline = failedChapter
    ? t('bookWorkspace.runFailedAt', { order: failedChapter.order, title: failedChapter.title })
    : updateLeft
      ? t(updateLeftKey(updateLeft, true), { count: updateLeft.chapterIds.length })
      : assemblyFailed
        ? t('bookWorkspace.runFailedAssembling')
        : t('bookWorkspace.runFailed');
  const resumeLabel = failedChapter
    ? t('bookWorkspace.resumeFromChapter', { order: failedChapter.order })
    : updateLeft
      ? t(updateLeft.wholeBook ? 'bookWorkspace.resumeRegeneration' : 'bookWorkspace.resumeUpdate')
      : t('readerWindow.resumeGenBtn');
  return (
    <div className="reader-window-banner reader-run-failed" role="alert" data-testid="reader-run-failed">
      <div>
        <strong>{headline}</strong>
        {reason && <FailureReason className="reader-run-failed-reason" reason={reason} words={words} />}
      </div>
      {(canResume || updateLeft || assemblyFailed) && (
        <button type="button" className="btn btn-primary btn-sm" disabled={resuming} onClick={() => onResume(updateLeft ?? undefined)}>
          {resumeLabel}
        </button>
      )}
    </div>
  );
}

/** The most characters of a failure's reason said before its details. */
const SHORT_REASON_CHARS = 160;

/** A failure's reason as said at once (its first line, cut short) and whether more is behind its details. */
export function splitReason(reason: string): { short: string; more: boolean } {
  const text = reason.trim();
  const firstLine = text.split('\n', 1)[0].trim();
  const chars = Array.from(firstLine);
  const short = chars.length > SHORT_REASON_CHARS ? `${chars.slice(0, SHORT_REASON_CHARS).join('')}…` : firstLine;
  return { short, more: short !== text };
}

/**
 * A run's failure reason in the language on screen: worded from what it says
 * when that was kept with it, else a host's text it recognises, else its text
 * as it was said. Shortened, with the whole of it behind details.
 */
export function FailureReason({ reason: said, words, className }: { reason: string; words?: unknown; className: string }) {
  const { t } = useTranslation();
  const reason = storedFailureText(words, said);
  const { short, more } = splitReason(reason);
  return (
    <div className={className}>
      {short}
      {more && (
        <details className="run-failed-details">
          <summary>{t('common.viewDetails')}</summary>
          <pre>{reason.trim()}</pre>
        </details>
      )}
    </div>
  );
}
