// Under WebDriver only: a user-timing mark at the moment each of a few views
// first appears in the page, so a driven test or benchmark can read when a
// window drew what it waited for (`performance.getEntriesByName(name)`),
// whichever window drew it and however late the driver reached that window.
// A page made ahead of time marks what it drew while hidden only once a
// window has taken it over and shown a frame. Nothing is observed in a user's
// window.
import { parseSpareWindow } from './router';
import { ADOPTED_EVENT } from '../shell/windows';

/** Mark name → the element whose first appearance it marks. */
export const FIRST_APPEARANCE_MARKS: Readonly<Record<string, string>> = {
  'quorvelant:home-shelf': '.home-page .book-shelf-panel',
  'quorvelant:reader-section': '.reader-content .markdown-render',
  'quorvelant:workspace': '[data-testid="book-workspace"]',
};

export function markFirstAppearances(doc: Document = document): void {
  const left = new Map(Object.entries(FIRST_APPEARANCE_MARKS));
  const hidden = () => parseSpareWindow() !== null;
  const check = () => {
    if (hidden()) return;
    for (const [name, selector] of left) {
      if (!doc.querySelector(selector)) continue;
      performance.mark(name);
      left.delete(name);
    }
    if (left.size === 0) observer.disconnect();
  };
  const observer = new MutationObserver(check);
  observer.observe(doc, { childList: true, subtree: true });
  if (!hidden()) return;
  const shown = () => {
    if (hidden()) return;
    window.removeEventListener(ADOPTED_EVENT, shown);
    // A hidden view draws no frames: the first one after the takeover is
    // the one that shows what is there.
    requestAnimationFrame(() => setTimeout(check, 0));
  };
  window.addEventListener(ADOPTED_EVENT, shown);
}
