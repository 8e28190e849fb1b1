// Secondary windows (reader, code workspace, project map, representation tier)
// and the events windows send each other. Outside the desktop shell every
// opener opens a browser tab and no event is sent.
import { KeyedError } from './notices';
import { OPEN_SETTINGS_EVENT } from '../api/commands';
import type { BookSummary } from '../api/types';
import { invoke, isInsideApp } from '../shell/core';
import { emit, listen } from '../shell/events';
import { createWindow, getWindow } from '../shell/windows';
import type { CodeWindowParams, ProjectMapWindowParams } from './router';
import { handOverFocus } from './windowInUse';
import { codeWindowTitle, mapWindowTitle, readerWindowTitle, representationWindowTitle } from './windowTitles';

export const READER_NAVIGATE_EVENT = 'quorvelant:reader-navigate';
export const CODE_NAVIGATE_EVENT = 'quorvelant:code-navigate';
export const MAIN_WINDOW_LABEL = 'main';
export const OPEN_BOOK_WORKSPACE_EVENT = 'quorvelant:open-book-workspace';

/** A book's workspace asked of the main window; `detectChanges` also checks the book against its source. */
export interface OpenBookWorkspacePayload {
  bookSummary: BookSummary;
  detectChanges?: boolean;
}

export interface ReaderNavigatePayload {
  bookId: string;
  sectionId: string;
}

export interface CodeNavigatePayload {
  bookId: string;
  sourcePath: string;
  filePath: string;
  startLine?: number;
  endLine?: number;
  symbolName?: string;
  autoExplain?: boolean;
}

export interface AppWindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  center: boolean;
}

/** Keeps ASCII letters, digits and "_", "-", ":", "/". */
export function sanitizeWindowLabel(id: string): string {
  return id.replace(/[^A-Za-z0-9_\-:/]/g, '');
}

function name16(projectName: string): string {
  return projectName.replace(/[^A-Za-z0-9_-]/g, '').slice(0, 16) || 'view';
}

export const readerWindowLabel = (bookId: string) => `reader-${sanitizeWindowLabel(bookId)}`;
export const codeWindowLabel = (bookId: string) => `code-${sanitizeWindowLabel(bookId)}`;
export const projectMapWindowLabel = (bookId: string) => `project-map-${sanitizeWindowLabel(bookId)}`;
export const representationWindowLabel = (tier: string, projectName: string) => `rep-${tier}-${name16(projectName)}`;

function entryUrl(params: [string, string][]): string {
  const base = `${window.location.origin}${window.location.pathname}`;
  return `${base}?${new URLSearchParams(params).toString()}`;
}

export function readerWindowUrl(book: { id: string; bookPath: string }, sectionId?: string): string {
  const params: [string, string][] = [
    ['view', 'reader'],
    ['bookId', book.id],
    ['bookPath', book.bookPath],
  ];
  if (sectionId) params.push(['sectionId', sectionId]);
  return entryUrl(params);
}

export function codeWindowUrl(p: CodeWindowParams): string {
  const params: [string, string][] = [
    ['view', 'code'],
    ['bookId', p.bookId],
    ['sourcePath', p.sourcePath],
  ];
  const optional: [string, string | number | undefined][] = [
    ['projectName', p.projectName],
    ['bookPath', p.bookPath],
    ['filePath', p.filePath],
    ['startLine', p.startLine],
    ['endLine', p.endLine],
    ['symbolName', p.symbolName],
    ['autoExplain', p.autoExplain ? 1 : undefined],
  ];
  for (const [key, value] of optional) {
    if (value !== undefined && value !== null && value !== '' && value !== 0) params.push([key, String(value)]);
  }
  return entryUrl(params);
}

