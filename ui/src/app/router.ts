// Which content a window shows, decided once per page load from the `view`
// query parameter of the shared entry page.
import i18next from 'i18next';

export interface RepresentationWindowParams {
  tier: 'paragraphs' | 'topics';
  sourcePath: string;
  projectName: string;
}

export interface ReaderWindowParams {
  bookId: string;
  bookPath: string;
  sectionId?: string;
}

export interface CodeWindowParams {
  bookId: string;
  sourcePath: string;
  bookPath?: string;
  projectName?: string;
  filePath?: string;
  startLine?: number;
  endLine?: number;
  /** With `autoExplain`, the window explains the target's lines under this name once the file is open. */
  symbolName?: string;
  autoExplain?: boolean;
}

export interface ProjectMapWindowParams {
  bookId: string;
  sourcePath: string;
  projectName?: string;
  bookPath?: string;
}

export type WindowRoute =
  | { kind: 'representation'; params: RepresentationWindowParams }
  | { kind: 'reader'; params: ReaderWindowParams }
  | { kind: 'code'; params: CodeWindowParams }
  | { kind: 'project-map'; params: ProjectMapWindowParams }
  | { kind: 'main' };

/** The representation window's project name when its address names none, in the interface language. */
export function defaultRepresentationProjectName(): string {
  return i18next.t('messages.windows.representationDefaultName');
}

function pageSearch(): string {
  return typeof window === 'undefined' ? '' : window.location.search;
}

/** Reads the non-empty parameters of a query string. */
function readQuery(search: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of new URLSearchParams(search)) {
    if (value !== '' && !out.has(key)) out.set(key, value);
  }
  return out;
}

function optional<K extends string>(query: Map<string, string>, key: K): { [P in K]?: string } {
  const value = query.get(key);
  return (value === undefined ? {} : { [key]: value }) as { [P in K]?: string };
}

function optionalLine<K extends string>(query: Map<string, string>, key: K): { [P in K]?: number } {
  const value = query.get(key);
  const line = value === undefined ? NaN : Number.parseInt(value, 10);
  return (Number.isNaN(line) ? {} : { [key]: line }) as { [P in K]?: number };
}

export function parseRepresentationWindowParams(search: string = pageSearch()): RepresentationWindowParams | null {
  const query = readQuery(search);
  const tier = query.get('tier');
  const sourcePath = query.get('sourcePath');
  if (query.get('view') !== 'representation' || (tier !== 'paragraphs' && tier !== 'topics') || !sourcePath) return null;
  return { tier, sourcePath, projectName: query.get('projectName') ?? defaultRepresentationProjectName() };
}

export function parseReaderWindowParams(search: string = pageSearch()): ReaderWindowParams | null {
  const query = readQuery(search);
  const bookId = query.get('bookId');
  const bookPath = query.get('bookPath');
  if (query.get('view') !== 'reader' || !bookId || !bookPath) return null;
  return { bookId, bookPath, ...optional(query, 'sectionId') };
}

export function parseCodeWindowParams(search: string = pageSearch()): CodeWindowParams | null {
  const query = readQuery(search);
  const bookId = query.get('bookId');
  const sourcePath = query.get('sourcePath');
  if (query.get('view') !== 'code' || !bookId || !sourcePath) return null;
  return {
    bookId,
    sourcePath,
    ...optional(query, 'bookPath'),
    ...optional(query, 'projectName'),
    ...optional(query, 'filePath'),
    ...optionalLine(query, 'startLine'),
    ...optionalLine(query, 'endLine'),
    ...optional(query, 'symbolName'),
    ...(query.get('autoExplain') === '1' ? { autoExplain: true } : {}),
  };
}

export function parseProjectMapWindowParams(search: string = pageSearch()): ProjectMapWindowParams | null {
  const query = readQuery(search);
  const bookId = query.get('bookId');
  const sourcePath = query.get('sourcePath');
  if (query.get('view') !== 'project-map' || !bookId || !sourcePath) return null;
  return { bookId, sourcePath, ...optional(query, 'projectName'), ...optional(query, 'bookPath') };
}

/**
 * A page the host made ahead of time for the next window of this kind
 * (`?view=spare&for=reader`): it loads that view's code and waits until a new
 * window takes it over. Null for any other page.
 */
export function parseSpareWindow(search: string = pageSearch()): { view: Exclude<WindowRoute['kind'], 'main'> | null } | null {
  const query = readQuery(search);
  if (query.get('view') !== 'spare') return null;
  const kind = query.get('for');
  const known = kind === 'reader' || kind === 'code' || kind === 'project-map' || kind === 'representation';
  return { view: known ? kind : null };
}

/** The first matching secondary window, else the main window. */
export function resolveWindowRoute(search: string = pageSearch()): WindowRoute {
  const representation = parseRepresentationWindowParams(search);
  const reader = parseReaderWindowParams(search);
  const code = parseCodeWindowParams(search);
  const projectMap = parseProjectMapWindowParams(search);
  if (representation) return { kind: 'representation', params: representation };
  if (reader) return { kind: 'reader', params: reader };
  if (code) return { kind: 'code', params: code };
  if (projectMap) return { kind: 'project-map', params: projectMap };
  return { kind: 'main' };
}
