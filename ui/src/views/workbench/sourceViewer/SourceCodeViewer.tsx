// Shows one source file, or a snippet of one, with line numbers and syntax
// highlighting; marks cited lines and symbol starts, keeps an anchored range
// in view, and captures the user's selection so that it stays visible while
// the user works elsewhere. It raises explain requests; its host answers them.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import type { SourceSymbol } from '../../../api/types';
import { useCurrentTheme } from '../../../app/theme';
import { highlightCodeLines, highlightsOffThread, prepareHighlighting, type FirstLines } from '../../../markdown/highlight';
import type { LineWindow } from '../../../markdown/shikiWorker';
import { escapeHtml, prismLanguageFor } from './languages';
import { LinePainter, type LineLookup, type LineRange, type PaintModel } from './linePainter';
import { prismHighlight, prismHighlightLine } from './prism';
import {
  capturePinnedSelection,
  clearPinnedSelection,
  pinnedText,
  refindPinnedSelection,
  registerPinElements,
  restorePinnedSelection,
  unregisterPinElements,
  type SelectionDetail,
} from './selectionPin';
import './sourceViewer.css';
import { symbolKindLabel } from '../../codeWorkspace/symbolKinds';

export type { LineRange } from './linePainter';
export type { SelectionDetail } from './selectionPin';

/** A fact of the book that cites this file; passed back unchanged when selected. */
export interface ViewerBookFact {
  startLine: number;
  chapterTitle?: string;
  [field: string]: unknown;
}

export interface SourceCodeViewerProps {
  filePath: string;
  content: string;
  totalLines?: number;
  /** The host's language id; "code" when unknown. */
  language?: string;
  symbols?: readonly SourceSymbol[];
  highlightRange?: LineRange | null;
  selectionHighlightRange?: LineRange | null;
  pinnedSelectionDetail?: SelectionDetail | null;
  bookReferencedRanges?: readonly LineRange[];
  bookFacts?: readonly ViewerBookFact[];
  mode?: 'full' | 'snippet';
  snippetContent?: string;
  onToggleMode?: () => void;
  loading?: boolean;
  selectionExplaining?: boolean;
  onSelectFact?: (fact: ViewerBookFact) => void;
  onExplainSymbol?: (symbol: SourceSymbol) => void;
  onExplainRange?: (startLine: number, endLine: number, code: string) => void;
  onSelectionChange?: (detail: SelectionDetail | null) => void;
  onResetSelectionHighlight?: () => void;
  onAiExplainSelection?: (detail: SelectionDetail) => void;
}

const EMPTY_SYMBOLS: readonly SourceSymbol[] = [];
const EMPTY_RANGES: readonly LineRange[] = [];
const EMPTY_FACTS: readonly ViewerBookFact[] = [];

