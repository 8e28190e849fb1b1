// The main window's view of one book: write it (the whole book in the
// background, or the next chapter alone as a draft to save), follow a run,
// check the source for changes and rewrite only the chapters they reach,
// follow the learning path, and open the reader, code and map windows.
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  detectIncrementalChanges,
  getApiKeyStatus,
  loadBookFirstScreen,
  loadBookLatestChapter,
  loadProjectMap,
  saveChapter,
} from '../../api/commands';
import { errorText } from '../../api/invoke';
import { isSampleBook } from '../../api/sample';
import { trackEvent } from '../../api/telemetry';
import type {
  BookChapterEntry,
  BookSummary,
  IncrementalChangeReport,
  IncrementalUpdateLeft,
  OutlineChapter,
  ProjectMap,
} from '../../api/types';
import { useBookPipeline } from '../../app/BookPipelineProvider';
import { chapterStatusLabel } from '../../app/bookHelpers';
import { useViewNotices } from '../../app/Notice';
import { KeyedError, failureText, keyed, noticeText, worded, type NoticeKind, type NoticeText } from '../../app/notices';
import { isSourceChanged, useSourceFingerprints } from '../../app/sourceFingerprints';
import { openCodeWindow, openProjectMapWindow, openReaderWindow } from '../../app/windows';
import { expectReaderWindow } from '../../shell/windows';
import { formatFactValidationSummary, writeChapter, type ChapterDraft } from '../../pipeline/chapterWriter';
import { bookSettingsOf, describeDepthSpec, formatEstimateLine } from '../../pipeline/profiles';
import { labelColon } from '../../locales/format';
import { bookView, type ChapterStatus } from '../../pipeline/bookFeed';
import { hasMergedText, updateLeftKey } from '../../pipeline/generationState';
import { isPipelineCancelled, normalizeGenerationState } from '../../pipeline/runner';
import { useBookFeed } from '../../app/useBookFeed';
import { CodeWorkspace, type CodeTarget as WorkspaceTarget } from '../codeWorkspace/CodeWorkspace';
import { KnowledgeSearchModal, type CodeTarget } from '../knowledge/KnowledgeSearchModal';
import { ChapterPreview } from '../reader/ChapterPreview';
import { FailureReason } from '../reader/RunFailureBanner';
import { useWhenInUse } from '../../app/windowInUse';
import { GenerationProgressCard } from './GenerationProgressCard';
import { GenerationSettingsSummary } from './GenerationSettingsSummary';
import { IncrementalDiffDialog } from './IncrementalDiffDialog';
import { LearningPathPanel } from './LearningPathPanel';
import './book.css';

export interface BookWorkspaceProps {
  bookSummary: BookSummary;
  onBackToProject?: () => void;
  onBackToHome: () => void;
  onUpdated?: () => void;
  /** Checks the book against its source as soon as it is shown (asked by the reader's change notice). */
  detectChangesOnOpen?: boolean;
  onDetectChangesStarted?: () => void;
  /**
   * Told the failed run's reason while the workspace shows it (null once it does not), so the
   * page around it can leave that error out of its own banner. Give it a stable function.
   */
  onRunFailureShown?: (reason: string | null) => void;
}

type Tab = 'generate' | 'learning' | 'code';

const RUN_RELOAD_MS = 3000;
// The latest chapter's preview, drawn while another window is in use (a
// reader just opened from here loading), waits this long for this window to be
// in use again.
const PREVIEW_WAIT_IN_BACKGROUND_MS = 1500;
/** The code tab's least height, and the room it leaves in the area that scrolls it. */
const CODE_TAB_MIN_HEIGHT = 320;
const CODE_TAB_MARGIN = 16;

/** The nearest element above `element` that scrolls its content vertically. */
function scrollingParent(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const { overflowY } = window.getComputedStyle(parent);
    if (overflowY === 'auto' || overflowY === 'scroll') return parent;
  }
  return null;
}

async function requireApiKey() {
  const status = await getApiKeyStatus();
  if (!status?.configured) throw new KeyedError('bookWorkspace.apiKeyRequired');
}

/**
 * The workspace's notices, one per concern: the book as loaded, a chapter
 * written alone, the change check, and the runs (shared with the main
 * window's own word on a run, so one run is said once).
 */
type WorkspaceConcern = 'book' | 'chapter' | 'changes' | 'run';
const WORKSPACE_CONCERNS: readonly WorkspaceConcern[] = ['book', 'chapter', 'changes', 'run'];

/** A chapter's text, asked for alone when the book was loaded without it. */
async function chapterText(bookPath: string, chapter: BookChapterEntry): Promise<string | null> {
  if (chapter.content) return chapter.content;
  const loaded = await loadBookFirstScreen(bookPath, chapter.id);
  return loaded.chapters.find((entry) => entry.id === chapter.id && entry.order === chapter.order)?.content || null;
}

