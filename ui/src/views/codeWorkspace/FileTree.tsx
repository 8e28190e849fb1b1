// The left column of the code workspace: the project's files as a folder tree
// with a search field, and the open file's symbols. Large projects get a lazy
// tree that builds only the folders the user opens, and only the rows in view
// are rendered.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { SourceSymbol } from '../../api/types';
import { symbolKindLabel } from './symbolKinds';
import {
  LAZY_TREE_THRESHOLD,
  buildFullTree,
  buildLazyTree,
  fileIcon,
  indexFoldersInSlices,
  lastSegment,
  parentFolders,
  revealScrollTop,
  rowWindow,
  symbolMark,
  visibleRows,
  type FolderIndex,
  type TreeRow,
} from './workspaceModel';

/** Every row of the tree is this high (pixels), which lets the list render only the rows in view. */
const ROW_HEIGHT = 24;
/** Rows rendered beyond each edge of the view. */
const OVERSCAN = 12;
/** The view height assumed until the list has been measured. */
const FALLBACK_VIEWPORT = 800;

export interface FileTreeProps {
  files: readonly string[];
  activeFile: string | null;
  symbols: readonly SourceSymbol[];
  activeSymbolName: string;
  loading: boolean;
  onOpenFile: (path: string) => void;
  onSelectSymbol: (symbol: SourceSymbol) => void;
  onExplainSymbol: (symbol: SourceSymbol) => void;
}

