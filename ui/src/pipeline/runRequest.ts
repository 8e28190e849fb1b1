// A window other than the main one (the reader) asks the main window's
// generation provider for a full run. Kept apart from the runner so that a
// window asking for a run does not load the pipeline itself.
import { loadBook } from '../api/commands';
import type { BookSummary, IncrementalUpdateLeft } from '../api/types';
import { emit } from '../shell/events';
import { toBookSummary } from '../views/reader/readerState';
import { updateLeftOf } from './generationState';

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
export async function announceRunFailure(bookId: string, message: string, words?: unknown): Promise<void> {
  try {
    await emit(RUN_FAILED_EVENT, words === undefined || words === null ? { bookId, message } : { bookId, message, words });
  } catch (error) {
    console.warn('Failed to emit run failure event:', error);
  }
}

/** A run request as the main window takes it: the book's own summary and what is left of a stopped run. */
export interface CheckedRunRequest {
  bookSummary: BookSummary;
  update: IncrementalUpdateLeft | null;
}

/**
 * A run request from another window, checked before anything runs: it must
 * name a book of the data folder by its path and id (the host refuses any
 * other path), and the summary the run works with is made from that book's
 * own records, so a request cannot move the book to another project or
 * source folder. A request to go on with a stopped update or regeneration
 * goes on with the one the book's own state holds, and only when it names
 * that run's source hash and kind: a request cannot make the book record a
 * hash of its own choosing. Null for a request that fails any of this.
 */
export async function checkedRunRequest(value: unknown): Promise<CheckedRunRequest | null> {
  const request = value !== null && typeof value === 'object' ? (value as { bookSummary?: unknown; update?: unknown }) : {};
  const claimed = request.bookSummary as Partial<BookSummary> | null | undefined;
  if (!claimed || typeof claimed !== 'object' || typeof claimed.id !== 'string' || typeof claimed.bookPath !== 'string') return null;
  let book;
  try {
    book = await loadBook(claimed.bookPath);
  } catch {
    return null;
  }
  if (book.meta?.id !== claimed.id) return null;
  let update: IncrementalUpdateLeft | null = null;
  if (request.update !== undefined) {
    const asked = updateLeftOf(request.update);
    const stored = updateLeftOf((book.state as { incrementalUpdate?: unknown } | null | undefined)?.incrementalUpdate);
    if (!asked || !stored || asked.newSourceHash !== stored.newSourceHash || Boolean(asked.wholeBook) !== Boolean(stored.wholeBook)) {
      return null;
    }
    update = stored;
  }
  return { bookSummary: toBookSummary(book, claimed.id), update };
}
