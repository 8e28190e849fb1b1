// The reader's toolbar: explain the selection, notes, search, export,
// walkthrough, reload, the side panel, and what runs meanwhile.
import { useTranslation } from 'react-i18next';
import type { ExportFormat, ReaderExportStatus } from './readerTypes';

interface ReaderToolbarProps {
  selectedText: string;
  hasSelection: boolean;
  canExplain: boolean;
  explainLoading: boolean;
  /** Keeps the selection shown while the pointer goes to the explain button. */
  onPinSelection: () => void;
  onExplain: () => void;
  onOpenNotes: () => void;
  searchOpen: boolean;
  onToggleSearch: () => void;
  exportStatus?: ReaderExportStatus;
  onExport?: (format: ExportFormat) => void;
  onWalkthrough: () => void;
  onReload?: () => void;
  sideOpen: boolean;
  hasSideContent: boolean;
  onToggleSide: () => void;
  liveRefreshing: boolean;
}

export function ReaderToolbar({
  selectedText,
  hasSelection,
  canExplain,
  explainLoading,
  onPinSelection,
  onExplain,
  onOpenNotes,
  searchOpen,
  onToggleSearch,
  exportStatus,
  onExport,
  onWalkthrough,
  onReload,
  sideOpen,
  hasSideContent,
  onToggleSide,
  liveRefreshing,
}: ReaderToolbarProps) {
  const { t } = useTranslation();
  const running = exportStatus?.running ?? null;
  return (
    <div className="reader-toolbar">
      <button
        type="button"
        className="reader-tool"
        disabled={!canExplain}
        title={hasSelection ? t('bookReader.aiExplainTooltip') : t('bookReader.aiExplainDisabledTooltip')}
        onPointerDown={onPinSelection}
        onMouseDown={(event) => event.preventDefault()}
        onClick={onExplain}
      >
        {explainLoading ? '…' : t('aiExplain.button')}
      </button>
      <button
        type="button"
        className="reader-tool"
        title={
          selectedText
            ? t('bookReader.bookNotesTooltipWithCount', { count: selectedText.length })
            : t('bookReader.bookNotesTooltip')
        }
        onClick={onOpenNotes}
      >
        📝
      </button>
      <button
        type="button"
        className={searchOpen ? 'reader-tool active' : 'reader-tool'}
        title={t('bookReader.searchTooltip')}
        aria-label={t('bookReader.searchTooltip')}
        onClick={onToggleSearch}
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
        onClick={onWalkthrough}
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
        onClick={onToggleSide}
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
  );
}
