// The left column of the code workspace: the project's files as a folder tree
// with a search field, and the open file's symbols. Large projects get a lazy
// tree that builds only the folders the user opens.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SourceSymbol } from '../../api/types';
import {
  LAZY_TREE_THRESHOLD,
  buildFullTree,
  buildLazyTree,
  fileIcon,
  lastSegment,
  parentFolders,
  symbolMark,
  type TreeNode,
} from './workspaceModel';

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
  const lazy = files.length > LAZY_TREE_THRESHOLD && needle === '';
  const tree = useMemo(() => {
    if (needle !== '') return buildFullTree(files.filter((f) => f.toLowerCase().includes(needle)));
    return lazy ? buildLazyTree(files, expanded) : buildFullTree(files);
    // The full tree does not depend on expansion; only the lazy one does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [files, needle, lazy, lazy ? expanded : null]);

  const toggle = (path: string) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const renderNodes = (nodes: TreeNode[], depth: number) =>
    nodes.map((node) => {
      const indent = { paddingLeft: `${depth * 14 + 4}px` };
      if (node.kind === 'file') {
        return (
          <button
            key={node.path}
            type="button"
            className={node.path === activeFile ? 'code-tree-row code-tree-file active' : 'code-tree-row code-tree-file'}
            style={indent}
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
        <div key={node.path} className="code-tree-dir-group">
          <button
            type="button"
            className="code-tree-row code-tree-dir"
            style={indent}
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
          {open ? renderNodes(node.children, depth + 1) : null}
        </div>
      );
    });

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
                title={`${symbol.kind} ${symbol.name} (L${symbol.startLine}-${symbol.endLine})`}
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
  } else if (loading) {
    body = <div className="code-tree-empty">{t('codeWorkspace.treeLoading')}</div>;
  } else if (!hasFiles) {
    body = <div className="code-tree-empty">{t('codeWorkspace.treeEmptyIndex')}</div>;
  } else if (tree.length === 0) {
    body = <div className="code-tree-empty">{t('codeWorkspace.treeEmptySearch')}</div>;
  } else {
    body = (
      <>
        {lazy ? <div className="code-tree-notice">{t('codeWorkspace.largeProjectNotice')}</div> : null}
        <div className="code-tree-list">{renderNodes(tree, 0)}</div>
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
