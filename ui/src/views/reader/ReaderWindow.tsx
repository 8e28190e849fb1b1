import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { exportBookEpub, exportBookPdf, loadBook, openInFileManager } from '../../api/commands';
import { trackEvent } from '../../api/telemetry';
import { isSampleBook } from '../../api/sample/identity';
import type { IncrementalUpdateLeft, LoadedBook } from '../../api/types';
import { BOOKS_CHANGED_EVENT, normalizeGenerationState, storedFailureReason } from '../../pipeline/generationState';
import { ThemeToggle } from '../../app/theme';
import { listenReaderNavigate, openCodeWindow, openProjectMapWindow, subscription } from '../../app/windows';
import { REQUEST_RUN_FULL_BOOK_EVENT, requestRunFullBook } from '../../pipeline/runRequest';
import { listenInWindowAndShell } from '../../shell/events';
import { openPath } from '../../shell/opener';
import type { CodeTarget } from '../knowledge/KnowledgeSearchModal';
import { isSearchShortcut } from '../knowledge/searchShortcut';
import { expectDiagramsOf } from '../../markdown/diagramsAhead';
import { BookReader, type ExportFormat } from './BookReader';
import { takeArrivedBook, takePrefetchedBook } from './bookPrefetch';
import { RunFailureBanner, useRunFailure, useRunRequestBusy } from './RunFailureBanner';
import type { ReaderSection } from './readerSections';
import { exportTitle, toBookSummary } from './readerState';
import { readerWindowTitle, useWindowTitle } from '../../app/windowTitles';
import { NoticeDock, useViewNotices } from '../../app/Notice';
import { onBookChange } from '../../app/useBookFeed';
import { readingView, type BookFeed } from '../../pipeline/bookFeed';
import { runStepText } from '../../pipeline/runStep';
import { failureText, keyed, noticeText, type NoticeText } from '../../app/notices';

export { warmUp } from './warmUp';

// The knowledge search, the walkthrough and the export dialog load when they
// are first opened, not with the window.
const KnowledgeSearchModal = lazy(() =>
  import('../knowledge/KnowledgeSearchModal').then((m) => ({ default: m.KnowledgeSearchModal })),
);
const ChapterWalkthroughPanel = lazy(() =>
  import('./ChapterWalkthroughPanel').then((m) => ({ default: m.ChapterWalkthroughPanel })),
);
const BookExportModal = lazy(() => import('./BookExportModal').then((m) => ({ default: m.BookExportModal })));

/** Whether `open` has been true once: a panel stays mounted (with its state) after its first opening. */
function useOpenedOnce(open: boolean): boolean {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open;
}

const POLL_MS = 3000;
const RUN_START_WAIT_MS = 15000;

export interface ReaderWindowProps {
  bookId: string;
  bookPath: string;
  initialSectionId?: string;
}

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : '';

/** What a failure says, kept to follow a language switch; the fallback's text when it says nothing. */
const failureOr = (error: unknown, fallbackKey?: string): NoticeText =>
  messageOf(error) || !fallbackKey ? failureText(error) : keyed(fallbackKey);

const shownBook = (loaded: LoadedBook, bookId: string): LoadedBook => ({
  ...loaded,
  state: normalizeGenerationState(loaded.state, bookId),
  fullBookContent: loaded.fullBookContent ?? null,
});

