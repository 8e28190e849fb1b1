// The scroll offset of the section shown: stored as the reader scrolls, and
// restored when the section opens. Diagrams and highlighted code grow the page
// after its first paint, so the offset is applied again a few times until the
// reader scrolls.
import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import { loadReadingPosition, saveReadingPosition } from './readerState';

export function useScrollPosition(bookId: string, shownId: string, contentRef: RefObject<HTMLDivElement | null>) {
  const restoring = useRef<{ top: number; timers: number[] } | null>(null);
  const stopRestoring = useCallback(() => {
    restoring.current?.timers.forEach((timer) => window.clearTimeout(timer));
    restoring.current = null;
  }, []);

  useLayoutEffect(() => {
    const element = contentRef.current;
    if (!element || !shownId) return;
    const stored = loadReadingPosition(bookId);
    const top = stored && stored.chapterId === shownId ? stored.scrollTop : 0;
    stopRestoring();
    element.scrollTop = top;
    if (top > 0) {
      const apply = () => {
        if (element.scrollTop < top) element.scrollTop = top;
      };
      const timers = [100, 300, 700, 1500, 3000].map((ms) => window.setTimeout(apply, ms));
      timers.push(window.setTimeout(() => (restoring.current = null), 3100));
      restoring.current = { top, timers };
    }
    return stopRestoring;
  }, [bookId, shownId, contentRef, stopRestoring]);

  const onScroll = () => {
    const element = contentRef.current;
    if (!shownId || !element) return;
    // While the offset is being restored, a page still too short must not overwrite it.
    if (restoring.current && element.scrollTop < restoring.current.top) return;
    saveReadingPosition(bookId, { chapterId: shownId, scrollTop: element.scrollTop });
  };

  return { onScroll, stopRestoring };
}
