// Draws the source viewer's rows. Far from the view a file has one sized
// placeholder per group of blocks of lines; a group near the view is split
// into a placeholder per block, and only the blocks near the view are drawn
// (each block one HTML string: parsing one string is far cheaper than
// building each row), in slices of a few milliseconds, the visible ones
// first. A block is drawn when it comes near the view and again only when
// something it shows changed, so a very large file shows at once, and
// neither its colours arriving nor scrolling through it ever keeps the page
// busy with lines nobody looks at.
import { escapeHtml } from './languages';

export const BLOCK_LINES = 25;
/** Row height the stylesheet gives a line; used for blocks not drawn yet. */
export const LINE_HEIGHT_PX = 20;
/** Blocks per group: far from the view, one placeholder stands for a whole group. */
export const GROUP_BLOCKS = 20;
const SLICE_MS = 24;
/** At most this many lines are asked for at once as the lines in view. */
const SHOWING_MAX_LINES = 250;

export interface LineRange {
  startLine: number;
  endLine: number;
}

/**
 * The part of an anchor that lies in a file of `totalLines` lines: its end is
 * cut at the file's last line, and an anchor that starts past it marks
 * nothing. Before the file is read (no line count yet) the anchor is kept.
 */
export function anchorInFile(range: LineRange | null, totalLines: number): LineRange | null {
  if (!range || totalLines <= 0) return range;
  if (range.startLine > totalLines) return null;
  return { startLine: range.startLine, endLine: Math.min(Math.max(range.endLine, range.startLine), totalLines) };
}

/** Answers a line's value (computed when a drawn line first asks, where that is costly). */
export interface LineLookup<T> {
  get(line: number): T | undefined;
}

/** Everything that decides how the rows look. */
export interface PaintModel {
  lines: readonly string[];
  /** HTML of line i (0-based). */
  lineHtml: (index: number) => string;
  highlight: LineRange | null;
  selection: LineRange | null;
  /** Line numbers inside a book-referenced range. */
  referenced: ReadonlySet<number>;
  /** Text of the book pill on the first line of each run of referenced lines. */
  bookPills: LineLookup<{ text: string; title: string }>;
  /** Symbol pill per line where a symbol starts (text and title), or a mark only when symbols are not explained. */
  symbolStarts: LineLookup<{ text: string; title: string } | null>;
  refDotTitle: string;
  /** Changes whenever the HTML of every line changes for reasons the other fields do not show (the fallback grammar). */
  renderKey: string;
  /**
   * A number that grows whenever line i's HTML changes (its colours came),
   * and is 0 while the line has no colours of its own; without it, only
   * `renderKey` tells that lines changed.
   */
  lineVersion?: (index: number) => number;
  /** Told the lines (0-based, end excluded) of blocks that came near the view with lines of version 0. */
  showing?: (lines: { start: number; end: number }) => void;
}

const inRange = (line: number, range: LineRange | null) =>
  range !== null && line >= range.startLine && line <= range.endLine;

function rowHtml(model: PaintModel, index: number): string {
  const line = index + 1;
  const highlighted = inRange(line, model.highlight);
  const referenced = model.referenced.has(line);
  const symbol = model.symbolStarts.get(line);
  const classes = ['source-line'];
  if (highlighted) classes.push('highlighted');
  if (referenced && !highlighted) classes.push('book-referenced');
  if (symbol !== undefined) classes.push('has-symbol');
  if (inRange(line, model.selection)) classes.push('selection-highlighted');
  // Numbers, the dot and the pills are drawn from attributes by the stylesheet,
  // so a text selection across rows holds only the code.
  const number = referenced
    ? `<span class="line-num book-ref-dot" data-n="${line}" title="${escapeHtml(model.refDotTitle)}"></span>`
    : `<span class="line-num" data-n="${line}"></span>`;
  const book = model.bookPills.get(line);
  const bookPill = book
    ? `<span class="line-pill book-ref-pill" data-fact-line="${line}" data-label="${escapeHtml(book.text)}" title="${escapeHtml(book.title)}"></span>`
    : '';
  const symbolPill = symbol
    ? `<span class="line-pill symbol-pill" data-symbol-line="${line}" data-label="${escapeHtml(symbol.text)}" title="${escapeHtml(symbol.title)}"></span>`
    : '';
  return (
    `<div class="${classes.join(' ')}" data-line="${line}">` +
    number +
    `<span class="line-body">${bookPill || symbolPill ? `<span class="line-pills">${bookPill}${symbolPill}</span>` : ''}<span class="line-code">${model.lineHtml(index)}</span></span>` +
    `</div>`
  );
}