// The workspace shows one chapter's text, the latest: a long book is loaded
// without the others', which the page would otherwise parse and hold for nothing.
function useLoadedBook(bookSummary: BookSummary, setError: (error: unknown) => void) {
  const [failed, setFailed] = useState(false);
  const read = useCallback(async () => {
    const loaded = await loadBookLatestChapter(bookSummary.bookPath);
    return { ...loaded, state: normalizeGenerationState(loaded.state, bookSummary.id), fullBookContent: loaded.fullBookContent ?? null };
  }, [bookSummary.bookPath, bookSummary.id]);
  const onError = useCallback(
    (error: unknown) => {
      setFailed(true);
      setError(error);
    },
    [setError],
  );
  // The book as the host last said it stands, followed through every change from any window.
  const { feed, reload: readAgain, detected } = useBookFeed(bookSummary.id, read, onError);
  const reload = useCallback(
    // Silent or not, a reading again never hides what is shown.
    async (_silent = false) => {
      setFailed(false);
      await readAgain();
    },
    [readAgain],
  );
  return { book: feed.book, feed, loading: feed.book === null && !failed, reload, detected };
}

// A long book's chapter list first shows the rows of its first screens, and
// the rest a part at a time, each part once the frame before it is painted
// and in a task of its own: no task builds and lays out hundreds of rows.
const FIRST_ROWS = 40;
const MORE_ROWS = 40;
const NO_CHAPTERS: readonly OutlineChapter[] = [];

