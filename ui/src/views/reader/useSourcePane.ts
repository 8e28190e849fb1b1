// The source pane: a fact link opens the cited lines at once and the whole
// file as soon as it is read; Ctrl/⌘-click sends the link to the code workspace.
import { useCallback, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { readSourceFile, readSourceSnippet } from '../../api/commands';
import { numberSnippetLines } from '../../markdown/chapterText';
import type { FactReference } from '../../markdown/factMarkers';
import type { LineRange, ReaderSource, SideTab } from './readerTypes';

interface SourcePaneOptions {
  sourcePath: string;
  /** Opens the side panel on a tab. */
  showTab: (tab: SideTab) => void;
  onNavigateToCode?: (path: string, range: LineRange) => void;
}

export function useSourcePane({ sourcePath, showTab, onNavigateToCode }: SourcePaneOptions) {
  const [source, setSource] = useState<ReaderSource | null>(null);
  const [sourceMode, setSourceMode] = useState<'full' | 'snippet'>('full');
  const factRequest = useRef(0);

  const showFact = useCallback(
    (fact: FactReference) => {
      const request = ++factRequest.current;
      const label = `${fact.path}:${fact.startLine}-${fact.endLine}`;
      showTab('source');
      setSource({ label, filePath: fact.path, range: { startLine: fact.startLine, endLine: fact.endLine }, loading: true });
      const stillWanted = () => request === factRequest.current;
      readSourceSnippet(sourcePath, fact.path, fact.startLine, fact.endLine)
        .then((snippet) => {
          if (!stillWanted()) return;
          setSource((shown) =>
            shown && {
              ...shown,
              label: `${snippet.path}:${snippet.startLine}-${snippet.endLine}`,
              snippet: numberSnippetLines({ content: snippet.content, startLine: snippet.startLine }),
              language: snippet.language,
            },
          );
        })
        .catch(() => {
          if (stillWanted()) setSource((shown) => shown && { ...shown, snippet: '', snippetFailed: true });
        })
        .then(() => readSourceFile(sourcePath, fact.path))
        .then((file) => {
          if (!stillWanted()) return;
          setSource((shown) =>
            shown && {
              ...shown,
              filePath: file.path,
              content: file.content,
              totalLines: file.totalLines,
              language: file.language,
              loading: false,
            },
          );
        })
        .catch((error: unknown) => {
          console.error('Failed to load full source file in reader:', error);
          if (stillWanted()) setSource((shown) => shown && { ...shown, loading: false });
        });
    },
    [sourcePath, showTab],
  );

  const onFactClick = useCallback(
    (fact: FactReference, event: ReactMouseEvent) => {
      if ((event.ctrlKey || event.metaKey) && onNavigateToCode) {
        onNavigateToCode(fact.path, { startLine: fact.startLine, endLine: fact.endLine });
        return;
      }
      showFact(fact);
    },
    [onNavigateToCode, showFact],
  );

  const toggleMode = () => setSourceMode((mode) => (mode === 'full' ? 'snippet' : 'full'));

  return { source, sourceMode, toggleMode, showFact, onFactClick };
}

export type SourcePane = ReturnType<typeof useSourcePane>;
