// The dialog through which the user opens a project: a local folder (from
// the system's folder dialog or the recent list) or a Git repository cloned
// first. It ends by handing one folder path to its caller and closing.
// Closing only hides it: what was typed is still there when it opens again.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { cloneGitRepository, getGitCloneSettings, listBooks, resolveCloneDestination } from '../../../api/commands';
import { failureText, keyed, noticeText, type NoticeText } from '../../../app/notices';
import { openDialog } from '../../../shell/dialog';
import {
  clearRecentProjects,
  formatRelativeTime,
  isValidGitUrl,
  readCloneParent,
  readCloneRecents,
  readRecentProjects,
  recentProjectsFromBooks,
  rememberCloneUrl,
  rememberRecentProject,
  removeRecentProject,
  saveCloneParent,
  shortCloneUrl,
  type RecentProject,
} from './projectStores';
import './openProject.css';

export type OpenProjectMode = 'local' | 'git';

export interface OpenProjectModalProps {
  isOpen: boolean;
  onClose: () => void;
  onProjectSelected: (path: string) => void;
  /** True while the main window is scanning. */
  disabled?: boolean;
  /** The tab shown when the dialog opens; without it the dialog keeps the tab it had. */
  initialMode?: OpenProjectMode;
}

export const PREVIEW_DELAY_MS = 200;
const EXAMPLE_URL = 'https://github.com/owner/repo.git';

interface Preview {
  destinationPath: string;
  repoName: string;
}

/** The folder picker's answer as a trimmed path, or null when cancelled. */
async function pickFolder(title: string): Promise<string | null> {
  const chosen = await openDialog({ directory: true, multiple: false, title });
  return typeof chosen === 'string' && chosen.trim() ? chosen.trim() : null;
}