function useRowsInParts<T>(rows: readonly T[]): readonly T[] {
  // Only ever grows: a book read again never loses rows already shown.
  const [shown, setShown] = useState(FIRST_ROWS);
  const whole = shown >= rows.length;
  useEffect(() => {
    if (whole) return;
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(() => setShown((count) => count + MORE_ROWS));
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [whole, shown]);
  return whole ? rows : rows.slice(0, shown);
}

/** One row of the chapter list, drawn again only when what it shows changes. */
const ChapterRow = memo(function ChapterRow({
  chapter,
  current,
  done,
  failed,
}: {
  chapter: OutlineChapter;
  current: boolean;
  done: boolean;
  failed: boolean;
}) {
  const { t } = useTranslation();
  return (
    <li className={current ? 'current' : undefined} data-chapter-id={chapter.id}>
      <span>{t('bookWorkspace.chapterOrder', { order: chapter.order, title: chapter.title })}</span>
      <span className="badge" data-status={done ? 'done' : current ? 'current' : failed ? 'failed' : 'pending'}>
        {/* The status every window derives, never the outline's stored word for the chapter. */}
        {chapterStatusLabel(failed && !done ? 'failed' : 'pending', { isCurrent: current, done })}
      </span>
    </li>
  );
});

/**
 * The chapter list, which adds its rows a part at a time: each part draws
 * again only the list, never the workspace around it.
 */
const ChapterList = memo(function ChapterList({
  chapters,
  statusOf,
}: {
  chapters: readonly OutlineChapter[];
  statusOf: ReadonlyMap<OutlineChapter, ChapterStatus>;
}) {
  const shown = useRowsInParts(chapters);
  return (
    <ol className="workspace-chapter-list">
      {shown.map((chapter, index) => (
        // Chapters that share an id (an outline planned before ids were made unique) are still told apart.
        <ChapterRow
          key={`${index}\u0000${chapter.id}`}
          chapter={chapter}
          // Once the run says the chapter is saved, it is no longer the one being written.
          current={statusOf.get(chapter) === 'writing'}
          done={statusOf.get(chapter) === 'done'}
          failed={statusOf.get(chapter) === 'failed'}
        />
      ))}
    </ol>
  );
});

export function BookWorkspace(props: BookWorkspaceProps) {
  const { bookSummary, onBackToProject, onBackToHome, onUpdated, detectChangesOnOpen, onDetectChangesStarted, onRunFailureShown } = props;
  const { t, i18n } = useTranslation();
  const pipeline = useBookPipeline();
  const { board: notices, ownDock, shared: inWindow } = useViewNotices();
  const { show: showNotice, clear: clearNotices } = notices;
  const say = useCallback(
    (concern: WorkspaceConcern, kind: NoticeKind, message: NoticeText) => showNotice({ concern, kind, message }),
    [showNotice],
  );
  const sayFailure = (concern: WorkspaceConcern, error: unknown) => say(concern, 'error', failureText(error));
  // Why the book could not be read, for the page that then shows only that.
  const [loadError, setLoadError] = useState<NoticeText | null>(null);
  const onLoadError = useCallback(
    (error: unknown) => {
      setLoadError(failureText(error));
      say('book', 'error', failureText(error));
    },
    [say],
  );
  const { book, feed, loading, reload, detected } = useLoadedBook(bookSummary, onLoadError);
  const [writingChapter, setWritingChapter] = useState(false);
  const [savingDraft, setSavingDraft] = useState(false);
  const [detecting, setDetecting] = useState(false);
  const [draft, setDraft] = useState<ChapterDraft | null>(null);
  const [tab, setTab] = useState<Tab>('generate');
  const [projectMap, setProjectMap] = useState<ProjectMap | null>(null);
  const [mapLoading, setMapLoading] = useState(false);
  const [report, setReport] = useState<IncrementalChangeReport | null>(null);
  const [diffOpen, setDiffOpen] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [searchOpen, setSearchOpen] = useState(false);
  const [codeTarget, setCodeTarget] = useState<WorkspaceTarget | null>(null);
  const [tabBeforeCode, setTabBeforeCode] = useState<Tab>('generate');

  // Ctrl+K (Cmd+K) opens the knowledge search and closes it again.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        setSearchOpen((open) => !open);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const running = pipeline.isRunningForBook(bookSummary.id);
  const progress = running ? (pipeline.activeRun?.progress ?? null) : null;
  const sourcePath = bookSummary.sourcePath;
  const bookId = bookSummary.id;

  // While a run writes this book, its chapters appear as they are saved: at
  // once when the run says it saved one, and every few seconds besides.
  useEffect(() => {
    if (!running) return;
    const timer = window.setInterval(() => void reload(true), RUN_RELOAD_MS);
    return () => window.clearInterval(timer);
  }, [running, reload]);
  const savedNow = progress?.savedChapterId ? `${progress.savedChapterId}\u0000${progress.completedCount}` : '';
  useEffect(() => {
    if (savedNow) void reload(true);
  }, [savedNow, reload]);
  // A run of this book that ended, however short and wherever it was started
  // (this window, the reader), leaves the book as it now stands on screen.
  // A run that begins makes the error of an earlier one old news, wherever it was started.
  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) void reload(true);
    if (!wasRunning.current && running) clearNotices({ concern: WORKSPACE_CONCERNS, kind: 'error' });
    wasRunning.current = running;
  }, [running, reload, clearNotices]);

  // A run of this book that failed, wherever it was started: the book is read
  // again so the failed chapter shows.
  const failure = pipeline.failureFor(bookSummary.id);
  const failureId = failure?.id ?? 0;
  useEffect(() => {
    if (failureId) void reload(true);
  }, [failureId, reload]);

  // The built-in sample book follows the interface language.
  useEffect(() => {
    if (!isSampleBook(bookId)) return;
    const onChange = () => void reload(true);
    i18n.on('languageChanged', onChange);
    return () => i18n.off('languageChanged', onChange);
  }, [bookId, i18n, reload]);

  useEffect(() => {
    let current = true;
    setMapLoading(true);
    loadProjectMap(bookSummary.bookPath)
      .then((map) => current && setProjectMap(map))
      .catch((e) => console.warn('Failed to load project map in workspace:', e))
      .finally(() => current && setMapLoading(false));
    return () => {
      current = false;
    };
  }, [bookSummary.bookPath, tab]);

  // The source as it is now against the hash the book stores: a rewrite that records the new hash clears it.
  const fingerprints = useSourceFingerprints(useMemo(() => [sourcePath], [sourcePath]));
  const sourceChanged =
    book !== null &&
    !isSampleBook(bookId) &&
    isSourceChanged({ sourcePath, sourceHash: book.meta.sourceHash ?? bookSummary.sourceHash }, fingerprints);

  const outline = book?.outline ?? null;
  // What every window shows of the book, with this window's own run in it.
  const live = useMemo(
    () =>
      running && progress
        ? {
            phase: progress.phase,
            currentChapterOrder: progress.savedChapterId ? undefined : progress.currentChapterOrder,
            step: progress.savedChapterId ? null : (progress.step ?? null),
            failure: failure?.message,
          }
        : running
          ? { phase: 'writing' }
          : failure
            ? { phase: 'failed', failure: failure.message }
            : null,
    [running, progress, failure],
  );
  const view = useMemo(() => bookView(feed, live), [feed, live]);
  const pending = view?.pending ?? NO_CHAPTERS;
  // A chapter is done once a file counts for it, by the one rule the runner writes by.
  const statusOf = useMemo(
    () => new Map<OutlineChapter, ChapterStatus>(view?.chapters.map(({ chapter, status }) => [chapter, status])),
    [view],
  );
  const nextChapter = pending[0] ?? null;
  const complete = book?.meta.status === 'completed' && pending.length === 0;
  // Every chapter written but never merged: the whole-book run finishes it.
  const unmerged = book !== null && pending.length === 0 && !hasMergedText(book);
  const latestChapter = useMemo(
    () => (book ? [...book.chapters].sort((a, b) => b.order - a.order)[0] ?? null : null),
    [book],
  );
  // The latest chapter's preview is drawn in a render of its own, after the workspace shows.
  const shownLatest = useWhenInUse(useDeferredValue(latestChapter, null), null, PREVIEW_WAIT_IN_BACKGROUND_MS);
  // The same element while the page draws again around it (the chapter list growing), so the preview is not drawn again.
  const latestPreview = useMemo(
    () => shownLatest && <ChapterPreview sourcePath={sourcePath} chapter={{ ...shownLatest, factValidation: null }} />,
    [sourcePath, shownLatest],
  );
  const readable = Boolean(book && (book.chapters.length > 0 || hasMergedText(book)));
  const storedState = book ? normalizeGenerationState(book.state, bookId) : null;
  // Only a run that failed has failed chapters: a cancelled or interrupted one has none.
  const failedIds = new Set(view?.run === 'failed' ? (storedState?.failedChapterIds ?? []) : []);
  const stopped = view?.stopped ?? null;
  // The last run did not end: the window that ran it, or the application, ended while it wrote.
  const interrupted = stopped?.interrupted ? stopped : null;
  // The last run was cancelled before the book was finished: where to go on from.
  const stoppedAt = stopped && !stopped.failed && !interrupted ? nextChapter : null;
  // An update of changed chapters (or a regeneration of the whole book) was
  // cancelled or failed: the book is whole, and what was left can be resumed.
  const updateLeft = stopped?.updateLeft ?? null;
  const updateFailed = updateLeft !== null && !!stopped?.failed;
  const updateFailedAt = updateFailed ? (outline?.chapters.find((chapter) => failedIds.has(chapter.id)) ?? null) : null;
  const failedChapter = pending.find((chapter) => failedIds.has(chapter.id)) ?? null;
  const assemblyLeft = !!stopped?.assemblyLeft && !interrupted;
  const assemblyFailed = assemblyLeft && !!stopped?.failed;
  // Why the last run failed: said by the run in this session, else as stored with the failure.
  const failureReason = view?.failureReason ?? null;
  // What it says, when that was kept with it: the run's of this session, else the stored one's.
  const failureWords = failure ? failure.words : storedState?.failureReason === failureReason ? storedState?.failureWords : null;
  // Said before the first paint, so the page's banner never shows the same reason beside it.
  const shownFailure = tab === 'generate' && !running && failureReason ? failureReason : null;
  useLayoutEffect(() => {
    if (!onRunFailureShown) return;
    onRunFailureShown(shownFailure);
    return () => onRunFailureShown(null);
  }, [onRunFailureShown, shownFailure]);
  const settings = bookSettingsOf(book?.meta);
  // The failure panel closed by the user stays closed until the book fails anew.
  const failureKey = `${failure?.id ?? 0}\u0000${failureReason ?? ''}\u0000${failedChapter?.id ?? ''}`;
  const [dismissedFailure, setDismissedFailure] = useState<string | null>(null);

  // Every action clears the errors said before; all but saving a draft the successes too.
  const start = (keepSuccess = false) =>
    clearNotices({ concern: WORKSPACE_CONCERNS, ...(keepSuccess ? { kind: 'error' as const } : {}) });

  const generateNext = async () => {
    if (!book || !outline || !nextChapter) return;
    start();
    setWritingChapter(true);
    trackEvent('chapter_generate_start', { bookId, chapterId: nextChapter.id, order: nextChapter.order });
    try {
      await requireApiKey();
      const previous = book.chapters
        .filter((c) => c.order < nextChapter.order)
        .sort((a, b) => b.order - a.order)[0];
      const written = await writeChapter({
        sourcePath,
        outline,
        glossary: book.glossary,
        chapter: nextChapter,
        ...settings,
        previousChapterContent: previous ? await chapterText(bookSummary.bookPath, previous) : null,
      });
      setDraft(written);
      say('chapter', 'success', worded(() => formatFactValidationSummary(written.factValidation)));
      trackEvent(
        'chapter_generate_success',
        { bookId, chapterId: written.chapterId, order: written.order, valid: written.factValidation.valid },
        { instant: true },
      );
    } catch (e) {
      sayFailure('chapter', e);
      trackEvent('chapter_generate_fail', { bookId, chapterId: nextChapter.id, error: errorText(e) });
    } finally {
      setWritingChapter(false);
    }
  };

  const saveDraft = async () => {
    if (!draft) return;
    start(true);
    setSavingDraft(true);
    try {
      await saveChapter(bookSummary.bookPath, draft.chapterId, draft.order, draft.title, draft.content);
      trackEvent('chapter_save', { bookId, chapterId: draft.chapterId, order: draft.order });
      say('chapter', 'success', keyed('bookWorkspace.chapterSaved', { order: draft.order }));
      setDraft(null);
      await reload();
      onUpdated?.();
    } catch (e) {
      sayFailure('chapter', e);
    } finally {
      setSavingDraft(false);
    }
  };

  // Regenerating (from the change dialog) rewrites every chapter from the
  // current source and records that source's hash; otherwise only the
  // chapters not yet written are written.
  const generateFull = async (regenerate?: { newSourceHash: string | null; chapterIds?: string[] }) => {
    start();
    setDraft(null);
    try {
      await requireApiKey();
      await pipeline.runFullBook(regenerate ? { bookSummary, rewriteAll: true, ...regenerate } : { bookSummary });
      await reload();
      onUpdated?.();
    } catch (e) {
      if (isPipelineCancelled(e)) {
        // The book read again says where it stopped, with the way to go on.
        await reload();
      } else {
        sayFailure('run', e);
      }
    }
  };

  const detectChanges = async () => {
    start();
    if (!sourcePath || !bookSummary.bookPath) {
      say('changes', 'error', keyed('bookWorkspace.missingPathsForDiff'));
      return;
    }
    setDetecting(true);
    try {
      const found = await detectIncrementalChanges(bookSummary.bookPath, sourcePath);
      setReport(found);
      detected(found);
      setSelected(found.affectedChapterIds);
      setDiffOpen(true);
    } catch (e) {
      sayFailure('changes', e);
    } finally {
      setDetecting(false);
    }
  };

  const detectRef = useRef(detectChanges);
  detectRef.current = detectChanges;
  useEffect(() => {
    if (!detectChangesOnOpen) return;
    onDetectChangesStarted?.();
    if (!running) void detectRef.current();
  }, [detectChangesOnOpen, running, onDetectChangesStarted]);

  const runIncremental = async () => {
    if (!report) return;
    if (selected.length === 0) {
      say('changes', 'success', keyed('bookWorkspace.noChaptersSelectedForDiff'));
      setDiffOpen(false);
      return;
    }
    setDiffOpen(false);
    await updateChapters([...selected], report.newSourceHash);
  };

  const updateChapters = async (ids: string[], newSourceHash: string | null) => {
    start();
    setDraft(null);
    try {
      await requireApiKey();
      await pipeline.runIncremental({ bookSummary, affectedChapterIds: ids, newSourceHash });
      // Inside the main window the run's own notice says how it ended, once; a
      // workspace shown on its own says it itself. Resuming an update that had
      // only the assembly left rewrites no chapter.
      if (!inWindow) {
        say(
          'run',
          'success',
          ids.length > 0 ? keyed('bookWorkspace.incrementalSuccess', { count: ids.length }) : keyed('bookWorkspace.updateAssembled'),
        );
      }
      await reload(true);
      onUpdated?.();
    } catch (e) {
      if (isPipelineCancelled(e)) {
        if (!inWindow) say('run', 'success', keyed('bookWorkspace.incrementalCanceled'));
        await reload(true);
      } else {
        sayFailure('run', e);
      }
    }
  };

  // What a stopped update or regeneration had left, rewritten the way it began.
  const resumeUpdate = (left: IncrementalUpdateLeft) =>
    left.wholeBook
      ? generateFull({ newSourceHash: left.newSourceHash, chapterIds: left.chapterIds })
      : updateChapters(left.chapterIds, left.newSourceHash);

  const openReader = (sectionId?: string) => {
    trackEvent('reader_window_open', { bookId, title: bookSummary.title, topic: bookSummary.topic ?? '' });
    void openReaderWindow(bookSummary, sectionId ? { sectionId } : {});
  };
  const windowParams = { bookId, sourcePath, bookPath: bookSummary.bookPath, projectName: bookSummary.projectName };
  const openCode = (target?: { filePath?: string; startLine?: number; endLine?: number }) => {
    trackEvent('code_window_open', { bookId, projectName: bookSummary.projectName });
    void openCodeWindow({ ...windowParams, ...target });
  };
  /** Shows the project's source in the workspace's own code tab, at a target when one is given. */
  const showCode = (target?: CodeTarget) => {
    if (!sourcePath) return;
    trackEvent('code_window_open', { bookId, projectName: bookSummary.projectName });
    // A fresh object each time, so asking for the same place again still moves there.
    setCodeTarget(target?.filePath ? { ...target, filePath: target.filePath } : null);
    if (tab !== 'code') setTabBeforeCode(tab);
    setTab('code');
  };
  // The code tab sits under the page's headers: it takes the height of the
  // area that scrolls it and is brought to the top of that area, so that it
  // fills what can be seen.
  const codeArea = useRef<HTMLDivElement | null>(null);
  const codeShown = tab === 'code';
  useLayoutEffect(() => {
    const area = codeArea.current;
    if (!codeShown || !area) return;
    const fit = () => {
      const scroller = scrollingParent(area);
      const visible = scroller ? scroller.clientHeight : window.innerHeight;
      area.style.height = `${Math.max(CODE_TAB_MIN_HEIGHT, visible - CODE_TAB_MARGIN)}px`;
    };
    fit();
    area.scrollIntoView?.({ block: 'start' });
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [codeShown]);

  const openMap = () => {
    trackEvent('project_map_window_open', { bookId, projectName: bookSummary.projectName });
    void openProjectMapWindow(windowParams);
  };

  if (loading) {
    return (
      <div className="page book-workspace" role="status">
        <div className="loading-spinner" />
        {t('bookWorkspace.loadingBook')}
      </div>
    );
  }
  if (!book || !outline) {
    return (
      <div className="page book-workspace">
        <div className="error-banner">{loadError ? noticeText(loadError, t) : t('bookWorkspace.loadFailed')}</div>
        <button type="button" className="btn btn-secondary" onClick={onBackToHome}>
          {t('common.backToHome')}
        </button>
      </div>
    );
  }

  const busy = running || writingChapter || savingDraft;
  const topicBook = Boolean(bookSummary.topic) || bookSummary.bookType === 'topic';
  // The whole-book run has nothing to do; a stopped update of a written book
  // is resumed from its own banner instead (the button is not shown then).
  const nothingToWrite = pending.length === 0 && !unmerged && !assemblyLeft;
  const wholeBookLabel = running
    ? t('bookWorkspace.generatingFull')
    : pending.length > 0
      ? t('bookWorkspace.continueFull')
      : t('bookWorkspace.generateFull');
  const resumeUpdateButton = (left: IncrementalUpdateLeft) => (
    <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void resumeUpdate(left)}>
      {t(left.wholeBook ? 'bookWorkspace.resumeRegeneration' : 'bookWorkspace.resumeUpdate')}
    </button>
  );
  const detectButton = (
    <button
      type="button"
      className="btn btn-secondary"
      title={t('bookWorkspace.incrementalDiffTitle')}
      disabled={busy || detecting || !sourcePath}
      onClick={() => void detectChanges()}
    >
      {detecting ? t('bookWorkspace.detectingDiff') : t('bookWorkspace.incrementalDiffBtn')}
    </button>
  );
  const readerButton = (
    <button type="button" className="btn btn-secondary" onPointerEnter={expectReaderWindow} onFocus={expectReaderWindow} onClick={() => openReader()}>
      {t('bookWorkspace.openInNewWindow')}
    </button>
  );
  const learningButton = (
    <button type="button" className="btn btn-secondary" onClick={() => setTab('learning')}>
      {t('bookWorkspace.guidedLearningPath')}
    </button>
  );

  return (
    <div className="page book-workspace" data-testid="book-workspace">
      <header className="workspace-header">
        <div className="workspace-eyebrow">
          {t('bookWorkspace.eyebrow')}
          {topicBook && bookSummary.topic && (
            <span className="badge badge-topic">
              🎯 {t('bookWorkspace.topicBookTitle')}
              {labelColon(i18n.language)}
              {bookSummary.topic}
            </span>
          )}
        </div>
        <h2>
          {outline.bookTitle}
          {sourceChanged && (
            <span className="badge badge-warn" data-testid="source-changed-badge" title={t('bookWorkspace.incrementalDiffTitle')}>
              {t('bookShelf.badgeWarn')}
            </span>
          )}
        </h2>
        <div className="workspace-path">{bookSummary.bookPath}</div>
        <div className="workspace-tabs" role="tablist">
          <button type="button" role="tab" aria-selected={tab === 'generate'} className={tab === 'generate' ? 'active' : ''} onClick={() => setTab('generate')}>
            {t('bookWorkspace.tabGenerate')}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab === 'learning'}
            className={tab === 'learning' ? 'active' : ''}
            title={t('bookWorkspace.learningPathTooltip')}
            onClick={() => setTab('learning')}
          >
            🎓 {t('bookWorkspace.tabLearningPath')}
          </button>
          <button type="button" className="btn btn-secondary btn-sm" title={t('bookWorkspace.searchTooltip')} onClick={() => setSearchOpen((open) => !open)}>
            🔍 {t('bookWorkspace.searchBtn')}
          </button>
          <button type="button" className="btn btn-secondary btn-sm" title={t('bookWorkspace.projectMapTooltip')} disabled={!sourcePath} onClick={openMap}>
            {t('bookWorkspace.projectMapBtn')}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab === 'code'}
            className={tab === 'code' ? 'active' : ''}
            title={t('bookWorkspace.codeBrowseTooltip')}
            disabled={!sourcePath}
            onClick={() => showCode()}
          >
            💻 {t('bookWorkspace.tabCodeBrowse')}
          </button>
          <button type="button" className="btn btn-secondary btn-sm" title={t('codeViewer.desc')} disabled={!sourcePath} onClick={() => openCode()}>
            {t('codeViewer.openInNewWindow')}
          </button>
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            title={t('workspace.readingWindow')}
            disabled={!readable}
            onPointerEnter={expectReaderWindow}
            onFocus={expectReaderWindow}
            onClick={() => openReader()}
          >
            {t('bookWorkspace.openInNewWindow')}
          </button>
        </div>
        <div className="workspace-nav">
          {onBackToProject && (
            <button type="button" className="btn btn-secondary btn-sm" onClick={onBackToProject}>
              {t('bookWorkspace.backToProject')}
            </button>
          )}
          <button type="button" className="btn btn-secondary btn-sm" onClick={onBackToHome}>
            {t('common.backToHome')}
          </button>
        </div>
      </header>

      {ownDock}

      {tab === 'code' && sourcePath && (
        <div className="book-workspace-code" ref={codeArea}>
          <CodeWorkspace
            sourcePath={sourcePath}
            bookPath={bookSummary.bookPath}
            projectName={bookSummary.projectName}
            bookId={bookId}
            initialTarget={codeTarget}
            onBack={() => setTab(tabBeforeCode)}
          />
        </div>
      )}

      {tab === 'learning' && (
        <LearningPathPanel
          bookId={bookId}
          projectName={bookSummary.projectName}
          projectMap={projectMap}
          loading={mapLoading}
          onNavigateToCode={showCode}
          onNavigateToChapter={(chapterId) => openReader(chapterId)}
          onOpenProjectMap={openMap}
        />
      )}

      {tab === 'generate' && (
        <>
          {!running && interrupted && (
            <div className="warning-banner workspace-run-stopped" data-testid="run-interrupted">
              <div>
                {interrupted.updateLeft
                  ? t(updateLeftKey(interrupted.updateLeft, 'interrupted'), { count: interrupted.updateLeft.chapterIds.length })
                  : t(nextChapter ? 'bookWorkspace.runInterrupted' : 'bookWorkspace.interruptedAssemblyLeft')}
              </div>
              {interrupted.updateLeft ? (
                resumeUpdateButton(interrupted.updateLeft)
              ) : (
                <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void generateFull()}>
                  {nextChapter ? t('bookWorkspace.resumeFromChapter', { order: nextChapter.order }) : t('bookWorkspace.continueFull')}
                </button>
              )}
            </div>
          )}
          {!running && updateLeft && !updateFailed && !interrupted && !failureReason && (
            <div className="warning-banner workspace-run-stopped" data-testid="update-stopped">
              <div>{t(updateLeftKey(updateLeft, false), { count: updateLeft.chapterIds.length })}</div>
              {resumeUpdateButton(updateLeft)}
            </div>
          )}
          {!running && (stoppedAt || (assemblyLeft && !assemblyFailed)) && !updateLeft && !failedChapter && !failureReason && (
            <div className="warning-banner workspace-run-stopped" data-testid="run-stopped">
              <div>{t(stoppedAt ? 'bookWorkspace.canceledSavedKept' : 'bookWorkspace.canceledAssemblyLeft')}</div>
              <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void generateFull()}>
                {stoppedAt ? t('bookWorkspace.resumeFromChapter', { order: stoppedAt.order }) : t('bookWorkspace.continueFull')}
              </button>
            </div>
          )}
          {pending.length > 0 && !running && !complete && !interrupted && (
            <div className="warning-banner">
              {book.chapters.length === 0
                ? t('bookWorkspace.notStartedNotice', { total: outline.chapters.length, count: outline.chapters.length })
                : t('bookWorkspace.resumptionNotice', { completed: book.chapters.length, total: outline.chapters.length })}
            </div>
          )}
          {/* A run that fails turns the banner that showed it into its failure, where the user was looking. */}
          {!running && (failedChapter || failureReason || updateFailed || assemblyFailed) && dismissedFailure !== failureKey && (
            <div className="error-banner workspace-run-failed" role="alert" data-testid="run-failed">
              {failedChapter && <strong>{t('bookWorkspace.runFailedAt', { order: failedChapter.order, title: failedChapter.title })}</strong>}
              {updateFailed && updateLeft && <strong>{t(updateLeftKey(updateLeft, true), { count: updateLeft.chapterIds.length })}</strong>}
              {assemblyFailed && <strong>{t('bookWorkspace.runFailedAssembling')}</strong>}
              {/* A reason stored alone still gets its headline. */}
              {!failedChapter && !updateFailed && !assemblyFailed && <strong>{t('bookWorkspace.runFailed')}</strong>}
              {failureReason && <FailureReason className="workspace-run-failed-reason" reason={failureReason} words={failureWords} />}
              {/* The run's own reason names the chapter; without one (a state stored before reasons were), the chapter is said here. */}
              {updateFailedAt && !failureReason && (
                <div>{t('bookWorkspace.failedAtChapter', { order: updateFailedAt.order, title: updateFailedAt.title })}</div>
              )}
              {updateFailed && updateLeft
                ? resumeUpdateButton(updateLeft)
                : (pending.length > 0 || unmerged || assemblyLeft) && (
                    <button type="button" className="btn btn-primary btn-sm" disabled={busy} onClick={() => void generateFull()}>
                      {failedChapter ? t('bookWorkspace.resumeFromChapter', { order: failedChapter.order }) : t('bookWorkspace.continueFull')}
                    </button>
                  )}
              <button
                type="button"
                className="notice-close workspace-run-failed-close"
                aria-label={t('common.close')}
                title={t('common.close')}
                onClick={() => setDismissedFailure(failureKey)}
              />
            </div>
          )}
          <GenerationProgressCard
            progress={progress}
            running={running}
            onCancel={pipeline.cancel}
            depthHint={
              running
                ? t('bookWorkspace.depthModeNotice', describeDepthSpec(settings.depthMode, settings.tokenStrategy, t).words)
                : undefined
            }
          />
          <GenerationSettingsSummary
            locked
            depthMode={settings.depthMode}
            readerProfile={settings.readerProfile}
            tokenStrategy={settings.tokenStrategy}
            estimateLine={formatEstimateLine(outline, settings.depthMode, settings.tokenStrategy, i18n.language)}
          />
          <section className="panel workspace-chapters">
            <div className="workspace-chapters-head">
              <div>
                <div className="generation-eyebrow">{t('bookWorkspace.chapterProgressTitle')}</div>
                <h3>{t('bookWorkspace.completedCount', { completed: view?.doneCount ?? 0, total: outline.chapters.length })}</h3>
              </div>
              {complete && <span className="badge badge-status status-done">{t('common.status.completed')}</span>}
            </div>
            <ChapterList chapters={outline.chapters} statusOf={statusOf} />
            <div className="workspace-actions">
              {complete ? (
                <>
                  <span className="workspace-done-tip">{t('bookWorkspace.fullBookDoneTip')}</span>
                  {detectButton}
                  {readerButton}
                  {learningButton}
                </>
              ) : (
                <>
                  {(running || !updateLeft) && (
                    <button
                      type="button"
                      className="btn btn-primary"
                      disabled={busy || nothingToWrite}
                      title={nothingToWrite && !busy ? t('bookWorkspace.nothingToWrite') : undefined}
                      onClick={() => void generateFull()}
                    >
                      {wholeBookLabel}
                    </button>
                  )}
                  {nextChapter && (
                    <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void generateNext()}>
                      {writingChapter
                        ? t('bookWorkspace.generatingChapter', { order: nextChapter.order })
                        : t('bookWorkspace.generateSingleChapter', { order: nextChapter.order })}
                    </button>
                  )}
                  {detectButton}
                  {readable && readerButton}
                  {learningButton}
                </>
              )}
            </div>
          </section>
          {draft ? (
            <section className="panel workspace-draft">
              <div className="warning-banner">{t('bookWorkspace.draftPreviewNotice', { order: draft.order })}</div>
              <ChapterPreview sourcePath={sourcePath} chapter={draft} />
              <div className="workspace-actions">
                <button type="button" className="btn btn-primary" disabled={savingDraft} onClick={() => void saveDraft()}>
                  {savingDraft ? t('common.save') : t('bookWorkspace.saveChapter')}
                </button>
                <button type="button" className="btn btn-secondary" disabled={savingDraft} onClick={() => setDraft(null)}>
                  {t('bookWorkspace.discard')}
                </button>
              </div>
            </section>
          ) : (
            !running &&
            shownLatest && (
              <section className="panel workspace-preview">
                {latestPreview}
              </section>
            )
          )}
        </>
      )}

      <KnowledgeSearchModal
        isOpen={searchOpen}
        onClose={() => setSearchOpen(false)}
        bookPath={bookSummary.bookPath}
        projectName={bookSummary.projectName}
        onNavigateToCode={(target) => {
          setSearchOpen(false);
          showCode(target);
        }}
        onNavigateToChapter={(chapterId) => {
          setSearchOpen(false);
          openReader(chapterId);
        }}
        onNavigateToLearningStep={() => {
          setSearchOpen(false);
          setTab('learning');
        }}
      />

      {diffOpen && report && (
        <IncrementalDiffDialog
          report={report}
          selected={selected}
          onSelectedChange={setSelected}
          onClose={() => setDiffOpen(false)}
          onExecute={() => void runIncremental()}
          onRegenerate={() => {
            setDiffOpen(false);
            void generateFull({ newSourceHash: report.newSourceHash });
          }}
        />
      )}
    </div>
  );
}
