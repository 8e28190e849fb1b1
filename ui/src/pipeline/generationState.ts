// The stored generation state as the views read it, and the event that tells
// the windows a book changed. Kept apart from the runner so that a window that
// only shows books does not load the generation code.
import type { GenerationState, IncrementalUpdateLeft } from '../api/types';

export const BOOKS_CHANGED_EVENT = 'quorvelant-books-changed';

export interface NormalizedGenerationState extends GenerationState {
  bookId: string;
  phase: string;
  currentChapterId: string | null;
  completedChapterIds: string[];
  failedChapterIds: string[];
  cancelled: boolean;
  incrementalUpdate?: IncrementalUpdateLeft;
}

function updateLeftOf(value: unknown): IncrementalUpdateLeft | null {
  if (value === null || typeof value !== 'object') return null;
  const { chapterIds, newSourceHash, wholeBook } = value as Record<string, unknown>;
  if (!Array.isArray(chapterIds)) return null;
  return {
    chapterIds: chapterIds.filter((id): id is string => typeof id === 'string'),
    newSourceHash: typeof newSourceHash === 'string' ? newSourceHash : null,
    ...(wholeBook === true ? { wholeBook: true } : {}),
  };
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
  return out;
}