/** The reader in a window of its own: loads the book, follows its generation and jumps asked for by other windows. */
export function ReaderWindow({ bookId, bookPath, initialSectionId }: ReaderWindowProps) {
  const { t, i18n } = useTranslation();
  // A book that arrived while the reader's code loaded is drawn in the first render.
  const [arrived] = useState(() => takeArrivedBook(bookPath));
  const [book, setBook] = useState<LoadedBook | null>(() => arrived && shownBook(arrived, bookId));
  const [loadError, setLoadError] = useState<NoticeText>('');
  // The window's notices: a window that could not be opened, a run that could not be asked for.
  const { board: notices } = useViewNotices();
  const setBanner = (message: NoticeText) => notices.show({ concern: 'window', kind: 'error', message });
  const [jumpTarget, setJumpTarget] = useState<string | null>(initialSectionId ?? null);
  const loadCount = useRef(0);
  const [searchOpen, setSearchOpen] = useState(false);
  const [walkthrough, setWalkthrough] = useState<ReaderSection | null>(null);
  const [exportFormat, setExportFormat] = useState<ExportFormat | null>(null);
  const [exporting, setExporting] = useState<ExportFormat | null>(null);
  const [exportMessage, setExportMessage] = useState<NoticeText>('');
  const [exportError, setExportError] = useState(false);
  const [exportedPath, setExportedPath] = useState<string | null>(null);

  const load = useCallback(async () => {
    const request = ++loadCount.current;
    setLoadError('');
    try {
      const loaded = await (takePrefetchedBook(bookPath) ?? loadBook(bookPath));
      if (request !== loadCount.current) return;
      // A reading older than the one shown (the page made ahead, a prefetch) is dropped.
      setBook((shown) =>
        shown && typeof shown.revision === 'number' && typeof loaded.revision === 'number' && loaded.revision < shown.revision
          ? shown
          : shownBook(loaded, bookId),
      );
    } catch (error) {
      if (request !== loadCount.current) return;
      setLoadError(failureOr(error, 'readerWindow.loadFailed'));
    }
  }, [bookId, bookPath]);

  // The first load is skipped when the first render already had the book.
  const firstLoadDone = useRef(arrived !== null);
  useEffect(() => {
    if (firstLoadDone.current) {
      firstLoadDone.current = false;
      return;
    }
    void load();
  }, [load]);

  // The first screen's answer carries one chapter's text: the whole book
  // follows once that screen is drawn.
  const partial = book?.partial === true;
  useEffect(() => {
    if (partial) void load();
  }, [partial, load]);

  // A book with diagrams has the diagram page made while the user reads, once
  // the whole book is drawn, ahead of the first diagram.
  useEffect(() => {
    if (!book || book.partial) return;
    const timer = window.setTimeout(() => expectDiagramsOf(book), 0);
    return () => window.clearTimeout(timer);
  }, [book]);

  // The book's run as the host told it since the book was read: a run's
  // step or end changes nothing on disk, so no reading follows it.
  const [runHeard, setRunHeard] = useState<BookFeed['run']>(null);
  // What every window shows of the book, derived alike (see pipeline/bookFeed).
  const view = useMemo(() => book && readingView(book, runHeard), [book, runHeard]);
  const generating = view?.run === 'writing' || view?.run === 'assembling';

  // A run asked for this book (from this window or another) starts in the
  // main window a moment later: the window follows it before a load shows it.
  const [awaitingRun, setAwaitingRun] = useState(false);
  useEffect(
    () =>
      listenInWindowAndShell(REQUEST_RUN_FULL_BOOK_EVENT, (value) => {
        const summary = value && typeof value === 'object' ? (value as { bookSummary?: { id?: unknown } }).bookSummary : null;
        if (summary?.id === bookId) setAwaitingRun(true);
      }),
    [bookId],
  );
  // A run it asked for that failed or was refused: the window stops waiting and shows why.
  const [runFailures, setRunFailures] = useState(0);
  const runFailureReason = useRunFailure(
    bookId,
    useCallback(() => {
      setAwaitingRun(false);
      setRunFailures((count) => count + 1);
      void load();
    }, [load]),
  );
  const { busy: resuming, begin: beginResume, end: endResume } = useRunRequestBusy(runFailures);
  useEffect(() => {
    if (!awaitingRun) return;
    const timer = window.setTimeout(() => setAwaitingRun(false), RUN_START_WAIT_MS);
    return () => window.clearTimeout(timer);
  }, [awaitingRun]);

  // Follows a book that is being written.
  useEffect(() => {
    if (!generating && !awaitingRun) return;
    const timer = window.setInterval(() => void load(), POLL_MS);
    return () => window.clearInterval(timer);
  }, [generating, awaitingRun, load]);

  useEffect(() => {
    const reload = () => void load();
    // This window's own word that books changed (a page made ahead of time
    // taken over, a run of this window). The host's changes come with the
    // change they were and are followed below, for this book only: a change
    // report writes nothing in the book, and another book's change is not
    // this one's; reading a whole book again for either stalled the window.
    const onBooksChanged = (event: Event) => {
      if (event instanceof CustomEvent && event.detail) return;
      reload();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'F5' || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'r')) {
        event.preventDefault();
        void load();
      }
    };
    // A return to the window after another one had the focus reads the book
    // again. The focus a window takes as it opens is not a return: its book
    // has just been read, and a whole book is megabytes to read twice.
    let away = false;
    const onBlur = () => {
      away = true;
    };
    const onFocus = () => {
      if (!away) return;
      away = false;
      reload();
    };
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    window.addEventListener(BOOKS_CHANGED_EVENT, onBooksChanged);
    window.addEventListener('keydown', onKey);
    // Every change to the book, from whichever window made it, is read at once.
    const stopFollowing = onBookChange((change) => {
      if (change.bookId !== bookId) return;
      if (change.change === 'run') {
        const { revision, live = false, step = null } = change;
        setRunHeard((heard) => (heard && heard.revision > revision ? heard : { revision, live, step: live ? step : null }));
      } else if (change.change !== 'changes') {
        reload();
      }
    });
    return () => {
      stopFollowing();
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener(BOOKS_CHANGED_EVENT, onBooksChanged);
      window.removeEventListener('keydown', onKey);
    };
  }, [load, bookId]);

  // The built-in sample is written in the interface language.
  const language = i18n.language;
  const sample = isSampleBook(bookId) || isSampleBook(bookPath);
  const firstLanguage = useRef(language);
  useEffect(() => {
    if (sample && language !== firstLanguage.current) {
      firstLanguage.current = language;
      void load();
    }
  }, [sample, language, load]);

  useEffect(
    () =>
      subscription(() =>
        listenReaderNavigate((payload) => {
          if (payload?.bookId === bookId && payload.sectionId) setJumpTarget(payload.sectionId);
        }),
      ),
    [bookId],
  );

  const onJumpHandled = useCallback(() => setJumpTarget(null), []);

  // Ctrl+K (or Command+K) anywhere in the window opens and closes the search.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!isSearchShortcut(event)) return;
      event.preventDefault();
      setSearchOpen((open) => !open);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const searchMounted = useOpenedOnce(searchOpen);
  const walkthroughMounted = useOpenedOnce(!!walkthrough);
  const exportMounted = useOpenedOnce(!!exportFormat);
  useWindowTitle(book?.outline?.bookTitle ? readerWindowTitle(book.outline.bookTitle) : null);
  // The chapters' statuses as every window derives them from the reading shown.
  const chapterStatuses = useMemo(() => new Map(view?.chapters.map(({ chapter, status }) => [chapter.order, status])), [view]);

  if (!book) {
    return (
      <div className="reader-window reader-window-status">{noticeText(loadError, t) || t('readerWindow.loadingBook')}</div>
    );
  }

  const summary = toBookSummary(book, bookId);
  const outline = book.outline;
  const generatingOrder = view?.chapters.find(({ status }) => status === 'writing')?.chapter.order ?? null;
  // What the run does now, in the words every window says it in.
  const runWords = view?.step
    ? `⚡ ${runStepText(view.step, t)}`
    : view?.run === 'assembling'
      ? `⚡ ${t('pipeline.bookPolish')}`
      : generatingOrder !== null
        ? t('readerWindow.generatingChapter', { order: generatingOrder })
        : `⚡ ${t('pipeline.running')}`;
  const windowFields = {
    bookId,
    sourcePath: summary.sourcePath,
    bookPath: summary.bookPath,
    projectName: summary.projectName,
  };
  // A run that stopped is resumed from its banner: the header offers no second way.
  const canResume = (book.chapters?.length ?? 0) < (outline?.chapters?.length ?? 0) && !generating;
  const headerResume = canResume && !view?.stopped;
  // Why the last run failed: as the main window told it, else as stored with the book.
  const storedState = normalizeGenerationState(book.state, '');
  const chapterFailure = runFailureReason ?? { message: storedFailureReason(storedState), words: storedState.failureWords };
  // In the language of the moment, so what the export said follows a switch.
  const shownExportMessage = noticeText(exportMessage, t);

  const openCode = (target: CodeTarget) => {
    if (!target.filePath) return;
    const { filePath, startLine, endLine, symbolName, autoExplain } = target;
    void openCodeWindow({ ...windowFields, filePath, startLine, endLine, symbolName, autoExplain }).catch((error: unknown) =>
      setBanner(failureOr(error)),
    );
  };

  const openExport = (format: ExportFormat) => {
    setExportedPath(null);
    setExportMessage('');
    setExportError(false);
    setExportFormat(format);
  };

  const runExport = async (directory: string | null) => {
    if (!exportFormat || exporting) return;
    const upper = exportFormat.toUpperCase();
    setExporting(exportFormat);
    setExportError(false);
    setExportMessage(keyed('bookReader.renderingMermaid'));
    try {
      const { prepareExportInput } = await import('./exportPreparation');
      // A book still partial (its first screen's answer) is exported whole.
      const whole = book.partial ? await loadBook(bookPath) : book;
      const input = await prepareExportInput(whole, outline);
      setExportMessage(keyed('bookReader.exportingFormat', { format: upper }));
      const run = exportFormat === 'epub' ? exportBookEpub : exportBookPdf;
      const result = await run(summary.bookPath, input, directory ?? undefined);
      setExportMessage(keyed('bookReader.exportSuccess', { format: upper }));
      setExportedPath(result.exportPath);
      trackEvent('book_export_success', { format: exportFormat, bookId });
    } catch (error) {
      setExportError(true);
      setExportMessage(failureText(error));
    } finally {
      setExporting(null);
    }
  };

  const openExportedFile = (path: string) =>
    void openPath(path).catch((error: unknown) => console.error('Failed to open file via openPath:', error));
  const openExportedFolder = (path: string) =>
    void openInFileManager(path).catch((error: unknown) => {
      console.error('Failed to open file manager, falling back to openPath:', error);
      return import('./BookExportModal')
        .then(({ folderOf }) => openPath(folderOf(path)))
        .catch((failure: unknown) => console.error('Failed to open folder:', failure));
    });

  const resume = async (update?: IncrementalUpdateLeft) => {
    beginResume();
    try {
      await requestRunFullBook(summary, update);
      void load();
    } catch (error) {
      setBanner(failureOr(error, 'readerWindow.triggerFail'));
    } finally {
      endResume();
    }
  };

  return (
    <div className="reader-window">
      <header className="reader-window-header">
        <div className="reader-window-title">
          <span className="reader-window-eyebrow">{t('readerWindow.eyebrow')}</span>
          <h1>{outline?.bookTitle}</h1>
        </div>
        <div className="reader-window-actions">
          {generating && (
            <span className="reader-generating-badge" data-testid="reader-run-step">
              {runWords}
            </span>
          )}
          {summary.sourcePath && (
            <>
              <button
                type="button"
                className="btn btn-secondary"
                title={t('readerWindow.projectMapTitle')}
                onClick={() =>
                  openProjectMapWindow(windowFields).catch((error: unknown) =>
                    setBanner(failureOr(error, 'readerWindow.openMapFailed')),
                  )
                }
              >
                {t('readerWindow.projectMapBtn')}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                title={t('readerWindow.codeWorkspaceTitle')}
                onClick={() => openCodeWindow(windowFields).catch((error: unknown) => setBanner(failureOr(error)))}
              >
                {t('readerWindow.codeWorkspaceBtn')}
              </button>
            </>
          )}
          {headerResume && (
            <button
              type="button"
              className="btn btn-primary"
              title={t('readerWindow.resumeGenTitle')}
              disabled={resuming}
              onClick={() => void resume()}
            >
              {resuming ? t('readerWindow.resumingBtn') : t('readerWindow.resumeGenBtn')}
            </button>
          )}
          <button type="button" className="btn btn-secondary" title={t('bookWorkspace.searchTooltip')} onClick={() => setSearchOpen(true)}>
            🔍 {t('bookWorkspace.searchBtn')}
          </button>
          <button type="button" className="btn btn-secondary" title={t('readerWindow.refreshTitle')} onClick={() => void load()}>
            {t('readerWindow.refreshBtn')}
          </button>
          <ThemeToggle />
        </div>
      </header>
      <NoticeDock notices={notices.notices} onClose={notices.clear} />
      {!generating && (
        <RunFailureBanner
          book={book}
          view={view}
          reason={runFailureReason}
          canResume={canResume}
          resuming={resuming}
          onResume={(update) => void resume(update)}
        />
      )}
      {noticeText(loadError, t) ? (
        <div className="reader-window-status">{noticeText(loadError, t)}</div>
      ) : (
        <BookReader
          bookSummary={summary}
          book={book}
          outline={outline}
          liveRefreshing={generating}
          generatingChapterOrder={generatingOrder}
          chapterStatuses={chapterStatuses}
          onReload={() => void load()}
          onNavigateToCode={(filePath, range) =>
            void openCodeWindow({ ...windowFields, filePath, startLine: range.startLine, endLine: range.endLine }).catch(
              (error: unknown) => setBanner(failureOr(error)),
            )
          }
          jumpToSectionId={jumpTarget}
          onJumpToSectionHandled={onJumpHandled}
          onExport={openExport}
          exportStatus={{ running: exporting, message: shownExportMessage, failed: exportError }}
          onWalkthrough={setWalkthrough}
          onPlaceNotSaved={(error) =>
            notices.show({ concern: 'reading-place', kind: 'warning', message: keyed('readerWindow.placeNotSaved', { reason: failureText(error) }) })
          }
          runFailures={runFailures}
          runFailure={chapterFailure}
        />
      )}
      <Suspense fallback={null}>
        {searchMounted && (
          <KnowledgeSearchModal
            isOpen={searchOpen}
            onClose={() => setSearchOpen(false)}
            bookPath={summary.bookPath}
            projectName={summary.projectName}
            onNavigateToCode={openCode}
            onNavigateToChapter={setJumpTarget}
          />
        )}
        {walkthroughMounted && (
          <ChapterWalkthroughPanel
            isOpen={!!walkthrough}
            chapterTitle={walkthrough?.title ?? ''}
            chapterContent={walkthrough?.content ?? ''}
            sourcePath={summary.sourcePath}
            onClose={() => setWalkthrough(null)}
            onNavigateToCode={(marker) => openCode({ filePath: marker.path, startLine: marker.startLine, endLine: marker.endLine })}
          />
        )}
        {exportMounted && (
          <BookExportModal
            isOpen={!!exportFormat}
            format={exportFormat}
            bookTitle={exportTitle(book, t('bookReader.defaultBookTitle'))}
            onClose={() => {
              setExportFormat(null);
              setExportedPath(null);
            }}
            onExport={(directory) => void runExport(directory)}
            exporting={exporting !== null}
            exportMessage={shownExportMessage}
            exportError={exportError}
            exportedPath={exportedPath}
            onOpenFile={openExportedFile}
            onOpenFolder={openExportedFolder}
          />
        )}
      </Suspense>
    </div>
  );
}
