// The code workspace's pure rules: the file tree built from relative paths
// (lazily for large projects), file icons and symbol marks, the line range a
// symbol explanation covers, the drawer width and the window title.
import i18next from 'i18next';
import type { SourceSymbol } from '../../api/types';

export interface TreeNode {
  name: string;
  path: string;
  kind: 'dir' | 'file';
  /** Files beneath a folder at any depth. */
  count: number;
  children: TreeNode[];
}

/** Above this many files (and without a query) only the top level and opened folders are built. */
export const LAZY_TREE_THRESHOLD = 8000;

// Made on first use: the collation tables load with it, and the window's start sorts nothing.
let collator: Intl.Collator | undefined;
const compareNames = (a: string, b: string) => (collator ??= new Intl.Collator()).compare(a, b);

function sortNodes(nodes: TreeNode[]): void {
  nodes.sort((a, b) => (a.kind !== b.kind ? (a.kind === 'dir' ? -1 : 1) : compareNames(a.name, b.name)));
  for (const node of nodes) if (node.children.length > 0) sortNodes(node.children);
}

/** Every folder and file of the paths, counts included. */
export function buildFullTree(paths: readonly string[]): TreeNode[] {
  const root: TreeNode = { name: '', path: '', kind: 'dir', count: 0, children: [] };
  const dirs = new Map<string, TreeNode>([['', root]]);
  for (const path of paths) {
    const parts = path.split('/').filter((p) => p !== '');
    if (parts.length === 0) continue;
    let parent = root;
    root.count += 1;
    for (let i = 0; i < parts.length - 1; i += 1) {
      const dirPath = parts.slice(0, i + 1).join('/');
      let dir = dirs.get(dirPath);
      if (!dir) {
        dir = { name: parts[i], path: dirPath, kind: 'dir', count: 0, children: [] };
        dirs.set(dirPath, dir);
        parent.children.push(dir);
      }
      dir.count += 1;
      parent = dir;
    }
    parent.children.push({ name: parts[parts.length - 1], path: parts.join('/'), kind: 'file', count: 0, children: [] });
  }
  sortNodes(root.children);
  return root.children;
}

/** What a lazy tree is built from: the files beneath each folder and each folder's entries. */
export interface FolderIndex {
  /** Files beneath each folder at any depth ('' is the project). */
  counts: Map<string, number>;
  /** Each folder's subfolders (their paths) and files (their names). */
  entries: Map<string, { dirs: string[]; files: string[] }>;
}

const cleanPath = (path: string) =>
  path.startsWith('/') || path.endsWith('/') || path.includes('//')
    ? path
        .split('/')
        .filter((p) => p !== '')
        .join('/')
    : path;

type FolderEntries = { dirs: string[]; files: string[] };

/**
 * Builds a folder index one path at a time. Each path costs one lookup of its
 * folder; folders seen for the first time are added with their parents, and
 * the counts are summed up at the end.
 */
class FolderIndexBuilder {
  private readonly entries = new Map<string, FolderEntries>([['', { dirs: [], files: [] }]]);

  private folder(dir: string): FolderEntries {
    let own = this.entries.get(dir);
    if (!own) {
      own = { dirs: [], files: [] };
      this.entries.set(dir, own);
      const slash = dir.lastIndexOf('/');
      this.folder(slash < 0 ? '' : dir.slice(0, slash)).dirs.push(dir);
    }
    return own;
  }

  add(raw: string): void {
    const path = cleanPath(raw);
    if (path === '') return;
    const slash = path.lastIndexOf('/');
    if (slash < 0) this.folder('').files.push(path);
    else this.folder(path.slice(0, slash)).files.push(path.slice(slash + 1));
  }

  finish(): FolderIndex {
    const counts = new Map<string, number>();
    const count = (dir: string): number => {
      const own = this.entries.get(dir) as FolderEntries;
      let total = own.files.length;
      for (const sub of own.dirs) total += count(sub);
      counts.set(dir, total);
      return total;
    };
    count('');
    return { counts, entries: this.entries };
  }
}