export function projectMapWindowUrl(p: ProjectMapWindowParams): string {
  const params: [string, string][] = [
    ['view', 'project-map'],
    ['bookId', p.bookId],
    ['sourcePath', p.sourcePath],
  ];
  if (p.projectName) params.push(['projectName', p.projectName]);
  if (p.bookPath) params.push(['bookPath', p.bookPath]);
  return entryUrl(params);
}

export function representationWindowUrl(tier: string, sourcePath: string, projectName: string): string {
  return entryUrl([
    ['view', 'representation'],
    ['tier', tier],
    ['sourcePath', sourcePath],
    ['projectName', projectName ?? ''],
  ]);
}

function openBrowserTab(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

// ---------------------------------------------------------------- shell calls

async function showAndFocus(label: string): Promise<void> {
  await invoke('plugin:window|show', { label });
  await invoke('plugin:window|set_focus', { label });
}

/** Creates a web-view window; rejects with the shell's error or a worded one. */
export async function createAppWindow(label: string, options: AppWindowOptions): Promise<{ label: string }> {
  try {
    const handle = await createWindow(label, options);
    return { label: handle.label };
  } catch (error) {
    if (error instanceof Error) throw error;
    if (typeof error === 'string' && error.trim() !== '') throw new Error(error, { cause: error });
    throw new KeyedError('messages.windows.createFailed', { label }, { cause: error });
  }
}

// The window is asked for first (a new one opens without waiting for a look
// at the open windows); a refusal because it is open already shows that one.
async function openOrFocus(label: string, options: AppWindowOptions, onExisting?: () => Promise<void>): Promise<void> {
  handOverFocus();
  try {
    await createAppWindow(label, options);
  } catch (error) {
    if (!(await getWindow(label))) throw error;
    if (onExisting) await onExisting();
  }
  await showAndFocus(label);
}

// -------------------------------------------------------------------- openers

export async function openReaderWindow(
  book: { id: string; bookPath: string; title: string },
  options: { sectionId?: string } = {},
): Promise<void> {
  const url = readerWindowUrl(book, options.sectionId);
  if (!isInsideApp()) return openBrowserTab(url);
  await openOrFocus(
    readerWindowLabel(book.id),
    { url, title: readerWindowTitle(book.title), width: 1400, height: 900, minWidth: 960, minHeight: 640, center: true },
    options.sectionId ? () => emitReaderNavigate({ bookId: book.id, sectionId: options.sectionId as string }) : undefined,
  );
}

export async function openCodeWindow(params: CodeWindowParams): Promise<void> {
  const url = codeWindowUrl(params);
  if (!isInsideApp()) return openBrowserTab(url);
  await openOrFocus(
    codeWindowLabel(params.bookId),
    {
      url,
      title: codeWindowTitle(params.projectName),
      width: 1440,
      height: 900,
      minWidth: 960,
      minHeight: 640,
      center: true,
    },
    params.filePath
      ? () =>
          emitCodeNavigate({
            bookId: params.bookId,
            sourcePath: params.sourcePath,
            filePath: params.filePath as string,
            startLine: params.startLine,
            endLine: params.endLine,
            symbolName: params.symbolName,
            autoExplain: params.autoExplain,
          })
      : undefined,
  );
}

const PERMISSION_WORDS = ['not allowed', 'permission', 'denied', 'forbidden'];

export async function openProjectMapWindow(params: ProjectMapWindowParams): Promise<void> {
  const url = projectMapWindowUrl(params);
  if (!isInsideApp()) return openBrowserTab(url);
  try {
    await openOrFocus(projectMapWindowLabel(params.bookId), {
      url,
      title: mapWindowTitle(params.projectName),
      width: 1200,
      height: 900,
      minWidth: 880,
      minHeight: 640,
      center: true,
    });
  } catch (error) {
    console.error('Failed to open project map window:', error);
    const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
    if (PERMISSION_WORDS.some((word) => text.toLowerCase().includes(word))) {
      throw new KeyedError('messages.windows.mapNoPermission', undefined, { cause: error });
    }
    if (error instanceof Error) throw error;
    throw new KeyedError('messages.windows.mapOpenFailed', undefined, { cause: error });
  }
}

export async function openRepresentationWindow(
  tier: 'paragraphs' | 'topics',
  sourcePath: string,
  projectName: string,
): Promise<void> {
  const url = representationWindowUrl(tier, sourcePath, projectName);
  if (!isInsideApp()) return openBrowserTab(url);
  await openOrFocus(representationWindowLabel(tier, projectName), {
    url,
    title: representationWindowTitle(tier, projectName),
    width: 1300,
    height: 850,
    minWidth: 900,
    minHeight: 600,
    center: true,
  });
}

// --------------------------------------------------------------------- events

export async function emitReaderNavigate(payload: ReaderNavigatePayload): Promise<void> {
  if (!isInsideApp()) return;
  await emit(READER_NAVIGATE_EVENT, payload);
}

export async function emitCodeNavigate(payload: CodeNavigatePayload): Promise<void> {
  if (!isInsideApp()) return;
  await emit(CODE_NAVIGATE_EVENT, payload);
}

function listenShellEvent<T>(event: string, callback: (payload: T) => void): Promise<() => void> {
  return listen<T>(event, (message) => callback(message.payload));
}

export const listenReaderNavigate = (callback: (payload: ReaderNavigatePayload) => void) =>
  listenShellEvent(READER_NAVIGATE_EVENT, callback);

export const listenCodeNavigate = (callback: (payload: CodeNavigatePayload) => void) =>
  listenShellEvent(CODE_NAVIGATE_EVENT, callback);

/**
 * Starts a subscription and answers its end at once, for effect clean-ups: a
 * subscription that is ended before it was made is ended as soon as it is.
 */
export function subscription(start: () => Promise<() => void>): () => void {
  let stop: (() => void) | undefined;
  let gone = false;
  start()
    .then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    })
    .catch(() => undefined);
  return () => {
    gone = true;
    stop?.();
  };
}

