// A book's learning-path progress, kept in the web view's local storage under
// "quorvelant-learning-progress-<book id>". Every change reads the stored value
// afresh and changes only its own field; the last write wins.

export interface LearningProgress {
  bookId: string;
  completedStepIds: string[];
  currentStepIndex: number;
  revealedQuizIds: string[];
  updatedAt: string;
}

export const learningProgressKey = (bookId: string) => `quorvelant-learning-progress-${bookId}`;

const defaults = (bookId: string): LearningProgress => ({
  bookId,
  completedStepIds: [],
  currentStepIndex: 0,
  revealedQuizIds: [],
  updatedAt: new Date().toISOString(),
});

export function loadLearningProgress(bookId?: string | null): LearningProgress {
  if (!bookId) return defaults('');
  try {
    const text = window.localStorage.getItem(learningProgressKey(bookId));
    if (text === null) return defaults(bookId);
    const value: unknown = JSON.parse(text);
    const stored = (value !== null && typeof value === 'object' ? value : {}) as Record<string, unknown>;
    const base = defaults(bookId);
    return {
      bookId,
      completedStepIds: Array.isArray(stored.completedStepIds) ? (stored.completedStepIds as string[]) : [],
      currentStepIndex: typeof stored.currentStepIndex === 'number' ? stored.currentStepIndex : 0,
      revealedQuizIds: Array.isArray(stored.revealedQuizIds) ? (stored.revealedQuizIds as string[]) : [],
      updatedAt: typeof stored.updatedAt === 'string' && stored.updatedAt ? stored.updatedAt : base.updatedAt,
    };
  } catch {
    return defaults(bookId);
  }
}

export function saveLearningProgress(bookId: string | null | undefined, progress: LearningProgress): void {
  if (!bookId) return;
  const value: LearningProgress = {
    bookId,
    completedStepIds: progress.completedStepIds,
    currentStepIndex: progress.currentStepIndex,
    revealedQuizIds: progress.revealedQuizIds,
    updatedAt: new Date().toISOString(),
  };
  try {
    window.localStorage.setItem(learningProgressKey(bookId), JSON.stringify(value));
  } catch (error) {
    console.warn('Failed to save learning progress to localStorage:', error);
  }
}

export function setStepCompleted(bookId: string, stepId: string, completed = true): LearningProgress {
  const progress = loadLearningProgress(bookId);
  const has = progress.completedStepIds.includes(stepId);
  if (completed && !has) progress.completedStepIds = [...progress.completedStepIds, stepId];
  if (!completed && has) progress.completedStepIds = progress.completedStepIds.filter((id) => id !== stepId);
  saveLearningProgress(bookId, progress);
  return progress;
}

/** Completed of total as a whole percent, halves up; 0 without steps. */
export function learningPercent(completed: number, total: number): number {
  return total > 0 ? Math.floor((completed / total) * 100 + 0.5) : 0;
}
