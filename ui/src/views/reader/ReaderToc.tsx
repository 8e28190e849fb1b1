// The reader's table of contents: every section with its state (new, read, being written).
import { useTranslation } from 'react-i18next';
import { readerSectionTocLabel, type ReaderSection } from './readerSections';
import type { SelectSection } from './readerTypes';

interface ReaderTocProps {
  bookTitle: string;
  sections: ReaderSection[];
  currentId: string;
  readIds: string[];
  generatingChapterOrder: number | null;
  onSelect: SelectSection;
}

export function ReaderToc({ bookTitle, sections, currentId, readIds, generatingChapterOrder, onSelect }: ReaderTocProps) {
  const { t } = useTranslation();
  return (
    <nav className="reader-toc" aria-label={bookTitle}>
      {sections.map((section) => {
        const active = section.id === currentId;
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