/** Asks the main window to show its settings on a tab ("account" by default). */
export async function requestOpenSettings(options: { tab?: string } = {}): Promise<void> {
  const tab = options.tab ?? 'account';
  window.dispatchEvent(new CustomEvent(OPEN_SETTINGS_EVENT, { detail: { tab } }));
  if (!isInsideApp()) return;
  try {
    await emit(OPEN_SETTINGS_EVENT, { tab });
    const ignore = () => undefined;
    await invoke('plugin:window|unminimize', { label: MAIN_WINDOW_LABEL }).catch(ignore);
    await invoke('plugin:window|show', { label: MAIN_WINDOW_LABEL }).catch(ignore);
    await invoke('plugin:window|set_focus', { label: MAIN_WINDOW_LABEL }).catch(ignore);
  } catch (error) {
    console.warn('Failed to broadcast open-settings or focus main window:', error);
  }
}

/** Shows and focuses the main window. */
export async function focusMainWindow(): Promise<void> {
  if (!isInsideApp()) return;
  try {
    await invoke('plugin:window|unminimize', { label: MAIN_WINDOW_LABEL }).catch(() => undefined);
    await showAndFocus(MAIN_WINDOW_LABEL);
  } catch (error) {
    console.error('Failed to focus main window:', error);
  }
}

/**
 * Asks the main window to show a book's workspace (a DOM event here and a
 * shell event to every window) and brings it forward. Never throws.
 */
export async function requestOpenBookWorkspace(payload: OpenBookWorkspacePayload): Promise<void> {
  window.dispatchEvent(new CustomEvent(OPEN_BOOK_WORKSPACE_EVENT, { detail: payload }));
  if (!isInsideApp()) return;
  try {
    await emit(OPEN_BOOK_WORKSPACE_EVENT, payload);
  } catch (error) {
    console.warn('Failed to emit open book workspace event:', error);
  }
  await focusMainWindow();
}
