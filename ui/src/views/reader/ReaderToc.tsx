// The reader's table of contents: every section with its state (new, read, being written).
import { useTranslation } from 'react-i18next';
import { readerSectionTocLabel, type ReaderSection } from './readerSections';
import type { SelectSection } from './readerTypes';
import type { ChapterStatus } from '../../pipeline/bookFeed';
import { chapterStatusLabel } from '../../app/bookHelpers';

interface ReaderTocProps {
  bookTitle: string;
  sections: ReaderSection[];
  currentId: string;
  readIds: string[];
  generatingChapterOrder: number | null;
  /** Each chapter's status by its order, as every window derives it. */
  chapterStatuses?: ReadonlyMap<number, ChapterStatus>;
  /** The chapters the latest change report says the source changed under. */
  changedIds?: readonly string[];
  onSelect: SelectSection;
}

export function ReaderToc({
  bookTitle,
  sections,
  currentId,
  readIds,
  generatingChapterOrder,
  chapterStatuses,
  changedIds,
  onSelect,
}: ReaderTocProps) {
  const { t } = useTranslation();
  return (
    <nav className="reader-toc" aria-label={bookTitle}>
      {sections.map((section) => {
        const active = section.id === currentId;
        const generating = section.kind === 'chapter' && section.order === generatingChapterOrder;
        const read = readIds.includes(section.id);
        const status = section.kind === 'chapter' ? chapterStatuses?.get(section.order) : undefined;
        // A chapter not written says so, as the workspace's list does.
        const badge = generating
          ? t('bookReader.generatingBadge')
          : status === 'failed'
            ? chapterStatusLabel('failed')
            : status === 'pending'
              ? t('bookReader.pendingChapterBadge')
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
            data-status={section.kind === 'chapter' ? chapterStatuses?.get(section.order) : undefined}
            data-source-changed={section.kind === 'chapter' && changedIds?.includes(section.id) ? 'true' : undefined}
            aria-current={active ? 'true' : undefined}
            onClick={() => onSelect(section.id)}
          >
            <span className="reader-toc-label">{readerSectionTocLabel(section)}</span>
            <span className="reader-toc-badge">{badge}</span>
          </button>
        );
      })}
    </nav>
  );
}
