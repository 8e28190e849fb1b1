import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { BookSummary } from '../api/types';
import { APP_VERSION } from '../api/update';
import { LanguageMenu } from './LanguageMenu';
import { ModelWaitNotice, useModelWait, useSlowModelReply } from './ModelWait';
import { ThemeToggle } from './theme';

export type AppView = 'home' | 'project' | 'book' | 'settings';

export const SIDEBAR_COLLAPSED_KEY = 'qvl_sidebar_collapsed';

/** What the frame shows of a running generation. */
export interface PipelineRunView {
  bookSummary: BookSummary;
  kind: 'full' | 'incremental';
  progress?: {
    phase: string;
    completedCount: number;
    totalCount: number;
    currentChapterOrder?: number | null;
    currentChapterTitle?: string | null;
    message?: string | null;
    /** The run waits before its next request: the message says how long and why. */
    waitMs?: number;
  } | null;
}

const PHASE_LABELS: Record<string, string> = {
  writing: 'pipeline.phases.writing',
  adjacentPolish: 'pipeline.phases.adjacentPolish',
  bookPolish: 'pipeline.phases.bookPolish',
  scan: 'pipeline.phases.scan',
  architecture: 'pipeline.phases.architecture',
  done: 'pipeline.phases.done',
  failed: 'pipeline.phases.failed',
  cancelled: 'pipeline.phases.cancelled',
};

function readCollapsed(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_COLLAPSED_KEY) === 'true';
  } catch {
    return false;
  }
}

function storeCollapsed(collapsed: boolean): void {
  try {
    window.localStorage.setItem(SIDEBAR_COLLAPSED_KEY, collapsed ? 'true' : 'false');
  } catch {
    // storage failures are ignored
  }
}

export interface AppShellProps {
  currentView: AppView;
  onNavigate: (view: AppView) => void;
  pipelineRun?: PipelineRunView | null;
  onFocusPipelineBook?: () => void;
  onCancelPipeline?: () => void;
  /**
   * The window's notices: in the sidebar, between the navigation and the
   * switches, where they take nothing from the view; over the view's bottom
   * right corner while the sidebar is hidden or above the view.
   */
  notices?: ReactNode;
  children?: ReactNode;
}

/** Below this width the sidebar stands above the view (see the stylesheet). */
const SIDEBAR_ABOVE_QUERY = '(max-width: 960px)';

function useSidebarAbove(): boolean {
  const query = typeof window.matchMedia === 'function' ? window.matchMedia(SIDEBAR_ABOVE_QUERY) : null;
  const [above, setAbove] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const follow = () => setAbove(query.matches);
    follow();
    query.addEventListener?.('change', follow);
    return () => query.removeEventListener?.('change', follow);
    // The query text never changes: one list for the window's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return above;
}

function PipelineBanner({ run, onFocus, onCancel }: { run: PipelineRunView; onFocus?: () => void; onCancel?: () => void }) {
  const { t } = useTranslation();
  const waiting = useModelWait();
  const slow = useSlowModelReply();
  const progress = run.progress;
  let line: string;
  if (progress && progress.totalCount > 0) {
    const phaseKey = PHASE_LABELS[progress.phase];
    const phase = phaseKey ? t(phaseKey) : progress.phase;
    line = `${t('generation.progressCount', { completed: progress.completedCount, total: progress.totalCount })} · ${phase}`;
    if (progress.currentChapterTitle) {
      line += ` · ${t('chapterPreview.chapterTitle', { order: progress.currentChapterOrder ?? '', title: progress.currentChapterTitle })}`;
    }
  } else {
    line = run.kind === 'incremental' ? t('pipeline.incrementalRunning') : t('pipeline.fullRunning');
  }
  return (
    <div className="global-pipeline-banner" role="status">
      <div className="global-pipeline-text">
        <strong>
          {run.kind === 'incremental' ? t('pipeline.incrementalTitle') : t('pipeline.title')} · {run.bookSummary.title}
        </strong>
        <span className="global-pipeline-progress">{line}</span>
        {progress?.waitMs ? (
          <span className="global-pipeline-waiting" data-testid="run-waiting">
            {progress.message}
          </span>
        ) : slow ? (
          <span className="global-pipeline-waiting" data-testid="model-slow">
            {t('pipeline.replyComingSlowly', { ...slow, count: slow.bytes })}
          </span>
        ) : (
          waiting !== null && <ModelWaitNotice seconds={waiting} />
        )}
        <span className="global-pipeline-hint">{t('pipeline.backgroundNotice')}</span>
      </div>
      <div className="global-pipeline-actions">
        <button type="button" className="btn btn-secondary btn-sm" onClick={onFocus}>
          {t('pipeline.openBook')}
        </button>
        <button type="button" className="btn btn-secondary btn-sm" onClick={onCancel}>
          {t('pipeline.cancel')}
        </button>
      </div>
    </div>
  );
}

