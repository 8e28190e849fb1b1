import { beforeEach, describe, expect, it } from 'vitest';
import '../../app/i18n';
import {
  DRAWER_WIDTH_KEY,
  buildFullTree,
  buildLazyTree,
  indexFolders,
  indexFoldersInSlices,
  revealScrollTop,
  rowWindow,
  visibleRows,
  draggedWidth,
  fileIcon,
  readDrawerWidth,
  symbolMark,
  symbolRange,
  workspaceTitle,
  type TreeNode,
} from './workspaceModel';
import '../../testTables';

const names = (nodes: TreeNode[]) => nodes.map((n) => `${n.name}${n.kind === 'dir' ? `/${n.count}` : ''}`);

describe('symbolRange', () => {
  const body = ['fn run()', '', '{', '  if x {', '  }', '}', 'next();'].join('\n');
  it.each([
    ['brace opened on a later line closes the range', { startLine: 1, endLine: 1 }, body, 6],
    ['a known end is kept', { startLine: 1, endLine: 3 }, body, 3],
    ['a body closed on its own line ends there', { startLine: 2, endLine: 2 }, 'x\nfn a() {}\nfn b() {\n}', 2],
    ['no brace: 30 lines on', { startLine: 2, endLine: 2 }, Array(50).fill('x').join('\n'), 32],
    ['no brace near the end: the last line', { startLine: 8, endLine: 8 }, Array(10).fill('x').join('\n'), 10],
  ])('%s', (_case, lines, content, end) => {
    expect(symbolRange({ name: 's', kind: 'function', ...lines }, content)).toEqual({
      startLine: lines.startLine,
      endLine: end,
    });
  });

  it('looks at most 80 lines for the closing brace', () => {
    const content = ['{', ...Array(100).fill('x'), '}'].join('\n');
    expect(symbolRange({ name: 's', kind: 'function', startLine: 1, endLine: 1 }, content).endLine).toBe(31);
  });
});

describe('drawer width', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    [null, 440],
    ['1200', 440],
    ['wide', 440],
    ['279', 440],
    ['12.5', 440],
    ['280', 280],
    ['1000', 1000],
    ['612', 612],
  ])('stored %s opens %i wide', (stored, width) => {
    if (stored !== null) localStorage.setItem(DRAWER_WIDTH_KEY, stored);
    expect(readDrawerWidth()).toBe(width);
  });

  it('drags left to widen, within 280 and the room the workspace leaves', () => {
    expect(draggedWidth(440, -100.4, 2000)).toBe(540);
    expect(draggedWidth(440, 400, 2000)).toBe(280);
    expect(draggedWidth(440, -900, 2000)).toBe(1000);
    expect(draggedWidth(440, -300, 1200)).toBe(680);
    expect(draggedWidth(440, -300, 600)).toBe(280);
  });
});

describe('workspaceTitle', () => {
  it.each([
    ['Demo', 'src/main.rs', 'Quorvelant - Demo - main.rs'],
    ['', 'a\\b\\c.h', 'Quorvelant - Project - c.h'],
    ['A/B: "x"', 'dir/what?*.ts', 'Quorvelant - A_B_ _x_ - what__.ts'],
    ['  ', 'dir/', 'Quorvelant - Project - untitled'],
  ])('%s + %s', (project, file, title) => {
    expect(workspaceTitle(project, file)).toBe(title);
  });
});

