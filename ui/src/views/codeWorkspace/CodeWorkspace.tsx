// The source browser: the project's file tree, the source viewer and a drawer
// where the model explains a symbol, a range or a selection and where the
// book's citations of the open file are listed. Embedded in a book's
// workspace or standalone in its own window, which other windows steer.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import {
  ensureKnowledgeIndex,
  listProjectFiles,
  loadFourLayerExplains,
  queryFileKnowledge,
  readSourceFile,
} from '../../api/commands';
import { hostErrorText } from '../../api/hostErrors';
import { describeModelFailure } from '../../llm/errors';
import { KeyedError, failureText, noticeText, type NoticeText } from '../../app/notices';
import type { FactMapEntry, SourceFileView, SourceSymbol } from '../../api/types';
import { listenCodeNavigate, openCodeWindow, openReaderWindow, subscription } from '../../app/windows';
import { preferredEntryFile } from '../workbench/workbenchData';
import { onBookChange } from '../../app/useBookFeed';
import { findCachedFourLayer, mergeFourLayerFromDisk, saveCachedFourLayer } from '../../explain/cache';
import {
  buildFileContext,
  explainCodeSelection,
  explainFourLayer,
  isLineRangeLabel,
  modelConfigured,
  normalizeLineByLine,
  resolveSelectionText,
  sliceSurroundingContext,
  type FourLayerExplanation,
  type SelectionExplanation,
} from '../../explain/services';
import { DEFAULT_GENERATION_SETTINGS } from '../../pipeline/profiles';
import {
  SourceCodeViewer,
  type LineRange,
  type SelectionDetail,
  type ViewerBookFact,
} from '../workbench/sourceViewer/SourceCodeViewer';
import { prepareHighlighting } from '../../markdown/highlight';
import { clearPinnedSelection, pinnedText } from '../workbench/sourceViewer/selectionPin';
import { BookReferencesPanel } from './BookReferencesPanel';
import { FileTree } from './FileTree';
import { FourLayerExplainPanel } from './FourLayerExplainPanel';
import { SelectionExplainPanel } from './SelectionExplainPanel';
import { draggedWidth, readDrawerWidth, storeDrawerWidth, symbolRange, workspaceTitle } from './workspaceModel';
import './codeWorkspace.css';
import { codeWindowTitle, showWindowTitle } from '../../app/windowTitles';

export interface CodeTarget {
  filePath: string;
  startLine?: number;
  endLine?: number;
  symbolName?: string;
  autoExplain?: boolean;
}

export interface CodeWorkspaceProps {
  sourcePath: string;
  bookPath?: string;
  projectName?: string;
  bookId?: string;
  initialTarget?: CodeTarget | null;
  standalone?: boolean;
  onBack?: () => void;
}

type DrawerTab = 'symbol' | 'selection' | 'refs';

/** A standalone window of a project larger than this opens no file by itself. */
const STANDALONE_AUTO_OPEN_LIMIT = 1500;

const targetRange = (target: { startLine?: number; endLine?: number }): LineRange | null =>
  target.startLine !== undefined && target.endLine !== undefined
    ? { startLine: target.startLine, endLine: target.endLine }
    : null;

const linesOf = (content: string, range: LineRange) =>
  content
    .split('\n')
    .slice(range.startLine - 1, range.endLine)
    .join('\n');

