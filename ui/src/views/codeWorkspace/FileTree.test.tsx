import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import { FileTree, type FileTreeProps } from './FileTree';

// A folder of 5,000 files beside two small ones; the tree renders rows of 24 px.
const BIG = Array.from({ length: 5000 }, (_, i) => `big/f${String(i).padStart(4, '0')}.rs`);
const FILES = ['a/one.ts', 'a/two.ts', ...BIG, 'z.md'];

const tree = (props: Partial<FileTreeProps> = {}) => (
  <FileTree
    files={FILES}
    activeFile={null}
    symbols={[]}
    activeSymbolName=""
    loading={false}
    onOpenFile={() => undefined}
    onSelectSymbol={() => undefined}
    onExplainSymbol={() => undefined}
    {...props}
  />
);
const renderTree = (props: Partial<FileTreeProps> = {}) => render(tree(props));
const list = () => document.querySelector('.code-tree-list') as HTMLElement;
const rendered = () => Array.from(list().querySelectorAll<HTMLElement>('[data-path]'), (row) => row.dataset.path);
const row = (path: string) => list().querySelector<HTMLElement>(`[data-path="${path}"]`);

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
});
afterEach(cleanup);

describe('FileTree rows', () => {
  it('renders only the rows in view of a 5,000-file folder and follows scrolling', () => {
    renderTree();
    fireEvent.click(row('big') as HTMLElement);
    // Rows: a, big, big/f0000 … (5,000), z.md; the list is as tall as all of them.
    expect((list().firstElementChild as HTMLElement).style.height).toBe(`${5003 * 24}px`);
    expect(rendered().length).toBeLessThan(80);
    expect(rendered()).toContain('big/f0010.rs');
    expect(row('big/f0000.rs')?.style.top).toBe('48px');

    list().scrollTop = 2400 * 24;
    fireEvent.scroll(list());
    expect(row('big/f0010.rs')).toBeNull();
    expect(rendered()).toContain('big/f2400.rs');
    expect(rendered().length).toBeLessThan(80);
  });

  it('brings the open file into view once its folder is open', () => {
    const view = renderTree({ activeFile: 'big/f3000.rs' });
    expect(row('big/f3000.rs')?.getAttribute('aria-current')).toBe('true');
    expect(list().scrollTop).toBeGreaterThan(2900 * 24);
    // Scrolling away is not undone by later changes.
    list().scrollTop = 0;
    fireEvent.scroll(list());
    fireEvent.click(row('a') as HTMLElement);
    expect(row('big/f3000.rs')).toBeNull();
    view.rerender(tree({ activeFile: 'z.md' }));
    expect(row('z.md')?.getAttribute('aria-current')).toBe('true');
  });

  it('moves focus with the arrow keys past the rendered rows and opens and closes folders', () => {
    renderTree();
    const key = (k: string) => fireEvent.keyDown(document.activeElement as HTMLElement, { key: k });
    const focused = () => (document.activeElement as HTMLElement).dataset.path;
    (row('a') as HTMLElement).focus();
    key('ArrowRight');
    expect(row('a')?.getAttribute('aria-expanded')).toBe('true');
    key('ArrowRight');
    expect(focused()).toBe('a/one.ts');
    key('ArrowLeft');
    expect(focused()).toBe('a');
    key('ArrowLeft');
    expect(row('a/one.ts')).toBeNull();
    key('ArrowDown');
    expect(focused()).toBe('big');
    key('ArrowRight');
    key('End');
    expect(focused()).toBe('z.md');
    key('ArrowUp');
    expect(focused()).toBe('big/f4999.rs');
    // The focused row stays in the page while the list is scrolled elsewhere.
    list().scrollTop = 0;
    fireEvent.scroll(list());
    expect(focused()).toBe('big/f4999.rs');
    key('Home');
    expect(focused()).toBe('a');
  });

  it('indexes a large project before showing its top level', async () => {
    const large = [...FILES, ...Array.from({ length: 9000 }, (_, i) => `gen/d${i % 9}/g${i}.ts`)];
    vi.useFakeTimers();
    try {
      renderTree({ files: large });
      expect(screen.getByText('Reading project file index...')).toBeTruthy();
      await act(() => vi.runAllTimersAsync());
    } finally {
      vi.useRealTimers();
    }
    await waitFor(() => expect(rendered()).toEqual(['a', 'big', 'gen', 'z.md']));
    fireEvent.click(row('gen') as HTMLElement);
    expect(rendered().slice(0, 4)).toEqual(['a', 'big', 'gen', 'gen/d0']);
  });
});
