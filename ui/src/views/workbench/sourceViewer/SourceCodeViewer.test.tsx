import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { ThemeProvider, useTheme } from '../../../app/theme';
import type { FirstLines } from '../../../markdown/highlight';
import { clearPinnedSelection } from './selectionPin';
import { SourceCodeViewer, type SourceCodeViewerProps } from './SourceCodeViewer';

// Shiki's answers are held back until a test releases them, so the Prism
// stage in between can be seen.
const pending: {
  text: string;
  theme: string;
  resolve: (lines: string[] | null) => void;
  firstLines?: FirstLines;
  signal?: AbortSignal;
}[] = [];
vi.mock('../../../markdown/highlight', () => ({
  highlightCodeLines: (
    text: string,
    _hint: string,
    _path: string,
    theme: string,
    firstLines?: FirstLines,
    signal?: AbortSignal,
  ) => new Promise<string[] | null>((resolve) => pending.push({ text, theme, resolve, firstLines, signal })),
  highlightsOffThread: () => false,
  prepareHighlighting: () => undefined,
}));

const shikiOf = (text: string) => text.split('\n').map((line) => `<span class="shiki-line">${line}</span>`);

/** Waits until the viewer has asked for Shiki's lines `count` times (it asks once the rows' frame is out). */
const asked = (count: number) => waitFor(() => expect(pending).toHaveLength(count));

async function answerShiki(index = pending.length - 1, lines?: string[] | null) {
  await waitFor(() => expect(pending[Math.max(0, index)]).toBeDefined());
  const call = pending[index < 0 ? pending.length - 1 : index];
  await act(async () => call.resolve(lines === undefined ? shikiOf(call.text) : lines));
}

const rows = () => Array.from(document.querySelectorAll<HTMLElement>('.source-line'));
const code = (line: number) => row(line).querySelector('.line-code')?.textContent;
const row = (line: number) => document.querySelector<HTMLElement>(`.source-line[data-line="${line}"]`) as HTMLElement;

function renderViewer(props: Partial<SourceCodeViewerProps> = {}) {
  const all: SourceCodeViewerProps = { filePath: 'src/a.ts', content: 'let a = 1;\nlet b = 2;\n', language: 'typescript', ...props };
  const view = render(<SourceCodeViewer {...all} />);
  return { ...view, rerenderWith: (more: Partial<SourceCodeViewerProps>) => view.rerender(<SourceCodeViewer {...all} {...more} />) };
}

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  pending.length = 0;
  window.localStorage.clear();
  document.documentElement.setAttribute('data-theme', 'dark');
});

afterEach(async () => {
  cleanup();
  // The pin belongs to the page, not to one viewer: let its pending restores
  // run, then start each test without one.
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  clearPinnedSelection();
  window.getSelection()?.removeAllRanges();
});