/** The main window's frame: collapsible sidebar and, above the view, the running generation. */
export function AppShell({ currentView, onNavigate, pipelineRun, onFocusPipelineBook, onCancelPipeline, notices, children }: AppShellProps) {
  const { t } = useTranslation();
  const [collapsed, setCollapsedState] = useState(readCollapsed);
  const sidebarAbove = useSidebarAbove();
  const noticesInSidebar = !collapsed && !sidebarAbove;

  const setCollapsed = useCallback((next: boolean | ((value: boolean) => boolean)) => {
    setCollapsedState((value) => {
      const result = typeof next === 'function' ? next(value) : next;
      storeCollapsed(result);
      return result;
    });
  }, []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'b') {
        event.preventDefault();
        setCollapsed((value) => !value);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [setCollapsed]);

  const entries: [AppView, string, string][] = [
    ['home', '🏠', t('nav.home')],
    ['project', '🧩', t('nav.project')],
    ['settings', '⚙️', t('nav.settings')],
  ];

  return (
    <div className={collapsed ? 'app-shell sidebar-collapsed' : 'app-shell'}>
      {collapsed && (
        <button
          type="button"
          className="sidebar-floating-toggle-btn"
          title={t('nav.expandMenuHint')}
          aria-label={t('nav.expandMenu')}
          onClick={() => setCollapsed(false)}
        >
          ☰ {t('nav.expandMenu')}
        </button>
      )}
      <aside className="sidebar" aria-hidden={collapsed || undefined}>
        <div className="sidebar-header">
          <button type="button" className="brand" onClick={() => onNavigate('home')}>
            <span className="brand-row">
              <span className="brand-name">Quorvelant</span>
              <span className="brand-version">v{APP_VERSION}</span>
            </span>
            <span className="brand-tagline">{t('common.appTagline')}</span>
          </button>
          <button
            type="button"
            className="sidebar-toggle-btn"
            title={t('nav.collapseMenuHint')}
            aria-label={t('nav.collapse')}
            onClick={() => setCollapsed(true)}
          >
            «
          </button>
        </div>
        <nav className="sidebar-nav">
          <div className="sidebar-section-title">{t('nav.menu')}</div>
          {entries.map(([view, icon, label]) => (
            <button
              key={view}
              type="button"
              className={view === currentView ? 'nav-item active' : 'nav-item'}
              aria-current={view === currentView ? 'page' : undefined}
              onClick={() => onNavigate(view)}
            >
              <span className="nav-item-icon" aria-hidden="true">
                {icon}
              </span>
              <span className="nav-item-label">{label}</span>
              {view === currentView && <span className="nav-item-indicator" aria-hidden="true" />}
            </button>
          ))}
        </nav>
        {noticesInSidebar && notices && <div className="sidebar-notices">{notices}</div>}
        <div className="sidebar-footer">
          <div className="sidebar-footer-row">
            <span className="sidebar-label">{t('common.theme')}</span>
            <ThemeToggle />
          </div>
          <div className="sidebar-footer-row" style={{ marginTop: 4 }}>
            <span className="sidebar-label">{t('common.language')}</span>
            <LanguageMenu placement="top" />
          </div>
        </div>
      </aside>
      <main className="main-content">
        {pipelineRun && <PipelineBanner run={pipelineRun} onFocus={onFocusPipelineBook} onCancel={onCancelPipeline} />}
        {children}
      </main>
      {!noticesInSidebar && notices && <div className="overlay-notices">{notices}</div>}
    </div>
  );
}
