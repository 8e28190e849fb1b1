// The open-project dialog's small stores in local storage (recent projects,
// recent clone addresses, the last clone parent folder), the address check
// and the relative times of the recent list. Storage and parse failures never
// surface: a list that cannot be read is empty, a write that fails is logged.
import i18next from 'i18next';
import type { BookSummary } from '../../../api/types';

export const RECENT_PROJECTS_KEY = 'quorvelant-recent-projects';
export const CLONE_RECENTS_KEY = 'quorvelant-git-clone-recents';
export const CLONE_PARENT_KEY = 'quorvelant-git-clone-parent';
export const RECENT_PROJECTS_LIMIT = 12;
export const CLONE_RECENTS_LIMIT = 6;

export type RecentProjectKind = 'local' | 'git';

export interface RecentProject {
  path: string;
  name: string;
  lastOpenedAt: string;
  kind: RecentProjectKind;
  gitUrl?: string;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readJson(key: string): unknown {
  try {
    const raw = storage()?.getItem(key);
    return raw ? JSON.parse(raw) : null;
  } catch {
    return null;
  }
}

function isEntry(value: unknown): value is RecentProject {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.path === 'string' && typeof entry.name === 'string';
}

export function readRecentProjects(): RecentProject[] {
  const value = readJson(RECENT_PROJECTS_KEY);
  return Array.isArray(value) ? value.filter(isEntry).slice(0, RECENT_PROJECTS_LIMIT) : [];
}

export function saveRecentProjects(list: readonly RecentProject[]): void {
  try {
    storage()?.setItem(RECENT_PROJECTS_KEY, JSON.stringify(list.slice(0, RECENT_PROJECTS_LIMIT)));
  } catch (error) {
    console.warn('Failed to save recent projects:', error);
  }
}

function lastSegment(path: string): string {
  const parts = path.replace(/[\\/]+$/, '').split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/**
 * Puts a project first in the list with a fresh time. Paths are compared
 * exactly: on this system two paths that differ in letter case are two
 * folders.
 */
export function rememberRecentProject(project: {
  path: string;
  name?: string | null;
  kind?: RecentProjectKind | null;
  gitUrl?: string | null;
}): RecentProject[] {
  const current = readRecentProjects();
  const path = (project.path ?? '').trim();
  if (!path) return current;
  const entry: RecentProject = {
    path,
    name: (project.name ?? '').trim() || lastSegment(path) || i18next.t('messages.recent.unnamedProject'),
    lastOpenedAt: new Date().toISOString(),
    kind: project.kind ?? 'local',
    ...(project.gitUrl ? { gitUrl: project.gitUrl } : {}),
  };
  const next = [entry, ...current.filter((item) => item.path !== path)].slice(0, RECENT_PROJECTS_LIMIT);
  saveRecentProjects(next);
  return next;
}

export function removeRecentProject(path: string): RecentProject[] {
  const next = readRecentProjects().filter((item) => item.path !== path);
  saveRecentProjects(next);
  return next;
}

export function clearRecentProjects(): void {
  try {
    storage()?.removeItem(RECENT_PROJECTS_KEY);
  } catch (error) {
    console.warn('Failed to clear recent projects:', error);
  }
}

/** A first recent list from the books on disk: one entry per source path, newest first; stored when not empty. */
export function recentProjectsFromBooks(books: readonly BookSummary[]): RecentProject[] {
  const seen = new Set<string>();
  const list: RecentProject[] = [];
  const sorted = [...books].sort((a, b) => ((b.updatedAt ?? '') > (a.updatedAt ?? '') ? 1 : (b.updatedAt ?? '') < (a.updatedAt ?? '') ? -1 : 0));
  for (const book of sorted) {
    const path = book.sourcePath;
    if (!path || seen.has(path)) continue;
    seen.add(path);
    list.push({
      path,
      name: book.projectName || lastSegment(path) || i18next.t('messages.recent.project'),
      lastOpenedAt: book.updatedAt || new Date().toISOString(),
      kind: 'local',
    });
    if (list.length === RECENT_PROJECTS_LIMIT) break;
  }
  if (list.length > 0) saveRecentProjects(list);
  return list;
}

export function readCloneRecents(): string[] {
  const value = readJson(CLONE_RECENTS_KEY);
  return Array.isArray(value)
    ? value.filter((item): item is string => typeof item === 'string').slice(0, CLONE_RECENTS_LIMIT)
    : [];
}

export function rememberCloneUrl(url: string): string[] {
  const current = readCloneRecents();
  const trimmed = url.trim();
  if (!trimmed) return current;
  const next = [trimmed, ...current.filter((item) => item !== trimmed)].slice(0, CLONE_RECENTS_LIMIT);
  try {
    storage()?.setItem(CLONE_RECENTS_KEY, JSON.stringify(next));
  } catch {
    // The list is a convenience; a full storage only loses it.
  }
  return next;
}

export function readCloneParent(fallback: string): string {
  try {
    const stored = storage()?.getItem(CLONE_PARENT_KEY)?.trim();
    return stored ? stored : fallback;
  } catch {
    return fallback;
  }
}

export function saveCloneParent(path: string): void {
  try {
    storage()?.setItem(CLONE_PARENT_KEY, path.trim());
  } catch {
    // Only the remembered folder is lost.
  }
}

const SSH_ADDRESS = /^git@[^:]+:[A-Za-z0-9_./-]+(\.git)?$/i;

/** Whether a text is a repository address the dialog accepts: the SSH form git@host:path, or an http(s) URL. */
export function isValidGitUrl(text: string): boolean {
  const url = text.trim();
  if (!url) return false;
  if (SSH_ADDRESS.test(url)) return true;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

/** "Just now", minutes, hours or days ago, or the date, in the interface language. */
export function formatRelativeTime(iso: string, now: number = Date.now()): string {
  try {
    const seconds = Math.floor((now - new Date(iso).getTime()) / 1000);
    if (!Number.isFinite(seconds) || seconds < 60) return i18next.t('messages.recent.justNow');
    if (seconds < 3600) return i18next.t('messages.recent.minutesAgo', { count: Math.floor(seconds / 60) });
    if (seconds < 86400) return i18next.t('messages.recent.hoursAgo', { count: Math.floor(seconds / 3600) });
    if (seconds < 30 * 86400) return i18next.t('messages.recent.daysAgo', { count: Math.floor(seconds / 86400) });
    return new Date(iso).toLocaleDateString(i18next.language || 'zh-CN', { month: 'short', day: 'numeric' });
  } catch {
    return '';
  }
}

/** A chip's text for a clone address: without the scheme, or without "git@host:". */
export function shortCloneUrl(url: string): string {
  return url.replace(/^https?:\/\//, '').replace(/^git@[^:]*:/, '');
}
