import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { OPEN_SETTINGS_EVENT, deleteBook, listBooks } from '../api/commands';
import { sampleBookSummary, sampleScanResult, shownBookSummary } from '../api/sample';
import type { BookSummary, ProjectScanResult } from '../api/types';
import { checkAppUpdate, type UpdateInfo } from '../api/update';
import { listenInWindowAndShell } from '../shell/events';
import { DataDirectoryReminder } from '../views/settings/DataDirectoryReminder';
import { SettingsPage, type SettingsTabId } from '../views/settings/SettingsPage';
import { BOOKS_CHANGED_EVENT } from '../pipeline/runner';
import { BookTierPanel } from '../views/book/BookTierPanel';
import { BookWorkspace } from '../views/book/BookWorkspace';
import { OpenProjectButton, OpenProjectModal } from '../views/workbench/openProject/OpenProjectModal';
import { UnifiedWorkbench } from '../views/workbench/UnifiedWorkbench';
import { AppShell, type AppView } from './AppShell';
import { BookPipelineProvider, useBookPipeline } from './BookPipelineProvider';
import { booksForProject, isSameSourcePath, shownBookStatus } from './bookHelpers';
import { keepWindowPlace, reloadedPage } from './windowPlace';
import { OPEN_BOOK_WORKSPACE_EVENT, type OpenBookWorkspacePayload } from './windows';
import { BookShelf } from './BookShelf';
import { ForceUpdateNotice } from './ForceUpdateNotice';
import { useGenerationSettings } from './generationSettings';
import { HomePage } from './HomePage';
import { NoticeBoardProvider, NoticeDock, useViewNotices } from './Notice';
import { failureText, keyed, noticeText, worded, type NoticeText } from './notices';
import { storedFailureText } from '../pipeline/failureWords';
import { OnboardingGuide, isOnboardingCompleted, markOnboardingCompleted } from './onboarding';
import { useOpenProject } from './useOpenProject';
import { useOutlineFlow } from './useOutlineFlow';
import { onBookChange } from './useBookFeed';

export { BOOKS_CHANGED_EVENT };

/**
 * Asks a yes/no question through the page's confirm box. Inside the desktop
 * shell that box is the native confirmation dialog, whose answer arrives as a
 * promise; in a browser it answers at once.
 */
async function askConfirmation(text: string): Promise<boolean> {
  const answer: boolean | Promise<boolean> = window.confirm(text);
  return (await answer) === true;
}

function workspaceRequestOf(value: unknown): OpenBookWorkspacePayload | null {
  const request = value && typeof value === 'object' ? (value as Partial<OpenBookWorkspacePayload>) : null;
  const summary = request?.bookSummary;
  return summary && typeof summary === 'object' && typeof summary.id === 'string' && typeof summary.bookPath === 'string'
    ? { bookSummary: summary, detectChanges: request.detectChanges === true }
    : null;
}

function settingsTabOf(detail: unknown): SettingsTabId {
  const tab = detail && typeof detail === 'object' ? (detail as { tab?: unknown }).tab : undefined;
  return (typeof tab === 'string' && tab ? tab : 'account') as SettingsTabId;
}

// The text a run's failure notice was raised with, for a notice worded anew
// in the language on screen: the workspace that shows the same failure says
// which one by that text.
const runFailureTexts = new WeakMap<object, string>();
const runFailureText = (message: NoticeText) =>
  typeof message === 'object' && !Array.isArray(message) ? runFailureTexts.get(message) : undefined;

/** The main window: its whole content runs inside the one generation-run provider. */
export function App() {
  return (
    <NoticeBoardProvider>
      <BookPipelineProvider>
        <MainWindow />
      </BookPipelineProvider>
    </NoticeBoardProvider>
  );
}

