import {
  lazy,
  Suspense,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import {
  detectIncrementalChanges,
  getApiKeyStatus,
  loadBookNotes,
  loadReadingState,
  readSourceFile,
  readSourceSnippet,
  saveReadingState,
  searchBook,
} from '../../api/commands';
import { isSampleBook } from '../../api/sample/identity';
import { trackEvent } from '../../api/telemetry';
import type { BookOutline, BookSearchHit, BookSummary, IncrementalChangeReport, LoadedBook } from '../../api/types';
import { requestOpenBookWorkspace, requestOpenSettings } from '../../app/windows';
import {
  findCachedSelectionExplain,
  saveSelectionExplain,
  toSelectionPanelProps,
  type SelectionPanelProps,
} from '../../explain/cache';
import { requestRunFullBook } from '../../pipeline/runRequest';
import { ChapterMarkdown } from '../../markdown/ChapterMarkdown';
import { numberSnippetLines, prepareChapterMarkdown } from '../../markdown/chapterText';
import type { FactReference } from '../../markdown/factMarkers';
import {
  buildReaderSections,
  readerSectionEyebrow,
  readerSectionTocLabel,
  type BuildSectionsOptions,
  type ReaderSection,
} from './readerSections';
import {
  draggedPanelWidth,
  explainPanelWidth,
  loadReadingPosition,
  loadReadSections,
  markSectionRead,
  NOTES_PANEL_WIDTH,
  resizedPanelWidth,
  saveReadingPosition,
  SIDE_PANEL_DEFAULT,
} from './readerState';
import type { SelectionDetail } from '../workbench/sourceViewer/SourceCodeViewer';
import {
  capturePinnedSelection,
  clearPinnedSelection,
  pinSelectionRange,
  restorePinnedSelection,
} from '../workbench/sourceViewer/selectionPin';
import { useRunRequestBusy } from './RunFailureBanner';
import './reader.css';

export type SideTab = 'source' | 'ai' | 'notes';
export type ExportFormat = 'epub' | 'pdf';

export interface LineRange {
  startLine: number;
  endLine: number;
}

export interface BookReaderProps {
  bookSummary: BookSummary;
  book: LoadedBook;
  outline: BookOutline;
  liveRefreshing?: boolean;
  generatingChapterOrder?: number | null;
  /** Counts the failed or refused runs this window asked for: each makes the continue button usable again. */
  runFailures?: number;
  onReload?: () => void;
  onNavigateToCode?: (path: string, range: LineRange) => void;
  jumpToSectionId?: string | null;
  onJumpToSectionHandled?: () => void;
  /** How sections are built (the built-in front matter). */
  sectionOptions?: BuildSectionsOptions;
  /** Opens the export dialog for a format. */
  onExport?: (format: ExportFormat) => void;
  /** The export that runs (its format), with the message to show beside the toolbar. */
  exportStatus?: ReaderExportStatus;
  /** Opens the chapter walkthrough for a section. */
  onWalkthrough?: (section: ReaderSection) => void;
}

/** The source shown in the side panel: the cited lines first, then the whole file. */
export interface ReaderSource {
  /** "path:start-end" of the cited lines. */
  label: string;
  filePath: string;
  range?: LineRange;
  /** The cited lines, numbered, until the whole file is there. */
  snippet?: string;
  content?: string;
  totalLines?: number;
  language?: string;
  loading: boolean;
}

export interface ReaderExportStatus {
  running: ExportFormat | null;
  message: string;
  failed: boolean;
}

// The model client (and its schema library) loads when the reader first asks
// for an explanation, not with the window.
const explainServices = () => import('../../explain/services');

// What the first screen does not show (the side panel's views and the check
// under the chapter) loads after it.
const SelectionExplainPanel = lazy(() =>
  import('../codeWorkspace/SelectionExplainPanel').then((m) => ({ default: m.SelectionExplainPanel })),
);
const SourceCodeViewer = lazy(() =>
  import('../workbench/sourceViewer/SourceCodeViewer').then((m) => ({ default: m.SourceCodeViewer })),
);
const BookNotesPanel = lazy(() => import('./BookNotesPanel').then((m) => ({ default: m.BookNotesPanel })));
const ChapterCredibilityCheck = lazy(() =>
  import('./ChapterCredibilityCheck').then((m) => ({ default: m.ChapterCredibilityCheck })),
);

const MIN_READER_SELECTION = 8;
const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
const NOTE_LOCATE_CHARS = 30;
const NOTE_FLASH_CLASS = 'note-target-flash';
const NOTE_FLASH_MS = 2500;

/** The book reader: contents, the current section, search and the side panel with the cited source. */
export function BookReader({
  bookSummary,
  book,
  outline,
  liveRefreshing = false,
  generatingChapterOrder = null,
  runFailures = 0,
  onReload,
  onNavigateToCode,
  jumpToSectionId,
  onJumpToSectionHandled,
  sectionOptions,
  onExport,
  exportStatus,
  onWalkthrough,
}: BookReaderProps) {
  const { t, i18n } = useTranslation();
  const bookId = bookSummary.id;
  const sections = useMemo(
    () => buildReaderSections(book, outline, sectionOptions),
    // The labels follow the interface language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [book, outline, sectionOptions, i18n.language],
  );

  const [currentId, setCurrentId] = useState('');
  const [readIds, setReadIds] = useState<string[]>([]);
  const [sideOpen, setSideOpen] = useState(false);
  const [sideTab, setSideTab] = useState<SideTab>('source');
  const [sideWidth, setSideWidth] = useState(SIDE_PANEL_DEFAULT);
  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState('');
  // The chapter follows the typed text, but re-rendering it never holds up the next keystroke.
  const highlightedText = useDeferredValue(searchText);
  const [results, setResults] = useState<BookSearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const [source, setSource] = useState<ReaderSource | null>(null);
  const [sourceMode, setSourceMode] = useState<'full' | 'snippet'>('full');
  const [selectedText, setSelectedText] = useState('');
  const [sourceSelection, setSourceSelection] = useState<SelectionDetail | null>(null);
  const [selectionRange, setSelectionRange] = useState<LineRange | null>(null);
  const [explanation, setExplanation] = useState<SelectionPanelProps | null>(null);
  const [explainLoading, setExplainLoading] = useState(false);
  const [deepening, setDeepening] = useState(false);
  const [explainError, setExplainError] = useState('');
  const [deepError, setDeepError] = useState('');
  const [fromCache, setFromCache] = useState(false);
  const [notesQuote, setNotesQuote] = useState('');
  const [notesCount, setNotesCount] = useState(0);
  const [changeReport, setChangeReport] = useState<IncrementalChangeReport | null>(null);
  const { busy: continueBusy, begin: beginContinue, end: endContinue } = useRunRequestBusy(runFailures);

  const contentRef = useRef<HTMLDivElement | null>(null);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const searchInputRef = useRef<HTMLInputElement | null>(null);
  const savedRange = useRef<Range | null>(null);
  const restoredBook = useRef<string | null>(null);
  // A section the reader picked while the stored position was still being read wins over it.
  const pickedWhileRestoring = useRef(false);
  const readIdsRef = useRef<string[]>([]);
  // Each explanation asked for; an answer to an older one is stored but not shown.
  const explainRequest = useRef(0);
  const sample = isSampleBook(bookId) || isSampleBook(bookSummary.bookPath);
  readIdsRef.current = readIds;

  const current = sections.find((section) => section.id === currentId) ?? sections[0];
  const preparedContent = useMemo(
    () => prepareChapterMarkdown(current?.content ?? '', i18n.language),
    [current?.content, i18n.language],
  );
  const containerWidth = () => containerRef.current?.clientWidth || window.innerWidth;

  // ------------------------------------------------ opening and jumps

  useEffect(() => {
    if (sections.length === 0) return;
    const names = (id: string | null | undefined) => !!id && sections.some((section) => section.id === id);
    if (restoredBook.current !== bookId) {
      restoredBook.current = bookId;
      setReadIds(loadReadSections(bookId));
      if (names(jumpToSectionId)) {
        setCurrentId(jumpToSectionId as string);
        saveReadingPosition(bookId, { chapterId: jumpToSectionId as string, scrollTop: 0 });
        onJumpToSectionHandled?.();
        return;
      }
      const local = loadReadingPosition(bookId);
      if (local && names(local.chapterId)) {
        setCurrentId(local.chapterId);
        return;
      }
      let answered = false;
      let live = true;
      const first = sections[0].id;
      pickedWhileRestoring.current = false;
      loadReadingState(bookSummary.bookPath)
        .catch(() => null)
        .then((state) => {
          answered = true;
          if (!live || pickedWhileRestoring.current) return;
          const id = state && names(state.currentSectionId) ? state.currentSectionId : first;
          if (id === first) saveReadingPosition(bookId, { chapterId: first, scrollTop: 0 });
          setCurrentId(id);
        });
      return () => {
        live = false;
        // A rebuild before the answer restores again, with the new list.
        if (!answered) restoredBook.current = null;
      };
    }
    if (!names(currentId) && currentId === '') {
      setCurrentId(sections[0].id);
      saveReadingPosition(bookId, { chapterId: sections[0].id, scrollTop: 0 });
    }
    // Only a new book or a new list restores; the current id is read, not followed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookId, sections]);

  // A jump asked for after opening (window parameter or navigation event).
  useEffect(() => {
    if (!jumpToSectionId || restoredBook.current !== bookId) return;
    if (sections.some((section) => section.id === jumpToSectionId)) {
      setCurrentId(jumpToSectionId);
      saveReadingPosition(bookId, { chapterId: jumpToSectionId, scrollTop: 0 });
    }
    onJumpToSectionHandled?.();
  }, [jumpToSectionId, bookId, sections, onJumpToSectionHandled]);

  // Scrolls to the stored offset of the section shown, else to the top.
  // Diagrams and highlighted code grow the page after its first paint, so
  // the offset is applied again a few times until the reader scrolls.
  const shownId = current?.id ?? '';
  const restoring = useRef<{ top: number; timers: number[] } | null>(null);
  const stopRestoring = () => {
    restoring.current?.timers.forEach((timer) => window.clearTimeout(timer));
    restoring.current = null;
  };
  useLayoutEffect(() => {
    const element = contentRef.current;
    if (!element || !shownId) return;
    const stored = loadReadingPosition(bookId);
    const top = stored && stored.chapterId === shownId ? stored.scrollTop : 0;
    stopRestoring();
    element.scrollTop = top;
    if (top > 0) {
      const apply = () => {
        if (element.scrollTop < top) element.scrollTop = top;
      };
      const timers = [100, 300, 700, 1500, 3000].map((ms) => window.setTimeout(apply, ms));
      timers.push(window.setTimeout(() => (restoring.current = null), 3100));
      restoring.current = { top, timers };
    }
    return stopRestoring;
  }, [bookId, shownId]);

  const onScroll = () => {
    const element = contentRef.current;
    if (!shownId || !element) return;
    // While the offset is being restored, a page still too short must not overwrite it.
    if (restoring.current && element.scrollTop < restoring.current.top) return;
    saveReadingPosition(bookId, { chapterId: shownId, scrollTop: element.scrollTop });
  };

  // ----------------------------------------------------- section choice

  const selectSection = useCallback(
    (id: string) => {
      pickedWhileRestoring.current = true;
      setCurrentId(id);
      saveReadingPosition(bookId, { chapterId: id, scrollTop: 0 });
      setSideOpen(false);
      setSelectedText('');
      clearPinnedSelection();
      savedRange.current = null;
      setSelectionRange(null);
      setExplanation(null);
      setExplainLoading(false);
      setDeepening(false);
      setExplainError('');
      setDeepError('');
      setFromCache(false);
      explainRequest.current += 1;
      markSectionRead(bookId, id);
      const merged = readIdsRef.current.includes(id) ? readIdsRef.current : [...readIdsRef.current, id];
      setReadIds(merged);
      saveReadingState(bookSummary.bookPath, {
        currentSectionId: id,
        scrollOffset: 0,
        readSectionIds: merged,
        updatedAt: new Date().toISOString(),
      }).catch((error: unknown) => console.error('Failed to sync reading state to disk:', error));
    },
    [bookId, bookSummary.bookPath],
  );

  // ------------------------------------------------------------ tracking

  const title = outline?.bookTitle ?? '';
  useEffect(() => {
    trackEvent('book_reader_open', { bookId, title, chapterCount: sections.length });
  }, [bookId, title, sections.length]);

  // ------------------------------------------------------ change report

  // Checked again once the book records another source (its chapters were
  // rewritten), so a reload after the rewrite clears the notice.
  const recordedSource = bookSummary.sourceHash;
  useEffect(() => {
    if (!bookSummary.sourcePath || !book.bookPath) return;
    let live = true;
    detectIncrementalChanges(book.bookPath, bookSummary.sourcePath)
      .then((report) => {
        if (live) setChangeReport(report?.affectedChapterIds?.length > 0 ? report : null);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [book.bookPath, bookSummary.sourcePath, recordedSource]);

  // The notes count shows on the notes tab and lets the side panel open before the tab was visited.
  useEffect(() => {
    let live = true;
    loadBookNotes(bookSummary.bookPath)
      .then((notes) => live && setNotesCount(Array.isArray(notes) ? notes.length : 0))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [bookSummary.bookPath]);

  // ----------------------------------------------------- side panel width

  useEffect(() => {
    const onResize = () => setSideWidth((width) => resizedPanelWidth(width, containerWidth()));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const startX = event.clientX;
    const startWidth = sideWidth;
    const container = containerWidth();
    const onMove = (move: PointerEvent) => setSideWidth(draggedPanelWidth(startWidth, startX, move.clientX, container));
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    event.preventDefault();
  };

  // ------------------------------------------------------ selection

  useEffect(() => {
    const onSelection = () => {
      const selection = document.getSelection();
      if (!selection || selection.isCollapsed || selection.rangeCount === 0) return;
      const range = selection.getRangeAt(0);
      if (!contentRef.current?.contains(range.startContainer)) return;
      savedRange.current = range.cloneRange();
      const text = selection.toString().trim();
      if (text) setSelectedText(text);
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, []);

  const onPointerDownOutside = (event: ReactPointerEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (target.closest('.reader-side-panel, .reader-toolbar, .modal-backdrop')) return;
    clearPinnedSelection();
    setSelectionRange(null);
    window.setTimeout(() => {
      const selection = document.getSelection();
      if (!selection || selection.isCollapsed) {
        setSelectedText('');
        savedRange.current = null;
      }
    }, 50);
  };

  const sourceText = sourceSelection?.text.trim() ?? '';
  const hasSelection = sourceText !== '' || selectedText.length >= MIN_READER_SELECTION;
  const explaining = explainLoading || deepening;
  const canExplain = hasSelection && !explaining;

  /** Keeps the selection visible while the pointer goes to a button or the side panel. */
  const pinSelection = () => {
    const live = document.getSelection();
    if (live && !live.isCollapsed) capturePinnedSelection();
    else if (savedRange.current) pinSelectionRange(savedRange.current);
    restorePinnedSelection();
  };

  const onSourceSelection = useCallback((detail: SelectionDetail | null) => {
    setSourceSelection(detail);
    const text = detail?.text.trim() ?? '';
    if (text) setSelectedText(text);
  }, []);
  const onResetSourceSelection = useCallback(() => {
    setSelectionRange(null);
    clearPinnedSelection();
  }, []);

  const sectionContext = (section: ReaderSection) => ({
    bookTitle: title,
    sectionLabel: readerSectionEyebrow(section),
    sectionTitle: section.title,
  });

  const explainSelection = async (regenerate = false, fromViewer: SelectionDetail | null = null) => {
    const viewer = fromViewer ?? sourceSelection;
    const viewerText = viewer?.text.trim() ?? '';
    const useSource = viewerText !== '' && (sideTab === 'source' || selectedText.trim() === viewerText || !!fromViewer);
    const fallback = regenerate ? (explanation?.quote ?? '') : '';
    const text = (useSource ? viewerText : selectedText || fallback).trim();
    if (!text || !current) return;
    const section = current;
    pinSelection();
    const range = useSource && viewer ? { startLine: viewer.startLine, endLine: viewer.endLine } : null;
    if (useSource) {
      setSelectionRange(range);
      setSelectedText(text);
    }
    setSideOpen(true);
    setSideTab('ai');
    setSideWidth(explainPanelWidth(containerWidth()));
    setDeepError('');
    requestAnimationFrame(() => restorePinnedSelection());
    const request = ++explainRequest.current;
    const stillWanted = () => request === explainRequest.current;

    // The sample book has no model behind it: it always answers from its own explanations.
    if (!regenerate || sample) {
      const cached = await findCachedSelectionExplain(bookId, section.id, text, i18n.language);
      if (!stillWanted()) return;
      if (cached) {
        setExplanation(toSelectionPanelProps(cached));
        setExplainError('');
        setExplainLoading(false);
        setFromCache(true);
        if (cached.selectionRange) setSelectionRange(cached.selectionRange);
        return;
      }
    }
    setExplanation({ quote: text, professional: '', plainExplanation: '', metaphor: '' });
    setFromCache(false);
    setExplainError('');
    setExplainLoading(true);
    try {
      const { modelConfigured, explainReaderSelection } = await explainServices();
      if (!(await modelConfigured())) {
        if (stillWanted()) setExplainError(t('bookReader.apiKeyRequired'));
        return;
      }
      const answer = await explainReaderSelection({ ...sectionContext(section), selectedText: text });
      const filePath = useSource && source ? source.filePath || source.label.split(':')[0] : undefined;
      const shown: SelectionPanelProps = {
        quote: answer.quote,
        professional: answer.professional,
        plainExplanation: answer.plainExplanation,
        metaphor: answer.metaphor,
        ...(range ? { selectionRange: range } : {}),
        ...(filePath ? { filePath } : {}),
      };
      trackEvent('ai_explain_success', { bookId, isFromSource: useSource });
      // The answer is kept even when the reader has moved on; it is shown only where it was asked.
      saveSelectionExplain({ bookId, sectionId: section.id, sectionTitle: section.title, ...shown });
      if (stillWanted()) setExplanation(shown);
    } catch (error) {
      const message = messageOf(error);
      trackEvent('ai_explain_fail', { bookId, error: message });
      if (stillWanted()) setExplainError(message);
    } finally {
      if (stillWanted()) setExplainLoading(false);
    }
  };

  const deepenExplanation = async () => {
    const shown = explanation;
    if (!current || !shown) return;
    const section = current;
    if (sample) {
      const request = explainRequest.current;
      const stored = await findCachedSelectionExplain(bookId, section.id, shown.quote, i18n.language);
      if (request !== explainRequest.current) return;
      setExplanation({ ...shown, deepDive: stored?.deepDive ?? shown.deepDive });
      setFromCache(true);
      return;
    }
    const request = explainRequest.current;
    const stillWanted = () => request === explainRequest.current;
    setDeepening(true);
    setDeepError('');
    setFromCache(false);
    try {
      const { modelConfigured, deepenReaderSelection } = await explainServices();
      if (!(await modelConfigured())) {
        if (stillWanted()) setDeepError(t('bookReader.apiKeyRequired'));
        return;
      }
      const deepDive = await deepenReaderSelection({
        ...sectionContext(section),
        selectedText: shown.quote,
        professional: shown.professional,
        plainExplanation: shown.plainExplanation,
        metaphor: shown.metaphor,
      });
      const deeper = { ...shown, deepDive };
      saveSelectionExplain({ bookId, sectionId: section.id, sectionTitle: section.title, ...deeper });
      if (stillWanted()) setExplanation(deeper);
    } catch (error) {
      if (stillWanted()) setDeepError(messageOf(error));
    } finally {
      if (stillWanted()) setDeepening(false);
    }
  };

  const openNotes = () => {
    if (selectedText) setNotesQuote(selectedText);
    setSideOpen(true);
    setSideTab('notes');
    setSideWidth((width) => Math.max(width, NOTES_PANEL_WIDTH));
  };

  // ------------------------------------------------------- fact links

  const sourcePath = bookSummary.sourcePath;
  const factRequest = useRef(0);
  const showFact = useCallback(
    (fact: FactReference) => {
      const request = ++factRequest.current;
      const label = `${fact.path}:${fact.startLine}-${fact.endLine}`;
      setSideOpen(true);
      setSideTab('source');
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
          if (stillWanted()) setSource((shown) => shown && { ...shown, snippet: t('chapterPreview.loadSnippetFailed') });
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
    [sourcePath, t],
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

  // ------------------------------------------------------------ notes

  const locateQuote = (quote: string, chapterId: string) => {
    if (chapterId && chapterId !== current?.id && sections.some((section) => section.id === chapterId)) {
      selectSection(chapterId);
      setSideOpen(true);
    }
    const needle = quote.trim().slice(0, NOTE_LOCATE_CHARS).trim();
    window.setTimeout(() => {
      const root = contentRef.current;
      if (!root || !needle) return;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent?.includes(needle)) continue;
        const target = node.parentElement;
        if (!target) return;
        target.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
        target.classList.add(NOTE_FLASH_CLASS);
        window.setTimeout(() => target.classList.remove(NOTE_FLASH_CLASS), NOTE_FLASH_MS);
        return;
      }
    }, 120);
  };

  // ----------------------------------------------------------- search

  const runSearch = async () => {
    const query = searchText.trim();
    if (!query) {
      setResults([]);
      return;
    }
    setSearching(true);
    try {
      const answer = await searchBook(bookSummary.bookPath, query);
      const hits = Array.isArray(answer) ? answer : [];
      setResults(hits);
      if (hits.length > 0) setSideOpen(true);
    } catch (error) {
      console.error('Book search failed:', error);
    } finally {
      setSearching(false);
    }
  };

  const openHit = (hit: BookSearchHit) => {
    const target = sections.find((section) => section.id === hit.chapterId) ?? sections[0];
    if (target) selectSection(target.id);
  };

  useEffect(() => {
    if (searchOpen) searchInputRef.current?.focus();
  }, [searchOpen]);

  // ---------------------------------------------------- continue writing

  const continueGenerating = async () => {
    beginContinue();
    try {
      const status = await getApiKeyStatus();
      if (!status?.configured) {
        await requestOpenSettings({ tab: 'model' });
        return;
      }
      await requestRunFullBook(bookSummary);
      onReload?.();
    } catch (error) {
      console.error('Failed to request full book run:', error);
    } finally {
      endContinue();
    }
  };

  // ------------------------------------------------------------ render

  if (sections.length === 0 || !current) {
    return <div className="reader-empty">{t('bookReader.noChaptersYet')}</div>;
  }

  const written = (section: ReaderSection) =>
    section.kind !== 'chapter' ||
    (book.chapters ?? []).some((chapter) => chapter.id === section.id || chapter.order === section.order) ||
    (!(book.chapters?.length > 0) && typeof book.fullBookContent === 'string');
  const prepared = preparedContent;
  const hasSideContent =
    results.length > 0 || !!source || !!explanation || explainLoading || notesCount > 0 || !!notesQuote;
  const running = exportStatus?.running ?? null;
  const affected = changeReport?.affectedChapterIds?.includes(current.id) ? changeReport : null;
  const generatingBlocked = generatingChapterOrder != null || liveRefreshing || continueBusy;

  return (
    <div className="book-reader" onPointerDown={onPointerDownOutside}>
      <nav className="reader-toc" aria-label={title}>
        {sections.map((section) => {
          const active = section.id === current.id;
          const generating = section.kind === 'chapter' && section.order === generatingChapterOrder;
          const read = readIds.includes(section.id);
          const badge = generating
            ? t('bookReader.generatingBadge')
            : read
              ? t('bookReader.readBadge')
              : t('bookReader.newBadge');
          const classes = ['reader-toc-entry', active ? 'active' : !active && generating ? 'generating' : '', read ? 'read' : '']
            .filter(Boolean)
            .join(' ');
          return (
            <button
              key={section.id}
              type="button"
              className={classes}
              data-section-id={section.id}
              aria-current={active ? 'true' : undefined}
              onClick={() => selectSection(section.id)}
            >
              <span className="reader-toc-label">{readerSectionTocLabel(section)}</span>
              <span className="reader-toc-badge">{badge}</span>
            </button>
          );
        })}
      </nav>

      <div className="reader-main" ref={containerRef}>
        <div className="reader-column">
          <div className="reader-toolbar">
            <button
              type="button"
              className="reader-tool"
              disabled={!canExplain}
              title={hasSelection ? t('bookReader.aiExplainTooltip') : t('bookReader.aiExplainDisabledTooltip')}
              onPointerDown={pinSelection}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => void explainSelection()}
            >
              {explainLoading ? '…' : 'AI'}
            </button>
            <button
              type="button"
              className="reader-tool"
              title={
                selectedText
                  ? t('bookReader.bookNotesTooltipWithCount', { count: selectedText.length })
                  : t('bookReader.bookNotesTooltip')
              }
              onClick={openNotes}
            >
              📝
            </button>
            <button
              type="button"
              className={searchOpen ? 'reader-tool active' : 'reader-tool'}
              title={t('bookReader.searchTooltip')}
              aria-label={t('bookReader.searchTooltip')}
              onClick={() => setSearchOpen((open) => !open)}
            >
              ⌕
            </button>
            <button
              type="button"
              className="reader-tool"
              title={t('bookReader.exportEpubTooltip')}
              disabled={running !== null}
              onClick={() => onExport?.('epub')}
            >
              {running === 'epub' ? '…' : 'EPUB'}
            </button>
            <button
              type="button"
              className="reader-tool"
              title={t('bookReader.exportPdfTooltip')}
              disabled={running !== null}
              onClick={() => onExport?.('pdf')}
            >
              {running === 'pdf' ? '…' : 'PDF'}
            </button>
            <button
              type="button"
              className="reader-tool"
              title={t('bookReader.walkthroughTitle')}
              aria-label={t('bookReader.walkthroughAria')}
              onClick={() => onWalkthrough?.(current)}
            >
              {t('bookReader.walkthroughBtn')}
            </button>
            {onReload && (
              <button type="button" className="reader-tool" title={t('bookReader.refreshTooltip')} onClick={onReload}>
                ↻
              </button>
            )}
            <button
              type="button"
              className="reader-tool"
              title={sideOpen ? t('bookReader.hideSidebar') : t('bookReader.showSidebar')}
              aria-label={sideOpen ? t('bookReader.hideSidebar') : t('bookReader.showSidebar')}
              disabled={!sideOpen && !hasSideContent}
              onClick={() => setSideOpen((open) => !open)}
            >
              {sideOpen ? '⊟' : '⊞'}
            </button>
            {canExplain && <span className="reader-toolbar-note">{t('bookReader.selectedChars', { count: selectedText.length })}</span>}
            {liveRefreshing && <span className="reader-toolbar-note">{t('bookReader.generatingAutoRefresh')}</span>}
            {exportStatus?.message && (
              <span className={exportStatus.failed ? 'reader-toolbar-note reader-error' : 'reader-toolbar-note'} role="status">
                {exportStatus.message}
              </span>
            )}
          </div>

          {searchOpen && (
            <div className="reader-search">
              <input
                ref={searchInputRef}
                type="search"
                value={searchText}
                placeholder={t('bookReader.searchPlaceholder')}
                aria-label={t('bookReader.searchPlaceholder')}
                onChange={(event) => setSearchText(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter') void runSearch();
                  if (event.key === 'Escape') setSearchOpen(false);
                }}
              />
              <button type="button" aria-label={t('bookReader.runSearch')} title={t('bookReader.runSearch')} onClick={() => void runSearch()}>
                {searching ? '…' : '→'}
              </button>
            </div>
          )}

          <article
            className="reader-content"
            ref={contentRef}
            onScroll={onScroll}
            onWheel={stopRestoring}
            onKeyDown={stopRestoring}
            onPointerDown={stopRestoring}
            data-section-id={current.id}
          >
            <div className="reader-section-eyebrow">{readerSectionEyebrow(current)}</div>
            <h1 className="reader-section-title">{current.title}</h1>
            {affected && (
              <ChangeBanner report={affected} onUpdate={() => void requestOpenBookWorkspace({ bookSummary, detectChanges: true })} />
            )}
            {written(current) ? (
              <>
                <ChapterMarkdown
                  content={prepared}
                  sourcePath={sourcePath || undefined}
                  onFactClick={onFactClick}
                  highlightQuery={highlightedText}
                />
                <Suspense fallback={null}>
                  <ChapterCredibilityCheck content={current.content} sourcePath={sourcePath || undefined} onNavigateToFact={showFact} />
                </Suspense>
                <div className="reader-asset-card">
                  <span className="reader-asset-icon">💎</span>
                  <div>
                    <strong>{t('bookReader.assetCardTitle')}</strong>
                    <p>
                      {t('bookReader.assetCardBefore')}
                      <code>.quorvelant/books/</code>
                      {t('bookReader.assetCardAfter')}
                    </p>
                  </div>
                </div>
              </>
            ) : (
              <>
                <div className="reader-pending-card">
                  <span className="reader-pending-badge">{t('bookReader.pendingChapterBadge')}</span>
                  <h2>{t('bookReader.pendingChapterTitle', { order: current.order })}</h2>
                  <p>{t('bookReader.pendingChapterDesc')}</p>
                  <div className="reader-pending-actions">
                    <button type="button" className="btn btn-primary" disabled={generatingBlocked} onClick={() => void continueGenerating()}>
                      {generatingBlocked ? t('bookWorkspace.generatingFull') : t('bookReader.continueGeneratingFull')}
                    </button>
                    <button type="button" className="btn btn-secondary" onClick={() => void requestOpenBookWorkspace({ bookSummary })}>
                      {t('bookReader.goToWorkspace')}
                    </button>
                  </div>
                </div>
                <ChapterMarkdown content={prepared} sourcePath={sourcePath || undefined} onFactClick={onFactClick} />
              </>
            )}
          </article>
        </div>

        {sideOpen && (
          <>
            <div
              className="reader-resize-handle"
              role="separator"
              aria-orientation="vertical"
              aria-label={t('bookReader.resizeSidebar')}
              onPointerDown={startDrag}
            />
            <aside className="reader-side-panel" style={{ width: sideWidth }}>
              {results.length > 0 && (
                <ul className="reader-search-results">
                  {results.map((hit, index) => (
                    <li key={`${hit.chapterId}-${hit.lineNumber}-${index}`}>
                      <button type="button" onClick={() => openHit(hit)}>
                        <strong>
                          {hit.chapterOrder > 0 ? t('bookReader.chapterOrderSimple', { order: hit.chapterOrder }) : hit.chapterTitle}
                        </strong>
                        <span>
                          L{hit.lineNumber} · {hit.snippet}
                        </span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              <div className="reader-side-tabs" role="tablist">
                {(
                  [
                    ['source', t('bookReader.tabSource')],
                    ['ai', t('bookReader.tabAiExplain')],
                    ['notes', notesCount > 0 ? `${t('bookReader.tabNotes')} (${notesCount})` : t('bookReader.tabNotes')],
                  ] as [SideTab, string][]
                ).map(([tab, label]) => (
                  <button
                    key={tab}
                    type="button"
                    role="tab"
                    aria-selected={sideTab === tab}
                    className={sideTab === tab ? 'active' : ''}
                    onClick={() => setSideTab(tab)}
                  >
                    {label}
                  </button>
                ))}
                <button
                  type="button"
                  className="reader-side-close"
                  title={t('common.close')}
                  aria-label={t('common.close')}
                  onClick={() => {
                    setSideOpen(false);
                    clearPinnedSelection();
                    setSelectedText('');
                  }}
                >
                  ×
                </button>
              </div>
              <div className="reader-side-body">
                <Suspense fallback={null}>
                  {sideTab === 'source' &&
                    (source ? (
                      <>
                        {onNavigateToCode && (
                          <button
                            type="button"
                            className="btn btn-secondary reader-workspace-btn"
                            title={t('bookReader.sourceWorkspaceTooltip')}
                            onClick={() =>
                              onNavigateToCode(source.filePath || source.label.split(':')[0], source.range ?? { startLine: 1, endLine: 1 })
                            }
                          >
                            {t('bookReader.sourceWorkspaceBtn')}
                          </button>
                        )}
                        <SourceCodeViewer
                          filePath={source.filePath || source.label}
                          content={source.content ?? ''}
                          totalLines={source.totalLines ?? 0}
                          language={source.language}
                          highlightRange={source.range ?? null}
                          selectionHighlightRange={selectionRange}
                          pinnedSelectionDetail={sourceSelection}
                          mode={source.content === undefined ? 'snippet' : sourceMode}
                          snippetContent={source.snippet ?? ''}
                          onToggleMode={() => setSourceMode((mode) => (mode === 'full' ? 'snippet' : 'full'))}
                          loading={source.loading && source.snippet === undefined}
                          selectionExplaining={explainLoading}
                          onSelectionChange={onSourceSelection}
                          onResetSelectionHighlight={onResetSourceSelection}
                          onAiExplainSelection={(detail) => void explainSelection(false, detail)}
                        />
                      </>
                    ) : (
                      <p className="reader-side-hint">{t('bookReader.clickFactHint')}</p>
                    ))}
                  {sideTab === 'ai' &&
                    (explanation ? (
                      <SelectionExplainPanel
                        quote={explanation.quote}
                        professional={explanation.professional}
                        plainExplanation={explanation.plainExplanation}
                        metaphor={explanation.metaphor}
                        deepDive={explanation.deepDive}
                        selectionRange={explanation.selectionRange ?? null}
                        loading={explainLoading}
                        deepExplaining={deepening}
                        error={explainError || null}
                        deepExplainError={deepError || null}
                        fromCache={fromCache}
                        onDeepExplain={() => void deepenExplanation()}
                        onRegenerate={() => void explainSelection(true)}
                        onViewSource={source ? () => setSideTab('source') : undefined}
                      />
                    ) : (
                      <p className="reader-side-hint">{t('bookReader.sideHintAi')}</p>
                    ))}
                  {sideTab === 'notes' && (
                    <BookNotesPanel
                      bookPath={bookSummary.bookPath}
                      bookTitle={title}
                      activeChapterId={current.id}
                      activeChapterTitle={current.title}
                      selectedQuote={notesQuote}
                      onClearSelectedQuote={() => setNotesQuote('')}
                      onLocateQuote={locateQuote}
                      onNotesChanged={(notes) => setNotesCount(notes.length)}
                    />
                  )}
                </Suspense>
              </div>
            </aside>
          </>
        )}
      </div>
    </div>
  );
}

function ChangeBanner({ report, onUpdate }: { report: IncrementalChangeReport; onUpdate: () => void }) {
  const { t } = useTranslation();
  const shown = report.changedFiles.slice(0, 3).join(', ');
  const files = report.changedFiles.length > 3 ? t('bookReader.changeBannerMore', { files: shown }) : shown;
  return (
    <div className="reader-change-banner" role="status">
      <span aria-hidden="true">⚠️</span>
      <div>
        <strong>{t('bookReader.changeBannerTitle')}</strong>
        {/* Without an earlier copy of the tree to compare, the report names no file. */}
        <p>{shown ? t('bookReader.changeBannerText', { files }) : t('bookReader.changeBannerTextNoFiles')}</p>
      </div>
      <button type="button" className="btn btn-secondary" title={t('bookReader.changeBannerBtnTitle')} onClick={onUpdate}>
        {t('bookReader.changeBannerBtn')}
      </button>
    </div>
  );
}