export function FileTree({
  files,
  activeFile,
  symbols,
  activeSymbolName,
  loading,
  onOpenFile,
  onSelectSymbol,
  onExplainSymbol,
}: FileTreeProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<'files' | 'symbols'>('files');
  const [query, setQuery] = useState('');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const searchRef = useRef<HTMLInputElement>(null);
  const hasFiles = files.length > 0;

  useEffect(() => {
    if (hasFiles) searchRef.current?.focus();
  }, [hasFiles]);

  // The active file's folders open; others keep their state.
  useEffect(() => {
    if (!activeFile) return;
    const parents = parentFolders(activeFile);
    setExpanded((current) => (parents.every((p) => current.has(p)) ? current : new Set([...current, ...parents])));
  }, [activeFile]);

  useEffect(() => {
    if (symbols.length === 0) setTab('files');
  }, [symbols.length]);

  const needle = query.trim().toLowerCase();
  const large = files.length > LAZY_TREE_THRESHOLD;
  const lazy = large && needle === '';
  // A large file list is indexed once, in slices; opening a folder then builds only what is open.
  const [indexed, setIndexed] = useState<{ files: readonly string[]; index: FolderIndex } | null>(null);
  useEffect(() => {
    if (!large) return;
    const abort = new AbortController();
    void indexFoldersInSlices(files, abort.signal).then((index) => {
      if (index) setIndexed({ files, index });
    });
    return () => abort.abort();
  }, [files, large]);
  const folderIndex = large && indexed?.files === files ? indexed.index : null;
  const indexing = lazy && folderIndex === null;
  const tree = useMemo(() => {
    if (needle !== '') return buildFullTree(files.filter((f) => f.toLowerCase().includes(needle)));
    if (lazy) return folderIndex ? buildLazyTree(folderIndex, expanded) : [];
    return buildFullTree(files);
    // The full tree does not depend on expansion; only the lazy one does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [files, needle, lazy, folderIndex, lazy ? expanded : null]);

  const toggle = (path: string) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  // Only the rows in view (and a few around them) are in the page, so a
  // folder of thousands of files opens without one long task.
  const rows = useMemo(() => visibleRows(tree, expanded), [tree, expanded]);
  const listRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewportHeight, setViewportHeight] = useState(0);
  const [focusPath, setFocusPath] = useState<string | null>(null);
  const pendingFocus = useRef<string | null>(null);
  const revealed = useRef<string | null>(null);
  const listShown = tab === 'files' && !loading && !indexing && rows.length > 0;

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!listShown || !list) return;
    // A list shown again starts at its top and brings the open file into view once more.
    setScrollTop(list.scrollTop);
    setViewportHeight(list.clientHeight);
    revealed.current = null;
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setViewportHeight(list.clientHeight));
    observer.observe(list);
    return () => observer.disconnect();
  }, [listShown]);

  const scrollToRow = (index: number) => {
    const list = listRef.current;
    if (!list) return;
    const top = revealScrollTop(index, list.scrollTop, list.clientHeight || FALLBACK_VIEWPORT, ROW_HEIGHT);
    if (top === null) return;
    list.scrollTop = top;
    setScrollTop(top);
  };

  // The open file's row comes into view once its folders are open.
  useLayoutEffect(() => {
    if (!activeFile || revealed.current === activeFile) return;
    const index = rows.findIndex((row) => row.node.path === activeFile);
    if (index < 0 || !listRef.current) return;
    revealed.current = activeFile;
    scrollToRow(index);
  });

  // Keyboard focus follows the arrow keys into rows rendered only now.
  useLayoutEffect(() => {
    const path = pendingFocus.current;
    if (path === null) return;
    pendingFocus.current = null;
    const buttons = listRef.current?.querySelectorAll<HTMLElement>('[data-path]') ?? [];
    Array.from(buttons)
      .find((button) => button.dataset.path === path)
      ?.focus();
  });

  const moveFocus = (index: number) => {
    scrollToRow(index);
    pendingFocus.current = rows[index].node.path;
    setFocusPath(rows[index].node.path);
  };

  const onListKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const path = (event.target as HTMLElement).dataset.path;
    const index = path === undefined ? -1 : rows.findIndex((row) => row.node.path === path);
    if (index < 0) return;
    const { node, parent } = rows[index];
    const open = node.kind === 'dir' && expanded.has(node.path);
    switch (event.key) {
      case 'ArrowDown':
        moveFocus(Math.min(rows.length - 1, index + 1));
        break;
      case 'ArrowUp':
        moveFocus(Math.max(0, index - 1));
        break;
      case 'Home':
        moveFocus(0);
        break;
      case 'End':
        moveFocus(rows.length - 1);
        break;
      case 'ArrowRight':
        if (node.kind === 'dir' && !open) toggle(node.path);
        else if (open && rows[index + 1]?.parent === node.path) moveFocus(index + 1);
        break;
      case 'ArrowLeft':
        if (open) toggle(node.path);
        else if (parent !== null) moveFocus(rows.findIndex((row) => row.node.path === parent));
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const renderRow = (row: TreeRow, index: number) => {
    const { node, depth } = row;
    const style = { top: index * ROW_HEIGHT, height: ROW_HEIGHT, paddingLeft: `${depth * 14 + 4}px` };
    if (node.kind === 'file') {
      return (
        <button
          key={node.path}
          type="button"
          className={node.path === activeFile ? 'code-tree-row code-tree-file active' : 'code-tree-row code-tree-file'}
          style={style}
          data-path={node.path}
          title={node.path}
          aria-current={node.path === activeFile ? 'true' : undefined}
          onClick={() => onOpenFile(node.path)}
        >
          <span className="code-tree-icon">{fileIcon(node.name)}</span>
          <span className="code-tree-name">{node.name}</span>
        </button>
      );
    }
    const open = expanded.has(node.path);
    return (
      <button
        key={node.path}
        type="button"
        className="code-tree-row code-tree-dir"
        style={style}
        data-path={node.path}
        aria-expanded={open}
        title={node.count > 0 ? t('codeWorkspace.dirFilesCount', { count: node.count }) : t('codeWorkspace.dirEmpty')}
        onClick={() => toggle(node.path)}
      >
        <span className="code-tree-chevron">{open ? '▼' : '▶'}</span>
        <span className="code-tree-icon">{open ? '📂' : '📁'}</span>
        <span className="code-tree-name">{node.name}</span>
        {node.count > 0 ? <span className="code-tree-count">{node.count}</span> : null}
      </button>
    );
  };

  const renderRows = () => {
    const { start, end } = rowWindow(scrollTop, viewportHeight || FALLBACK_VIEWPORT, rows.length, ROW_HEIGHT, OVERSCAN);
    const shown = rows.slice(start, end).map((row, i) => renderRow(row, start + i));
    // The focused row stays in the page while scrolled away, so focus is not lost.
    const focused = focusPath === null ? -1 : rows.findIndex((row) => row.node.path === focusPath);
    if (focused >= 0 && (focused < start || focused >= end)) shown.push(renderRow(rows[focused], focused));
    return shown;
  };

  let body;
  if (tab === 'symbols') {
    body = (
      <div className="code-tree-symbols">
        <div className="code-tree-current">
          {t('codeWorkspace.currentFile')}
          {activeFile ? lastSegment(activeFile) : ''}
        </div>
        {symbols.length === 0 ? (
          <div className="code-tree-empty">{t('codeWorkspace.noExportedSymbols')}</div>
        ) : (
          symbols.map((symbol, i) => (
            <div
              key={`${symbol.name}-${symbol.startLine}-${i}`}
              className={symbol.name === activeSymbolName ? 'code-symbol-row active' : 'code-symbol-row'}
            >
              <button
                type="button"
                className="code-symbol-pick"
                title={`${symbolKindLabel(symbol.kind, t)} ${symbol.name} (L${symbol.startLine}-${symbol.endLine})`}
                onClick={() => onSelectSymbol(symbol)}
              >
                <span className="code-symbol-badge">{symbolMark(symbol.kind)}</span>
                <span className="code-symbol-name">{symbol.name}</span>
                <span className="code-symbol-line">L{symbol.startLine}</span>
              </button>
              <button
                type="button"
                className="code-symbol-explain"
                title={t('codeWorkspace.explainSymbolTitle', { name: symbol.name })}
                onClick={() => onExplainSymbol(symbol)}
              >
                {t('codeWorkspace.explainSymbolBtn')}
              </button>
            </div>
          ))
        )}
      </div>
    );
  } else if (loading || indexing) {
    body = <div className="code-tree-empty">{t('codeWorkspace.treeLoading')}</div>;
  } else if (!hasFiles) {
    body = <div className="code-tree-empty">{t('codeWorkspace.treeEmptyIndex')}</div>;
  } else if (rows.length === 0) {
    body = <div className="code-tree-empty">{t('codeWorkspace.treeEmptySearch')}</div>;
  } else {
    body = (
      <>
        {lazy ? <div className="code-tree-notice">{t('codeWorkspace.largeProjectNotice')}</div> : null}
        <div
          ref={listRef}
          className="code-tree-list"
          onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
          onFocus={(event) => setFocusPath((event.target as HTMLElement).dataset.path ?? null)}
          onKeyDown={onListKeyDown}
        >
          <div className="code-tree-rows" style={{ height: rows.length * ROW_HEIGHT }}>
            {renderRows()}
          </div>
        </div>
      </>
    );
  }

  return (
    <div className="code-tree">
      <div className="code-tree-tabs" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'files'}
          className={tab === 'files' ? 'active' : ''}
          onClick={() => setTab('files')}
        >
          {t('codeWorkspace.treeFilesCount', { count: files.length })}
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={tab === 'symbols'}
          className={tab === 'symbols' ? 'active' : ''}
          disabled={symbols.length === 0}
          onClick={() => setTab('symbols')}
        >
          {t('codeWorkspace.treeSymbolsCount', { count: symbols.length > 0 ? `(${symbols.length})` : '' })}
        </button>
      </div>
      {tab === 'files' ? (
        <input
          ref={searchRef}
          type="search"
          className="code-tree-search"
          placeholder={t('codeWorkspace.treeSearchPlaceholder')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
      ) : null}
      {body}
    </div>
  );
}
