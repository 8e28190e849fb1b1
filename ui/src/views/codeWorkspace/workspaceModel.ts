// The code workspace's pure rules: the file tree built from relative paths
// (lazily for large projects), file icons and symbol marks, the line range a
// symbol explanation covers, the drawer width and the window title.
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

const collator = new Intl.Collator();

function sortNodes(nodes: TreeNode[]): void {
  nodes.sort((a, b) => (a.kind !== b.kind ? (a.kind === 'dir' ? -1 : 1) : collator.compare(a.name, b.name)));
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

/**
 * The tree of a large project: folder counts from one pass over all paths,
 * then only the top level and the contents of expanded folders (whose own
 * parents are expanded too) are built.
 */
export function buildLazyTree(paths: readonly string[], expanded: ReadonlySet<string>): TreeNode[] {
  const counts = new Map<string, number>();
  const childrenOf = new Map<string, Map<string, TreeNode>>([['', new Map()]]);
  for (const dir of expanded) childrenOf.set(dir, new Map());
  for (const path of paths) {
    const parts = path.split('/').filter((p) => p !== '');
    if (parts.length === 0) continue;
    let parentPath = '';
    for (let i = 0; i < parts.length; i += 1) {
      const isFile = i === parts.length - 1;
      const nodePath = parentPath === '' ? parts[i] : `${parentPath}/${parts[i]}`;
      if (!isFile) counts.set(nodePath, (counts.get(nodePath) ?? 0) + 1);
      const siblings = childrenOf.get(parentPath);
      if (siblings && !siblings.has(nodePath)) {
        siblings.set(nodePath, { name: parts[i], path: nodePath, kind: isFile ? 'file' : 'dir', count: 0, children: [] });
      }
      parentPath = nodePath;
    }
  }
  const attach = (parentPath: string): TreeNode[] => {
    const nodes = [...(childrenOf.get(parentPath)?.values() ?? [])];
    for (const node of nodes) {
      if (node.kind !== 'dir') continue;
      node.count = counts.get(node.path) ?? 0;
      if (expanded.has(node.path)) node.children = attach(node.path);
    }
    nodes.sort((a, b) => (a.kind !== b.kind ? (a.kind === 'dir' ? -1 : 1) : collator.compare(a.name, b.name)));
    return nodes;
  };
  return attach('');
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
    const last = Math.min(lines.length, startLine + 79);
    for (let n = startLine; n <= last && endLine <= startLine; n += 1) {
      for (const ch of lines[n - 1] ?? '') {
        if (ch === '{') {
          depth += 1;
          opened = true;
        } else if (ch === '}') depth -= 1;
      }
      if (opened && depth === 0) endLine = n;
    }
    if (endLine <= startLine) endLine = Math.min(lines.length, startLine + 30);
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
  const project = projectName.trim() === '' ? '项目' : projectName;
  return `Quorvelant - ${cleanTitlePart(project)} - ${cleanTitlePart(lastSegment(filePath))}`;
}
