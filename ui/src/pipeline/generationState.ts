// The stored generation state as the views read it, and the event that tells
// the windows a book changed. Kept apart from the runner so that a window that
// only shows books does not load the generation code.
import type { BookChapterEntry, BookOutline, GenerationState, IncrementalUpdateLeft, LoadedBook, OutlineChapter } from '../api/types';

export const BOOKS_CHANGED_EVENT = 'quorvelant-books-changed';

export interface NormalizedGenerationState extends GenerationState {
  bookId: string;
  phase: string;
  currentChapterId: string | null;
  completedChapterIds: string[];
  failedChapterIds: string[];
  cancelled: boolean;
  incrementalUpdate?: IncrementalUpdateLeft;
  failureReason?: string;
  /** What the failure says, as stored; worded by pipeline/failureWords. */
  failureWords?: unknown;
}

/** The stopped update's record in a stored state, or null when the value is not one. */
export function updateLeftOf(value: unknown): IncrementalUpdateLeft | null {
  if (value === null || typeof value !== 'object') return null;
  const { chapterIds, newSourceHash, wholeBook } = value as Record<string, unknown>;
  if (!Array.isArray(chapterIds)) return null;
  return {
    chapterIds: chapterIds.filter((id): id is string => typeof id === 'string'),
    newSourceHash: typeof newSourceHash === 'string' ? newSourceHash : null,
    ...(wholeBook === true ? { wholeBook: true } : {}),
  };
}

/** The most characters of a failure's reason that is kept with a book's state or shown (as the host keeps it). */
export const MAX_FAILURE_REASON = 2000;

/** A failure's reason within MAX_FAILURE_REASON characters: longer ones are cut, with "…" after. */
export function boundedReason(text: string): string {
  // Cheap for the usual short reason; a long one is cut without splitting a character.
  if (text.length <= MAX_FAILURE_REASON) return text;
  const chars = Array.from(text.slice(0, MAX_FAILURE_REASON * 2));
  if (text.length <= MAX_FAILURE_REASON * 2 && chars.length <= MAX_FAILURE_REASON) return text;
  return `${chars.slice(0, MAX_FAILURE_REASON).join('')}…`;
}

export function normalizeGenerationState(state: unknown, bookId: string): NormalizedGenerationState {
  const s = (state !== null && typeof state === 'object' ? state : {}) as Record<string, unknown>;
  const out: NormalizedGenerationState = {
    bookId: typeof s.bookId === 'string' ? s.bookId : bookId,
    phase: typeof s.phase === 'string' ? s.phase : 'writing',
    currentChapterId: typeof s.currentChapterId === 'string' ? s.currentChapterId : null,
    completedChapterIds: Array.isArray(s.completedChapterIds)
      ? s.completedChapterIds.filter((id): id is string => typeof id === 'string')
      : [],
    failedChapterIds: Array.isArray(s.failedChapterIds) ? (s.failedChapterIds as string[]) : [],
    cancelled: Boolean(s.cancelled),
  };
  if (typeof s.updatedAt === 'string') out.updatedAt = s.updatedAt;
  const left = updateLeftOf(s.incrementalUpdate);
  if (left) out.incrementalUpdate = left;
  if (typeof s.failureReason === 'string' && s.failureReason.trim()) {
    out.failureReason = boundedReason(s.failureReason);
    if (s.failureWords !== undefined && s.failureWords !== null) out.failureWords = s.failureWords;
  }
  return out;
}

/** Why the book's last run failed, as stored with the failure (a state from before reasons were kept has none). */
export function storedFailureReason(state: NormalizedGenerationState | null): string | null {
  return state?.phase === 'failed' ? (state.failureReason ?? null) : null;
}

// [chapters left, only the assembly left], by run and by how it ended.
const UPDATE_LEFT_KEYS = {
  update: {
    stopped: ['bookWorkspace.updateStopped', 'bookWorkspace.updateStoppedAssembly'],
    failed: ['bookWorkspace.updateFailed', 'bookWorkspace.updateFailedAssembly'],
    interrupted: ['bookWorkspace.updateInterrupted', 'bookWorkspace.interruptedAssemblyLeft'],
  },
  regeneration: {
    stopped: ['bookWorkspace.regenerationStopped', 'bookWorkspace.regenerationStoppedAssembly'],
    failed: ['bookWorkspace.regenerationFailed', 'bookWorkspace.regenerationFailedAssembly'],
    interrupted: ['bookWorkspace.regenerationInterrupted', 'bookWorkspace.interruptedAssemblyLeft'],
  },
} as const;