const nextFrame = (run: () => void) => requestAnimationFrame(() => requestAnimationFrame(run));
/** Runs `run` once the next frame is painted; answers a function that cancels it. */
function afterNextFrame(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(run, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
const sameDetail = (a: SelectionDetail | null, b: SelectionDetail | null) =>
  a !== null && b !== null && a.text === b.text && a.startLine === b.startLine && a.endLine === b.endLine;

interface ShikiAnswer {
  inputs: object;
  /** One HTML string per line; lines not coloured yet are missing. */
  lines: (string | undefined)[];
  /** Per line, the version of its HTML (0 while it has none): drawn rows with the same version stay. */
  versions: number[];
  /** Every line is coloured (not only the first screen). */
  complete: boolean;
}

/** The last version given to lines that got new HTML, on any viewer of the page (so no version is reused). */
let lastVersion = 0;

/**
 * The answer with `part`'s lines from `start` on (over `shown`'s, when it
 * answers the same inputs). Lines whose HTML is new get a new version; a
 * line that came again the same (in a part, then in the whole file) keeps
 * its version, so its row is not drawn again.
 */
function withLines(shown: ShikiAnswer | null, inputs: object, start: number, part: readonly string[], complete: boolean): ShikiAnswer {
  const lines = shown ? shown.lines.slice() : [];
  const versions = shown ? shown.versions.slice() : [];
  const version = ++lastVersion;
  part.forEach((line, i) => {
    if (lines[start + i] === line) return;
    lines[start + i] = line;
    versions[start + i] = version;
  });
  return { inputs, lines, versions, complete };
}

/** Lines of the first screen that are coloured ahead of the whole file, around the line shown first. */
const FIRST_SCREEN_LINES = 100;

/**
 * Shiki's lines for the inputs, or nothing while they are on their way (or
 * highlighting failed). With `firstLine` (1-based), the lines around it come
 * first, so the screen the viewer opens on is coloured while the rest is,
 * and the rest arrives in parts as it is done.
 */
function useShikiLines(
  inputs: { text: string; language: string; path: string; theme: 'dark' | 'light' },
  firstLine?: number,
): [ShikiAnswer | null, (lines: LineWindow) => void] {
  const [answer, setAnswer] = useState<ShikiAnswer | null>(null);
  // Tells the highlighter the lines in view, once it has the request.
  const showingRef = useRef<((lines: LineWindow) => void) | null>(null);
  const showLines = useCallback((lines: LineWindow) => showingRef.current?.(lines), []);
  // Only the line when the file arrives counts; a later jump does not colour again.
  const firstLineRef = useRef(firstLine);
  firstLineRef.current = firstLine;
  // A worker is asked at once, so it colours while the rows' first frame is
  // made; on the page's own thread the highlighter is asked once that frame
  // is out, so its work does not hold the frame up (it loaded with the
  // window, or while the file was read).
  useEffect(() => {
    let current = true;
    if (inputs.text === '') return;
    const around = firstLineRef.current;
    let firstLines: FirstLines | undefined;
    if (around !== undefined) {
      const start = Math.max(0, around - 1 - FIRST_SCREEN_LINES / 4);
      firstLines = {
        first: { start, end: start + FIRST_SCREEN_LINES },
        onPart: (partStart, part) => {
          if (!current) return;
          setAnswer((shown) => {
            const same = shown?.inputs === inputs;
            if (same && shown.complete) return shown;
            return withLines(same ? shown : null, inputs, partStart, part, false);
          });
        },
        connect: (showing) => {
          if (current) showingRef.current = showing;
        },
      };
    }
    // Inputs that change give their request up: the highlighter moves on to the new ones at once.
    const request = new AbortController();
    const ask = () =>
      highlightCodeLines(inputs.text, inputs.language, inputs.path, inputs.theme, firstLines, request.signal).then(
        (lines) => {
          if (!current || !lines || lines.length === 0) return;
          setAnswer((shown) => withLines(shown?.inputs === inputs ? shown : null, inputs, 0, lines, true));
        },
        (error: unknown) => console.warn('[SourceCodeViewer] Shiki highlight failed, falling back to Prism:', error),
      );
    const cancelAsk = highlightsOffThread() ? (ask(), () => undefined) : afterNextFrame(ask);
    return () => {
      current = false;
      showingRef.current = null;
      cancelAsk();
      request.abort();
    };
  }, [inputs]);
  return [answer && answer.inputs === inputs ? answer : null, showLines];
}

/** A line lookup that computes each line's value once, when it is first asked for. */
function lazyLines<T>(compute: (line: number) => T | undefined): LineLookup<T> {
  const known = new Map<number, T | undefined>();
  return {
    get(line) {
      if (!known.has(line)) known.set(line, compute(line));
      return known.get(line);
    },
  };
}

interface MenuState {
  left: number;
  top: number;
}


/**
 * The file's lines as the viewer numbers them: a line break ends a line, so
 * the break at the end of a file starts no further, empty line.
 */
export function viewerLines(content: string): string[] {
  const lines = content.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

export const SourceCodeViewer = memo(function SourceCodeViewer(props: SourceCodeViewerProps) {
  const {
    filePath,
    content,
    totalLines = 0,
    language = 'code',
    symbols = EMPTY_SYMBOLS,
    highlightRange = null,
    selectionHighlightRange = null,
    pinnedSelectionDetail = null,
    bookReferencedRanges = EMPTY_RANGES,
    bookFacts = EMPTY_FACTS,
    mode = 'full',
    snippetContent = '',
    onToggleMode,
    loading = false,
    selectionExplaining = false,
    onSelectFact,
    onExplainSymbol,
    onExplainRange,
    onSelectionChange,
    onResetSelectionHighlight,
    onAiExplainSelection,
  } = props;
  const { t } = useTranslation();
  const theme = useCurrentTheme();

  const scrollRef = useRef<HTMLDivElement>(null);
  const innerRef = useRef<HTMLDivElement>(null);
  const tableRef = useRef<HTMLDivElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const painterRef = useRef<LinePainter | null>(null);
  const latestRef = useRef<SelectionDetail | null>(null);
  const [selectedChars, setSelectedChars] = useState(0);
  const [menu, setMenu] = useState<MenuState | null>(null);

  const lines = useMemo(() => viewerLines(content), [content]);
  const prismLanguage = prismLanguageFor(language, filePath);
  // The grammar loads while the file is still being read (with the text
  // there, it loads with the request, after the rows' first frame).
  useEffect(() => {
    if (loading) prepareHighlighting(filePath, language);
  }, [loading, filePath, language]);
  // While a file is read the viewer shows a spinner: the text it still holds is not coloured.
  const fileInputs = useMemo(
    () => ({ text: loading ? '' : content, language, path: filePath, theme }),
    [loading, content, language, filePath, theme],
  );
  const snippetInputs = useMemo(
    () => ({ text: mode === 'snippet' ? snippetContent : '', language, path: filePath, theme }),
    [mode, snippetContent, language, filePath, theme],
  );
  const [shiki, showLines] = useShikiLines(fileInputs, highlightRange?.startLine ?? 1);
  const shikiLines = shiki?.lines ?? null;
  const shikiComplete = shiki?.complete ?? false;
  const shikiVersions = shiki?.versions ?? null;
  const [snippetAnswer] = useShikiLines(snippetInputs);
  const snippetShiki = snippetAnswer?.complete ? (snippetAnswer.lines as string[]) : null;

  const symbolByLine = useMemo(() => {
    const map = new Map<number, SourceSymbol>();
    for (const symbol of symbols) if (!map.has(symbol.startLine)) map.set(symbol.startLine, symbol);
    return map;
  }, [symbols]);
  const factByLine = useMemo(() => {
    const map = new Map<number, ViewerBookFact>();
    for (const fact of bookFacts) if (!map.has(fact.startLine)) map.set(fact.startLine, fact);
    return map;
  }, [bookFacts]);
  const referenced = useMemo(() => {
    const set = new Set<number>();
    for (const range of bookReferencedRanges) {
      for (let line = range.startLine; line <= range.endLine; line++) set.add(line);
    }
    return set;
  }, [bookReferencedRanges]);

  // The pills' texts, made as the rows that show them are drawn: a large file
  // has thousands of symbols, and their texts for all of them would hold up
  // every redraw of the few rows in view.
  const bookPills = useMemo(
    () =>
      lazyLines((line) => {
        if (!referenced.has(line) || referenced.has(line - 1)) return undefined;
        const title = factByLine.get(line)?.chapterTitle;
        return {
          text: title ? t('codeWorkspace.bookRefPill', { badge: t('codeWorkspace.bookRefBadge'), title }) : t('codeWorkspace.bookRefBadge'),
          title: t('codeWorkspace.bookRefBlockTitle', { chapter: title ? t('codeWorkspace.bookRefChapter', { title }) : '' }),
        };
      }),
    [referenced, factByLine, t],
  );
  const symbolStarts = useMemo(
    () =>
      lazyLines((line) => {
        const symbol = symbolByLine.get(line);
        if (!symbol) return undefined;
        if (!onExplainSymbol) return null;
        return {
          text: t('codeWorkspace.symbolDeepExplainBadge', { kind: symbolKindLabel(symbol.kind, t) }),
          title: t('codeWorkspace.symbolDeepExplainTitle', { name: symbol.name }),
        };
      }),
    [symbolByLine, onExplainSymbol, t],
  );

  // Rows: the painter draws them outside React, so selection changes never redraw the lines.
  useLayoutEffect(() => {
    if (loading || mode !== 'full' || !tableRef.current) return;
    if (painterRef.current?.table !== tableRef.current) {
      painterRef.current?.dispose();
      painterRef.current = new LinePainter(tableRef.current);
    }
    const model: PaintModel = {
      lines,
      lineHtml: (i) => shikiLines?.[i] ?? prismHighlightLine(lines[i], prismLanguage),
      lineVersion: (i) => shikiVersions?.[i] ?? 0,
      showing: showLines,
      highlight: highlightRange,
      selection: selectionHighlightRange,
      referenced,
      bookPills,
      symbolStarts,
      refDotTitle: t('codeWorkspace.bookRefDotTitle'),
      renderKey: prismLanguage,
    };
    painterRef.current.update(model);
  }, [
    loading,
    mode,
    lines,
    shikiLines,
    shikiVersions,
    showLines,
    prismLanguage,
    highlightRange,
    selectionHighlightRange,
    referenced,
    bookPills,
    symbolStarts,
    t,
  ]);

  useEffect(
    () => () => {
      painterRef.current?.dispose();
      painterRef.current = null;
    },
    [],
  );

  // The pin layer follows this viewer's elements.
  useEffect(() => {
    const scroll = scrollRef.current;
    const inner = innerRef.current;
    const layer = layerRef.current;
    if (!scroll || !inner || !layer) return;
    registerPinElements(scroll, inner, layer);
    return () => unregisterPinElements(layer);
  }, [content, shikiLines, pinnedSelectionDetail, loading, mode]);

  // The anchored range is brought to the centre, once soon and once after late layout.
  const highlightStart = highlightRange?.startLine;
  const highlightEnd = highlightRange?.endLine;
  useEffect(() => {
    if (!highlightStart || loading || mode !== 'full') return;
    // Only the viewer's own scroll moves: scrolling the row into view would
    // also scroll every ancestor, and in a narrow window push the page sideways.
    const scrollTo = () => {
      const row = painterRef.current?.ensureLine(highlightStart);
      const scroll = scrollRef.current;
      if (!row || !scroll) return;
      const rowBox = row.getBoundingClientRect();
      const scrollBox = scroll.getBoundingClientRect();
      const top = scroll.scrollTop + rowBox.top - scrollBox.top - (scroll.clientHeight - rowBox.height) / 2;
      scroll.scrollTo?.({ top: Math.max(0, top), behavior: 'smooth' });
    };
    const timers = [setTimeout(scrollTo, 60), setTimeout(scrollTo, 240)];
    return () => timers.forEach(clearTimeout);
  }, [highlightStart, highlightEnd, content, shikiLines, loading, mode]);

  // A selection the host keeps is found again in the drawn lines and pinned.
  useEffect(() => {
    if (!selectionHighlightRange || loading) return;
    let cancelled = false;
    nextFrame(() => {
      if (!cancelled) refindPinnedSelection(pinnedSelectionDetail ?? latestRef.current);
    });
    return () => {
      cancelled = true;
    };
  }, [selectionHighlightRange, pinnedSelectionDetail, content, shikiLines, loading]);

  const readSelection = useCallback((): SelectionDetail | null => {
    const scroll = scrollRef.current;
    const selection = window.getSelection();
    if (!scroll || !selection || selection.isCollapsed) return null;
    const inside = (node: Node | null) => node !== null && scroll.contains(node);
    if (!inside(selection.anchorNode) && !inside(selection.focusNode)) return null;
    const text = selection.toString();
    if (!text.trim()) return null;
    const lineOf = (node: Node | null) => {
      const element = node instanceof Element ? node : node?.parentElement;
      const row = element?.closest<HTMLElement>('.source-line');
      return row && scroll.contains(row) ? Number(row.dataset.line) : null;
    };
    const a = lineOf(selection.anchorNode);
    const b = lineOf(selection.focusNode);
    if (a === null && b === null) return { text, startLine: 1, endLine: totalLines || 1 };
    const first = a ?? (b as number);
    const second = b ?? first;
    return { text, startLine: Math.min(first, second), endLine: Math.max(first, second) };
  }, [totalLines]);

  const remember = useCallback(
    (detail: SelectionDetail | null) => {
      latestRef.current = detail;
      setSelectedChars(detail ? detail.text.trim().length : 0);
      onSelectionChange?.(detail);
    },
    [onSelectionChange],
  );

  useEffect(() => {
    if (mode !== 'full' || loading) return;
    const onChange = () => {
      const detail = readSelection();
      if (detail) remember(detail);
    };
    document.addEventListener('selectionchange', onChange);
    return () => document.removeEventListener('selectionchange', onChange);
  }, [mode, loading, readSelection, remember]);

  const onMouseUp = (event: MouseEvent) => {
    if (event.button !== 0) return;
    requestAnimationFrame(() => {
      const detail = readSelection();
      if (detail) {
        if (!sameDetail(detail, latestRef.current)) onResetSelectionHighlight?.();
        capturePinnedSelection();
        remember(detail);
      } else if (!selectionHighlightRange) {
        clearPinnedSelection();
        remember(null);
      }
    });
  };

  const explainSelection = useCallback(() => {
    if (!onAiExplainSelection) return;
    const latest = latestRef.current;
    const detail = readSelection() ??
      latest ?? { text: pinnedText(), startLine: 1, endLine: totalLines || 1 };
    if (!detail.text.trim()) return;
    remember(detail);
    requestAnimationFrame(() => {
      restorePinnedSelection();
      requestAnimationFrame(restorePinnedSelection);
    });
    onAiExplainSelection(detail);
  }, [onAiExplainSelection, readSelection, remember, totalLines]);

  const onContextMenu = (event: MouseEvent) => {
    if (!onAiExplainSelection) return;
    if (!readSelection() && !latestRef.current) return;
    event.preventDefault();
    setMenu({
      left: Math.max(8, Math.min(event.clientX, window.innerWidth - 200)),
      top: Math.max(8, Math.min(event.clientY, window.innerHeight - 60)),
    });
  };

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onDown = (event: globalThis.MouseEvent) => {
      if (event.button === 2) return;
      if ((event.target as Element | null)?.closest?.('.source-viewer-context-menu')) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('scroll', close, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  // Clicks on the pills of the drawn rows.
  const onTableClick = (event: MouseEvent) => {
    const target = event.target as Element;
    const factPill = target.closest<HTMLElement>('[data-fact-line]');
    if (factPill) {
      const fact = factByLine.get(Number(factPill.dataset.factLine));
      if (fact) onSelectFact?.(fact);
      return;
    }
    const symbolPill = target.closest<HTMLElement>('[data-symbol-line]');
    if (symbolPill) {
      const symbol = symbolByLine.get(Number(symbolPill.dataset.symbolLine));
      if (symbol) onExplainSymbol?.(symbol);
    }
  };
  const onTableMouseDown = (event: MouseEvent) => {
    if ((event.target as Element).closest('[data-symbol-line]')) event.preventDefault();
  };

  const snippetHtml = useMemo(() => {
    if (mode !== 'snippet' || !snippetContent) return '';
    if (snippetShiki) return snippetShiki.join('\n');
    return prismHighlight(snippetContent, prismLanguage) || escapeHtml(snippetContent);
  }, [mode, snippetContent, snippetShiki, prismLanguage]);

  if (loading) {
    return (
      <div className="source-viewer source-viewer-loading" role="status">
        <div className="loading-spinner" />
        <span>{t('sourceViewer.loading')}</span>
      </div>
    );
  }

  const usingShiki = mode === 'snippet' ? snippetShiki !== null : shikiComplete;
  const stats = [
    totalLines > 0 ? t('sourceViewer.totalLines', { count: totalLines }) : '',
    symbols.length > 0 ? t('sourceViewer.symbolsCount', { count: symbols.length }) : '',
    highlightRange ? t('sourceViewer.anchorRange', { start: highlightRange.startLine, end: highlightRange.endLine }) : '',
    // The book's citations of this file, not the lines they paint (a citation
    // inside a symbol paints the symbol too).
    bookFacts.length > 0 ? t('sourceViewer.bookRefCount', { count: bookFacts.length }) : '',
  ].join('');

  return (
    <div className="source-viewer" data-engine={usingShiki ? 'shiki' : 'prism'}>
      <div className="source-viewer-header">
        <span
          className="source-viewer-badge"
          title={t(usingShiki ? 'sourceViewer.engineShiki' : 'sourceViewer.enginePrism')}
        >
          {prismLanguage}
          {usingShiki ? ' · Shiki' : ''}
        </span>
        <span className="source-viewer-path" title={filePath}>
          {filePath}
        </span>
        {stats && <span className="source-viewer-stats">{stats}</span>}
        <span className="source-viewer-actions">
          {onAiExplainSelection && (
            <button
              type="button"
              className="source-viewer-ai-btn"
              disabled={selectedChars === 0 || selectionExplaining}
              title={t(selectedChars > 0 ? 'sourceViewer.explainSelectionActive' : 'sourceViewer.explainSelectionInactive')}
              aria-label={t('sourceViewer.explainSelectionAria')}
              onMouseDown={() => capturePinnedSelection()}
              onClick={explainSelection}
            >
              {selectionExplaining ? '…' : t('aiExplain.button')}
            </button>
          )}
          {selectedChars > 0 && (
            <span className="source-viewer-selected">{t('sourceViewer.selectedChars', { count: selectedChars })}</span>
          )}
          {highlightRange && onExplainRange && (
            <button
              type="button"
              className="source-viewer-anchor-btn"
              title={t('sourceViewer.explainAnchorTitle', { start: highlightRange.startLine, end: highlightRange.endLine })}
              onClick={() =>
                onExplainRange(
                  highlightRange.startLine,
                  highlightRange.endLine,
                  lines.slice(highlightRange.startLine - 1, highlightRange.endLine).join('\n'),
                )
              }
            >
              {t('sourceViewer.explainAnchorBtn')}
            </button>
          )}
          {onToggleMode && (
            <button
              type="button"
              className="source-viewer-mode-btn"
              title={t(mode === 'full' ? 'sourceViewer.modeFullTitle' : 'sourceViewer.modeSnippetTitle')}
              onClick={onToggleMode}
            >
              {t(mode === 'full' ? 'sourceViewer.modeFullBtn' : 'sourceViewer.modeSnippetBtn')}
            </button>
          )}
        </span>
      </div>
      {mode === 'snippet' && snippetContent ? (
        <pre className="source-viewer-snippet" dangerouslySetInnerHTML={{ __html: snippetHtml }} />
      ) : (
        <div className="source-viewer-scroll" ref={scrollRef} onMouseUp={onMouseUp} onContextMenu={onContextMenu}>
          <div className="source-viewer-scroll-inner" ref={innerRef}>
            <div
              className="source-viewer-table"
              ref={tableRef}
              onClick={onTableClick}
              onMouseDown={onTableMouseDown}
            />
            <div className="quorvelant-selection-pin-layer" ref={layerRef} aria-hidden="true" />
          </div>
        </div>
      )}
      {menu &&
        createPortal(
          <div className="source-viewer-context-menu" role="menu" style={{ left: menu.left, top: menu.top }}>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                explainSelection();
              }}
            >
              {t('sourceViewer.aiExplainSelectionAction')}
            </button>
          </div>,
          document.body,
        )}
    </div>
  );
});
