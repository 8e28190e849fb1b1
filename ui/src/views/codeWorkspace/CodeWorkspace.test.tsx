import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import { ThemeProvider } from '../../app/theme';
import { FOUR_LAYER_CACHE_KEY } from '../../explain/cache';
import { ModelRequestError } from '../../llm/errors';
import type { ShellEvent } from '../../shell/core';
import { installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { CodeWorkspace, type CodeWorkspaceProps } from './CodeWorkspace';

vi.mock('../../markdown/highlight', () => ({ highlightCodeLines: async () => null, highlightsOffThread: () => false, prepareHighlighting: () => undefined }));
const explainFourLayer = vi.fn();
const explainCodeSelection = vi.fn();
vi.mock('../../explain/services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../explain/services')>()),
  explainFourLayer: (...args: unknown[]) => explainFourLayer(...args),
  explainCodeSelection: (...args: unknown[]) => explainCodeSelection(...args),
}));

const MAIN = ['fn main() {', '  run();', '}', '', 'fn run()', '{', '  work();', '}'].join('\n');
const FILES: Record<string, string> = {
  'src/main.rs': MAIN,
  'src/lib.rs': Array.from({ length: 40 }, (_, i) => `line ${i + 1}`).join('\n'),
};
const SYMBOLS = [
  { name: 'main', kind: 'function', startLine: 1, endLine: 3 },
  { name: 'run', kind: 'function', startLine: 5, endLine: 5 },
];

let shell: FakeShell;
let listeners: Map<string, (event: ShellEvent) => void>;
let keyConfigured: boolean;

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  localStorage.clear();
  document.title = 'Before';
  keyConfigured = true;
  explainFourLayer.mockReset();
  explainCodeSelection.mockReset();
  listeners = new Map();
  shell = installFakeShell({
    list_project_files_command: () => ({
      files: Object.keys(FILES),
      fileCount: 2,
      truncated: false,
      // In byte order, as the host lists them: the project's own entry opens, not a benchmark's.
      entryFiles: ['benches/a/main.rs', 'src/main.rs'],
      warning: null,
    }),
    read_source_file_command: ({ filePath }) => {
      const content = FILES[filePath as string];
      if (content === undefined) throw `File not found: ${String(filePath)}`;
      return {
        path: filePath,
        content,
        totalLines: content.split('\n').length,
        language: 'rust',
        symbols: filePath === 'src/main.rs' ? SYMBOLS : undefined,
      };
    },
    ensure_knowledge_index_command: () => ({}),
    load_four_layer_explains_command: () => [],
    save_four_layer_explain_command: () => null,
    query_file_knowledge_command: ({ filePath }) => ({
      facts:
        filePath === 'src/main.rs'
          ? [{ id: 'f1', chapterId: 'c1', chapterTitle: 'Entry', filePath, startLine: 1, endLine: 3 }]
          : [],
      links: [],
      referencedRanges: [{ startLine: 1, endLine: 3 }],
    }),
    get_api_key_status: () => ({ configured: keyConfigured }),
  });
  window.__QUORVELANT_INTERNALS__!.listen = (event, handler) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  };
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

const renderWorkspace = (props: Partial<CodeWorkspaceProps> = {}) =>
  render(
    <ThemeProvider>
      <CodeWorkspace sourcePath="/src/demo" projectName="Demo" {...props} />
    </ThemeProvider>,
  );
const highlighted = () =>
  Array.from(document.querySelectorAll<HTMLElement>('.source-line.highlighted')).map((r) => Number(r.dataset.line));
const shownLine = (line: number) => document.querySelector(`.source-line[data-line="${line}"]`);
// The first render of a file is slow on a busy machine.
const shown = (line: number) => waitFor(() => expect(shownLine(line)).toBeTruthy());
const navigate = (payload: unknown) =>
  act(() => listeners.get('quorvelant:code-navigate')?.({ event: 'quorvelant:code-navigate', payload, windowLabel: 'main' }));

