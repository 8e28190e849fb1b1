// The stored generation state as the views read it, and the event that tells
// the windows a book changed. Kept apart from the runner so that a window that
// only shows books does not load the generation code.
import type { GenerationState } from '../api/types';

export const BOOKS_CHANGED_EVENT = 'quorvelant-books-changed';

export interface NormalizedGenerationState extends GenerationState {
  bookId: string;
  phase: string;
  currentChapterId: string | null;
  completedChapterIds: string[];
  failedChapterIds: string[];
  cancelled: boolean;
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
  return out;
}