/** What block b shows besides its lines' text, as a short key. */
function blockSignature(model: PaintModel, block: number): string {
  const first = block * BLOCK_LINES + 1;
  const last = Math.min(model.lines.length, first + BLOCK_LINES - 1);
  const clip = (range: LineRange | null) =>
    range && range.endLine >= first && range.startLine <= last
      ? `${Math.max(first, range.startLine)}-${Math.min(last, range.endLine)}`
      : '';
  const marks: string[] = [];
  // Versions are never reused, so a block's highest one changes whenever one of its lines got new HTML.
  let version = 0;
  for (let line = first; line <= last; line++) {
    version = Math.max(version, model.lineVersion?.(line - 1) ?? 0);
    const book = model.bookPills.get(line);
    const symbol = model.symbolStarts.get(line);
    if (model.referenced.has(line)) marks.push(`r${line}`);
    if (book) marks.push(`b${line}${book.text}${book.title}`);
    if (symbol !== undefined) marks.push(`s${line}${symbol ? symbol.text + symbol.title : ''}`);
  }
  return [model.renderKey, version, clip(model.highlight), clip(model.selection), model.refDotTitle, marks.join('|')].join('\u0001');
}

/** An empty element as tall as `rows` rows. */
function placeholder(className: string, rows: number): HTMLElement {
  const element = document.createElement('div');
  element.className = className;
  element.style.height = `${rows * LINE_HEIGHT_PX}px`;
  return element;
}

