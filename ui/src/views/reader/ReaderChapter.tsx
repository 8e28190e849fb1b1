// The section shown: its heading, the change notice, and the chapter with its
// citation check, or the card of a chapter not written yet.
import { lazy, Suspense, type MouseEvent as ReactMouseEvent, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { ChapterMarkdown } from '../../markdown/ChapterMarkdown';
import type { FactReference } from '../../markdown/factMarkers';
import { readerSectionEyebrow, type ReaderSection } from './readerSections';

// The check under the chapter loads after the first screen.
const ChapterCredibilityCheck = lazy(() =>
  import('./ChapterCredibilityCheck').then((m) => ({ default: m.ChapterCredibilityCheck })),
);

interface ReaderChapterProps {
  section: ReaderSection;
  /** The chapter's Markdown, prepared for drawing. */
  prepared: string;
  written: boolean;
  sourcePath: string;
  highlightQuery: string;
  contentRef: RefObject<HTMLDivElement | null>;
  onScroll: () => void;
  /** The reader scrolls or types: a stored offset is no longer applied. */
  onReaderMoves: () => void;
  onFactClick: (fact: FactReference, event: ReactMouseEvent) => void;
  onNavigateToFact: (fact: FactReference) => void;
  /** The change notice, when the source of this section changed. */
  banner: ReactNode;
  /** The card shown in place of a chapter not written yet. */
  pendingCard: ReactNode;
}

export function ReaderChapter({
  section,
  prepared,
  written,
  sourcePath,
  highlightQuery,
  contentRef,
  onScroll,
  onReaderMoves,
  onFactClick,
  onNavigateToFact,
  banner,
  pendingCard,
}: ReaderChapterProps) {
  const { t } = useTranslation();
  return (
    <article
      className="reader-content"
      ref={contentRef}
      onScroll={onScroll}
      onWheel={onReaderMoves}
      onKeyDown={onReaderMoves}
      onPointerDown={onReaderMoves}
      data-section-id={section.id}
    >
      <div className="reader-section-eyebrow">{readerSectionEyebrow(section)}</div>
      <h1 className="reader-section-title">{section.title}</h1>
      {banner}
      {written ? (
        <>
          <ChapterMarkdown
            content={prepared}
            sourcePath={sourcePath || undefined}
            onFactClick={onFactClick}
            highlightQuery={highlightQuery}
          />
          <Suspense fallback={null}>
            <ChapterCredibilityCheck content={section.content} sourcePath={sourcePath || undefined} onNavigateToFact={onNavigateToFact} />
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
          {pendingCard}
          <ChapterMarkdown content={prepared} sourcePath={sourcePath || undefined} onFactClick={onFactClick} />
        </>
      )}
    </article>
  );
}