describe('file tree', () => {
  const paths = ['src/b.ts', 'src/a/x.rs', 'src/a/y.rs', 'README.md', 'lib/z.c', 'Zed/q.py'];

  it('builds folders first, in name order, with counts of files at any depth', () => {
    const tree = buildFullTree(paths);
    expect(names(tree)).toEqual(['lib/1', 'src/3', 'Zed/1', 'README.md']);
    const src = tree.find((n) => n.name === 'src') as TreeNode;
    expect(names(src.children)).toEqual(['a/2', 'b.ts']);
    expect(src.children[0].children.map((n) => n.path)).toEqual(['src/a/x.rs', 'src/a/y.rs']);
  });

  it('lazy: builds the top level and only expanded folders, with the same counts', () => {
    const many = [...paths, ...Array.from({ length: 9000 }, (_, i) => `gen/d${i % 10}/f${i}.ts`)];
    const top = buildLazyTree(indexFolders(many), new Set());
    expect(names(top)).toEqual(['gen/9000', 'lib/1', 'src/3', 'Zed/1', 'README.md']);
    expect(top.every((n) => n.children.length === 0)).toBe(true);
    const opened = buildLazyTree(indexFolders(many), new Set(['gen', 'gen/d3', 'src/a']));
    const gen = opened[0];
    expect(gen.children).toHaveLength(10);
    expect(gen.children[0].count).toBe(900);
    expect(gen.children.find((n) => n.name === 'd3')?.children).toHaveLength(900);
    // A folder whose parent is closed stays unbuilt.
    expect(opened.find((n) => n.name === 'src')?.children).toEqual([]);
  });

  it('indexes in slices to the same result, and stops when aborted', async () => {
    const many = [...paths, '/odd//path/', ...Array.from({ length: 2500 }, (_, i) => `gen/d${i % 7}/f${i}.ts`)];
    const whole = indexFolders(many);
    expect(whole.counts.get('')).toBe(many.length);
    expect(whole.counts.get('odd')).toBe(1);
    expect(await indexFoldersInSlices(many, new AbortController().signal, 1000)).toEqual(whole);
    const abort = new AbortController();
    const pending = indexFoldersInSlices(many, abort.signal, 1000);
    abort.abort();
    expect(await pending).toBeNull();
  });

  it('lists the rows of open folders in order, with depth and parent', () => {
    const tree = buildFullTree(paths);
    const shown = (open: string[]) =>
      visibleRows(tree, new Set(open)).map((r) => `${'  '.repeat(r.depth)}${r.node.name}<${r.parent ?? ''}`);
    expect(shown([])).toEqual(['lib<', 'src<', 'Zed<', 'README.md<']);
    // An open folder inside a closed one stays hidden.
    expect(shown(['src', 'lib/x', 'src/a'])).toEqual([
      'lib<',
      'src<',
      '  a<src',
      '    x.rs<src/a',
      '    y.rs<src/a',
      '  b.ts<src',
      'Zed<',
      'README.md<',
    ]);
  });

  it.each([
    // scrollTop, view height, rows -> window with 2 rows of overscan (rows of 20 px)
    [0, 100, 1000, { start: 0, end: 8 }],
    [1000, 100, 1000, { start: 48, end: 58 }],
    [19990, 100, 1000, { start: 997, end: 1000 }],
    [-50, 100, 3, { start: 0, end: 3 }],
    [0, 100, 0, { start: 0, end: 0 }],
  ])('row window at %i in %i px of %i rows', (scrollTop, height, count, window) => {
    expect(rowWindow(scrollTop, height, count, 20, 2)).toEqual(window);
  });

  it.each([
    // row, scrollTop, view height -> new scrollTop (rows of 20 px)
    [5, 0, 200, null],
    [9, 0, 200, null],
    [10, 0, 200, 20],
    [3, 100, 200, 60],
    [4, 90, 200, 80],
  ])('row %i seen from %i in %i px scrolls to %s', (row, scrollTop, height, top) => {
    expect(revealScrollTop(row, scrollTop, height, 20)).toBe(top);
  });

  it('chooses icons by ending, case-sensitively, and marks symbol kinds', () => {
    expect(['a.tsx', 'b.cc', 'c.h', 'd.json', 'e.TS', 'f'].map(fileIcon)).toEqual(['🟦', '🔷', '🇨', '⚙️', '📄', '📄']);
    expect(['Function', 'struct', 'const', 'module'].map(symbolMark)).toEqual(['ƒ', 'S', 'c', '•']);
  });
});
