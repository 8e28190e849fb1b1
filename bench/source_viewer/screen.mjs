// Whether every row in the source viewer's view shows Shiki's colours (inline
// styles; Prism colours by class names), a blank row counting as coloured:
// the first screen coloured. Runs in the page (the main-window benchmark
// sends its text); rows are 20 px high below the table's 6 px padding.
export function screenColoured() {
  const scroll = document.querySelector('.source-viewer .source-viewer-scroll');
  if (!scroll || scroll.clientHeight === 0) return false;
  const first = Math.max(1, Math.floor((scroll.scrollTop - 6) / 20) + 1);
  const last = Math.ceil((scroll.scrollTop + scroll.clientHeight - 6) / 20);
  for (let line = first; line <= last; line++) {
    const code = scroll.querySelector(`.source-line[data-line="${line}"] .line-code`);
    if (!code || (code.textContent.trim() !== '' && !code.querySelector('span[style]'))) return false;
  }
  return true;
}