/** The folder index of all paths, in one go. */
export function indexFolders(paths: readonly string[]): FolderIndex {
  const builder = new FolderIndexBuilder();
  for (const path of paths) builder.add(path);
  return builder.finish();
}

/**
 * The folder index built `slice` paths per task, giving the page back in
 * between so that a project of 100,000 files never holds it for long. Null
 * when aborted.
 */
export async function indexFoldersInSlices(
  paths: readonly string[],
  signal: AbortSignal,
  slice = 10000,
): Promise<FolderIndex | null> {
  const builder = new FolderIndexBuilder();
  for (let from = 0; from < paths.length; from += slice) {
    if (from > 0) await new Promise((resolve) => setTimeout(resolve, 0));
    if (signal.aborted) return null;
    const to = Math.min(paths.length, from + slice);
    for (let i = from; i < to; i += 1) builder.add(paths[i]);
  }
  return signal.aborted ? null : builder.finish();
}

const byName = (a: TreeNode, b: TreeNode) => compareNames(a.name, b.name);

/**
 * The tree of a large project from its folder index: only the top level and
 * the contents of expanded folders (whose own parents are expanded too).
 */
export function buildLazyTree(index: FolderIndex, expanded: ReadonlySet<string>): TreeNode[] {
  const attach = (folder: string): TreeNode[] => {
    const own = index.entries.get(folder);
    if (!own) return [];
    const prefix = folder === '' ? '' : `${folder}/`;
    const dirs = own.dirs.map<TreeNode>((path) => ({
      name: path.slice(prefix.length),
      path,
      kind: 'dir',
      count: index.counts.get(path) ?? 0,
      children: expanded.has(path) ? attach(path) : [],
    }));
    const files = own.files.map<TreeNode>((name) => ({ name, path: prefix + name, kind: 'file', count: 0, children: [] }));
    return [...dirs.sort(byName), ...files.sort(byName)];
  };
  return attach('');
}

/** One line of the tree as shown: a node, its depth and the folder it sits in. */
export interface TreeRow {
  node: TreeNode;
  depth: number;
  parent: string | null;
}

/** The rows of a tree in display order: every node whose folders above are open. */
export function visibleRows(nodes: readonly TreeNode[], expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (level: readonly TreeNode[], depth: number, parent: string | null) => {
    for (const node of level) {
      rows.push({ node, depth, parent });
      if (node.kind === 'dir' && expanded.has(node.path)) walk(node.children, depth + 1, node.path);
    }
  };
  walk(nodes, 0, null);
  return rows;
}

/**
 * The rows to render for a list scrolled to scrollTop in a viewport this high:
 * the visible ones plus `overscan` on each side ([start, end), end exclusive).
 */
export function rowWindow(
  scrollTop: number,
  viewportHeight: number,
  rowCount: number,
  rowHeight: number,
  overscan: number,
): { start: number; end: number } {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const start = Math.min(rowCount, Math.max(0, first - overscan));
  const end = Math.min(rowCount, first + Math.ceil(viewportHeight / rowHeight) + 1 + overscan);
  return { start, end: Math.max(start, end) };
}

/** The scroll position that brings row `index` into view, or null when it is in view already. */
export function revealScrollTop(index: number, scrollTop: number, viewportHeight: number, rowHeight: number): number | null {
  const top = index * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + viewportHeight) return Math.max(0, top + rowHeight - viewportHeight);
  return null;
}

/** The folders above a file, outermost first. */
export function parentFolders(filePath: string): string[] {
  const parts = filePath.split('/').filter((p) => p !== '');
  const out: string[] = [];
  for (let i = 1; i < parts.length; i += 1) out.push(parts.slice(0, i).join('/'));
  return out;
}

