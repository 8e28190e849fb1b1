// A window other than the main one (the reader) asks the main window's
// generation provider for a full run. Kept apart from the runner so that a
// window asking for a run does not load the pipeline itself.
import type { BookSummary } from '../api/types';
import { emit } from '../shell/events';

export const REQUEST_RUN_FULL_BOOK_EVENT = 'quorvelant:pipeline:request-run-full-book';

/**
 * Asks the main window for a full run from another window (the reader): a
 * DOM event on this window and a shell event to every window, both carrying
 * {bookSummary}. Never throws; a failure to emit is logged.
 */
export async function requestRunFullBook(bookSummary: BookSummary): Promise<void> {
  const request = { bookSummary };
  if (typeof window !== 'undefined') {
    window.dispatchEvent(new CustomEvent(REQUEST_RUN_FULL_BOOK_EVENT, { detail: request }));
  }
  try {
    await emit(REQUEST_RUN_FULL_BOOK_EVENT, request);
  } catch (error) {
    console.warn('Failed to emit run full book event:', error);
  }
}
