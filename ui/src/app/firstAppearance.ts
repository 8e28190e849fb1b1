// Under WebDriver only: a user-timing mark at the moment each of a few views
// is first on screen, so a driven test or benchmark can read when a window
// drew what it waited for (`performance.getEntriesByName(name)`), whichever
// window drew it and however late the driver reached that window. A view is
// on screen once the frame after it entered the document has been drawn: the
// mark is made in the first task after that frame. A page made ahead of time
// marks what it drew while hidden only once a window has taken it over and
// shown a frame. Nothing is observed in a user's window.
import { parseSpareWindow } from './router';
import { ADOPTED_EVENT } from '../shell/windows';

/** Mark name → the element whose first appearance it marks. */
export const FIRST_APPEARANCE_MARKS: Readonly<Record<string, string>> = {
  // The shelf with its books, not the shelf still waiting for the list.
  'quorvelant:home-shelf': '.home-page .book-shelf-panel .book-card',
  // The section's text, not its empty container.
  'quorvelant:reader-section': '.reader-content .markdown-render > *',
  'quorvelant:workspace': '[data-testid="book-workspace"]',
};

/** Runs `then` in the first task after the next frame has been drawn. */
function afterNextFrame(then: () => void): void {
  requestAnimationFrame(() => setTimeout(then, 0));
}

export function markFirstAppearances(doc: Document = document): void {
  const left = new Map(Object.entries(FIRST_APPEARANCE_MARKS));
  const hidden = () => parseSpareWindow() !== null;
  // `drawn`: called right after a frame, which showed what is there now.
  const check = (drawn = false) => {
    if (hidden()) return;
    for (const [name, selector] of left) {
      if (!doc.querySelector(selector)) continue;
      left.delete(name);
      if (drawn) performance.mark(name);
      else afterNextFrame(() => performance.mark(name));
    }
    if (left.size === 0) observer.disconnect();
  };
  const observer = new MutationObserver(() => check());
  observer.observe(doc, { childList: true, subtree: true });
  if (!hidden()) return;
  const shown = () => {
    if (hidden()) return;
    window.removeEventListener(ADOPTED_EVENT, shown);
    // A hidden view draws no frames: the first one after the takeover is
    // the one that shows what is there.
    afterNextFrame(() => check(true));
  };
  window.addEventListener(ADOPTED_EVENT, shown);
}