describe('CodeWorkspace', () => {
  it('opens the target with its range, names the window after the file and restores the title on close', async () => {
    const view = renderWorkspace({ initialTarget: { filePath: 'src/lib.rs', startLine: 10, endLine: 20 } });
    await shown(40);
    expect(highlighted()).toEqual(Array.from({ length: 11 }, (_, i) => 10 + i));
    await waitFor(() => expect(document.title).toBe('Quorvelant - Demo - lib.rs'));
    expect((await screen.findByRole('button', { name: /lib\.rs/ })).getAttribute('aria-current')).toBe('true');
    // Without a book: no book queries and no references tab.
    expect(shell.callsOf('query_file_knowledge_command')).toEqual([]);
    expect(screen.queryByRole('tab', { name: '📖 Book References' })).toBeNull();
    view.unmount();
    expect(document.title).toBe('Before');
  });

  it('standalone: follows navigation for its own book, loading a file once, and shows a failed load in place', async () => {
    renderWorkspace({ standalone: true, bookId: 'b1' });
    await shown(8);
    navigate({ bookId: 'b1', sourcePath: '/src/demo', filePath: 'src/lib.rs', startLine: 3, endLine: 4 });
    navigate({ bookId: 'b1', sourcePath: '/src/demo', filePath: 'src/lib.rs', startLine: 7 });
    await shown(40);
    expect(highlighted()).toEqual([7]);
    expect(shell.callsOf('read_source_file_command').map((a) => a.filePath)).toEqual(['src/main.rs', 'src/lib.rs']);
    navigate({ bookId: 'other', sourcePath: '/src/demo', filePath: 'src/main.rs', startLine: 1 });
    navigate({ bookId: 'b1', sourcePath: '/elsewhere', filePath: 'src/main.rs', startLine: 1 });
    expect(shell.callsOf('read_source_file_command')).toHaveLength(2);
    navigate({ bookId: 'b1', sourcePath: '/src/demo', filePath: 'src/gone.rs' });
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Failed to load file: File not found: src/gone.rs');
    expect(screen.getByText('Files (2)')).toBeTruthy();
  });

  it('standalone: a navigation asking for an explanation explains the target once its file is open', async () => {
    explainFourLayer.mockResolvedValue({
      symbolName: 'helper',
      filePath: 'src/lib.rs',
      architectureContext: 'Arch',
      responsibility: 'Helps',
      codeDeepDive: 'Deep',
      designRationale: 'Why',
      snippetStartLine: 3,
      snippetEndLine: 4,
      lineByLine: [],
    });
    renderWorkspace({ standalone: true, bookId: 'b1' });
    await shown(8);
    navigate({ bookId: 'b1', sourcePath: '/src/demo', filePath: 'src/lib.rs', startLine: 3, endLine: 4, symbolName: 'helper', autoExplain: true });
    await waitFor(() => expect(screen.getByText('Helps')).toBeTruthy());
    expect(explainFourLayer).toHaveBeenCalledTimes(1);
    expect(explainFourLayer.mock.calls[0][0]).toMatchObject({ symbolName: 'helper', filePath: 'src/lib.rs', snippetStartLine: 3, snippetEndLine: 4 });
    expect(highlighted()).toEqual([3, 4]);
  });

  it('explains a symbol to the end of its braces, stores it in the book and answers again from the cache', async () => {
    explainFourLayer.mockResolvedValue({
      symbolName: 'run',
      filePath: 'src/main.rs',
      architectureContext: 'Arch',
      responsibility: 'Resp',
      codeDeepDive: 'Deep',
      designRationale: 'Why',
      snippetStartLine: 5,
      snippetEndLine: 8,
      lineByLine: [{ lineNumber: 7, sourceLine: '  work();', explanation: 'does the work' }],
    });
    renderWorkspace({ bookPath: '/books/b1', bookId: 'b1' });
    await shown(8);
    // The book's facts of the file have arrived once the viewer counts them.
    await waitFor(() => expect(document.querySelector('.source-viewer-stats')?.textContent).toContain('📖 1 book citation'));
    fireEvent.click(screen.getByRole('tab', { name: 'Symbols (2)' }));
    const explainRun = () => fireEvent.click(screen.getByTitle('Explain “run” in four layers'));
    explainRun();
    await waitFor(() => expect(screen.getByText('Resp')).toBeTruthy());
    expect(explainFourLayer).toHaveBeenCalledTimes(1);
    const request = explainFourLayer.mock.calls[0][0];
    expect(request).toMatchObject({
      symbolName: 'run',
      filePath: 'src/main.rs',
      codeSnippet: 'fn run()\n{\n  work();\n}',
      snippetStartLine: 5,
      snippetEndLine: 8,
      includeLineByLine: true,
    });
    expect(request.fileContext).toContain('《Entry》 (关联代码行 L1-L3)');
    expect(highlighted()).toEqual([5, 6, 7, 8]);
    await waitFor(() => expect(shell.callsOf('save_four_layer_explain_command')).toHaveLength(1));
    expect(JSON.parse(localStorage.getItem(FOUR_LAYER_CACHE_KEY) ?? '[]')[0].projectId).toBe('b1');

    explainRun();
    await waitFor(() => expect(screen.getByText('Resp')).toBeTruthy());
    expect(explainFourLayer).toHaveBeenCalledTimes(1);
  });

  it('shows a missing model key inside the drawer and lists the book references of the file', async () => {
    keyConfigured = false;
    renderWorkspace({ bookPath: '/books/b1', bookId: 'b1' });
    await shown(8);
    fireEvent.click(screen.getByRole('tab', { name: 'Symbols (2)' }));
    fireEvent.click(screen.getByTitle('Explain “main” in four layers'));
    expect(await screen.findByText(/Please configure your DeepSeek API Key/)).toBeTruthy();
    expect(explainFourLayer).not.toHaveBeenCalled();

    fireEvent.click(await screen.findByRole('tab', { name: '📖 Book References' }));
    fireEvent.click(screen.getByRole('button', { name: 'Locate Line Range' }));
    expect(highlighted()).toEqual([1, 2, 3]);
    // A file the book does not cite has no references tab.
    fireEvent.click(screen.getByRole('tab', { name: 'Files (2)' }));
    fireEvent.click(screen.getByRole('button', { name: /lib\.rs/ }));
    await shown(40);
    await waitFor(() => expect(screen.queryByRole('tab', { name: '📖 Book References' })).toBeNull());
    // The new file starts without the previous file's error.
    expect(screen.queryByText(/Please configure your DeepSeek API Key/)).toBeNull();
  });

  it('says a failed explanation in the language on screen, after a switch too', async () => {
    explainFourLayer.mockRejectedValue(new ModelRequestError({ kind: 'status', status: 503 }));
    renderWorkspace({ bookPath: '/books/b1', bookId: 'b1' });
    await shown(8);
    fireEvent.click(screen.getByRole('tab', { name: 'Symbols (2)' }));
    fireEvent.click(screen.getByTitle('Explain “main” in four layers'));
    expect(await screen.findByText('The model service answered HTTP 503.')).toBeTruthy();
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(screen.getByText('モデルサービスが HTTP 503 を返しました。')).toBeTruthy();
  });

  it('stores an explanation that finishes after another file was opened, without showing it there', async () => {
    let finish: () => void = () => undefined;
    explainFourLayer.mockImplementation(
      () =>
        new Promise((resolve) => {
          finish = () =>
            resolve({
              symbolName: 'main',
              filePath: 'src/main.rs',
              architectureContext: 'Arch',
              responsibility: 'Late answer',
              codeDeepDive: 'Deep',
              designRationale: 'Why',
              snippetStartLine: 1,
              snippetEndLine: 3,
              lineByLine: [],
            });
        }),
    );
    renderWorkspace({ bookPath: '/books/b1', bookId: 'b1' });
    await shown(8);
    fireEvent.click(screen.getByRole('tab', { name: 'Symbols (2)' }));
    fireEvent.click(screen.getByTitle('Explain “main” in four layers'));
    await waitFor(() => expect(explainFourLayer).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByRole('tab', { name: 'Files (2)' }));
    fireEvent.click(screen.getByRole('button', { name: /lib\.rs/ }));
    await shown(40);
    await act(async () => finish());
    await waitFor(() => expect(shell.callsOf('save_four_layer_explain_command')).toHaveLength(1));
    expect(JSON.parse(localStorage.getItem(FOUR_LAYER_CACHE_KEY) ?? '[]')[0]).toMatchObject({ symbolName: 'main', responsibility: 'Late answer' });
    expect(screen.queryByText('Late answer')).toBeNull();
  });

  it('stops a selection explanation awaited from the model by cancelling its request, and asks again', async () => {
    const signals: AbortSignal[] = [];
    let release: () => void = () => undefined;
    explainCodeSelection.mockImplementation(
      (request: { signal: AbortSignal }) =>
        new Promise((resolve, reject) => {
          signals.push(request.signal);
          request.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          release = () => resolve({ quote: 'line 3', professional: 'Pro text', plainExplanation: 'Plain text', metaphor: '' });
        }),
    );
    renderWorkspace({ initialTarget: { filePath: 'src/lib.rs', startLine: 1, endLine: 1 } });
    await shown(40);
    const explainButton = () => screen.getByRole('button', { name: 'AI explain selected code' }) as HTMLButtonElement;
    await waitFor(() => {
      const code = shownLine(3)?.querySelector('.line-code') as HTMLElement;
      const range = document.createRange();
      range.selectNodeContents(code);
      document.getSelection()?.removeAllRanges();
      document.getSelection()?.addRange(range);
      act(() => {
        document.dispatchEvent(new Event('selectionchange'));
      });
      expect(explainButton().disabled).toBe(false);
    });
    fireEvent.click(explainButton());
    expect((await screen.findByRole('status')).textContent).toContain('Waiting for the model:');
    await waitFor(() => expect(signals).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(signals[0].aborted).toBe(true);
    expect(await screen.findByText('Explanation stopped.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Ask again' }));
    await waitFor(() => expect(signals).toHaveLength(2));
    expect(signals[1].aborted).toBe(false);
    await act(async () => release());
    expect(await screen.findByText('Pro text')).toBeTruthy();
    expect(screen.queryByText('Explanation stopped.')).toBeNull();
  });

  it('reads the open file again when the window regains the focus, and counts the book citations of it', async () => {
    // Two citations, the second inside `run`: the symbol's lines are painted too, but it is cited twice.
    shell.handlers.query_file_knowledge_command = ({ filePath }) => ({
      facts: [
        { id: 'f1', chapterId: 'c1', chapterTitle: 'Entry', filePath, startLine: 1, endLine: 3 },
        { id: 'f2', chapterId: 'c1', chapterTitle: 'Entry', filePath, startLine: 7, endLine: 7 },
      ],
      links: [
        { filePath, name: 'main', kind: 'function', startLine: 1, endLine: 3, chapterIds: ['c1'], factIds: ['f1'] },
        { filePath, name: 'run', kind: 'function', startLine: 5, endLine: 8, chapterIds: ['c1'], factIds: ['f2'] },
      ],
      referencedRanges: [
        { startLine: 1, endLine: 3 },
        { startLine: 5, endLine: 8 },
        { startLine: 7, endLine: 7 },
      ],
    });
    const before = FILES['src/main.rs'];
    try {
      renderWorkspace({ bookPath: '/books/b1', bookId: 'b1' });
      await shown(8);
      await waitFor(() => expect(document.querySelector('.source-viewer-stats')?.textContent).toContain(' · 📖 2 book citations'));
      expect(shownLine(9)).toBeNull();
      FILES['src/main.rs'] = `${before}\n// added on disk`;
      act(() => {
        window.dispatchEvent(new Event('focus'));
      });
      await shown(9);
      expect(shownLine(9)?.textContent).toContain('// added on disk');
      expect(shell.callsOf('read_source_file_command').map((a) => a.filePath)).toEqual(['src/main.rs', 'src/main.rs']);
    } finally {
      FILES['src/main.rs'] = before;
    }
  });

  it("follows its book: a chapter saved in another window brings the index up to date and the file's citations with it", async () => {
    renderWorkspace({ bookPath: '/books/b1', bookId: 'b1' });
    await shown(8);
    await waitFor(() => expect(document.querySelector('.source-viewer-stats')?.textContent).toContain('📖 1 book citation'));
    const indexed = shell.callsOf('ensure_knowledge_index_command').length;
    shell.handlers.query_file_knowledge_command = ({ filePath }) => ({
      facts: [
        { id: 'f1', chapterId: 'c1', chapterTitle: 'Entry', filePath, startLine: 1, endLine: 3 },
        { id: 'f2', chapterId: 'c2', chapterTitle: 'Loop', filePath, startLine: 7, endLine: 7 },
      ],
      links: [],
      referencedRanges: [{ startLine: 1, endLine: 3 }, { startLine: 7, endLine: 7 }],
    });
    const tell = (payload: unknown) =>
      act(() => listeners.get('quorvelant:book-changed')?.({ event: 'quorvelant:book-changed', payload, windowLabel: 'main' }));
    // Another book's chapter, or this book's run state, changes nothing here.
    tell({ bookId: 'b2', bookPath: '/books/b2', revision: 2, change: 'chapter', chapterId: 'c2', order: 2 });
    tell({ bookId: 'b1', bookPath: '/books/b1', revision: 3, change: 'state', phase: 'writing' });
    expect(shell.callsOf('ensure_knowledge_index_command')).toHaveLength(indexed);
    tell({ bookId: 'b1', bookPath: '/books/b1', revision: 4, change: 'chapter', chapterId: 'c2', order: 2 });
    await waitFor(() => expect(document.querySelector('.source-viewer-stats')?.textContent).toContain('📖 2 book citations'));
    expect(shell.callsOf('ensure_knowledge_index_command')).toHaveLength(indexed + 1);
  });

  it('filters the tree by a query, and leaves the width to the code while the drawer has nothing to show', async () => {
    renderWorkspace();
    await shown(8);
    expect(screen.queryByRole('separator')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '⚡ Four-Layer Explain ⊞' }));
    expect(screen.getByRole('separator')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search files…'), { target: { value: ' LIB ' } });
    expect(screen.queryByRole('button', { name: /main\.rs/ })).toBeNull();
    expect(screen.getByRole('button', { name: /lib\.rs/ })).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search files…'), { target: { value: 'nothing' } });
    expect(screen.getByText('No files matching query')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close Sidebar' }));
    expect(screen.queryByRole('separator')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '⚡ Four-Layer Explain ⊞' }));
    expect(screen.getByRole('separator')).toBeTruthy();
  });
});