export function CodeWorkspace({
  sourcePath,
  bookPath,
  projectName,
  bookId,
  initialTarget = null,
  standalone = false,
  onBack,
}: CodeWorkspaceProps) {
  const { t, i18n } = useTranslation();
  const shownProject = projectName || t('codeWorkspace.defaultProjectName');
  const projectId = bookId || sourcePath;

  const [files, setFiles] = useState<string[]>([]);
  const [filesLoading, setFilesLoading] = useState(true);
  const [warning, setWarning] = useState<string | null>(null);
  const [activeFile, setActiveFile] = useState<string | null>(null);
  const [file, setFile] = useState<SourceFileView | null>(null);
  const [fileLoading, setFileLoading] = useState(false);
  const [fileError, setFileError] = useState<NoticeText | null>(null);
  const [highlight, setHighlight] = useState<LineRange | null>(null);
  const [activeSymbolName, setActiveSymbolName] = useState('');
  const [explanation, setExplanation] = useState<FourLayerExplanation | null>(null);
  const [explaining, setExplaining] = useState(false);
  const [explainError, setExplainError] = useState<NoticeText | null>(null);
  const [fromCache, setFromCache] = useState(false);
  // Open or closed as the user chose; until then open only while it has something to show.
  const [drawerChoice, setDrawerOpen] = useState<boolean | null>(null);
  const [tab, setTab] = useState<DrawerTab>('symbol');
  const [drawerWidth, setDrawerWidth] = useState(readDrawerWidth);
  const [selection, setSelection] = useState<SelectionDetail | null>(null);
  const [pinned, setPinned] = useState<SelectionDetail | null>(null);
  const [selectionResult, setSelectionResult] = useState<SelectionExplanation | null>(null);
  const [selectionLoading, setSelectionLoading] = useState(false);
  const [selectionError, setSelectionError] = useState<NoticeText | null>(null);
  const [selectionStopped, setSelectionStopped] = useState(false);
  const [facts, setFacts] = useState<FactMapEntry[]>([]);
  const [referencedRanges, setReferencedRanges] = useState<LineRange[]>([]);

  // What async answers and event handlers need without waiting for a render.
  const activeRef = useRef<string | null>(null);
  const fileRef = useRef<SourceFileView | null>(null);
  const factsRef = useRef<FactMapEntry[]>([]);
  const latestSelectionRef = useRef<SelectionDetail | null>(null);
  const selectionResultRef = useRef<SelectionExplanation | null>(null);
  // The selection's explanation on its way: only its answer is shown, and Stop cancels its request.
  const selectionRequest = useRef<AbortController | null>(null);
  const loadToken = useRef(0);
  const rootRef = useRef<HTMLDivElement>(null);
  fileRef.current = file;
  factsRef.current = facts;
  selectionResultRef.current = selectionResult;

  // The highlighter starts with the window, before a file is picked.
  useEffect(() => prepareHighlighting(), []);

  const openFile = useCallback(
    (path: string | null | undefined, range: LineRange | null = null) => {
      if (!path || !sourcePath) return;
      prepareHighlighting(path);
      activeRef.current = path;
      const token = ++loadToken.current;
      setActiveFile(path);
      setHighlight(range);
      setActiveSymbolName('');
      setPinned(null);
      clearPinnedSelection();
      setFileError(null);
      setExplainError(null);
      setSelectionError(null);
      setFileLoading(true);
      readSourceFile(sourcePath, path).then(
        (view) => {
          if (token !== loadToken.current) return;
          setFile({ ...view, symbols: view.symbols ?? [] });
          setFileLoading(false);
        },
        (error: unknown) => {
          if (token !== loadToken.current) return;
          setFile(null);
          setFileError(failureText(error));
          setFileLoading(false);
        },
      );
    },
    [sourcePath],
  );

  // The open file is read again when the window regains the focus (the user
  // edited it elsewhere); a changed text replaces the shown one in place.
  useEffect(() => {
    const refresh = () => {
      const path = activeRef.current;
      if (!path || !sourcePath || !fileRef.current) return;
      const token = loadToken.current;
      readSourceFile(sourcePath, path).then(
        (view) => {
          if (token !== loadToken.current || activeRef.current !== path) return;
          const shown = fileRef.current;
          if (shown && shown.content === view.content) return;
          setFile({ ...view, symbols: view.symbols ?? [] });
          setFileError(null);
        },
        (error: unknown) => console.warn('Failed to read the open file again:', error),
      );
    };
    window.addEventListener('focus', refresh);
    return () => window.removeEventListener('focus', refresh);
  }, [sourcePath]);

  /** A target or event: the active file only moves the highlight; another file opens. */
  const navigate = useCallback(
    (path: string, range: LineRange | null) => {
      if (path === activeRef.current) {
        if (range) setHighlight(range);
      } else openFile(path, range);
    },
    [openFile],
  );

  // Start-up: the book's index and stored explanations, then the file list.
  const [requested, setRequested] = useState<CodeTarget | null>(null);
  const startTarget = useRef(initialTarget);
  useEffect(() => {
    let gone = false;
    if (bookPath) {
      ensureKnowledgeIndex(bookPath, sourcePath).catch((error: unknown) =>
        console.error('Failed to ensure knowledge index:', error),
      );
      loadFourLayerExplains(bookPath).then(
        (records) => {
          if (records && records.length > 0) mergeFourLayerFromDisk(records);
        },
        (error: unknown) => console.error('Failed to load four layer explains from disk:', error),
      );
    }
    setFilesLoading(true);
    listProjectFiles(sourcePath, [...DEFAULT_GENERATION_SETTINGS.excludedPaths]).then(
      (list) => {
        if (gone) return;
        startTransition(() => {
          setFiles(list.files);
          setWarning(list.warning ? hostErrorText(list.warning) : null);
          setFilesLoading(false);
        });
        const target = startTarget.current;
        if (target?.filePath) openFile(target.filePath, targetRange(target));
        else if (list.files.length > 0 && !(standalone && list.files.length > STANDALONE_AUTO_OPEN_LIMIT)) {
          openFile(preferredEntryFile(list.entryFiles) ?? list.files[0]);
        }
      },
      (error: unknown) => {
        if (gone) return;
        console.error('Failed to list project files for code workspace:', error);
        setFiles([]);
        setFilesLoading(false);
      },
    );
    return () => {
      gone = true;
    };
  }, [sourcePath, bookPath, standalone, openFile]);

  // A later target from the host.
  useEffect(() => {
    if (!initialTarget || initialTarget === startTarget.current) return;
    if (initialTarget.filePath !== activeRef.current) openFile(initialTarget.filePath, targetRange(initialTarget));
    else if (initialTarget.startLine !== undefined) {
      setHighlight({ startLine: initialTarget.startLine, endLine: initialTarget.endLine ?? initialTarget.startLine });
    }
  }, [initialTarget, openFile]);

  // Other windows steer a standalone workspace.
  useEffect(() => {
    if (!standalone) return;
    return subscription(() =>
      listenCodeNavigate((payload) => {
        if (!payload || payload.bookId !== bookId || payload.sourcePath !== sourcePath || !payload.filePath) return;
        const range =
          payload.startLine !== undefined && payload.startLine !== null
            ? { startLine: payload.startLine, endLine: payload.endLine ?? payload.startLine }
            : null;
        navigate(payload.filePath, range);
        setRequested(
          payload.autoExplain
            ? {
                filePath: payload.filePath,
                startLine: payload.startLine ?? undefined,
                endLine: payload.endLine ?? undefined,
                symbolName: payload.symbolName,
                autoExplain: true,
              }
            : null,
        );
      }),
    );
  }, [standalone, bookId, sourcePath, navigate]);

  // The window names the open file (a code window its project before that),
  // in the interface language; the previous title returns afterwards.
  useEffect(() => {
    const title = activeFile
      ? workspaceTitle(projectName ?? '', activeFile)
      : standalone
        ? codeWindowTitle(projectName)
        : '';
    if (!title) return;
    const previous = document.title;
    showWindowTitle(title);
    return () => showWindowTitle(previous);
  }, [activeFile, projectName, standalone, i18n.language]);

  // A change to the book (a chapter saved or rewritten, its outline, its
  // assembly), from whichever window made it, brings its index up to date and
  // reads the active file's citations again.
  const [bookRound, setBookRound] = useState(0);
  useEffect(() => {
    if (!bookPath || !bookId) return;
    let live = true;
    let indexing: Promise<unknown> | null = null;
    let again = false;
    const refresh = () => {
      if (indexing) {
        again = true;
        return;
      }
      indexing = ensureKnowledgeIndex(bookPath, sourcePath)
        .catch((error: unknown) => console.error('Failed to ensure knowledge index:', error))
        .finally(() => {
          indexing = null;
          if (!live) return;
          setBookRound((round) => round + 1);
          if (again) {
            again = false;
            refresh();
          }
        });
    };
    const stop = onBookChange((change) => {
      if (change.bookId === bookId && ['chapter', 'merged', 'outline', 'files'].includes(change.change)) refresh();
    });
    return () => {
      live = false;
      stop();
    };
  }, [bookId, bookPath, sourcePath]);

  // The book's citations of the active file; those shown stay until the book's newer ones arrive.
  const citedFile = useRef('');
  useEffect(() => {
    const key = `${bookPath ?? ''}\u0000${activeFile ?? ''}`;
    if (citedFile.current !== key) {
      citedFile.current = key;
      setFacts([]);
      setReferencedRanges([]);
    }
    if (!bookPath || !activeFile) return;
    let current = true;
    queryFileKnowledge(bookPath, activeFile).then(
      (knowledge) => {
        if (!current) return;
        setFacts(knowledge.facts ?? []);
        setReferencedRanges(knowledge.referencedRanges ?? []);
      },
      (error: unknown) => {
        if (current) console.error('Failed to load book references:', error);
      },
    );
    return () => {
      current = false;
    };
  }, [bookPath, activeFile, bookRound]);

  // ------------------------------------------------------------ explanations

  const fileContextFor = useCallback((range: LineRange | null) => {
    const view = fileRef.current;
    return buildFileContext(
      activeRef.current ?? '',
      view?.totalLines ?? 0,
      view?.symbols?.length ?? 0,
      factsRef.current,
      range,
    );
  }, []);

  const explainCode = useCallback(
    async (name: string, code: string, range: LineRange | null, force = false, lineByLine = !isLineRangeLabel(name)) => {
      const filePath = activeRef.current;
      const view = fileRef.current;
      if (!filePath || !view) return;
      setDrawerOpen(true);
      setTab('symbol');
      setExplainError(null);
      if (!force) {
        const hit = findCachedFourLayer(projectId, filePath, name);
        if (hit && (!lineByLine || (hit.lineByLine?.length ?? 0) > 0)) {
          let shown: FourLayerExplanation = lineByLine ? hit : { ...hit, lineByLine: undefined };
          if (range) {
            const start = hit.snippetStartLine ?? range.startLine;
            const end = hit.snippetEndLine ?? range.endLine;
            shown = {
              ...shown,
              snippetStartLine: start,
              snippetEndLine: end,
              lineByLine: lineByLine ? normalizeLineByLine(code, start, end, hit.lineByLine) : undefined,
            };
          }
          setExplanation(shown);
          setFromCache(true);
          setExplaining(false);
          return;
        }
      }
      setFromCache(false);
      setExplaining(true);
      try {
        if (!(await modelConfigured())) throw new KeyedError('codeWorkspace.apiKeyRequired');
        const snippetStartLine = range?.startLine ?? 1;
        const n = code.split('\n').length;
        const snippetEndLine =
          range && range.endLine >= range.startLine
            ? Math.max(range.endLine, snippetStartLine + n - 1)
            : snippetStartLine + n - 1;
        const result = await explainFourLayer({
          projectName: shownProject,
          filePath,
          symbolName: name,
          language: view.language,
          codeSnippet: code,
          snippetStartLine,
          snippetEndLine,
          includeLineByLine: lineByLine,
          fileContext: fileContextFor(range),
        });
        // Kept even when another file was opened meanwhile; shown only for its own file.
        saveCachedFourLayer(projectId, result, bookPath);
        if (activeRef.current === filePath) setExplanation(result);
      } catch (error) {
        if (activeRef.current === filePath) setExplainError(failureText(error, describeModelFailure));
      } finally {
        setExplaining(false);
      }
    },
    [projectId, bookPath, shownProject, fileContextFor],
  );

  const selectSymbol = useCallback((symbol: SourceSymbol) => {
    setActiveSymbolName(symbol.name);
    setHighlight({ startLine: symbol.startLine, endLine: Math.max(symbol.startLine, symbol.endLine) });
  }, []);

  const explainSymbol = useCallback(
    (symbol: SourceSymbol) => {
      const content = fileRef.current?.content ?? '';
      const range = symbolRange(symbol, content);
      setActiveSymbolName(symbol.name);
      setHighlight(range);
      void explainCode(symbol.name, linesOf(content, range), range, false, true);
    },
    [explainCode],
  );

  const explainRange = useCallback(
    (startLine: number, endLine: number, code: string) => {
      const name = `L${startLine}-${endLine}`;
      setActiveSymbolName(name);
      void explainCode(name, code, { startLine, endLine }, false, endLine > startLine);
    },
    [explainCode],
  );

  const regenerate = useCallback(() => {
    const content = fileRef.current?.content ?? '';
    const name = activeSymbolName || (highlight ? `L${highlight.startLine}-${highlight.endLine}` : 'target');
    if (highlight) {
      void explainCode(name, linesOf(content, highlight), highlight, true, highlight.endLine > highlight.startLine);
    } else void explainCode(name, content.slice(0, 1000), null, true, true);
  }, [activeSymbolName, highlight, explainCode]);

  // Auto-explain a target from the knowledge search once its file is loaded:
  // the window's first target, or one a later navigation asked for.
  const autoDone = useRef<CodeTarget | null>(null);
  useEffect(() => {
    const target = requested ?? initialTarget;
    if (!target?.autoExplain || autoDone.current === target || !file || activeFile !== target.filePath) return;
    if (explaining || explanation) return;
    autoDone.current = target;
    const range = { startLine: target.startLine ?? 1, endLine: target.endLine ?? file.totalLines };
    setHighlight(range);
    void explainCode(target.symbolName ?? 'target', linesOf(file.content, range), range);
  }, [requested, initialTarget, file, activeFile, explaining, explanation, explainCode]);

  const explainSelection = useCallback(
    async (detail?: SelectionDetail | null, force = false) => {
      const chosen = detail ?? latestSelectionRef.current ?? selection;
      const view = fileRef.current;
      if (!chosen || !view) return;
      const text = resolveSelectionText(view.content, chosen, pinnedText());
      if (text === '') return;
      const current = { ...chosen, text };
      setPinned(current);
      setSelection(current);
      setDrawerOpen(true);
      setTab('selection');
      setSelectionError(null);
      if (!force && selectionResultRef.current?.quote === text) return;
      if (force) setSelectionResult(null);
      selectionRequest.current?.abort();
      const controller = new AbortController();
      selectionRequest.current = controller;
      const stillWanted = () => selectionRequest.current === controller;
      setSelectionStopped(false);
      setSelectionLoading(true);
      try {
        if (!(await modelConfigured())) throw new KeyedError('codeWorkspace.apiKeyRequired');
        const range = { startLine: chosen.startLine, endLine: chosen.endLine };
        const result = await explainCodeSelection({
          projectName: shownProject,
          filePath: activeRef.current ?? '',
          language: view.language,
          selectedText: text,
          surroundingContext: sliceSurroundingContext(view.content, range.startLine, range.endLine),
          fileContext: fileContextFor(range),
          signal: controller.signal,
        });
        if (stillWanted()) setSelectionResult(result);
      } catch (error) {
        if (stillWanted()) setSelectionError(failureText(error, describeModelFailure));
      } finally {
        if (stillWanted()) {
          selectionRequest.current = null;
          setSelectionLoading(false);
        }
      }
    },
    [selection, shownProject, fileContextFor],
  );

  const stopSelectionExplain = useCallback(() => {
    const controller = selectionRequest.current;
    if (!controller) return;
    selectionRequest.current = null;
    controller.abort();
    setSelectionLoading(false);
    setSelectionError(null);
    setSelectionResult(null);
    setSelectionStopped(true);
  }, []);

  // A request still on its way when the window goes is cancelled with it.
  useEffect(() => () => selectionRequest.current?.abort(), []);

  const onSelectionChange = useCallback((detail: SelectionDetail | null) => {
    latestSelectionRef.current = detail;
    if (detail) setSelection(detail);
  }, []);

  const highlightFact = useCallback((fact: { startLine: number; endLine?: unknown }) => {
    const end = typeof fact.endLine === 'number' ? fact.endLine : fact.startLine;
    setHighlight({ startLine: fact.startLine, endLine: Math.max(fact.startLine, end) });
  }, []);

  const openChapter = useCallback(
    (chapterId: string) => {
      if (!bookPath) return;
      const book = { id: bookId ?? '', title: shownProject, bookPath, updatedAt: new Date().toISOString() };
      openReaderWindow(book, { sectionId: chapterId }).catch((error: unknown) =>
        console.error('Failed to open the reader:', error),
      );
    },
    [bookId, bookPath, shownProject],
  );

  const popOut = () => {
    if (!bookId) return;
    openCodeWindow({
      bookId,
      sourcePath,
      bookPath,
      projectName,
      filePath: activeFile ?? undefined,
      startLine: highlight?.startLine,
      endLine: highlight?.endLine,
    }).catch((error: unknown) => console.error('Failed to open the code window:', error));
  };

  // ------------------------------------------------------------ drawer width

  const dragStop = useRef<(() => void) | null>(null);
  useEffect(() => () => dragStop.current?.(), []);
  const startDrag = (event: ReactMouseEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = drawerWidth;
    const total = rootRef.current?.getBoundingClientRect().width ?? window.innerWidth;
    let width = startWidth;
    const body = document.body.style;
    const saved = { userSelect: body.userSelect, cursor: body.cursor };
    body.userSelect = 'none';
    body.cursor = 'col-resize';
    const move = (e: MouseEvent) => {
      width = draggedWidth(startWidth, e.clientX - startX, total);
      setDrawerWidth(width);
    };
    const end = (store: boolean) => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      window.removeEventListener('blur', blur);
      body.userSelect = saved.userSelect;
      body.cursor = saved.cursor;
      dragStop.current = null;
      if (store) storeDrawerWidth(width);
    };
    const up = () => end(true);
    const blur = () => end(false);
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    window.addEventListener('blur', blur);
    dragStop.current = () => end(false);
  };

  // The drawer takes room from the code only for an explanation asked for.
  const drawerHasContent =
    explanation !== null || explaining || explainError !== null || selectionResult !== null || selectionLoading || selectionError !== null || selectionStopped;
  const drawerOpen = drawerChoice ?? drawerHasContent;

  const viewerFacts = useMemo<ViewerBookFact[]>(() => facts.map((fact) => ({ ...fact })), [facts]);
  const showRefs = Boolean(bookPath) && facts.length > 0;
  const shownTab: DrawerTab = tab === 'refs' && !showRefs ? 'symbol' : tab;
  const selectionQuote = selectionResult?.quote ?? selection?.text ?? '';

  return (
    <div className={standalone ? 'code-workspace standalone' : 'code-workspace'} ref={rootRef}>
      <div className="code-workspace-toolbar">
        {!standalone && onBack ? (
          <button type="button" className="btn btn-secondary btn-sm" title={t('codeWorkspace.backTitle')} onClick={onBack}>
            {t('codeWorkspace.back')}
          </button>
        ) : null}
        <div className="code-workspace-breadcrumb">
          <span className="code-workspace-project">{shownProject}</span>
          <span className="code-workspace-sep">/</span>
          <span className="code-workspace-file">{activeFile ?? t('codeWorkspace.noFileOpen')}</span>
        </div>
        {!standalone && bookId ? (
          <button type="button" className="btn btn-secondary btn-sm" title={t('codeWorkspace.openPopoutTitle')} onClick={popOut}>
            {t('codeWorkspace.openPopoutBtn')}
          </button>
        ) : null}
        <button
          type="button"
          className="btn btn-secondary btn-sm code-drawer-toggle"
          title={drawerOpen ? t('codeWorkspace.collapseExplainDrawer') : t('codeWorkspace.expandExplainDrawer')}
          aria-pressed={drawerOpen}
          onClick={() => setDrawerOpen(!drawerOpen)}
        >
          {drawerOpen ? t('codeWorkspace.hideExplainDrawer') : t('codeWorkspace.showExplainDrawer')}
        </button>
      </div>
      <div className="code-workspace-body">
        <aside className="code-workspace-tree">
          {warning ? <div className="code-tree-warning">{warning}</div> : null}
          <FileTree
            files={files}
            activeFile={activeFile}
            symbols={file?.symbols ?? []}
            activeSymbolName={activeSymbolName}
            loading={filesLoading}
            onOpenFile={(path) => openFile(path)}
            onSelectSymbol={selectSymbol}
            onExplainSymbol={explainSymbol}
          />
        </aside>
        <section className="code-workspace-viewer">
          {fileError ? (
            <div className="code-workspace-error" role="alert">
              {t('codeWorkspace.loadFileFailed', { error: noticeText(fileError, t) })}
            </div>
          ) : file && activeFile ? (
            <SourceCodeViewer
              filePath={activeFile}
              content={file.content}
              totalLines={file.totalLines}
              language={file.language}
              symbols={file.symbols}
              highlightRange={highlight}
              selectionHighlightRange={pinned}
              pinnedSelectionDetail={pinned}
              bookReferencedRanges={bookPath ? referencedRanges : undefined}
              bookFacts={bookPath ? viewerFacts : undefined}
              loading={fileLoading}
              selectionExplaining={selectionLoading}
              onSelectFact={highlightFact}
              onExplainSymbol={explainSymbol}
              onExplainRange={explainRange}
              onSelectionChange={onSelectionChange}
              onResetSelectionHighlight={() => setPinned(null)}
              onAiExplainSelection={(detail) => void explainSelection(detail)}
            />
          ) : fileLoading ? (
            <div className="code-workspace-placeholder muted">{t('codeWorkspace.treeLoading')}</div>
          ) : (
            <div className="code-workspace-placeholder muted">{t('codeWorkspace.noFileOpen')}</div>
          )}
        </section>
        {drawerOpen ? (
          <>
            <div
              className="code-drawer-handle"
              role="separator"
              aria-orientation="vertical"
              aria-valuenow={drawerWidth}
              title={t('codeWorkspace.resizeTip')}
              onMouseDown={startDrag}
            />
            <aside className="code-drawer" style={{ width: `${drawerWidth}px` }}>
              <div className="code-drawer-header">
                <div className="code-drawer-tabs" role="tablist">
                  <button
                    type="button"
                    role="tab"
                    aria-selected={shownTab === 'symbol'}
                    className={shownTab === 'symbol' ? 'active' : ''}
                    onClick={() => setTab('symbol')}
                  >
                    {t('codeWorkspace.symbolTab')}
                  </button>
                  <button
                    type="button"
                    role="tab"
                    aria-selected={shownTab === 'selection'}
                    className={shownTab === 'selection' ? 'active' : ''}
                    onClick={() => setTab('selection')}
                  >
                    {t('codeWorkspace.selectionTab')}
                  </button>
                  {showRefs ? (
                    <button
                      type="button"
                      role="tab"
                      aria-selected={shownTab === 'refs'}
                      className={shownTab === 'refs' ? 'active' : ''}
                      onClick={() => setTab('refs')}
                    >
                      {t('codeWorkspace.referenceTab')}
                    </button>
                  ) : null}
                </div>
                <button
                  type="button"
                  className="code-drawer-close"
                  title={t('codeWorkspace.closeSidebar')}
                  aria-label={t('codeWorkspace.closeSidebar')}
                  onClick={() => setDrawerOpen(false)}
                >
                  ✕
                </button>
              </div>
              <div className="code-drawer-body" role="tabpanel">
                {shownTab === 'symbol' ? (
                  <FourLayerExplainPanel
                    result={explanation}
                    loading={explaining}
                    error={explainError === null ? null : noticeText(explainError, t)}
                    onDismissError={() => setExplainError(null)}
                    fromCache={fromCache}
                    onRegenerate={regenerate}
                    snippetStartLine={highlight?.startLine}
                    snippetEndLine={highlight?.endLine}
                    onSelectLine={(line) => setHighlight({ startLine: line, endLine: line })}
                  />
                ) : null}
                {shownTab === 'selection' ? (
                  selectionResult || selectionLoading || selectionError || selectionStopped ? (
                    <SelectionExplainPanel
                      compact
                      quote={selectionQuote}
                      professional={selectionResult?.professional ?? ''}
                      plainExplanation={selectionResult?.plainExplanation ?? ''}
                      metaphor={selectionResult?.metaphor ?? ''}
                      loading={selectionLoading}
                      onStop={stopSelectionExplain}
                      stopped={selectionStopped}
                      error={selectionError === null ? null : noticeText(selectionError, t)}
                      onDismissError={() => setSelectionError(null)}
                      selectionRange={selection}
                      onRegenerate={() => void explainSelection(selection, true)}
                    />
                  ) : (
                    <div className="code-drawer-hint muted">{t('codeWorkspace.selectionHint')}</div>
                  )
                ) : null}
                {shownTab === 'refs' ? (
                  <BookReferencesPanel facts={facts} onNavigateToChapter={openChapter} onSelectFact={highlightFact} />
                ) : null}
              </div>
            </aside>
          </>
        ) : null}
      </div>
    </div>
  );
}
