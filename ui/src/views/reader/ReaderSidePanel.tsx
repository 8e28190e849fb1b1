// The reader's side panel beside the chapter: search hits, then the tabs for
// the cited source, the AI explanation and the book's notes.
import { lazy, Suspense } from 'react';
import { useTranslation } from 'react-i18next';
import type { BookSearchHit } from '../../api/types';
import { readableExcerpt } from '../../markdown/chapterText';
import type { LineRange, SideTab } from './readerTypes';
import type { Explanations } from './useExplanations';
import type { ReaderNotes } from './useReaderNotes';
import type { ReaderSelection } from './useReaderSelection';
import type { SidePanel } from './useSidePanel';
import type { SourcePane } from './useSourcePane';

// The side panel's views load after the first screen.
const SelectionExplainPanel = lazy(() =>
  import('../codeWorkspace/SelectionExplainPanel').then((m) => ({ default: m.SelectionExplainPanel })),
);
const SourceCodeViewer = lazy(() =>
  import('../workbench/sourceViewer/SourceCodeViewer').then((m) => ({ default: m.SourceCodeViewer })),
);
const BookNotesPanel = lazy(() => import('./BookNotesPanel').then((m) => ({ default: m.BookNotesPanel })));

interface ReaderSidePanelProps {
  side: SidePanel;
  searchResults: BookSearchHit[];
  onOpenHit: (hit: BookSearchHit) => void;
  sourcePane: SourcePane;
  selection: ReaderSelection;
  explanations: Explanations;
  notes: ReaderNotes;
  bookPath: string;
  bookTitle: string;
  chapterId: string;
  chapterTitle: string;
  onNavigateToCode?: (path: string, range: LineRange) => void;
  /** The note editor closed (saved or cancelled): its quote is used up. */
  onNoteQuoteDone: () => void;
  onClose: () => void;
}

export function ReaderSidePanel({
  side,
  searchResults,
  onOpenHit,
  sourcePane,
  selection,
  explanations,
  notes,
  bookPath,
  bookTitle,
  chapterId,
  chapterTitle,
  onNavigateToCode,
  onNoteQuoteDone,
  onClose,
}: ReaderSidePanelProps) {
  const { t, i18n } = useTranslation();
  const { source, sourceMode } = sourcePane;
  const { explanation } = explanations;
  return (
    <>
      <div
        className="reader-resize-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label={t('bookReader.resizeSidebar')}
        onPointerDown={side.startDrag}
      />
      <aside className="reader-side-panel" style={{ width: side.width }}>
        {searchResults.length > 0 && (
          <ul className="reader-search-results">
            {searchResults.map((hit, index) => (
              <li key={`${hit.chapterId}-${hit.lineNumber}-${index}`}>
                <button type="button" onClick={() => onOpenHit(hit)}>
                  <strong>
                    {hit.chapterOrder > 0 ? t('bookReader.chapterOrderSimple', { order: hit.chapterOrder }) : hit.chapterTitle}
                  </strong>
                  <span>
                    L{hit.lineNumber} · {readableExcerpt(hit.snippet, i18n.language)}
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
              ['notes', notes.count > 0 ? `${t('bookReader.tabNotes')} (${notes.count})` : t('bookReader.tabNotes')],
            ] as [SideTab, string][]
          ).map(([tab, label]) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={side.tab === tab}
              className={side.tab === tab ? 'active' : ''}
              onClick={() => side.setTab(tab)}
            >
              {label}
            </button>
          ))}
          <button type="button" className="reader-side-close" title={t('common.close')} aria-label={t('common.close')} onClick={onClose}>
            ×
          </button>
        </div>
        <div className="reader-side-body">
          <Suspense fallback={null}>
            {side.tab === 'source' &&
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
                    selectionHighlightRange={selection.selectionRange}
                    pinnedSelectionDetail={selection.sourceSelection}
                    mode={source.content === undefined ? 'snippet' : sourceMode}
                    snippetContent={source.snippetFailed ? t('chapterPreview.loadSnippetFailed') : (source.snippet ?? '')}
                    onToggleMode={sourcePane.toggleMode}
                    loading={source.loading && source.snippet === undefined}
                    selectionExplaining={explanations.loading}
                    onSelectionChange={selection.onSourceSelection}
                    onResetSelectionHighlight={selection.onResetSourceSelection}
                    onAiExplainSelection={(detail) => void explanations.explainSelection(false, detail)}
                  />
                </>
              ) : (
                <p className="reader-side-hint">{t('bookReader.clickFactHint')}</p>
              ))}
            {side.tab === 'ai' &&
              (explanation ? (
                <SelectionExplainPanel
                  quote={explanation.quote}
                  professional={explanation.professional}
                  plainExplanation={explanation.plainExplanation}
                  metaphor={explanation.metaphor}
                  deepDive={explanation.deepDive}
                  selectionRange={explanation.selectionRange ?? null}
                  loading={explanations.loading}
                  onStop={explanations.stopExplaining}
                  stopped={explanations.stopped}
                  deepExplaining={explanations.deepening}
                  onStopDeep={explanations.stopDeepening}
                  deepStopped={explanations.deepStopped}
                  error={explanations.error || null}
                  deepExplainError={explanations.deepError || null}
                  onDismissError={explanations.dismissErrors}
                  fromCache={explanations.fromCache}
                  onDeepExplain={() => void explanations.deepenExplanation()}
                  onRegenerate={() => void explanations.explainSelection(true)}
                  code={explanation.code ?? !!explanation.selectionRange}
                  // Only lines of the file the source pane shows can be gone back to.
                  onViewSource={
                    explanation.filePath && source?.filePath === explanation.filePath ? () => side.setTab('source') : undefined
                  }
                />
              ) : (
                <p className="reader-side-hint">{t('bookReader.sideHintAi')}</p>
              ))}
            {side.tab === 'notes' && (
              <BookNotesPanel
                bookPath={bookPath}
                bookTitle={bookTitle}
                activeChapterId={chapterId}
                activeChapterTitle={chapterTitle}
                selectedQuote={notes.quote}
                onClearSelectedQuote={onNoteQuoteDone}
                onLocateQuote={notes.locateQuote}
                onNotesChanged={(list) => notes.setCount(list.length)}
              />
            )}
          </Suspense>
        </div>
      </aside>
    </>
  );
}
