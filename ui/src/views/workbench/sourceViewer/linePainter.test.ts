import { waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { anchorInFile, BLOCK_LINES, GROUP_BLOCKS, LINE_HEIGHT_PX, LinePainter, type LineRange, type PaintModel } from './linePainter';

describe('anchorInFile', () => {
  it.each([
    ['inside the file', { startLine: 3, endLine: 9 }, 20, { startLine: 3, endLine: 9 }],
    ['running past the end', { startLine: 1, endLine: 35 }, 20, { startLine: 1, endLine: 20 }],
    ['starting past the end', { startLine: 35, endLine: 70 }, 20, null],
    ['ending before it starts', { startLine: 5, endLine: 2 }, 20, { startLine: 5, endLine: 5 }],
    ['before the file is read', { startLine: 1, endLine: 35 }, 0, { startLine: 1, endLine: 35 }],
  ])('%s', (_case, range, totalLines, expected) => {
    expect(anchorInFile(range, totalLines)).toEqual(expected);
  });
});

/** An observer the test drives: it reports the blocks it is told are near the view. */
class FakeObserver {
  static last: FakeObserver | null = null;
  constructor(private readonly report: IntersectionObserverCallback) {
    FakeObserver.last = this;
  }
  observe() {}
  unobserve() {}
  disconnect() {}
  /** Reports blocks near the view as the page would: a group that stands for them first, then the blocks together. */
  show(table: HTMLElement, blocks: number[]) {
    const entry = (target: Element) => ({ target, isIntersecting: true }) as unknown as IntersectionObserverEntry;
    for (const b of blocks) {
      const target = elementOf(table, b);
      if (target.classList.contains('source-block-group')) this.report([entry(target)], this as unknown as IntersectionObserver);
    }
    this.report(
      blocks.map((b) => entry(elementOf(table, b))),
      this as unknown as IntersectionObserver,
    );
  }
}

/** The element that stands for block b: its own once its group is split, else its group's. */
function elementOf(table: HTMLElement, b: number): Element {
  let at = 0;
  for (const child of Array.from(table.children)) {
    at += child.classList.contains('source-block-group') ? GROUP_BLOCKS : 1;
    if (b < at) return child;
  }
  throw new Error(`no element for block ${b}`);
}

describe('LinePainter', () => {
  beforeEach(() => vi.stubGlobal('IntersectionObserver', FakeObserver));
  afterEach(() => vi.unstubAllGlobals());

  // 81 blocks, the last one of 10 lines, in 5 groups, the last one of that block alone.
  const LINES = Array.from({ length: 2010 }, (_, i) => `line ${i + 1}`);
  const model = (renderKey: string, highlight: LineRange | null = null, lineVersion?: (i: number) => number): PaintModel => ({
    lines: LINES,
    lineHtml: (i) => `<b>${renderKey}${lineVersion?.(i) ?? ''} ${LINES[i]}</b>`,
    lineVersion,
    highlight,
    selection: null,
    referenced: new Set(),
    bookPills: new Map(),
    symbolStarts: new Map(),
    refDotTitle: '',
    renderKey,
  });
  const drawnLines = (table: HTMLElement) => [...table.querySelectorAll<HTMLElement>('.source-line')].map((row) => Number(row.dataset.line));
  const settled = (table: HTMLElement) => waitFor(() => expect(table.dataset.drawn).toBe('complete'), { timeout: 10000 });
  const rowOf = (table: HTMLElement, line: number) => table.querySelector<HTMLElement>(`.source-line[data-line="${line}"]`);
  /** The height the table's children stand for: placeholders by their style, drawn rows at their fixed height. */
  const standsFor = (table: HTMLElement) =>
    Array.from(table.children as HTMLCollectionOf<HTMLElement>).reduce(
      (sum, child) => sum + (child.style.height ? parseFloat(child.style.height) : child.querySelectorAll('.source-line').length * LINE_HEIGHT_PX),
      0,
    );

  function mount() {
    const scroll = document.createElement('div');
    scroll.className = 'source-viewer-scroll';
    const table = document.createElement('div');
    scroll.appendChild(table);
    document.body.appendChild(scroll);
    return { painter: new LinePainter(table), table, done: () => scroll.remove() };
  }

  it('stands for far lines with one placeholder per group, and draws only the blocks near the view', async () => {
    const { painter, table, done } = mount();
    painter.update(model('prism'));
    await settled(table);
    // Nothing is scrolled: the blocks a window's height from the top count as near at once, their group is split, the other four groups stay whole.
    const first = Math.ceil(window.innerHeight / (BLOCK_LINES * LINE_HEIGHT_PX)) + 1;
    expect(table.children).toHaveLength(GROUP_BLOCKS + 4);
    expect(drawnLines(table)).toEqual(Array.from({ length: first * BLOCK_LINES }, (_, i) => i + 1));
    expect(standsFor(table)).toBe(LINES.length * LINE_HEIGHT_PX);

    FakeObserver.last?.show(table, [40, 80]);
    await waitFor(() => expect(drawnLines(table)).toContain(2010), { timeout: 10000 });
    expect(drawnLines(table)).toHaveLength((first + 1) * BLOCK_LINES + 10);
    expect(rowOf(table, 1001)?.querySelector('.line-code')?.innerHTML).toBe('<b>prism line 1001</b>');
    expect(table.children).toHaveLength(2 * GROUP_BLOCKS + 3);
    expect(standsFor(table)).toBe(LINES.length * LINE_HEIGHT_PX);
    done();
  });

  it('tells which lines came near the view without colours of their own', async () => {
    const { painter, table, done } = mount();
    const showing = vi.fn();
    // Lines 1001-1010 have their colours; the rest of the file does not.
    painter.update({ ...model('prism', null, (i) => (i >= 1000 && i < 1010 ? 3 : 0)), showing });
    await settled(table);
    FakeObserver.last?.show(table, [40, 41]);
    expect(showing).toHaveBeenLastCalledWith({ start: 1010, end: 1050 });
    FakeObserver.last?.show(table, [60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71]);
    expect(showing).toHaveBeenLastCalledWith({ start: 1500, end: 1750 });
    painter.update({ ...model('prism', null, () => 1), showing });
    FakeObserver.last?.show(table, [20]);
    expect(showing).toHaveBeenCalledTimes(2);
    painter.dispose();
    done();
  });

  it('draws again only the drawn blocks whose lines changed, and the anchored block at once', async () => {
    const { painter, table, done } = mount();
    painter.update(model('prism'));
    FakeObserver.last?.show(table, [10]);
    await settled(table);
    // Colours come for the first block's lines only: the block of line 251 keeps its rows.
    const kept = rowOf(table, 251);
    const coloured = (i: number) => (i < BLOCK_LINES ? 1 : 0);
    painter.update(model('prism', { startLine: 1510, endLine: 1512 }, coloured));
    await settled(table);
    expect(rowOf(table, 251)).toBe(kept);
    expect(rowOf(table, 1)?.querySelector('.line-code')?.innerHTML).toBe('<b>prism1 line 1</b>');
    expect(rowOf(table, 1510)?.classList.contains('highlighted')).toBe(true);
    // A new fallback grammar draws every drawn block again.
    painter.update(model('clike', { startLine: 1510, endLine: 1512 }, coloured));
    await settled(table);
    expect(rowOf(table, 251)).not.toBe(kept);
    expect(rowOf(table, 251)?.querySelector('.line-code')?.innerHTML).toBe('<b>clike0 line 251</b>');
    expect(painter.ensureLine(1900)?.dataset.line).toBe('1900');
    painter.dispose();
    done();
  });
});