export class LinePainter {
  readonly table: HTMLElement;
  private model: PaintModel | null = null;
  /** Each block's element, once its group is split into blocks. */
  private blocks: (HTMLElement | undefined)[] = [];
  /** Each group's placeholder while the group is not split; null once it is. */
  private groups: (HTMLElement | null)[] = [];
  private index = new Map<HTMLElement, { block: number } | { group: number }>();
  private drawn: (string | null)[] = [];
  private wanted: string[] = [];
  private queue: number[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private lines: readonly string[] | null = null;
  /** Blocks that have come near the view; null where that cannot be observed (all count as near, and are drawn). */
  private near: Set<number> | null = null;
  private observer: IntersectionObserver | null = null;
  /** The view's scroll position as its scroll events tell it (a new view starts at the top). */
  private scrollTop = 0;
  private scrolled: { root: Element; listener: () => void } | null = null;

  constructor(table: HTMLElement) {
    this.table = table;
  }

  /** Takes a new model: draws what is visible now and the rest in later slices. */
  update(model: PaintModel): void {
    this.model = model;
    if (model.lines !== this.lines) this.rebuildBlocks(model.lines);
    this.plan();
  }

  private isNear(block: number): boolean {
    return this.near === null || this.near.has(block);
  }

  private plan(): void {
    const model = this.model;
    if (!model) return;
    // The anchored range is about to be scrolled into view.
    if (model.highlight) this.near?.add(Math.floor((model.highlight.startLine - 1) / BLOCK_LINES));
    this.wanted = this.blocks.map((_, b) => (this.isNear(b) ? blockSignature(model, b) : ''));
    this.queue = this.order().filter((b) => this.isNear(b) && this.drawn[b] !== this.wanted[b]);
    if (this.timer !== null) clearTimeout(this.timer);
    this.paintSlice();
  }

  /** Draws the block holding a line at once (to scroll to it) and answers its row. */
  ensureLine(line: number): HTMLElement | null {
    const block = Math.floor((line - 1) / BLOCK_LINES);
    if (this.model && block >= 0 && block < this.blocks.length) {
      this.near?.add(block);
      this.wanted[block] = blockSignature(this.model, block);
      this.paintBlock(block);
    }
    return this.table.querySelector<HTMLElement>(`.source-line[data-line="${line}"]`);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.model = null;
    this.observer?.disconnect();
    this.observer = null;
    this.scrolled?.root.removeEventListener('scroll', this.scrolled.listener);
    this.scrolled = null;
  }

  private rebuildBlocks(lines: readonly string[]): void {
    this.lines = lines;
    const count = Math.ceil(lines.length / BLOCK_LINES);
    this.blocks = new Array<HTMLElement | undefined>(count).fill(undefined);
    this.groups = [];
    this.index = new Map();
    this.drawn = new Array<string | null>(count).fill(null);
    const fragment = document.createDocumentFragment();
    for (let first = 0; first < count; first += GROUP_BLOCKS) {
      const group = placeholder('source-block-group', this.rowsOf(first, Math.min(count, first + GROUP_BLOCKS)));
      fragment.appendChild(group);
      this.index.set(group, { group: this.groups.length });
      this.groups.push(group);
    }
    this.table.replaceChildren(fragment);
    this.observeNearness();
  }

  /** Rows of blocks `first` up to `end` (exclusive). */
  private rowsOf(first: number, end: number): number {
    return Math.min(this.lines?.length ?? 0, end * BLOCK_LINES) - first * BLOCK_LINES;
  }

  /** Splits a group's placeholder into one per block (observed like the groups). */
  private splitGroup(group: number): void {
    const element = this.groups[group];
    if (!element) return;
    const fragment = document.createDocumentFragment();
    const first = group * GROUP_BLOCKS;
    const end = Math.min(this.blocks.length, first + GROUP_BLOCKS);
    for (let b = first; b < end; b++) {
      const block = placeholder('source-block', this.rowsOf(b, b + 1));
      // Drawn and then far from the view again, a block keeps its size while its layout is skipped.
      block.style.setProperty('contain-intrinsic-size', `auto ${block.style.height}`);
      fragment.appendChild(block);
      this.index.set(block, { block: b });
      this.blocks[b] = block;
      this.observer?.observe(block);
    }
    this.observer?.unobserve(element);
    this.index.delete(element);
    element.replaceWith(fragment);
    this.groups[group] = null;
  }

  /** Marks blocks that come within a screen of the view, so they are drawn. */
  private observeNearness(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.near = null;
    const root = this.table.closest('.source-viewer-scroll');
    if (typeof IntersectionObserver === 'undefined' || !root) return;
    const near = new Set<number>();
    this.near = near;
    this.observer = new IntersectionObserver(
      (entries) => {
        const added: number[] = [];
        for (const entry of entries) {
          const target = this.index.get(entry.target as HTMLElement);
          if (!entry.isIntersecting || !target) continue;
          // A group near the view is split; its blocks are reported in turn.
          if ('group' in target) this.splitGroup(target.group);
          else if (!near.has(target.block)) {
            near.add(target.block);
            added.push(target.block);
          }
        }
        this.drawSoon(added);
      },
      { root, rootMargin: '100% 0px' },
    );
    for (const group of this.groups) if (group) this.observer.observe(group);
    // The blocks in view now count as near at once, so the first frame already
    // shows them. The view's position and height are not read from it: the
    // rows were just placed, and reading them would lay the page out now, on
    // top of the work that placed them, instead of in the frame that follows.
    if (this.scrolled?.root !== root) {
      this.scrolled?.root.removeEventListener('scroll', this.scrolled.listener);
      const listener = () => {
        this.scrollTop = root.scrollTop;
      };
      root.addEventListener('scroll', listener, { passive: true });
      this.scrolled = { root, listener };
    }
    const blockHeight = BLOCK_LINES * LINE_HEIGHT_PX;
    const first = Math.floor(this.scrollTop / blockHeight);
    const last = Math.ceil((this.scrollTop + window.innerHeight) / blockHeight);
    for (let b = first; b <= last && b < this.blocks.length; b++) near.add(b);
  }

  private paintBlock(block: number): void {
    const model = this.model;
    if (!model || this.drawn[block] === this.wanted[block]) return;
    this.splitGroup(Math.floor(block / GROUP_BLOCKS));
    const first = block * BLOCK_LINES;
    const last = Math.min(model.lines.length, first + BLOCK_LINES);
    let html = '';
    for (let i = first; i < last; i++) html += rowHtml(model, i);
    const element = this.blocks[block] as HTMLElement;
    element.innerHTML = html;
    element.style.height = '';
    this.drawn[block] = this.wanted[block];
  }

  /** Block indexes in drawing order: the highlighted one, then those near the view (all others where nearness is unknown). */
  private order(): number[] {
    const first: number[] = [];
    const highlight = this.model?.highlight;
    if (highlight) first.push(Math.floor((highlight.startLine - 1) / BLOCK_LINES));
    if (this.near) first.push(...[...this.near].sort((a, b) => a - b));
    const ordered = [...new Set(first)].filter((b) => b >= 0 && b < this.blocks.length);
    const chosen = new Set(ordered);
    return ordered.concat(this.blocks.map((_, b) => b).filter((b) => !chosen.has(b)));
  }

  /** Blocks that just came near the view are drawn first. */
  private drawSoon(blocks: number[]): void {
    const model = this.model;
    if (!model || blocks.length === 0) return;
    this.tellShowing(blocks);
    for (const b of blocks) this.wanted[b] = blockSignature(model, b);
    this.queue = [...blocks.sort((a, b) => a - b), ...this.queue.filter((b) => !blocks.includes(b))];
    if (this.timer === null) this.timer = setTimeout(this.paintSlice, 0);
  }

  /** Tells the model the lines without colours of their own in blocks that came near the view. */
  private tellShowing(blocks: number[]): void {
    const model = this.model;
    if (!model?.showing || !model.lineVersion) return;
    let start = Infinity;
    let end = -Infinity;
    for (const b of blocks) {
      const first = b * BLOCK_LINES;
      const last = Math.min(model.lines.length, first + BLOCK_LINES);
      for (let i = first; i < last; i++) {
        if (model.lineVersion(i) !== 0) continue;
        start = Math.min(start, i);
        end = Math.max(end, i + 1);
      }
    }
    if (start < end) model.showing({ start, end: Math.min(end, start + SHOWING_MAX_LINES) });
  }

  private paintSlice = (): void => {
    this.timer = null;
    const started = performance.now();
    while (this.queue.length > 0 && this.model) {
      this.paintBlock(this.queue.shift() as number);
      if (performance.now() - started > SLICE_MS) break;
    }
    const more = this.queue.length > 0 && this.model !== null;
    // "partial" while blocks wait for their turn (tests and the benchmark wait for "complete").
    this.table.dataset.drawn = more ? 'partial' : 'complete';
    if (more) this.timer = setTimeout(this.paintSlice, 0);
  };
}
