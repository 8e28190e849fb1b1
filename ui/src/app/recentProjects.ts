// The list of recently opened projects, kept in local storage.

export const RECENT_PROJECTS_KEY = 'quorvelant-recent-projects';
export const RECENT_PROJECTS_LIMIT = 12;
const UNNAMED_PROJECT = '未命名项目';

export interface RecentProject {
  path: string;
  name: string;
  lastOpenedAt: string;
  kind: string;
  gitUrl?: string;
}

function isEntry(value: unknown): value is RecentProject {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.path === 'string' && typeof entry.name === 'string';
}

/** The stored list; anything unreadable gives an empty list. */
export function loadRecentProjects(): RecentProject[] {
  try {
    const raw = window.localStorage.getItem(RECENT_PROJECTS_KEY);
    if (!raw) return [];
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(isEntry).slice(0, RECENT_PROJECTS_LIMIT);
  } catch {
    return [];
  }
}

function lastSegment(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const parts = trimmed.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/** Puts a project first in the list (one entry per path, case ignored) and stores it. */
export function addRecentProject(project: { path: string; name?: string; kind?: string; gitUrl?: string }): RecentProject[] {
  const current = loadRecentProjects();
  const path = (project.path ?? '').trim();
  if (!path) return current;
  const name = (project.name ?? '').trim() || lastSegment(path) || UNNAMED_PROJECT;
  const entry: RecentProject = {
    path,
    name,
    lastOpenedAt: new Date().toISOString(),
    kind: project.kind ?? 'local',
    ...(project.gitUrl ? { gitUrl: project.gitUrl } : {}),
  };
  const next = [entry, ...current.filter((item) => item.path.toLowerCase() !== path.toLowerCase())].slice(
    0,
    RECENT_PROJECTS_LIMIT,
  );
  try {
    window.localStorage.setItem(RECENT_PROJECTS_KEY, JSON.stringify(next));
  } catch (error) {
    console.warn('Could not store the recent projects:', error);
  }
  return next;
}