export function OpenProjectModal({ isOpen, onClose, onProjectSelected, disabled = false, initialMode }: OpenProjectModalProps) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<OpenProjectMode>('local');
  const [url, setUrl] = useState('');
  const [branch, setBranch] = useState('');
  const [shallow, setShallow] = useState(true);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [parentDir, setParentDir] = useState('');
  const [preview, setPreview] = useState<Preview | null>(null);
  const [gitAvailable, setGitAvailable] = useState(true);
  const [cloneRecents, setCloneRecents] = useState<string[]>([]);
  const [recentProjects, setRecentProjects] = useState<RecentProject[]>([]);
  const [cloning, setCloning] = useState(false);
  const [error, setError] = useState<NoticeText | null>(null);
  const previewRun = useRef(0);
  const parentPicked = useRef<string | null>(null);

  // The mode an opening asks for is set before the dialog is first drawn, so
  // the dialog opened for a clone never shows the local-folder form first.
  useLayoutEffect(() => {
    if (isOpen && initialMode) setMode(initialMode);
  }, [isOpen, initialMode]);

  // Each opening: the recent lists, Git's availability and the clone parent folder.
  useEffect(() => {
    if (!isOpen) return;
    let active = true;
    setCloneRecents(readCloneRecents());
    const stored = readRecentProjects();
    setRecentProjects(stored);
    if (stored.length === 0) {
      // Books answer later; a project remembered meanwhile keeps the list.
      listBooks()
        .then((books) => {
          if (active && readRecentProjects().length === 0) setRecentProjects(recentProjectsFromBooks(books));
        })
        .catch(() => active && setRecentProjects([]));
    }
    getGitCloneSettings()
      .then((settings) => {
        if (!active) return;
        setGitAvailable(settings.gitAvailable);
        setParentDir(readCloneParent(settings.defaultParentDir));
      })
      .catch((failure: unknown) => {
        console.warn('Failed to load git clone settings:', failure);
        if (active) setGitAvailable(true);
      });
    return () => {
      active = false;
    };
  }, [isOpen, initialMode]);

  const runPreview = useCallback((address: string, parent: string) => {
    const run = ++previewRun.current;
    const trimmed = address.trim();
    if (!trimmed || !isValidGitUrl(trimmed)) {
      setPreview(null);
      return;
    }
    resolveCloneDestination(trimmed, parent.trim() || undefined).then(
      (answer) => run === previewRun.current && setPreview({ destinationPath: answer.destinationPath, repoName: answer.repoName }),
      () => run === previewRun.current && setPreview(null),
    );
  }, []);

  // The destination preview follows the address and the parent folder 200 ms after the last change.
  useEffect(() => {
    if (!isOpen || mode !== 'git') return;
    if (parentPicked.current !== null && parentPicked.current === parentDir) {
      parentPicked.current = null;
      return;
    }
    const timer = setTimeout(() => runPreview(url, parentDir), PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isOpen, mode, url, parentDir, runPreview]);

  const close = () => {
    if (!cloning) onClose();
  };

  const select = (path: string) => {
    onProjectSelected(path);
    onClose();
  };

  const chooseFolder = async () => {
    try {
      const path = await pickFolder(t('openProject.selectFolderDialog'));
      if (!path) return;
      setRecentProjects(rememberRecentProject({ path, kind: 'local' }));
      select(path);
    } catch (failure) {
      console.warn('Failed to open local directory dialog:', failure);
    }
  };

  const chooseParent = async () => {
    try {
      const path = await pickFolder(t('openProject.selectCloneParentDialog'));
      if (!path) return;
      parentPicked.current = path;
      setParentDir(path);
      saveCloneParent(path);
      runPreview(url, path);
    } catch (failure) {
      console.warn('Failed to choose parent directory:', failure);
    }
  };

  const paste = async () => {
    try {
      const text = (await navigator.clipboard.readText()).trim();
      if (text) {
        setUrl(text);
        setError(null);
      }
    } catch {
      setError(keyed('openProject.clipboardError'));
    }
  };

  const clone = async () => {
    const address = url.trim();
    if (!address) return setError(keyed('openProject.emptyUrlError'));
    if (!isValidGitUrl(address)) return setError(keyed('openProject.invalidUrlError'));
    if (!gitAvailable) return setError(keyed('openProject.gitNoDetected'));
    setCloning(true);
    setError(null);
    try {
      const result = await cloneGitRepository(
        address,
        parentDir.trim() || undefined,
        branch.trim() || undefined,
        shallow ? 1 : 0,
      );
      saveCloneParent(parentDir);
      setCloneRecents(rememberCloneUrl(address));
      setRecentProjects(
        rememberRecentProject({ path: result.sourcePath, name: result.projectName, kind: 'git', gitUrl: address }),
      );
      setCloning(false);
      select(result.sourcePath);
    } catch (failure) {
      setCloning(false);
      setError(failureText(failure));
      // The destination may have been taken while the clone ran (and freed again): look again.
      runPreview(url, parentDir);
    }
  };

  const switchMode = (next: OpenProjectMode) => {
    setMode(next);
    setError(null);
  };

  const onUrlKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !cloning && url.trim()) void clone();
  };

  if (!isOpen) return null;

  const destination = preview?.destinationPath || parentDir || '…';
  return createPortal(
    <div className="modal-backdrop open-project-backdrop" onClick={close}>
      <div
        className="modal-content open-project-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="open-project-title"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="open-project-header">
          <div>
            <div className="open-project-eyebrow">{t('openProject.eyebrow')}</div>
            <h2 id="open-project-title">{t('openProject.title')}</h2>
          </div>
          <button type="button" className="open-project-close" aria-label={t('common.close')} title={t('common.close')} disabled={cloning} onClick={close}>
            ✕
          </button>
        </header>

        <div className="open-project-tabs" role="tablist">
          {(['local', 'git'] as const).map((tab) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={mode === tab}
              className={mode === tab ? 'active' : ''}
              disabled={cloning}
              onClick={() => switchMode(tab)}
            >
              {tab === 'local' ? `📁 ${t('openProject.tabLocal')}` : `🌐 ${t('openProject.tabGit')}`}
            </button>
          ))}
        </div>

        {error && (
          <div className="error-banner open-project-error" role="alert">
            {noticeText(error, t)}
          </div>
        )}

        {mode === 'local' ? (
          <div className="open-project-body">
            <div className="open-project-local-card">
              <div>
                <h3>{t('openProject.localTitle')}</h3>
                <p>{t('openProject.localDesc')}</p>
              </div>
              <button type="button" className="btn btn-primary" disabled={disabled} onClick={() => void chooseFolder()}>
                📂 {t('openProject.chooseFolder')}
              </button>
            </div>
            {recentProjects.length > 0 && (
              <section className="open-project-recents">
                <div className="open-project-recents-head">
                  <span>
                    {t('openProject.recentProjects')} <span className="badge">{recentProjects.length}</span>
                  </span>
                  <button
                    type="button"
                    className="btn btn-secondary btn-sm"
                    title={t('openProject.clearHistory')}
                    onClick={() => {
                      clearRecentProjects();
                      setRecentProjects([]);
                    }}
                  >
                    {t('openProject.clearHistoryBtn')}
                  </button>
                </div>
                <ul>
                  {recentProjects.map((project) => (
                    <li key={project.path} className="open-project-recent">
                      <button
                        type="button"
                        className="open-project-recent-main"
                        title={t('openProject.openPath', { path: project.path })}
                        disabled={disabled || cloning}
                        onClick={() => {
                          setRecentProjects(rememberRecentProject(project));
                          select(project.path);
                        }}
                      >
                        <span aria-hidden="true">{project.kind === 'git' ? '🌐' : '📁'}</span>
                        <span className="open-project-recent-text">
                          <span className="open-project-recent-name">
                            {project.name}
                            {project.kind === 'git' && <span className="badge pill-blue">Git</span>}
                          </span>
                          <span className="open-project-recent-path" title={project.path}>
                            {project.path}
                          </span>
                        </span>
                        <span className="open-project-recent-time">{formatRelativeTime(project.lastOpenedAt)}</span>
                      </button>
                      <button
                        type="button"
                        className="open-project-recent-remove"
                        aria-label={t('openProject.removeFromHistory')}
                        title={t('openProject.removeFromHistory')}
                        onClick={() => setRecentProjects(removeRecentProject(project.path))}
                      >
                        ✕
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            )}
          </div>
        ) : (
          <div className="open-project-body">
            {!gitAvailable && (
              <div className="warning-banner" role="alert">
                {t('openProject.gitNoDetected')}
              </div>
            )}
            <label className="open-project-field">
              <span>Repository URL</span>
              <span className="open-project-url-row">
                <input
                  type="url"
                  value={url}
                  placeholder={EXAMPLE_URL}
                  spellCheck={false}
                  disabled={cloning}
                  onChange={(event) => setUrl(event.target.value)}
                  onKeyDown={onUrlKey}
                />
                <button type="button" className="btn btn-secondary btn-sm" disabled={cloning} onClick={() => void paste()}>
                  {t('openProject.paste')}
                </button>
              </span>
            </label>
            {cloneRecents.length > 0 && (
              <div className="open-project-chips">
                <span>{t('openProject.recentLabel')}</span>
                {cloneRecents.map((recent) => (
                  <button key={recent} type="button" title={recent} disabled={cloning} onClick={() => setUrl(recent)}>
                    {shortCloneUrl(recent)}
                  </button>
                ))}
              </div>
            )}
            <div className="open-project-destination">
              <div className="open-project-destination-head">
                <span>{t('openProject.cloneTo')}</span>
                {preview?.repoName && <span className="badge pill-blue">{preview.repoName}</span>}
                <button type="button" className="btn btn-secondary btn-sm" disabled={cloning} onClick={() => void chooseParent()}>
                  {t('openProject.chooseLocation')}
                </button>
              </div>
              <code title={destination}>{destination}</code>
              <p>{t('openProject.cloneLocationHint')}</p>
            </div>
            <button
              type="button"
              className="open-project-advanced-toggle"
              aria-expanded={advancedOpen}
              disabled={cloning}
              onClick={() => setAdvancedOpen((open) => !open)}
            >
              {advancedOpen ? '▾' : '▸'} {t('openProject.advancedOptions')}
            </button>
            {advancedOpen && (
              <div className="open-project-advanced">
                <label className="open-project-field">
                  <span>{t('openProject.branchTag')}</span>
                  <input type="text" value={branch} placeholder="main" disabled={cloning} onChange={(event) => setBranch(event.target.value)} />
                </label>
                <label className="open-project-check">
                  <input type="checkbox" checked={shallow} disabled={cloning} onChange={(event) => setShallow(event.target.checked)} />
                  {t('openProject.shallowClone')}
                </label>
              </div>
            )}
            {cloning && (
              <div className="open-project-cloning" role="status">
                <div className="loading-spinner" />
                <div>
                  <strong>{t('openProject.cloning')}</strong>
                  <p>{t('openProject.cloningHint')}</p>
                </div>
              </div>
            )}
          </div>
        )}

        <footer className="open-project-footer">
          <button type="button" className="btn btn-secondary" disabled={cloning} onClick={close}>
            {t('common.cancel')}
          </button>
          {mode === 'git' && (
            <button type="button" className="btn btn-primary" disabled={cloning || !gitAvailable} onClick={() => void clone()}>
              {cloning ? t('openProject.cloning') : t('openProject.cloneBtn')}
            </button>
          )}
        </footer>
      </div>
    </div>,
    document.body,
  );
}

/** A primary button that owns its own open-project dialog (the empty project page's way in). */
export function OpenProjectButton({
  onProjectSelected,
  disabled = false,
}: {
  onProjectSelected: (path: string) => void;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="btn btn-primary" disabled={disabled} onClick={() => setOpen(true)}>
        📂 {t('openProject.title')}
      </button>
      <OpenProjectModal
        isOpen={open}
        onClose={() => setOpen(false)}
        onProjectSelected={onProjectSelected}
        disabled={disabled}
      />
    </>
  );
}
