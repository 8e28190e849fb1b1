import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { isSampleBook, sampleBookSummary } from '../api/sample';
import type { BookSummary } from '../api/types';
import { BookVersionTag, bookStatusLabel } from './bookHelpers';
import { isSourceChanged, useSourceFingerprints } from './sourceFingerprints';
import { labelGap } from '../locales/format';
import { expectReaderWindow } from '../shell/windows';

export interface BookShelfProps {
  books: readonly BookSummary[];
  /** Whether the list has been read; until then an empty list is not said to be empty. */
  loaded?: boolean;
  onSelect: (book: BookSummary) => void;
  onDelete?: (book: BookSummary) => void;
}

function statusClass(status: string): string {
  if (status === 'completed') return 'status-done';
  if (status === 'generating') return 'status-generating';
  if (status === 'interrupted') return 'status-interrupted';
  return 'status-draft';
}

function BookCard({
  book,
  sourceChanged,
  onSelect,
  onDelete,
}: { book: BookSummary; sourceChanged: boolean } & Omit<BookShelfProps, 'books'>) {
  const { t, i18n } = useTranslation();
  const sample = isSampleBook(book.id) || isSampleBook(book.bookPath);
  const topic = typeof book.topic === 'string' && book.topic !== '';
  // Opening a book is a sign of intent too, when neither the pointer nor the
  // focus came onto its card before (assistive tools, a scripted click).
  const select = () => {
    expectReaderWindow();
    onSelect(sample ? sampleBookSummary() : book);
  };
  const cardClass = ['book-card', topic && 'topic-card', sample && 'sample-card'].filter(Boolean).join(' ');
  const spine = sample ? 'spine-sample' : topic ? 'spine-topic' : 'spine-standard';
  const chapterCount = book.chapterCount ?? 0;

  return (
    <div
      className={cardClass}
      role="button"
      tabIndex={0}
      onClick={select}
      onKeyDown={(event) => event.key === 'Enter' && select()}
      onPointerEnter={expectReaderWindow}
      onFocus={expectReaderWindow}
    >
      <div className={`book-card-spine ${spine}`} aria-hidden="true" />
      <div className="book-card-header">
        <span className="book-card-project-chip" title={book.projectName}>
          <span aria-hidden="true">📁</span> {book.projectName}
        </span>
        {sample ? (
          <span className="badge badge-sample" title={t('bookShelf.sampleTooltip')}>
            ⭐ {t('bookShelf.sampleBadge')}
          </span>
        ) : topic ? (
          <span className="badge badge-topic">🎯 {t('bookShelf.topicBadge')}</span>
        ) : (
          <span className="badge badge-standard">{t('bookShelf.fullBookBadge')}</span>
        )}
        <span className={`badge badge-status ${statusClass(book.status)}`}>{bookStatusLabel(book.status)}</span>
        {sourceChanged && (
          <span className="badge badge-warn" data-testid="source-changed-badge">
            {t('bookShelf.badgeWarn')}
          </span>
        )}
      </div>
      <div className="book-card-body">
        <h3 className="book-card-title">{sample ? sampleBookSummary(i18n.language).title : book.title}</h3>
        {sample ? (
          <p className="book-card-topic-line sample-hint-text">
            <strong>{t('bookShelf.focusLabel')}</strong>
            {labelGap(t('bookShelf.focusLabel'))}
            {t('bookShelf.sampleFocus')}
          </p>
        ) : (
          topic && (
            <p className="book-card-topic-line">
              <strong>{t('bookShelf.topicFocusLabel')}</strong>
              {labelGap(t('bookShelf.topicFocusLabel'))}
              {book.topic}
            </p>
          )
        )}
      </div>
      <div className="book-card-footer">
        <div className="book-card-stats">
          <span>
            {chapterCount > 0
              ? t('bookShelf.totalChapters', { count: chapterCount })
              : // "many" takes the noun form of a count like five
                t('bookShelf.totalChapters', { count: 5, replace: { count: t('setupTexts.unknownCount') } })}
          </span>
          {book.completedChapterCount != null && chapterCount > 0 && (
            <span>{t('bookShelf.completedChapters', { completed: book.completedChapterCount, total: chapterCount })}</span>
          )}
          <BookVersionTag version={book.version} />
        </div>
        <div className="book-card-actions">
          {!sample && onDelete && (
            <button
              type="button"
              className="book-delete-btn"
              title={t('bookShelf.deleteBookTooltip')}
              aria-label={t('bookShelf.deleteBookTooltip')}
              onClick={(event) => {
                event.stopPropagation();
                onDelete(book);
              }}
            >
              🗑
            </button>
          )}
          <button
            type="button"
            className={sample ? 'book-read-btn sample-read-btn' : 'book-read-btn'}
            onClick={(event) => {
              event.stopPropagation();
              expectReaderWindow();
              onSelect(book);
            }}
          >
            {sample ? t('bookShelf.readSample') : t('bookShelf.readBook')} →
          </button>
        </div>
      </div>
    </div>
  );
}

/** Every book with its kind, status and progress. */
export function BookShelf({ books, loaded = true, onSelect, onDelete }: BookShelfProps) {
  const { t } = useTranslation();
  const current = useSourceFingerprints(useMemo(() => books.map((book) => book.sourcePath), [books]));
  return (
    <section className="panel book-shelf-panel">
      <div className="book-shelf-header">
        <div className="book-shelf-heading">
          <span aria-hidden="true">📚</span>
          <h2>{t('bookShelf.shelfTitle')}</h2>
          <span className="badge pill-blue">{t('bookShelf.shelfCount', { count: books.length })}</span>
        </div>
        <p className="book-shelf-desc">{t('bookShelf.shelfDesc')}</p>
      </div>
      {books.length === 0 && !loaded ? (
        // Nothing is said empty before the list has been read.
        <div className="empty-book-shelf" role="status" aria-busy="true" data-testid="book-shelf-loading" />
      ) : books.length === 0 ? (
        <div className="empty-book-shelf">
          <span aria-hidden="true">📭</span>
          <h3>{t('bookShelf.emptyShelfTitle')}</h3>
          <p>{t('bookShelf.emptyShelfDesc')}</p>
        </div>
      ) : (
        <div className="book-cards-grid">
          {books.map((book) => (
            <BookCard key={book.id} book={book} sourceChanged={isSourceChanged(book, current)} onSelect={onSelect} onDelete={onDelete} />
          ))}
        </div>
      )}
    </section>
  );
}
