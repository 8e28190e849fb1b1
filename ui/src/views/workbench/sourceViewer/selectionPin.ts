// The selection pin of the page: keeps a text selection in the source viewer
// visible after the page's own selection moved elsewhere (a click into
// another panel). One per window; a viewer that registers takes it over.

export interface SelectionDetail {
  text: string;
  startLine: number;
  endLine: number;
}

export const PIN_HIGHLIGHT_NAME = 'quorvelant-selection-pin';

interface Registration {
  scroll: HTMLElement;
  content: HTMLElement;
  layer: HTMLElement;
}

let ranges: Range[] = [];
let registered: Registration | null = null;
let listening: { scroll: HTMLElement } | null = null;

type HighlightRegistry = { set(name: string, value: unknown): void; delete(name: string): void };

function highlightRegistry(): { registry: HighlightRegistry; Highlight: new (...r: Range[]) => unknown } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Highlight = (globalThis as { Highlight?: new (...r: Range[]) => unknown }).Highlight;
  return css?.highlights && Highlight ? { registry: css.highlights, Highlight } : null;
}

const redraw = () => draw();

function addListeners(): void {
  if (!registered || listening?.scroll === registered.scroll) return;
  removeListeners();
  registered.scroll.addEventListener('scroll', redraw, { passive: true });
  window.addEventListener('resize', redraw, { passive: true });
  listening = { scroll: registered.scroll };
}

function removeListeners(): void {
  if (!listening) return;
  listening.scroll.removeEventListener('scroll', redraw);
  window.removeEventListener('resize', redraw);
  listening = null;
}

/** Hands the layer the viewer's scroll container, content and layer elements. */
export function registerPinElements(scroll: HTMLElement, content: HTMLElement, layer: HTMLElement): void {
  registered = { scroll, content, layer };
  if (ranges.length > 0) {
    removeListeners();
    draw();
  }
}

/** Forgets the elements of a viewer that goes away (only if they are still the registered ones). */
export function unregisterPinElements(layer: HTMLElement): void {
  if (registered?.layer !== layer) return;
  removeListeners();
  registered = null;
}

function draw(): void {
  const highlights = highlightRegistry();
  if (highlights) highlights.registry.set(PIN_HIGHLIGHT_NAME, new highlights.Highlight(...ranges));
  if (!registered) return;
  const { content, layer } = registered;
  layer.replaceChildren();
  const origin = content.getBoundingClientRect();
  for (const range of ranges) {
    // A range outside this viewer (the book's own text) shows through the highlight only.
    if (!content.contains(range.commonAncestorContainer)) continue;
    for (const rect of Array.from(range.getClientRects?.() ?? [])) {
      if (!rect.width && !rect.height) continue;
      const box = document.createElement('div');
      box.className = 'quorvelant-selection-pin-rect';
      box.style.left = `${rect.left - origin.left}px`;
      box.style.top = `${rect.top - origin.top}px`;
      box.style.width = `${rect.width}px`;
      box.style.height = `${rect.height}px`;
      layer.appendChild(box);
    }
  }
  if (ranges.length > 0) addListeners();
}

/** Pins copies of the ranges of the window's current selection (nothing when it is collapsed). */
export function capturePinnedSelection(): void {
  const selection = window.getSelection();
  ranges = [];
  if (selection && !selection.isCollapsed) {
    for (let i = 0; i < selection.rangeCount; i++) ranges.push(selection.getRangeAt(i).cloneRange());
  }
  draw();
}

/** Pins a copy of a range kept from an earlier selection. */
export function pinSelectionRange(range: Range): void {
  ranges = [range.cloneRange()];
  draw();
}

export function clearPinnedSelection(): void {
  ranges = [];
  highlightRegistry()?.registry.delete(PIN_HIGHLIGHT_NAME);
  registered?.layer.replaceChildren();
  removeListeners();
}

const attached = (range: Range) =>
  range.startContainer.isConnected && range.endContainer.isConnected;

/** Draws the pin again and puts it back into the window's selection, if its ranges still belong to the page. */
export function restorePinnedSelection(): void {
  if (ranges.length === 0 || !ranges.every(attached)) return;
  draw();
  const selection = window.getSelection();
  if (!selection) return;
  selection.removeAllRanges();
  for (const range of ranges) selection.addRange(range.cloneRange());
}

/** Whether `range` covers the same text as a pinned range (the pin put back into the selection). */
export function isPinnedRange(range: Range): boolean {
  return ranges.some(
    (pinned) =>
      pinned.startContainer === range.startContainer &&
      pinned.startOffset === range.startOffset &&
      pinned.endContainer === range.endContainer &&
      pinned.endOffset === range.endOffset,
  );
}

/** The pinned text, trimmed. */
export function pinnedText(): string {
  return ranges
    .map((range) => range.toString())
    .join('')
    .trim();
}

function rowOf(line: number): HTMLElement | null {
  return registered?.content.querySelector<HTMLElement>(`.source-line[data-line="${line}"]`) ?? null;
}

function lineContentOf(row: HTMLElement): HTMLElement {
  return row.querySelector<HTMLElement>('.line-code') ?? row;
}

/** The range of the first occurrence of `needle` in the text of `root`, across its text nodes. */
function rangeOfText(root: HTMLElement, needle: string): Range | null {
  if (!needle) return null;
  const nodes: Text[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  const whole = nodes.map((n) => n.data).join('');
  const at = whole.indexOf(needle);
  if (at < 0) return null;
  const locate = (offset: number, end: boolean): [Text, number] | null => {
    let passed = 0;
    for (const node of nodes) {
      const next = passed + node.data.length;
      if (offset < next || (end && offset === next)) return [node, offset - passed];
      passed = next;
    }
    return null;
  };
  const start = locate(at, false);
  const finish = locate(at + needle.length, true);
  if (!start || !finish) return null;
  const range = document.createRange();
  range.setStart(start[0], start[1]);
  range.setEnd(finish[0], finish[1]);
  return range;
}

function endOfFirstTextNode(row: HTMLElement): [Node, number] {
  const walker = document.createTreeWalker(lineContentOf(row), NodeFilter.SHOW_TEXT);
  const node = walker.nextNode() as Text | null;
  return node ? [node, node.data.length] : [lineContentOf(row), lineContentOf(row).childNodes.length];
}

/**
 * Finds a selection detail in the rendered lines again (after a re-render)
 * and pins what it finds. Answers whether something was found.
 */
export function refindPinnedSelection(detail: SelectionDetail | null | undefined): boolean {
  if (!detail || !detail.text.trim()) return false;
  const { text, startLine, endLine } = detail;
  if (startLine < 1 || startLine > endLine) return false;
  const startRow = rowOf(startLine);
  const endRow = rowOf(endLine);
  if (!startRow || !endRow) return false;
  let found: Range | null;
  if (startLine === endLine) {
    found = rangeOfText(lineContentOf(startRow), text.trim()) ?? rangeOfText(lineContentOf(startRow), text);
  } else {
    const firstLine = text.split('\n')[0];
    const head = rangeOfText(lineContentOf(startRow), firstLine);
    if (head) {
      const [node, offset] = endOfFirstTextNode(endRow);
      head.setEnd(node, offset);
      found = head;
    } else {
      found = rangeOfText(lineContentOf(startRow), text);
    }
  }
  if (!found && registered) {
    for (const row of Array.from(registered.content.querySelectorAll<HTMLElement>('.source-line'))) {
      found = rangeOfText(lineContentOf(row), text);
      if (found) break;
    }
  }
  if (!found) return false;
  ranges = [found];
  draw();
  return true;
}
