// Under WebDriver only: a user-timing mark at the moment each of a few views
// first appears in the page, so a driven test or benchmark can read when a
// window drew what it waited for (`performance.getEntriesByName(name)`),
// whichever window drew it and however late the driver reached that window.
// Nothing is observed in a user's window.

/** Mark name → the element whose first appearance it marks. */
export const FIRST_APPEARANCE_MARKS: Readonly<Record<string, string>> = {
  'quorvelant:home-shelf': '.home-page .book-shelf-panel',
  'quorvelant:reader-section': '.reader-content .markdown-render',
  'quorvelant:workspace': '[data-testid="book-workspace"]',
};

export function markFirstAppearances(doc: Document = document): void {
  const left = new Map(Object.entries(FIRST_APPEARANCE_MARKS));
  const check = () => {
    for (const [name, selector] of left) {
      if (!doc.querySelector(selector)) continue;
      performance.mark(name);
      left.delete(name);
    }
    if (left.size === 0) observer.disconnect();
  };
  const observer = new MutationObserver(check);
  observer.observe(doc, { childList: true, subtree: true });
}