describe('SourceCodeViewer rendering', () => {
  it('colours the screen it opens on first, then the file in parts; the rest stays Prism until its part is there', async () => {
    const content = Array.from({ length: 400 }, (_, i) => `let v${i + 1} = ${i + 1};`).join('\n');
    renderViewer({ content, totalLines: 400, highlightRange: { startLine: 300, endLine: 302 } });
    await asked(1);
    const call = pending.find((c) => c.text === content);
    const first = call?.firstLines?.first;
    expect(first && first.start < 299 && first.end > 301).toBe(true);
    const all = shikiOf(content);
    await act(async () => call?.firstLines?.onPart(first!.start, all.slice(first!.start, first!.end)));
    await waitFor(() => expect(row(300)?.querySelector('.shiki-line')?.textContent).toBe('let v300 = 300;'));
    await waitFor(() => expect(row(1)).toBeTruthy());
    expect(row(1).querySelector('.shiki-line')).toBeNull();
    expect(row(1).querySelector('.token.keyword')?.textContent).toBe('let');
    expect(screen.getByTitle('Prism.js highlighter engine (initial/fallback)')).toBeTruthy();

    // The file's lines follow in parts, in their final colours, over the first window's.
    const final = content.split('\n').map((line) => `<span class="shiki-final">${line}</span>`);
    const part = async (start: number, end: number) =>
      act(async () => call?.firstLines?.onPart(start, final.slice(start, end)));
    const shown = (line: number, selector: string) =>
      waitFor(() => expect(row(line)?.querySelector(selector)?.textContent).toMatch(new RegExp(`^let v${line} = ${line};$|^let$`)));
    await part(0, 100);
    await shown(1, '.shiki-final');
    await shown(150, '.token.keyword');
    await shown(300, '.shiki-line');
    // Rows a part does not change are not drawn again.
    const firstRow = row(1);
    await part(100, 300);
    await shown(150, '.shiki-final');
    expect(row(1)).toBe(firstRow);
    await shown(300, '.shiki-final');
    await shown(301, '.shiki-line');

    await answerShiki(pending.indexOf(call!));
    await waitFor(() => expect(row(1).querySelector('.shiki-line')?.textContent).toBe('let v1 = 1;'));
    expect(screen.getByTitle('Using VS Code-grade Shiki syntax highlighter').textContent).toBe('typescript · Shiki');
  });

  it('shows Prism lines first, then Shiki, with no row after the final line end', async () => {
    renderViewer({ totalLines: 2 });
    expect(rows().map((r) => r.dataset.line)).toEqual(['1', '2']);
    expect(row(1).querySelector('.token.keyword')?.textContent).toBe('let');
    expect(screen.getByTitle('Prism.js highlighter engine (initial/fallback)').textContent).toBe('typescript');
    expect(screen.getByText('2 lines')).toBeTruthy();

    await answerShiki();
    expect(row(1).querySelector('.shiki-line')?.textContent).toBe('let a = 1;');
    expect(screen.getByTitle('Using VS Code-grade Shiki syntax highlighter').textContent).toBe('typescript · Shiki');
  });

  it.each([
    ['a final line end', 'a\nb\n', ['a', 'b']],
    ['no final line end', 'a\nb', ['a', 'b']],
    ['Windows line ends', 'a\r\nb\r\n', ['a\r', 'b\r']],
    ['an empty line before the final line end', 'a\n\n', ['a', '']],
    ['a file of one line end', '\n', ['']],
  ])('numbers the lines of a file with %s as its lines', (_case, content, expected) => {
    renderViewer({ content, language: 'text', filePath: 'notes.txt' });
    expect(rows().map((r) => r.dataset.line)).toEqual(expected.map((_, i) => String(i + 1)));
    expect(rows().map((r) => (r.querySelector('.line-code')?.textContent ?? '').trim())).toEqual(expected.map((line) => line.trim()));
  });

  it('shows markup in the source as text with Prism, with Shiki and in plain lines', async () => {
    const content = 'const s = "<script>alert(1)</script>";';
    renderViewer({ content, filePath: 'x.zig', language: 'zig' });
    expect(document.querySelector('script')).toBeNull();
    expect(code(1)).toBe(content);
    await answerShiki(0, ['&lt;script&gt;x&lt;/script&gt;']);
    expect(document.querySelector('.source-viewer-table script')).toBeNull();
    expect(code(1)).toBe('<script>x</script>');
  });

  it('keeps Prism when Shiki answers nothing, and never shows an earlier file while the next one is highlighted', async () => {
    const view = renderViewer({ content: 'old line' });
    await answerShiki(0, null);
    expect(document.querySelector('.source-viewer')?.getAttribute('data-engine')).toBe('prism');
    view.rerenderWith({ content: 'new line', filePath: 'b.ts' });
    // The first file's request is given up; its answer, arriving late anyway, is dropped.
    await asked(2);
    expect(pending.map((call) => call.signal?.aborted)).toEqual([true, false]);
    await act(async () => pending[0].resolve(['<i>old line</i>']));
    expect(code(1)).toBe('new line');
    expect(document.querySelector('.source-viewer')?.getAttribute('data-engine')).toBe('prism');
  });

  it('does not colour the text it still holds while the next file is read, then colours the new file', async () => {
    const view = renderViewer({ content: 'old line' });
    await answerShiki(0);
    view.rerenderWith({ content: 'old line', filePath: 'b.ts', loading: true });
    // Nothing is asked for while the file is read: a request would be made
    // by an effect or in the next frame, both over after a frame and a timer
    // turn, however slow the machine.
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 10)));
    expect(pending).toHaveLength(1);
    view.rerenderWith({ content: 'new line', filePath: 'b.ts', loading: false });
    await asked(2);
    expect(pending.map((call) => call.text)).toEqual(['old line', 'new line']);
    await answerShiki(1);
    expect(row(1).querySelector('.shiki-line')?.textContent).toBe('new line');
  });

  it('highlights again with the other theme when the page theme changes, with Prism meanwhile', async () => {
    function Switch() {
      const { setTheme } = useTheme();
      return <button onClick={() => setTheme('light')}>light</button>;
    }
    render(
      <ThemeProvider>
        <SourceCodeViewer filePath="a.ts" content="let a = 1;" language="typescript" />
        <Switch />
      </ThemeProvider>,
    );
    await answerShiki(0);
    expect(document.querySelector('.source-viewer')?.getAttribute('data-engine')).toBe('shiki');
    fireEvent.click(screen.getByText('light'));
    await asked(2);
    expect(pending.map((p) => p.theme)).toEqual(['dark', 'light']);
    expect(document.querySelector('.source-viewer')?.getAttribute('data-engine')).toBe('prism');
    await answerShiki(1);
    expect(document.querySelector('.source-viewer')?.getAttribute('data-engine')).toBe('shiki');
  });

  it('marks the anchored, cited and symbol lines and raises their requests', () => {
    const onSelectFact = vi.fn();
    const onExplainSymbol = vi.fn();
    const onExplainRange = vi.fn();
    const content = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`).join('\n');
    renderViewer({
      content,
      totalLines: 12,
      highlightRange: { startLine: 3, endLine: 4 },
      bookReferencedRanges: [
        { startLine: 4, endLine: 6 },
        { startLine: 9, endLine: 9 },
      ],
      bookFacts: [{ startLine: 4, chapterTitle: 'Ch <1>', id: 'f1' }],
      symbols: [
        { name: 'run', kind: 'function', startLine: 8, endLine: 10 },
        { name: 'other', kind: 'const', startLine: 8, endLine: 8 },
      ],
      onSelectFact,
      onExplainSymbol,
      onExplainRange,
    });
    expect(rows().filter((r) => r.classList.contains('highlighted')).map((r) => r.dataset.line)).toEqual(['3', '4']);
    expect(rows().filter((r) => r.classList.contains('book-referenced')).map((r) => r.dataset.line)).toEqual(['5', '6', '9']);
    expect(row(5).querySelector('.book-ref-dot')?.getAttribute('title')).toBe('This line is cited in the companion book text');
    expect(row(4).querySelector('.line-num')?.getAttribute('data-n')).toBe('4');
    expect(rows().filter((r) => r.classList.contains('has-symbol')).map((r) => r.dataset.line)).toEqual(['8']);
    expect(screen.getByText(' · Anchored L3-4', { exact: false })).toBeTruthy();

    const pills = document.querySelectorAll<HTMLElement>('.book-ref-pill');
    expect(Array.from(pills).map((p) => p.dataset.label)).toEqual(['📖 Book Discussion · “Ch <1>”', '📖 Book Discussion']);
    fireEvent.click(pills[0]);
    expect(onSelectFact).toHaveBeenCalledWith({ startLine: 4, chapterTitle: 'Ch <1>', id: 'f1' });

    const symbolPill = row(8).querySelector<HTMLElement>('.symbol-pill') as HTMLElement;
    expect(symbolPill.dataset.label).toBe('⚡ 4-Layer Explain (function)');
    // Pills sit on their own row above the code, never in front of it.
    expect(symbolPill.parentElement?.className).toBe('line-pills');
    expect(symbolPill.parentElement?.nextElementSibling?.className).toBe('line-code');
    expect(fireEvent.mouseDown(symbolPill)).toBe(false);
    fireEvent.click(symbolPill);
    expect(onExplainSymbol).toHaveBeenCalledWith({ name: 'run', kind: 'function', startLine: 8, endLine: 10 });

    fireEvent.click(screen.getByText('⚡ 4-Layer Explain Anchored Code'));
    expect(onExplainRange).toHaveBeenCalledWith(3, 4, 'line 3\nline 4');
  });

  it('shows a spinner while loading and a snippet as one block in snippet mode', async () => {
    const view = renderViewer({ loading: true });
    expect(screen.getByText('Loading full source file and symbol structure...')).toBeTruthy();
    const onToggleMode = vi.fn();
    view.rerenderWith({ loading: false, mode: 'snippet', snippetContent: 'a <b>\nc', onToggleMode });
    expect(document.querySelector('.source-viewer-snippet')?.textContent).toBe('a <b>\nc');
    fireEvent.click(screen.getByText('View Full File'));
    expect(onToggleMode).toHaveBeenCalled();
  });
});

describe('SourceCodeViewer selection', () => {
  const content = Array.from({ length: 20 }, (_, i) => `const value${i + 1} = ${i + 1};`).join('\n');

  function selectLines(first: number, last: number) {
    const range = document.createRange();
    range.setStart(row(first).querySelector('.line-code')?.firstChild as Node, 0);
    const end = row(last).querySelector('.line-code') as HTMLElement;
    range.setEnd(end, end.childNodes.length);
    const selection = window.getSelection() as Selection;
    selection.removeAllRanges();
    selection.addRange(range);
    return selection.toString();
  }

  async function releaseMouse(target: Element) {
    fireEvent.mouseUp(target, { button: 0 });
    await act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
  }

  it('reports the lines of a selection, pins it and keeps it after a click elsewhere', async () => {
    const onSelectionChange = vi.fn();
    const onAiExplainSelection = vi.fn();
    renderViewer({ content, filePath: 'v.ts', totalLines: 20, onSelectionChange, onAiExplainSelection });
    const text = selectLines(10, 14);
    await act(async () => document.dispatchEvent(new Event('selectionchange')));
    await releaseMouse(row(12));
    expect(onSelectionChange).toHaveBeenLastCalledWith({ text, startLine: 10, endLine: 14 });
    expect(screen.getByText(`${text.trim().length} characters selected`)).toBeTruthy();

    // The user clicks into another panel: the page's selection is gone, the viewer keeps its latest.
    window.getSelection()?.removeAllRanges();
    const ai = screen.getByLabelText('AI explain selected code');
    fireEvent.mouseDown(ai);
    fireEvent.click(ai);
    expect(onAiExplainSelection).toHaveBeenCalledWith({ text, startLine: 10, endLine: 14 });
  });

  it('clears the pin when the mouse is released without a selection, unless the host keeps a range', async () => {
    const onSelectionChange = vi.fn();
    const view = renderViewer({ content, filePath: 'v.ts', onSelectionChange });
    selectLines(2, 3);
    await releaseMouse(row(2));
    window.getSelection()?.removeAllRanges();
    await releaseMouse(row(5));
    expect(onSelectionChange).toHaveBeenLastCalledWith(null);

    view.rerenderWith({ selectionHighlightRange: { startLine: 2, endLine: 3 } });
    expect(rows().filter((r) => r.classList.contains('selection-highlighted')).map((r) => r.dataset.line)).toEqual(['2', '3']);
    onSelectionChange.mockClear();
    await releaseMouse(row(5));
    expect(onSelectionChange).not.toHaveBeenCalled();
  });

  it('opens its menu on a right click with a selection, and leaves the browser menu alone without one', async () => {
    const onAiExplainSelection = vi.fn();
    renderViewer({ content, filePath: 'v.ts', onAiExplainSelection });
    const scroll = document.querySelector('.source-viewer-scroll') as HTMLElement;
    expect(fireEvent.contextMenu(scroll, { clientX: 50, clientY: 40 })).toBe(true);
    expect(screen.queryByRole('menu')).toBeNull();

    selectLines(1, 1);
    expect(fireEvent.contextMenu(scroll, { clientX: 5000, clientY: 2 })).toBe(false);
    const menu = screen.getByRole('menu');
    expect(menu.style.left).toBe(`${window.innerWidth - 200}px`);
    expect(menu.style.top).toBe('8px');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(scroll, { clientX: 10, clientY: 10 });
    fireEvent.click(screen.getByText('⚡ AI Explain Selection'));
    expect(onAiExplainSelection).toHaveBeenCalledWith(expect.objectContaining({ startLine: 1, endLine: 1 }));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
