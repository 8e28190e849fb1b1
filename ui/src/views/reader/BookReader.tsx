// The book reader: contents, the section shown, search, and the side panel
// with the cited source, explanations and notes. Each concern lives in a hook
// or panel beside this file; this component wires them together.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { isSampleBook } from '../../api/sample/identity';
import { trackEvent } from '../../api/telemetry';
import type { BookOutline, BookSearchHit, BookSummary, LoadedBook } from '../../api/types';
import type { ChapterStatus } from '../../pipeline/bookFeed';
import { requestOpenBookWorkspace } from '../../app/windows';
import { prepareChapterMarkdown } from '../../markdown/chapterText';
import { ChangeBanner } from './ChangeBanner';
import { PendingChapterCard, type ChapterFailure } from './PendingChapterCard';
import { ReaderChapter } from './ReaderChapter';
import { ReaderSearchBar } from './ReaderSearchBar';
import { ReaderSidePanel } from './ReaderSidePanel';
import { ReaderToc } from './ReaderToc';
import { ReaderToolbar } from './ReaderToolbar';
import { chapterShown, findPassage, usePassageLocator } from './locatePassage';
import type { BuildSectionsOptions, ReaderSection } from './readerSections';
import type { ExportFormat, LineRange, ReaderExportStatus } from './readerTypes';
import { useBookSearch } from './useBookSearch';
import { useChangeReport } from './useChangeReport';
import { useContinueGenerating } from './useContinueGenerating';
import { useExplanations } from './useExplanations';
import { useReaderNavigation } from './useReaderNavigation';
import { useReaderNotes } from './useReaderNotes';
import { useReaderSelection } from './useReaderSelection';
import { useScrollPosition } from './useScrollPosition';
import { useSidePanel } from './useSidePanel';
import { useSourcePane } from './useSourcePane';
import './reader.css';

export type { ExportFormat, LineRange, ReaderExportStatus, ReaderSource, SideTab } from './readerTypes';

/** The search hit the reader landed on. */
const SEARCH_HIT_CLASS = 'search-hit-current';

export interface BookReaderProps {
  bookSummary: BookSummary;
  book: LoadedBook;
  outline: BookOutline;
  liveRefreshing?: boolean;
  generatingChapterOrder?: number | null;
  /** Each chapter's status by its order, as every window derives it. */
  chapterStatuses?: ReadonlyMap<number, ChapterStatus>;
  /** Counts the failed or refused runs this window asked for: each makes the continue button usable again. */
  runFailures?: number;
  /** Why the book's last run failed, said on the page of the chapter it failed at. */
  runFailure?: ChapterFailure | null;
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
  /** Told once when the place in the book can no longer be saved with it. */
  onPlaceNotSaved?: (error: unknown) => void;
}

