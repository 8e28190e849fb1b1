// The books of the open project: filters by kind, progress, the badge of a
// book whose source changed since it was written, continue and delete.
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { BookSummary } from '../../api/types';
import { BookVersionTag, bookStatusLabel } from '../../app/bookHelpers';
import { isSourceChanged, useSourceFingerprints } from '../../app/sourceFingerprints';
import { formatDateTime } from '../../locales/format';

export interface ProjectBookListProps {
  books: readonly BookSummary[];
  onContinue: (book: BookSummary) => void;
  onDelete?: (book: BookSummary) => void;
  onGoToGenerate?: () => void;
}

type Filter = 'all' | 'general' | 'topic';

export const isTopicBook = (book: Pick<BookSummary, 'topic' | 'bookType'>) => Boolean(book.topic) || book.bookType === 'topic';

export function ProjectBookList({ books, onContinue, onDelete, onGoToGenerate }: ProjectBookListProps) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState<Filter>('all');
  // The source as it is now, not as the project's scan found it when it was opened.
  const current = useSourceFingerprints(useMemo(() => books.map((book) => book.sourcePath), [books]));
  if (books.length === 0) {
    return (
      <div className="panel project-books-empty">
        <h3>{t('bookShelf.emptyShelfTitle')}</h3>
        <p>{t('bookShelf.emptyShelfDesc')}</p>
        {onGoToGenerate && (
          <button type="button" className="btn btn-primary" onClick={onGoToGenerate}>
            {t('generation.title')}
          </button>
        )}
      </div>
    );
  }
  const topics = books.filter(isTopicBook);
  const shown = filter === 'all' ? books : books.filter((b) => isTopicBook(b) === (filter === 'topic'));
  const tabs: [Filter, string][] = [
    ['all', t('bookShelf.allTab', { count: books.length })],
    ['general', t('bookShelf.fullTab', { count: books.length - topics.length })],
    ['topic', t('bookShelf.topicTab', { count: topics.length })],
  ];
  return (
    <section className="project-books" data-testid="project-books">
      <header className="project-books-head">
        <div className="generation-eyebrow">{t('bookShelf.shelfTitle')}</div>
        <h3>{t('bookShelf.shelfCount', { count: books.length })}</h3>
        <p>{t('bookShelf.shelfDesc')}</p>
        {topics.length > 0 && (
          <div className="project-books-filters" role="tablist">
            {tabs.map(([id, label]) => (
              <button key={id} type="button" role="tab" aria-selected={filter === id} className={filter === id ? 'active' : ''} onClick={() => setFilter(id)}>
                {label}
              </button>
            ))}
          </div>
        )}
      </header>
      <ul className="project-book-rows">
        {shown.map((book) => {
          const stale = isSourceChanged(book, current);
          const progress =
            book.completedChapterCount != null && book.chapterCount > 0
              ? t('bookShelf.chaptersCount', { completed: book.completedChapterCount, total: book.chapterCount })
              : t('bookShelf.outlineChaptersCount', { total: book.chapterCount ?? 0, count: book.chapterCount ?? 0 });
          return (
            <li key={book.id} className="panel project-book-row" data-book-id={book.id}>
              <div className="project-book-main">
                <strong>{book.title}</strong>
                {book.topic && <span className="badge badge-topic">{t('bookShelf.topicPrefix', { topic: book.topic })}</span>}
                <div className="project-book-line">
                  {progress}
                  {stale ? t('bookShelf.sourceChangedWarn') : t('bookShelf.localOutlineNotice')}
                </div>
                <div className="project-book-line">
                  {t('bookShelf.updatedAt', { time: formatDateTime(book.updatedAt) })}
                </div>
              </div>
              <div className="project-book-side">
                <span className="badge badge-status">{bookStatusLabel(book.status)}</span>
                <BookVersionTag version={book.version} />
                {stale && (
                  <span className="badge badge-warn" data-testid="source-changed-badge">
                    {t('bookShelf.badgeWarn')}
                  </span>
                )}
                <button type="button" className="btn btn-primary btn-sm" onClick={() => onContinue(book)}>
                  {t('bookShelf.continueBook')}
                </button>
                {onDelete && (
                  <button type="button" className="btn btn-danger btn-sm" title={t('bookShelf.deleteBookTooltip')} onClick={() => onDelete(book)}>
                    {t('bookShelf.delete')}
                  </button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
