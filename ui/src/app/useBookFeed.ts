// A window's feed of one book (see pipeline/bookFeed): read once, then again
// whenever the host says the book changed, from whichever window the change
// came; changes are taken in at once and readings older than the one held are
// dropped. One reading at a time, and one more after it when changes came
// meanwhile.
import { useCallback, useEffect, useReducer, useRef } from 'react';
import type { IncrementalChangeReport, LoadedBook } from '../api/types';
import { BOOKS_CHANGED_EVENT } from '../pipeline/generationState';
import { BOOK_CHANGED_EVENT, EMPTY_FEED, bookChangeOf, feedStep, type BookChange, type BookFeed } from '../pipeline/bookFeed';
import { listen } from '../shell/events';

/**
 * Hears every book change the host announces, once per window however many
 * views follow books, and tells the window's own listeners of the books'
 * list (the shelf, the source fingerprints) through BOOKS_CHANGED_EVENT, with
 * the change as its detail.
 */
type Listener = (change: BookChange) => void;
const listeners = new Set<Listener>();
let hearing: Promise<() => void> | null = null;

function hearBookChanges(): void {
  if (hearing) return;
  hearing = listen<unknown>(BOOK_CHANGED_EVENT, (event) => {
    const change = bookChangeOf(event.payload);
    if (!change) return;
    for (const listener of [...listeners]) listener(change);
    window.dispatchEvent(new CustomEvent(BOOKS_CHANGED_EVENT, { detail: change }));
  });
}

/** Follows every book change the host announces; returns the function that stops. */
export function onBookChange(listener: Listener): () => void {
  hearBookChanges();
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
    // The last follower gone, the window stops hearing until another comes.
    if (listeners.size > 0 || !hearing) return;
    const heard = hearing;
    hearing = null;
    void heard.then((stop) => stop()).catch(() => undefined);
  };
}

export interface BookFeedHandle {
  feed: BookFeed;
  /** Reads the book again (after a change this window made without the host saying so). */
  reload: () => Promise<void>;
  /** Takes in a change report this window asked for. */
  detected: (report: IncrementalChangeReport) => void;
}

export function useBookFeed(
  bookId: string,
  read: () => Promise<LoadedBook>,
  onError?: (error: unknown) => void,
): BookFeedHandle {
  const [feed, dispatch] = useReducer(feedStep, EMPTY_FEED);
  const readRef = useRef(read);
  readRef.current = read;
  const errorRef = useRef(onError);
  errorRef.current = onError;
  const inFlight = useRef<Promise<void> | null>(null);
  const again = useRef(false);
  const live = useRef(true);

  const reload = useCallback((): Promise<void> => {
    if (inFlight.current) {
      again.current = true;
      return inFlight.current;
    }
    const run = async () => {
      do {
        again.current = false;
        try {
          const book = await readRef.current();
          if (live.current) dispatch({ kind: 'loaded', book });
        } catch (error) {
          if (live.current) errorRef.current?.(error);
        }
      } while (again.current && live.current);
    };
    inFlight.current = run().finally(() => {
      inFlight.current = null;
    });
    return inFlight.current;
  }, []);

  useEffect(() => {
    live.current = true;
    void reload();
    const stop = onBookChange((change) => {
      if (change.bookId !== bookId) return;
      dispatch({ kind: 'changed', change });
      // A report and a run's life change nothing on disk: nothing to read again.
      if (change.change !== 'changes' && change.change !== 'deleted' && change.change !== 'run') void reload();
    });
    return () => {
      live.current = false;
      stop();
    };
  }, [bookId, reload]);

  const detected = useCallback((report: IncrementalChangeReport) => dispatch({ kind: 'detected', report }), []);
  return { feed, reload, detected };
}
