// What the reader keeps between openings in the web view's local storage
// (the section shown with its scroll offset, the sections read), the rules
// of the side panel's width, and the book summary of a loaded book.
import type { BookSummary, LoadedBook } from '../../api/types';

export interface ReadingPosition {
  chapterId: string;
  scrollTop: number;
}

export const readingPositionKey = (bookId: string) => `quorvelant:reading:${bookId}`;
export const readSectionsKey = (bookId: string) => `quorvelant:reading:${bookId}:read`;

function readJson(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // a full or disabled storage only loses the position
  }
}

/** The stored position; anything that does not parse as one counts as absent. */
export function loadReadingPosition(bookId: string): ReadingPosition | null {
  const value = readJson(readingPositionKey(bookId)) as Partial<ReadingPosition> | null;
  if (!value || typeof value !== 'object' || typeof value.chapterId !== 'string') return null;
  const scrollTop = typeof value.scrollTop === 'number' && Number.isFinite(value.scrollTop) ? value.scrollTop : 0;
  return { chapterId: value.chapterId, scrollTop };
}

export function saveReadingPosition(bookId: string, position: ReadingPosition): void {
  writeJson(readingPositionKey(bookId), position);
}

/** The ids of the sections read, in first-read order; non-text members dropped. */
export function loadReadSections(bookId: string): string[] {
  const value = readJson(readSectionsKey(bookId));
  if (!Array.isArray(value)) return [];
  return [...new Set(value.filter((id): id is string => typeof id === 'string'))];
}

/** Adds a section to the stored list (once) and answers the new list. */
export function markSectionRead(bookId: string, sectionId: string): string[] {
  const list = loadReadSections(bookId);
  if (!list.includes(sectionId)) list.push(sectionId);
  writeJson(readSectionsKey(bookId), list);
  return list;
}

// ------------------------------------------------------------ side panel

export const SIDE_PANEL_MIN = 280;
export const SIDE_PANEL_MAX = 720;
export const SIDE_PANEL_DEFAULT = 420;
export const NOTES_PANEL_WIDTH = 480;

/** Dragging the handle: leftwards widens, within 280 and the smaller of 720 and 65 % of the container. */
export function draggedPanelWidth(startWidth: number, startX: number, currentX: number, container: number): number {
  return Math.min(Math.min(SIDE_PANEL_MAX, 0.65 * container), Math.max(SIDE_PANEL_MIN, startWidth + startX - currentX));
}

/** After a window resize: a wider panel shrinks to 55 % of the container (never below 280, never above 720). */
export function resizedPanelWidth(width: number, container: number): number {
  const cap = Math.min(SIDE_PANEL_MAX, Math.max(SIDE_PANEL_MIN, Math.floor(0.55 * container)));
  return Math.min(width, cap);
}

/** When an explanation starts: half the container, at most 480, within 280 and 720. */
export function explainPanelWidth(container: number): number {
  return Math.min(SIDE_PANEL_MAX, Math.max(SIDE_PANEL_MIN, Math.min(NOTES_PANEL_WIDTH, Math.floor(0.5 * container))));
}

// ---------------------------------------------------------- book summary

const isText = (value: unknown): value is string => typeof value === 'string';

/** The shelf's summary of a loaded book. */
export function toBookSummary(book: LoadedBook, bookId: string): BookSummary {
  const meta = book.meta ?? ({} as LoadedBook['meta']);
  const title = book.outline?.bookTitle ?? '';
  return {
    id: bookId,
    title,
    projectName: isText(meta.projectName) ? meta.projectName : title,
    sourcePath: isText(meta.sourcePath) ? meta.sourcePath : '',
    ...(isText(meta.sourceHash) ? { sourceHash: meta.sourceHash } : {}),
    version: typeof meta.version === 'number' ? meta.version : 1,
    status: isText(meta.status) ? meta.status : 'draft',
    chapterCount: book.outline?.chapters?.length ?? 0,
    completedChapterCount: book.chapters?.length ?? 0,
    updatedAt: isText(meta.updatedAt) ? meta.updatedAt : new Date().toISOString(),
    bookPath: book.bookPath,
  };
}

/** The title the export dialog shows: the outline's, else the meta's, else the default. */
export function exportTitle(book: LoadedBook, fallback: string): string {
  const meta = book.meta as { title?: unknown } | undefined;
  return book.outline?.bookTitle || (typeof meta?.title === 'string' && meta.title ? meta.title : '') || fallback;
}