/** How a run stopped: cancelled, failed, or interrupted (its window or the application ended). */
export type StopKind = 'stopped' | 'failed' | 'interrupted';

/** How the stopped run ended, as its notices word it. */
export const stopKindOf = (stopped: Pick<StoppedRun, 'failed' | 'interrupted'>): StopKind =>
  stopped.interrupted ? 'interrupted' : stopped.failed ? 'failed' : 'stopped';

/**
 * The message key that says what a stopped (cancelled, failed or interrupted)
 * update of changed chapters, or regeneration of the whole book, has left: the
 * chapters still to rewrite (counted), or, once every one is rewritten, the
 * book's assembly alone.
 */
export function updateLeftKey(left: IncrementalUpdateLeft, how: StopKind | boolean): string {
  const kind: StopKind = typeof how === 'boolean' ? (how ? 'failed' : 'stopped') : how;
  const keys = UPDATE_LEFT_KEYS[left.wholeBook ? 'regeneration' : 'update'][kind];
  return keys[left.chapterIds.length === 0 ? 1 : 0];
}

/** The shortest saved chapter that counts as written. */
export const MIN_CHAPTER_CHARS = 100;

/** A chapter's text length once trimmed; measured by the host when its text was left out. */
const trimmedLength = (chapter: BookChapterEntry) => chapter.textLength ?? (chapter.content ?? '').trim().length;
const counts = (chapter: BookChapterEntry) => trimmedLength(chapter) >= MIN_CHAPTER_CHARS;

/** Whether the book has its merged text, also when an answer left that text out. */
export const hasMergedText = (book: Pick<LoadedBook, 'fullBookContent' | 'fullBookMerged'>) =>
  Boolean(book.fullBookContent) || book.fullBookMerged === true;

/**
 * The outline chapters, in order, that have no saved chapter of at least 100
 * characters: none with the same order, nor with the same id when that id
 * names only this chapter of the outline (an outline whose chapters share an
 * id is told apart by order alone).
 */
export function findPendingChapters(outline: BookOutline, book: Pick<LoadedBook, 'chapters'>): OutlineChapter[] {
  const saved = (book.chapters ?? []).filter(counts);
  const savedOrders = new Set(saved.map((entry) => entry.order));
  const savedIds = new Set(saved.map((entry) => entry.id));
  const chapters = outline.chapters ?? [];
  const uses = new Map<string, number>();
  for (const chapter of chapters) uses.set(chapter.id, (uses.get(chapter.id) ?? 0) + 1);
  return chapters.filter(
    (chapter) => !savedOrders.has(chapter.order) && !(savedIds.has(chapter.id) && uses.get(chapter.id) === 1),
  );
}

/** What the book's last run left when it stopped, cancelled or failed. */
export interface StoppedRun {
  failed: boolean;
  /** The chapters it did not write, in outline order. */
  pending: OutlineChapter[];
  /** A stopped update of changed chapters (or regeneration of the whole book): what it had left. */
  updateLeft: IncrementalUpdateLeft | null;
  /**
   * A run of the book's chapters that stopped with every chapter written:
   * what is left is the book's assembly (front matter and merge), also over
   * an older assembly that the run did not get to replace.
   */
  assemblyLeft: boolean;
  /** The run did not end: the window that ran it, or the application, ended while it wrote. */
  interrupted?: boolean;
}

/**
 * How the book's last run stopped, or null when it did not stop (it ended,
 * goes on, or never ran). The one rule the workspace and the reader both
 * follow to offer finishing the book.
 */
export function stoppedRunOf(
  book: Pick<LoadedBook, 'chapters' | 'outline' | 'fullBookContent' | 'fullBookMerged' | 'meta' | 'state'>,
): StoppedRun | null {
  const state = normalizeGenerationState(book.state, '');
  if (state.phase !== 'cancelled' && state.phase !== 'failed') return null;
  const pending = book.outline ? findPendingChapters(book.outline, book) : [];
  const updateLeft = state.incrementalUpdate ?? null;
  const assemblyLeft =
    !updateLeft && pending.length === 0 && (!hasMergedText(book) || book.meta?.status !== 'completed');
  return { failed: state.phase === 'failed', pending, updateLeft, assemblyLeft };
}
