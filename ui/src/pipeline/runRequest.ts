// A window other than the main one (the reader) asks the main window's
// generation provider for a full run. Kept apart from the runner so that a
// window asking for a run does not load the pipeline itself.
import type { BookSummary, IncrementalUpdateLeft } from '../api/types';
import { emit } from '../shell/events';

export const REQUEST_RUN_FULL_BOOK_EVENT = 'quorvelant:pipeline:request-run-full-book';
/** Sent by the main window when a run another window asked for failed or was refused: {bookId, message}. */
export const RUN_FAILED_EVENT = 'quorvelant:pipeline:run-failed';

/**
 * Asks the main window for a full run from another window (the reader): a
 * DOM event on this window and a shell event to every window, both carrying
 * {bookSummary}, and {update} when the run is to resume a stopped update of
 * changed chapters or regeneration of the book. Never throws; a failure to
 * emit is logged.
 */
export async function requestRunFullBook(bookSummary: BookSummary, update?: IncrementalUpdateLeft): Promise<void> {
  const request = update ? { bookSummary, update } : { bookSummary };
  if (typeof window !== 'undefined') {
    window.dispatchEvent(new CustomEvent(REQUEST_RUN_FULL_BOOK_EVENT, { detail: request }));
  }
  try {
    await emit(REQUEST_RUN_FULL_BOOK_EVENT, request);
  } catch (error) {
    console.warn('Failed to emit run full book event:', error);
  }
}

/** Tells every window why a requested run of this book failed. Never throws; a failure to emit is logged. */
export async function announceRunFailure(bookId: string, message: string): Promise<void> {
  try {
    await emit(RUN_FAILED_EVENT, { bookId, message });
  } catch (error) {
    console.warn('Failed to emit run failure event:', error);
  }
}