export function BookReader({
  bookSummary,
  book,
  outline,
  liveRefreshing = false,
  generatingChapterOrder = null,
  chapterStatuses,
  runFailures = 0,
  runFailure = null,
  onReload,
  onNavigateToCode,
  jumpToSectionId,
  onJumpToSectionHandled,
  sectionOptions,
  onExport,
  exportStatus,
  onWalkthrough,
  onPlaceNotSaved,
}: BookReaderProps) {
  const { t, i18n } = useTranslation();
  const bookId = bookSummary.id;
  const bookPath = bookSummary.bookPath;
  const sourcePath = bookSummary.sourcePath;
  const title = outline?.bookTitle ?? '';
  const sample = isSampleBook(bookId) || isSampleBook(bookPath);
  const contentRef = useRef<HTMLDivElement | null>(null);

  const { sections, current, selectedId, readIds, goToSection } = useReaderNavigation({
    bookSummary,
    book,
    outline,
    sectionOptions,
    jumpToSectionId,
    onJumpToSectionHandled,
    onPlaceNotSaved,
  });
  const side = useSidePanel();
  const { onScroll, stopRestoring } = useScrollPosition(bookId, current?.id ?? '', contentRef);
  const selection = useReaderSelection(contentRef);
  const sourcePane = useSourcePane({ sourcePath, showTab: side.show, onNavigateToCode });
  const explanations = useExplanations({
    bookId,
    sample,
    bookTitle: title,
    current,
    source: sourcePane.source,
    selection,
    side,
  });

  const { setOpen: setSideOpen } = side;
  const { forget: forgetSelection } = selection;
  const { reset: resetExplanation } = explanations;
  const selectSection = useCallback(
    (id: string) => {
      goToSection(id);
      setSideOpen(false);
      forgetSelection();
      resetExplanation();
    },
    [goToSection, setSideOpen, forgetSelection, resetExplanation],
  );

  const notes = useReaderNotes({ bookPath, sections, currentId: current?.id, selectSection, side, contentRef });
  const search = useBookSearch(bookPath, () => setSideOpen(true));
  const changes = useChangeReport(book.bookPath, sourcePath, bookSummary.sourceHash);
  const continuing = useContinueGenerating(bookSummary, runFailures, onReload);
  const locatePassage = usePassageLocator();

  const preparedContent = useMemo(
    () => prepareChapterMarkdown(current?.content ?? '', i18n.language),
    [current?.content, i18n.language],
  );

  useEffect(() => {
    trackEvent('book_reader_open', { bookId, title, chapterCount: sections.length });
  }, [bookId, title, sections.length]);

  if (sections.length === 0 || !current) {
    return <div className="reader-empty">{t('bookReader.noChaptersYet')}</div>;
  }

  const written =
    current.kind !== 'chapter' ||
    (book.chapters ?? []).some((chapter) => chapter.id === current.id || chapter.order === current.order) ||
    (!(book.chapters?.length > 0) && typeof book.fullBookContent === 'string');
  const hasSideContent =
    search.results.length > 0 ||
    !!sourcePane.source ||
    !!explanations.explanation ||
    explanations.loading ||
    notes.count > 0 ||
    !!notes.quote;
  const affected = changes.report?.affectedChapterIds?.includes(current.id) ? changes.report : null;
  const generatingBlocked = generatingChapterOrder != null || liveRefreshing || continuing.busy;
  const canExplain = selection.hasSelection && !explanations.explaining;

  const openHit = (hit: BookSearchHit) => {
    const target = sections.find((section) => section.id === hit.chapterId) ?? sections[0];
    if (!target) return;
    selectSection(target.id);
    // The reader lands on the hit itself, marked, not at the top of its chapter.
    const query = search.text.trim();
    if (query) {
      locatePassage(
        () => chapterShown(contentRef.current, target.id),
        (root) => findPassage(root, query, hit.snippet),
        SEARCH_HIT_CLASS,
        0,
      );
    }
  };

  return (
    <div className="book-reader" onPointerDown={selection.onPointerDownOutside}>
      <ReaderToc
        bookTitle={title}
        sections={sections}
        currentId={selectedId ?? current.id}
        readIds={readIds}
        generatingChapterOrder={generatingChapterOrder}
        chapterStatuses={chapterStatuses}
        changedIds={changes.report?.affectedChapterIds}
        onSelect={selectSection}
      />

      <div className="reader-main" ref={side.containerRef}>
        <div className="reader-column">
          <ReaderToolbar
            selectedText={selection.selectedText}
            hasSelection={selection.hasSelection}
            canExplain={canExplain}
            explainLoading={explanations.loading}
            onPinSelection={selection.pinSelection}
            onExplain={() => void explanations.explainSelection()}
            onOpenNotes={() => notes.openNotes(selection.selectedText)}
            searchOpen={search.open}
            onToggleSearch={() => search.setOpen((open) => !open)}
            exportStatus={exportStatus}
            onExport={onExport}
            onWalkthrough={() => onWalkthrough?.(current)}
            onReload={
              onReload &&
              (() => {
                // The reload also looks at the source again.
                changes.recheck();
                onReload();
              })
            }
            sideOpen={side.open}
            hasSideContent={hasSideContent}
            onToggleSide={() => side.setOpen((open) => !open)}
            liveRefreshing={liveRefreshing}
          />

          {search.open && <ReaderSearchBar search={search} />}

          <ReaderChapter
            section={current}
            prepared={preparedContent}
            written={written}
            sourcePath={sourcePath}
            highlightQuery={search.highlightedText}
            contentRef={contentRef}
            onScroll={onScroll}
            onReaderMoves={stopRestoring}
            onFactClick={sourcePane.onFactClick}
            onNavigateToFact={sourcePane.showFact}
            banner={
              affected && (
                <ChangeBanner report={affected} chapterId={current.id} onUpdate={() => void requestOpenBookWorkspace({ bookSummary, detectChanges: true })} />
              )
            }
            pendingCard={
              <PendingChapterCard
                order={current.order}
                busy={generatingBlocked}
                failure={current.kind === 'chapter' && chapterStatuses?.get(current.order) === 'failed' ? (runFailure ?? { message: null }) : null}
                onContinue={() => void continuing.continueGenerating()}
                onOpenWorkspace={() => void requestOpenBookWorkspace({ bookSummary })}
              />
            }
          />
        </div>

        {side.open && (
          <ReaderSidePanel
            side={side}
            searchResults={search.results}
            onOpenHit={openHit}
            sourcePane={sourcePane}
            selection={selection}
            explanations={explanations}
            notes={notes}
            bookPath={bookPath}
            bookTitle={title}
            chapterId={current.id}
            chapterTitle={current.title}
            onNavigateToCode={onNavigateToCode}
            onNoteQuoteDone={() => {
              // The selection the note quoted is done with: the toolbar no longer counts it.
              notes.clearQuote();
              selection.dropText();
            }}
            onClose={() => {
              setSideOpen(false);
              selection.dropText();
            }}
          />
        )}
      </div>
    </div>
  );
}
