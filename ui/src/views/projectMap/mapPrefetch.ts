// A project-map window asks the host for what it shows as soon as its page
// starts, while the window's own code is still loading: the project's scan
// (the one the main window keeps while the project is unchanged, or that scan
// brought up to date after an edit), the book's plan and the stored map, all
// at once. The window's first load takes those answers instead of asking
// again; a later load asks anew.
import { loadBookFirstScreen, loadProjectMapForSource, scanProject } from '../../api/commands';
import type { ProjectMap, ProjectScanResult } from '../../api/types';
import { DEFAULT_EXCLUDED_PATHS } from '../../pipeline/defaultExclusions';
import type { ProjectMapBookContext } from '../../pipeline/projectMapBuilder';

export interface MapWindowAnswers {
  scan: Promise<ProjectScanResult>;
  /** Null without a book, or when its plan cannot be read. */
  plan: Promise<ProjectMapBookContext | null>;
  /** Null when no map is stored or it cannot be read. */
  stored: Promise<ProjectMap | null>;
}

/** Asks for the scan, the book's plan and the stored map at once. */
export function askMapWindowData(sourcePath: string, bookPath?: string): MapWindowAnswers {
  const scan = scanProject(sourcePath, [...DEFAULT_EXCLUDED_PATHS], { reuseCurrent: true });
  // A failed scan is reported by the load that takes it.
  scan.catch(() => undefined);
  return { scan, ...askBookMapData(sourcePath, bookPath) };
}

/** Asks for the book's plan and the stored map (after the book changed). */
export function askBookMapData(sourcePath: string, bookPath?: string): Omit<MapWindowAnswers, 'scan'> {
  const book = bookPath || undefined;
  const plan = book
    ? loadBookFirstScreen(book, '').then(
        (loaded): ProjectMapBookContext => ({ outline: loaded.outline, glossary: loaded.glossary }),
        () => null,
      )
    : Promise.resolve(null);
  const stored = loadProjectMapForSource(sourcePath, book).catch(() => null);
  return { plan, stored };
}

let early: { sourcePath: string; bookPath: string | undefined; answers: MapWindowAnswers } | null = null;

/** Asks at page start for the window of `sourcePath` and `bookPath`. */
export function prefetchMapWindowData(sourcePath: string, bookPath?: string): void {
  early = { sourcePath, bookPath: bookPath || undefined, answers: askMapWindowData(sourcePath, bookPath) };
}

/** The answers asked for at page start for this window, once; else asked now. */
export function takeMapWindowData(sourcePath: string, bookPath?: string): MapWindowAnswers {
  const taken = early;
  early = null;
  if (taken && taken.sourcePath === sourcePath && taken.bookPath === (bookPath || undefined)) return taken.answers;
  return askMapWindowData(sourcePath, bookPath);
}
