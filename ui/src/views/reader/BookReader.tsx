import {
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
  loadReadingState,
  readSourceFile,
  readSourceSnippet,
  saveReadingState,
  searchBook,
} from '../../api/commands';
import { trackEvent } from '../../api/telemetry';
import type { BookOutline, BookSearchHit, BookSummary, IncrementalChangeReport, LoadedBook } from '../../api/types';
import { requestOpenBookWorkspace, requestOpenSettings } from '../../app/windows';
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
import { ReaderSourceView, type ReaderSource } from './ReaderSourceView';
import { BookNotesPanel } from './BookNotesPanel';
import { ChapterCredibilityCheck } from './ChapterCredibilityCheck';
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
  onReload?: () => void;
  onNavigateToCode?: (path: string, range: LineRange) => void;
  jumpToSectionId?: string | null;
  onJumpToSectionHandled?: () => void;
  /** How sections are built (the built-in front matter). */
  sectionOptions?: BuildSectionsOptions;
  /** Explains a selected passage; the explanation panel shows what it answers. */
  onExplainSelection?: (request: ReaderExplainRequest) => void;
  /** Opens the export dialog for a format. */
  onExport?: (format: ExportFormat) => void;
  /** Opens the chapter walkthrough for a section. */
  onWalkthrough?: (section: ReaderSection) => void;
}

export interface ReaderExplainRequest {
  bookTitle: string;
  sectionId: string;
  sectionLabel: string;
  sectionTitle: string;
  selectedText: string;
}

const MIN_READER_SELECTION = 8;

/** The book reader: contents, the current section, search and the side panel with the cited source. */
export function BookReader({
  bookSummary,
  book,
  outline,
  liveRefreshing = false,
  generatingChapterOrder = null,
  onReload,
  onNavigateToCode,
  jumpToSectionId,
  onJumpToSectionHandled,
  sectionOptions,
  onExplainSelection,
  onExport,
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
  const [selectedText, setSelectedText] = useState('');
  const [explainError, setExplainError] = useState('');
  const [explainQuote, setExplainQuote] = useState('');
  const [notesQuote, setNotesQuote] = useState('');
  const [changeReport, setChangeReport] = useState<IncrementalChangeReport | null>(null);
  const [continueBusy, setContinueBusy] = useState(false);

  const contentRef = useRef<HTMLDivElement | null>(null);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const searchInputRef = useRef<HTMLInputElement | null>(null);
  const savedRange = useRef<Range | null>(null);
  const restoredBook = useRef<string | null>(null);
  // A section the reader picked while the stored position was still being read wins over it.
  const pickedWhileRestoring = useRef(false);
  const readIdsRef = useRef<string[]>([]);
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
      savedRange.current = null;
      setExplainQuote('');
      setExplainError('');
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
    window.setTimeout(() => {
      const selection = document.getSelection();
      if (!selection || selection.isCollapsed) {
        setSelectedText('');
        savedRange.current = null;
      }
    }, 50);
  };

  const canExplain = selectedText.length >= MIN_READER_SELECTION;

  const explainSelection = async () => {
    const text = selectedText.trim();
    if (!text || !current) return;
    setSideOpen(true);
    setSideTab('ai');
    setSideWidth(explainPanelWidth(containerWidth()));
    setExplainError('');
    setExplainQuote(text);
    try {
      const status = await getApiKeyStatus();
      if (!status?.configured) {
        setExplainError(t('bookReader.apiKeyRequired'));
        return;
      }
    } catch {
      setExplainError(t('bookReader.apiKeyRequired'));
      return;
    }
    onExplainSelection?.({
      bookTitle: title,
      sectionId: current.id,
      sectionLabel: readerSectionEyebrow(current),
      sectionTitle: current.title,
      selectedText: text,
    });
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
    const needle = quote.trim().slice(0, 40);
    window.setTimeout(() => {
      const root = contentRef.current;
      if (!root || !needle) return;
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.textContent?.indexOf(needle) ?? -1;
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + needle.length);
        node.parentElement?.scrollIntoView?.({ block: 'center' });
        const selection = document.getSelection();
        selection?.removeAllRanges();
        selection?.addRange(range);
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
    setContinueBusy(true);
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
      window.setTimeout(() => setContinueBusy(false), 2000);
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
  const hasSideContent = results.length > 0 || !!source || !!explainQuote || !!notesQuote;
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
              title={canExplain ? t('bookReader.aiExplainTooltip') : t('bookReader.aiExplainDisabledTooltip')}
              onClick={() => void explainSelection()}
            >
              AI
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
            <button type="button" className="reader-tool" title={t('bookReader.exportEpubTooltip')} onClick={() => onExport?.('epub')}>
              EPUB
            </button>
            <button type="button" className="reader-tool" title={t('bookReader.exportPdfTooltip')} onClick={() => onExport?.('pdf')}>
              PDF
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
                <ChapterCredibilityCheck content={current.content} sourcePath={sourcePath || undefined} onNavigateToFact={showFact} />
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
                    ['notes', t('bookReader.tabNotes')],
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
                    setSelectedText('');
                  }}
                >
                  ×
                </button>
              </div>
              <div className="reader-side-body">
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
                      <ReaderSourceView source={source} />
                    </>
                  ) : (
                    <p className="reader-side-hint">{t('bookReader.clickFactHint')}</p>
                  ))}
                {sideTab === 'ai' &&
                  (explainQuote ? (
                    <div className="reader-explain">
                      <blockquote>{explainQuote}</blockquote>
                      {explainError ? <p className="reader-error">{explainError}</p> : <p className="reader-side-hint">{t('bookReader.sideHintAi')}</p>}
                    </div>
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
                  />
                )}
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
        <p>{t('bookReader.changeBannerText', { files })}</p>
      </div>
      <button type="button" className="btn btn-secondary" title={t('bookReader.changeBannerBtnTitle')} onClick={onUpdate}>
        {t('bookReader.changeBannerBtn')}
      </button>
    </div>
  );
}
