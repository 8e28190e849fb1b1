import { waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { anchorInFile, BLOCK_LINES, LinePainter, type LineRange, type PaintModel } from './linePainter';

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
  targets: Element[] = [];
  constructor(private readonly report: IntersectionObserverCallback) {
    FakeObserver.last = this;
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  disconnect() {
    this.targets = [];
  }
  show(blocks: number[]) {
    const entries = blocks.map((b) => ({ target: this.targets[b], isIntersecting: true }) as IntersectionObserverEntry);
    this.report(entries, this as unknown as IntersectionObserver);
  }
}

describe('LinePainter', () => {
  beforeEach(() => vi.stubGlobal('IntersectionObserver', FakeObserver));
  afterEach(() => vi.unstubAllGlobals());

  const LINES = Array.from({ length: 2000 }, (_, i) => `line ${i + 1}`);
  const model = (renderKey: string, highlight: LineRange | null = null): PaintModel => ({
    lines: LINES,
    lineHtml: (i) => `<b>${renderKey} ${LINES[i]}</b>`,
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

  function mount() {
    const scroll = document.createElement('div');
    scroll.className = 'source-viewer-scroll';
    const table = document.createElement('div');
    scroll.appendChild(table);
    document.body.appendChild(scroll);
    return { painter: new LinePainter(table), table, done: () => scroll.remove() };
  }

  it('draws only the blocks near the view, and one when it comes near', async () => {
    const { painter, table, done } = mount();
    painter.update(model('prism'));
    await settled(table);
    // Nothing is scrolled: the first block counts as near at once; the other 79 stay placeholders.
    expect(table.children).toHaveLength(LINES.length / BLOCK_LINES);
    expect(drawnLines(table)).toEqual(Array.from({ length: BLOCK_LINES }, (_, i) => i + 1));
    FakeObserver.last?.show([40]);
    await waitFor(() => expect(drawnLines(table)).toContain(1001), { timeout: 10000 });
    expect(drawnLines(table)).toHaveLength(2 * BLOCK_LINES);
    expect(table.querySelector('.source-line[data-line="1001"] .line-code')?.innerHTML).toBe('<b>prism line 1001</b>');
    done();
  });

  it('draws again only the drawn blocks when the colours change, and the anchored block at once', async () => {
    const { painter, table, done } = mount();
    painter.update(model('prism'));
    FakeObserver.last?.show([10]);
    await settled(table);
    painter.update(model('shiki', { startLine: 1510, endLine: 1512 }));
    await settled(table);
    expect(drawnLines(table)).toHaveLength(3 * BLOCK_LINES);
    for (const line of [1, 251, 1510]) {
      expect(table.querySelector(`.source-line[data-line="${line}"] .line-code`)?.innerHTML).toBe(`<b>shiki line ${line}</b>`);
    }
    expect(table.querySelector('.source-line[data-line="1510"]')?.classList.contains('highlighted')).toBe(true);
    expect(painter.ensureLine(1900)?.dataset.line).toBe('1900');
    painter.dispose();
    done();
  });
});
