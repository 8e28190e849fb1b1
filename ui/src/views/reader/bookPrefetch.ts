// A reader window asks the host for its book as soon as the page starts, while
// the reader's own code is still loading; the window's first load takes that
// answer instead of asking again, and its first render takes it at once when
// it came before the reader's code. Only what the first screen shows is asked
// for: the chapter to be opened (the one asked for, else the one last read,
// else the first); the window loads the whole book once it has drawn it.
import { loadBookFirstScreen } from '../../api/commands';
import type { LoadedBook } from '../../api/types';
import { loadReadingPosition } from './readerState';

let early: { bookPath: string; answer: Promise<LoadedBook>; arrived?: LoadedBook } | null = null;

export function prefetchBook(bookPath: string, bookId: string, sectionId?: string): void {
  const answer = loadBookFirstScreen(bookPath, sectionId ?? loadReadingPosition(bookId)?.chapterId ?? '');
  // A failure is reported by the load that takes it.
  answer.catch(() => undefined);
  const asked = { bookPath, answer } as NonNullable<typeof early>;
  answer.then((book) => (asked.arrived = book), () => undefined);
  early = asked;
}

/** An answer already there (a page made ahead of time drawing a book while it waits): taken as an early one. */
export function offerArrivedBook(bookPath: string, book: LoadedBook): void {
  early = { bookPath, answer: Promise.resolve(book), arrived: book };
}

/** The early answer for this book when it has already arrived, once; else null (and it stays to be taken). */
export function takeArrivedBook(bookPath: string): LoadedBook | null {
  if (!early || early.bookPath !== bookPath || !early.arrived) return null;
  const book = early.arrived;
  early = null;
  return book;
}

/** The early answer for this book, once; null when none was asked for or it was taken. */
export function takePrefetchedBook(bookPath: string): Promise<LoadedBook> | null {
  if (!early || early.bookPath !== bookPath) return null;
  const { answer } = early;
  early = null;
  return answer;
}