/** The main window's content: navigation, the open project and book, and the first steps. */
function MainWindow() {
  const { t, i18n } = useTranslation();
  const pipeline = useBookPipeline();
  const { board: notices } = useViewNotices();
  const generationSettings = useGenerationSettings();
  const [view, setView] = useState<AppView>('home');
  const [scan, setScan] = useState<ProjectScanResult | null>(null);
  const [books, setBooks] = useState<BookSummary[]>([]);
  // Whether the list of books has been read once: until then no shelf is said empty.
  const [booksLoaded, setBooksLoaded] = useState(false);
  const [openedBook, setActiveBook] = useState<BookSummary | null>(null);
  const activeBook = useMemo(() => shownBookSummary(openedBook, i18n.language), [openedBook, i18n.language]);
  // The failed run a book workspace on screen shows beside its resume button: the page's banner leaves it out.
  const [workspaceFailure, setWorkspaceFailure] = useState<string | null>(null);
  const [settingsTab, setSettingsTab] = useState<SettingsTabId>('model');
  const [guideOpen, setGuideOpen] = useState(false);
  const [forcedUpdate, setForcedUpdate] = useState<UpdateInfo | null>(null);
  // The book whose workspace, asked for by another window, checks its source once shown.
  const [detectChangesFor, setDetectChangesFor] = useState<string | null>(null);
  const showScannedProject = useCallback((result: ProjectScanResult, list: BookSummary[]) => {
    setBooks(list);
    setBooksLoaded(true);
    setScan(result);
    setView('project');
  }, []);
  const open = useOpenProject({
    notices,
    onProjectScanned: showScannedProject,
    mapSettings: generationSettings,
  });
  const { scanning, scanAndOpen, openProjectFolder } = open;

  // Readings of the list may answer out of order (one per change to a book):
  // a reading asked for before the one shown is never shown over it.
  const listAsked = useRef(0);
  const listShown = useRef(0);
  const reloadBooks = useCallback(async () => {
    const asked = ++listAsked.current;
    const list = await listBooks();
    if (asked > listShown.current) {
      listShown.current = asked;
      setBooks(list);
      setBooksLoaded(true);
    }
    return list;
  }, []);

  const runningBookId = pipeline.activeRun?.bookSummary.id ?? null;
  // Each book's status as every view says it (a run this window writes, a run interrupted).
  const shelfBooks = useMemo(
    () =>
      books.map((listed) => {
        // The sample is shown in the language of the moment, not the one it was listed in.
        const book = shownBookSummary(listed, i18n.language);
        const status = shownBookStatus(book, runningBookId);
        return status === book.status ? book : { ...book, status };
      }),
    [books, runningBookId, i18n.language],
  );
  // The project's list shows its books as the shelf does.
  const projectBooks = useMemo(() => (scan ? booksForProject(shelfBooks, scan.sourcePath) : []), [shelfBooks, scan]);
  const outlineFlow = useOutlineFlow({
    scan,
    settings: generationSettings,
    reloadBooks,
    notices,
    setActiveBook,
    projectMap: open.projectMap,
    projectBooks,
    runFullBook: pipeline.runFullBook,
  });

  // A finished or cancelled run's notice is said once.
  const { lastNotice, clearLastNotice, lastFailure } = pipeline;
  const { show: showNotice, clear: clearNotices } = notices;
  useEffect(() => {
    if (!lastNotice) return;
    showNotice({ concern: 'run', kind: 'success', message: lastNotice });
    clearLastNotice();
  }, [lastNotice, clearLastNotice, showNotice]);

  // A failed run, however it was started, is said once, in place of its
  // success and of any success said before it.
  const shownFailure = useRef(0);
  useEffect(() => {
    if (!lastFailure || lastFailure.id <= shownFailure.current) return;
    shownFailure.current = lastFailure.id;
    // Worded from what it says when that is known, so it follows a language switch.
    const { message, words } = lastFailure;
    const said = words ? worded(() => storedFailureText(words, message)) : message;
    if (typeof said === 'object') runFailureTexts.set(said, message);
    showNotice({ concern: 'run', kind: 'error', message: said });
  }, [lastFailure, showNotice]);
  // A new run makes the failure of the last one old news, and the successes
  // of the steps before it (the outline saved, the map built).
  useEffect(() => {
    if (runningBookId) clearNotices({ concern: 'run', kind: 'error' });
    if (runningBookId) clearNotices({ kind: 'success' });
  }, [runningBookId, clearNotices]);

  // Start-up: guide, books, update check, open-settings requests.
  useEffect(() => {
    if (!isOnboardingCompleted()) setGuideOpen(true);
  }, []);

  useEffect(() => {
    const reload = () => {
      reloadBooks().catch((error) => showNotice({ concern: 'books', kind: 'error', message: failureText(error) }));
    };
    reload();
    // The list follows every change to a book, from whichever window made it;
    // a change report writes nothing in the book.
    const onBooksChanged = (event: Event) => {
      const detail = (event as CustomEvent<{ change?: string; step?: unknown } | null>).detail;
      // A run's step changes no book's entry; its start and end do (a run that ended unfinished is interrupted).
      if (detail?.change !== 'changes' && !(detail?.change === 'run' && detail.step)) reload();
    };
    const stopHearing = onBookChange(() => undefined);
    window.addEventListener(BOOKS_CHANGED_EVENT, onBooksChanged);
    return () => {
      stopHearing();
      window.removeEventListener(BOOKS_CHANGED_EVENT, onBooksChanged);
    };
  }, [reloadBooks, showNotice]);

  useEffect(() => {
    let active = true;
    void checkAppUpdate().then((info) => {
      if (active && info.hasUpdate && info.isForce) setForcedUpdate(info);
    });
    return () => {
      active = false;
    };
  }, []);

  useEffect(() => {
    const showSettings = (tab: SettingsTabId) => {
      setSettingsTab(tab);
      setView('settings');
    };
    return listenInWindowAndShell(OPEN_SETTINGS_EVENT, (value) => showSettings(settingsTabOf(value)));
  }, []);

  const openBook = useCallback(
    (summary: BookSummary) => {
      setActiveBook(summary);
      setView('book');
      clearNotices();
    },
    [clearNotices],
  );

  // Another window (the reader) asks for a book's workspace, for example to
  // rewrite the chapters a source change reached.
  const booksRef = useRef(books);
  booksRef.current = books;
  useEffect(
    () =>
      listenInWindowAndShell(OPEN_BOOK_WORKSPACE_EVENT, (value) => {
        const request = workspaceRequestOf(value);
        if (!request) return;
        const listed = booksRef.current.find((book) => book.id === request.bookSummary.id);
        openBook(listed ?? request.bookSummary);
        setDetectChangesFor(request.detectChanges ? request.bookSummary.id : null);
      }),
    [openBook],
  );

  // Where the window is, kept with the shell: a page loaded again after its
  // process ended goes back there.
  useEffect(() => {
    if (view === 'book' && activeBook) keepWindowPlace({ view, bookId: activeBook.id });
    else if (view === 'project' && scan) keepWindowPlace({ view, sourcePath: scan.sourcePath, ...(activeBook ? { bookId: activeBook.id } : {}) });
    else if (view === 'settings') keepWindowPlace({ view, tab: settingsTab });
    else keepWindowPlace({ view: 'home' });
  }, [view, activeBook, scan, settingsTab]);
  const restore = useRef({ scanAndOpen, openBook });
  restore.current = { scanAndOpen, openBook };
  useEffect(() => {
    const place = reloadedPage()?.place;
    if (!place) return;
    const bookId = typeof place.bookId === 'string' ? place.bookId : null;
    const bookOf = async () => (bookId ? ((await listBooks()).find((book) => book.id === bookId) ?? null) : null);
    if (place.view === 'settings') {
      setSettingsTab(settingsTabOf(place));
      setView('settings');
    } else if (place.view === 'book') {
      void bookOf().then((book) => book && restore.current.openBook(book)).catch(() => undefined);
    } else if (place.view === 'project' && typeof place.sourcePath === 'string') {
      void restore.current
        .scanAndOpen(place.sourcePath)
        .then(bookOf)
        .then((book) => book && setActiveBook(book))
        .catch(() => undefined);
    }
  }, []);

  const openSampleBook = useCallback(() => {
    setGuideOpen(false);
    markOnboardingCompleted();
    setScan(sampleScanResult());
    setActiveBook(sampleBookSummary());
    setView('project');
  }, []);

  const deleteBookFlow = useCallback(
    async (summary: BookSummary) => {
      const yes = await askConfirmation(t('app.confirmDeleteBook', { title: summary.title }));
      if (!yes) return;
      clearNotices({ concern: 'books' });
      try {
        await deleteBook(summary.bookPath);
        if (activeBook && activeBook.id === summary.id) {
          setActiveBook(null);
          setView(scan ? 'project' : 'home');
        }
        await reloadBooks();
        showNotice({ concern: 'books', kind: 'success', message: keyed('app.bookDeleted', { title: summary.title }) });
      } catch (error) {
        showNotice({ concern: 'books', kind: 'error', message: failureText(error) });
      }
    },
    [activeBook, reloadBooks, scan, t, clearNotices, showNotice],
  );
  const showBooksFailure = (error: unknown) => showNotice({ concern: 'books', kind: 'error', message: failureText(error) });

  // The failed run a book workspace on screen shows beside its resume button is left out here.
  const shownNotices = workspaceFailure
    ? notices.notices.filter(
        (notice) =>
          !(
            notice.concern === 'run' &&
            notice.kind === 'error' &&
            (runFailureText(notice.message) === workspaceFailure || noticeText(notice.message, t) === workspaceFailure)
          ),
      )
    : notices.notices;

  const reminder = (
    <DataDirectoryReminder
      onOpenSettings={() => {
        setSettingsTab('storage');
        setView('settings');
      }}
    />
  );

  let content = null;
  if (view === 'home') {
    content = (
      <div className="page home-page">
        {reminder}
        <div className="home-guide-row">
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            title={t('app.onboardingGuideTitle')}
            onClick={() => setGuideOpen(true)}
          >
            💡 {t('app.onboardingGuideBtn')}
          </button>
        </div>
        <BookShelf books={shelfBooks} loaded={booksLoaded} onSelect={openBook} onDelete={deleteBookFlow} />
        <HomePage
          onOpenProjectFolder={() => void openProjectFolder()}
          scanning={scanning}
          recentProjects={open.recentProjects}
          onSelectRecentProject={(path) => void scanAndOpen(path)}
          onOpenGitCloneModal={() => open.dialog.open('git')}
          onOpenSampleBook={openSampleBook}
        />
      </div>
    );
  } else if (view === 'book' && activeBook) {
    content = (
      <div className="page book-page">
        <BookWorkspace
          key={activeBook.id}
          bookSummary={activeBook}
          onBackToProject={scan ? () => setView('project') : undefined}
          onBackToHome={() => setView('home')}
          onUpdated={() => void reloadBooks().catch(showBooksFailure)}
          detectChangesOnOpen={detectChangesFor === activeBook.id}
          onDetectChangesStarted={() => setDetectChangesFor(null)}
          onRunFailureShown={setWorkspaceFailure}
        />
      </div>
    );
  } else if (view === 'project' && scan) {
    // The tier shows only this project's books: a book opened before (the
    // sample's, another project's) stays out of it.
    const ownActiveBook =
      activeBook &&
      (projectBooks.find((book) => book.id === activeBook.id) ??
        (isSameSourcePath(activeBook.sourcePath, scan.sourcePath) ? activeBook : null));
    const tierBook = ownActiveBook ?? projectBooks[0] ?? null;
    const closeProject = () => {
      setScan(null);
      setActiveBook(null);
      outlineFlow.setDraft(null);
      setView('home');
    };
    const topicRequest = (topic: string, depthMode: string, readerProfile: string, bookLanguage: string) => ({
      topic,
      depthMode,
      readerProfile,
      bookLanguage,
    });
    content = (
      <div className="page unified-workbench-page">
        <UnifiedWorkbench
          key={`${scan.sourcePath}\u0000${scan.scannedAt}`}
          scanResult={scan}
          projectBooks={projectBooks}
          activeBook={activeBook}
          projectMap={open.projectMap}
          bookDraft={outlineFlow.draft}
          onDeleteBook={deleteBookFlow}
          onOpenBook={openBook}
          onCloseProject={closeProject}
          onStartGenerateTopicBook={(topic, suggestedChapters) =>
            void outlineFlow
              .startTopicFullBook({
                topic,
                depthMode: generationSettings.depthMode,
                readerProfile: generationSettings.readerProfile,
                bookLanguage: generationSettings.bookLanguage,
                suggestedChapters,
              })
              .then((book) => book && setView('book'))
          }
          onOpenSettings={(tab) => {
            setSettingsTab(tab as SettingsTabId);
            setView('settings');
          }}
          bookTier={
            <BookTierPanel
              scan={scan}
              books={projectBooks}
              activeBook={tierBook}
              projectMap={open.projectMap}
              draft={outlineFlow.draft}
              onDraftChange={outlineFlow.setDraft}
              savingOutline={outlineFlow.savingOutline}
              generating={outlineFlow.generating}
              phase={outlineFlow.phase}
              settings={generationSettings}
              onSelectBook={setActiveBook}
              onDeleteBook={(book) => void deleteBookFlow(book)}
              onCloseProject={closeProject}
              onStartOutline={() => void outlineFlow.startOutlineGeneration()}
              onCancelOutline={outlineFlow.cancelOutlineGeneration}
              onConfirmOutline={outlineFlow.confirmOutline}
              onDiscardOutline={outlineFlow.discardOutline}
              onGenerateTopicOutline={(...args) => outlineFlow.startTopicOutlineGeneration(topicRequest(...args))}
              onGenerateTopicFullBook={(...args) => outlineFlow.startTopicFullBook(topicRequest(...args))}
              onBookUpdated={() => void reloadBooks().catch(showBooksFailure)}
              onRunFailureShown={setWorkspaceFailure}
            />
          }
        />
      </div>
    );
  } else if (view === 'project') {
    content = (
      <div className="page project-page">
        {reminder}
        <div className="panel project-empty-card">
          <div className="project-empty-icon" aria-hidden="true">
            🗂️
          </div>
          <h2>{t('project.emptyTitle')}</h2>
          <p>{t('project.emptyDesc')}</p>
          <div className="project-empty-actions">
            <OpenProjectButton onProjectSelected={(path) => void scanAndOpen(path)} disabled={scanning} />
            <button type="button" className="btn btn-secondary" onClick={() => setView('home')}>
              {t('common.backToHome')}
            </button>
          </div>
        </div>
      </div>
    );
  } else if (view === 'settings') {
    content = <SettingsPage key={settingsTab} initialTab={settingsTab} />;
  }

  return (
    <>
      <AppShell
        currentView={view}
        onNavigate={setView}
        pipelineRun={pipeline.activeRun}
        onFocusPipelineBook={() => {
          if (!pipeline.activeRun) return;
          setActiveBook(pipeline.activeRun.bookSummary);
          setView('book');
        }}
        onCancelPipeline={pipeline.cancel}
        notices={
          <NoticeDock notices={shownNotices} onClose={clearNotices}>
            {scanning && view === 'project' && scan && (
              <div className="notice warning-banner" role="status" data-testid="scanning-notice">
                {t('project.scanningHint')}
              </div>
            )}
          </NoticeDock>
        }
      >
        {content}
      </AppShell>
      <OnboardingGuide
        isOpen={guideOpen}
        onClose={() => setGuideOpen(false)}
        onOpenSettings={() => {
          setGuideOpen(false);
          setView('settings');
        }}
        onOpenProjectDialog={() => {
          setGuideOpen(false);
          void openProjectFolder();
        }}
        onOpenSampleBook={openSampleBook}
      />
      <OpenProjectModal
        isOpen={open.dialog.isOpen}
        initialMode={open.dialog.initialMode}
        onClose={open.dialog.onClose}
        onProjectSelected={open.dialog.onProjectSelected}
        disabled={scanning}
      />
      {forcedUpdate && <ForceUpdateNotice updateInfo={forcedUpdate} />}
    </>
  );
}
