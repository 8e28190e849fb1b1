// A reader window asks the host for its book as soon as the page starts, while
// the reader's own code is still loading; the window's first load takes that
// answer instead of asking again.
import { loadBook } from '../../api/commands';
import type { LoadedBook } from '../../api/types';

let early: { bookPath: string; answer: Promise<LoadedBook> } | null = null;

export function prefetchBook(bookPath: string): void {
  const answer = loadBook(bookPath);
  // A failure is reported by the load that takes it.
  answer.catch(() => undefined);
  early = { bookPath, answer };
}

/** The early answer for this book, once; null when none was asked for or it was taken. */
export function takePrefetchedBook(bookPath: string): Promise<LoadedBook> | null {
  if (!early || early.bookPath !== bookPath) return null;
  const { answer } = early;
  early = null;
  return answer;
}
