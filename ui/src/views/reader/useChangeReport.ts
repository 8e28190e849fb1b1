// Whether the source changed since the book was written, and which chapters that touches.
import { useCallback, useEffect, useRef, useState } from 'react';
import { detectIncrementalChanges } from '../../api/commands';
import type { IncrementalChangeReport } from '../../api/types';
import { onBookChange } from '../../app/useBookFeed';
import { sameReport } from '../../pipeline/bookFeed';

/**
 * The change report of a book against its source, or null when no chapter is
 * affected. Checked when the reader opens, again once the book records another
 * source (its chapters were rewritten, so a reload after the rewrite clears
 * the notice), whenever the window regains the focus (a developer edits
 * beside the reader), and when `recheck` is called (the reader's reload). A
 * check asked for while one runs follows it once. A report another window
 * asked for is taken as it comes, and a run of the book that ended (it may
 * have rewritten the chapters), the book recording the source it is written
 * from (a run records it after it ends), or another process changing its
 * files, asks again.
 */
export function useChangeReport(bookPath: string, sourcePath: string, recordedSource: string | undefined) {
  const [report, setShownReport] = useState<IncrementalChangeReport | null>(null);
  // Checked at every return to the window, a report is most often the one
  // shown already: the same report draws the window again for nothing.
  const setReport = useCallback((next: IncrementalChangeReport | null) => {
    setShownReport((shown) => (sameReport(shown, next) ? shown : next));
  }, []);
  const [asked, setAsked] = useState(0);
  const running = useRef(false);
  const again = useRef(false);

  const recheck = useCallback(() => {
    if (running.current) again.current = true;
    else setAsked((count) => count + 1);
  }, []);

  useEffect(() => {
    if (!sourcePath || !bookPath) return;
    let live = true;
    running.current = true;
    again.current = false;
    detectIncrementalChanges(bookPath, sourcePath)
      .then((answer) => {
        if (live) setReport(answer?.affectedChapterIds?.length > 0 ? answer : null);
      })
      .catch(() => undefined)
      .finally(() => {
        if (!live) return;
        running.current = false;
        if (again.current) setAsked((count) => count + 1);
      });
    return () => {
      live = false;
      running.current = false;
    };
  }, [bookPath, sourcePath, recordedSource, asked, setReport]);

  useEffect(() => {
    window.addEventListener('focus', recheck);
    const stop = onBookChange((change) => {
      if (!bookPath || change.bookId !== bookIdOf(bookPath)) return;
      if (change.change === 'changes' && change.report && !running.current) {
        setReport(change.report.affectedChapterIds.length > 0 ? change.report : null);
      } else if (
        change.change === 'files' ||
        change.change === 'source' ||
        (change.change === 'state' && (change.phase === 'done' || change.phase === 'cancelled' || change.phase === 'failed'))
      ) {
        recheck();
      }
    });
    return () => {
      window.removeEventListener('focus', recheck);
      stop();
    };
  }, [recheck, bookPath, setReport]);

  return { report, recheck };
}

/** The book's id: the name of its folder. */
const bookIdOf = (bookPath: string) => bookPath.replace(/\/+$/, '').split('/').pop() ?? '';
