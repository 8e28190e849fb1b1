// A page made ahead of time for the next reader window is told which book the
// main window went to. While it waits hidden, it draws that book's reader at
// the place the user last read, so a window that takes it over for that book
// only has to show it. Any other window, or a book being written, starts as a
// new page would. The drawn reader reloads its book once it is shown, so it
// shows the book as it is on disk then.
import type { Root } from 'react-dom/client';
import { loadBookFirstScreen } from '../api/commands';
import { shellInternals } from '../shell/core';
import { BOOKS_CHANGED_EVENT } from '../pipeline/generationState';
import { offerArrivedBook } from '../views/reader/bookPrefetch';
import { loadReadingPosition } from '../views/reader/readerState';
import type { WindowRoute } from './router';

/** Sent by the host to a page made ahead of time: `detail.bookPath` names the book. */
export const PREPARE_EVENT = 'quorvelant:prepare';

type ReaderRoute = Extract<WindowRoute, { kind: 'reader' }>;

export interface PreparedReader {
  /**
   * Called once the page was taken over, for the window's route: true when
   * the reader drawn (or being drawn) is that window's and now shows; false
   * when there is none or it was another (it is removed then).
   */
  takeOver(route: WindowRoute): Promise<boolean>;
}

interface Preparation {
  bookPath: string;
  dropped: boolean;
  root: Root | null;
  // The reader's route once drawn; null when it was not drawn.
  drawn: Promise<ReaderRoute | null>;
}

/**
 * Listens for the books the host names while `waiting()` holds, and draws each
 * (the last one named) with `draw` once `ready` has settled (the interface
 * language and the reader's code are there).
 */
export function prepareReaders(
  waiting: () => boolean,
  ready: Promise<unknown>,
  draw: (route: ReaderRoute) => Root,
): PreparedReader {
  let current: Preparation | null = null;

  const drop = () => {
    if (!current) return;
    current.dropped = true;
    current.root?.unmount();
    current = null;
  };

  const prepare = async (entry: Preparation): Promise<ReaderRoute | null> => {
    // The first chapter's answer names the book; the chapter last read is
    // asked for when there is one.
    let book = await loadBookFirstScreen(entry.bookPath, '');
    const bookId = book.meta?.id;
    // A book being written changes under a hidden reader: not drawn.
    if (entry.dropped || !bookId || book.meta.status === 'generating') return null;
    const lastRead = loadReadingPosition(bookId)?.chapterId;
    if (lastRead) book = await loadBookFirstScreen(entry.bookPath, lastRead);
    await ready;
    if (entry.dropped) return null;
    const route: ReaderRoute = { kind: 'reader', params: { bookId, bookPath: entry.bookPath } };
    offerArrivedBook(entry.bookPath, book);
    entry.root = draw(route);
    return route;
  };

  const onPrepare = (event: Event) => {
    const bookPath = (event as CustomEvent<{ bookPath?: unknown } | null>).detail?.bookPath;
    if (typeof bookPath !== 'string' || !bookPath || !waiting() || current?.bookPath === bookPath) return;
    drop();
    const entry: Preparation = { bookPath, dropped: false, root: null, drawn: Promise.resolve(null) };
    entry.drawn = prepare(entry).catch(() => null);
    current = entry;
  };
  window.addEventListener(PREPARE_EVENT, onPrepare);
  // The host may have named the book before this script ran: its event went
  // unheard, and the shell kept the book.
  const named = shellInternals()?.takePreparedBook?.();
  if (named) onPrepare(new CustomEvent(PREPARE_EVENT, { detail: { bookPath: named } }));

  return {
    async takeOver(route) {
      window.removeEventListener(PREPARE_EVENT, onPrepare);
      const entry = current;
      if (!entry || route.kind !== 'reader' || route.params.bookPath !== entry.bookPath || route.params.sectionId) {
        drop();
        return false;
      }
      const drawn = await entry.drawn;
      if (!drawn || entry.dropped || drawn.params.bookId !== route.params.bookId) {
        drop();
        return false;
      }
      window.dispatchEvent(new Event(BOOKS_CHANGED_EVENT));
      return true;
    },
  };
}