const FILE_ICONS: [string[], string][] = [
  [['.ts', '.tsx'], '🟦'],
  [['.js', '.jsx'], '🟨'],
  [['.rs'], '🦀'],
  [['.py'], '🐍'],
  [['.go'], '🐹'],
  [['.c', '.h'], '🇨'],
  [['.cpp', '.cc', '.hpp'], '🔷'],
  [['.cu'], '⚡'],
  [['.json'], '⚙️'],
  [['.md'], '📝'],
];

export function fileIcon(name: string): string {
  for (const [endings, icon] of FILE_ICONS) if (endings.some((e) => name.endsWith(e))) return icon;
  return '📄';
}

const SYMBOL_MARKS: Record<string, string> = {
  function: 'ƒ',
  class: 'C',
  struct: 'S',
  interface: 'I',
  type: 'T',
  const: 'c',
  enum: 'E',
};

export const symbolMark = (kind: string) => SYMBOL_MARKS[kind.toLowerCase()] ?? '•';

export const lastSegment = (path: string) => path.split(/[/\\]/).pop() ?? path;

/**
 * The lines a symbol explanation covers. A symbol known only by its first
 * line runs to the line that closes its first brace (within 80 lines), else
 * 30 lines on, never past the end of the file.
 */
export function symbolRange(symbol: SourceSymbol, content: string): { startLine: number; endLine: number } {
  const startLine = symbol.startLine;
  let endLine = symbol.endLine;
  const lines = content === '' ? [] : content.split('\n');
  if (endLine <= startLine && lines.length > 0) {
    let depth = 0;
    let opened = false;
    let closedAt = 0;
    const last = Math.min(lines.length, startLine + 79);
    for (let n = startLine; n <= last && closedAt === 0; n += 1) {
      for (const ch of lines[n - 1] ?? '') {
        if (ch === '{') {
          depth += 1;
          opened = true;
        } else if (ch === '}') depth -= 1;
      }
      if (opened && depth === 0) closedAt = n;
    }
    // A body that closes on the symbol's own line (`fn a() {}`) is the whole symbol.
    endLine = closedAt > 0 ? closedAt : Math.min(lines.length, startLine + 30);
  }
  return { startLine, endLine };
}

export const DRAWER_WIDTH_KEY = 'quorvelant-code-drawer-width';
export const DEFAULT_DRAWER_WIDTH = 440;
export const MIN_DRAWER_WIDTH = 280;
export const MAX_DRAWER_WIDTH = 1000;

export function readDrawerWidth(): number {
  try {
    const stored = localStorage.getItem(DRAWER_WIDTH_KEY);
    if (stored !== null && /^\s*-?\d+\s*$/.test(stored)) {
      const width = Number(stored);
      if (width >= MIN_DRAWER_WIDTH && width <= MAX_DRAWER_WIDTH) return width;
    }
  } catch {
    // Storage unavailable: the default width.
  }
  return DEFAULT_DRAWER_WIDTH;
}

export function storeDrawerWidth(width: number): void {
  try {
    localStorage.setItem(DRAWER_WIDTH_KEY, String(width));
  } catch (error) {
    console.warn('Failed to store the code drawer width:', error);
  }
}

/** The drawer width after dragging by dx pixels (to the left widens) in a workspace this wide. */
export function draggedWidth(startWidth: number, dx: number, workspaceWidth: number): number {
  const max = Math.min(MAX_DRAWER_WIDTH, Math.max(MIN_DRAWER_WIDTH, workspaceWidth - 520));
  return Math.min(max, Math.max(MIN_DRAWER_WIDTH, Math.round(startWidth - dx)));
}

const cleanTitlePart = (text: string) => text.replace(/[/\\:*?"<>|]/g, '_').trim() || 'untitled';

/** The window title while a file is open. */
export function workspaceTitle(projectName: string, filePath: string): string {
  const project = projectName.trim() === '' ? i18next.t('messages.windows.defaultProject') : projectName;
  return `Quorvelant - ${cleanTitlePart(project)} - ${cleanTitlePart(lastSegment(filePath))}`;
}
