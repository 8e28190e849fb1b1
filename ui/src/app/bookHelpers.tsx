// Small book helpers shared by the book shelf, a project's book list and the
// book workspace.
import { useTranslation } from 'react-i18next';
import i18n from './i18n';
import type { BookSummary, ProjectScanResult } from '../api/types';

/** Backslashes become slashes, trailing slashes go, and case is ignored. */
export function normalizeSourcePath(path: string | null | undefined): string {
  return (path ?? '').replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase();
}

export function isSameSourcePath(a: string | null | undefined, b: string | null | undefined): boolean {
  return normalizeSourcePath(a) === normalizeSourcePath(b);
}

/** The books of one project, the one updated last first. */
export function booksForProject(books: readonly BookSummary[], sourcePath: string | null | undefined): BookSummary[] {
  return books
    .filter((book) => isSameSourcePath(book.sourcePath, sourcePath))
    .sort((a, b) => {
      const left = a.updatedAt ?? '';
      const right = b.updatedAt ?? '';
      return left < right ? 1 : left > right ? -1 : 0;
    });
}

/** A book is stale only when both hashes are known and differ. */
export function isBookStale(
  book: Pick<BookSummary, 'sourceHash'>,
  scan: Pick<ProjectScanResult, 'sourceHash'> | null | undefined,
): boolean {
  const bookHash = book.sourceHash;
  const scanHash = scan?.sourceHash;
  return Boolean(bookHash) && Boolean(scanHash) && bookHash !== scanHash;
}

const BOOK_STATUS_KEYS: Record<string, string> = {
  draft: 'common.status.draft',
  generating: 'common.status.generating',
  completed: 'common.status.completed',
  failed: 'common.status.failed',
  cancelled: 'common.status.cancelled',
  interrupted: 'common.status.interrupted',
};

/**
 * A book's status as every view says it: one stored as being generated while
 * no window writes it (the host says so) was interrupted; the book this window
 * writes itself is being generated, whatever its entry read before the run
 * stored it.
 */
export function shownBookStatus(book: Pick<BookSummary, 'id' | 'status' | 'runLive'>, runningBookId: string | null): BookSummary['status'] {
  if (book.id === runningBookId) return 'generating';
  return book.status === 'generating' && book.runLive === false ? 'interrupted' : book.status;
}

export function bookStatusLabel(status: string | null | undefined): string {
  const key = status ? BOOK_STATUS_KEYS[status] : undefined;
  return key ? i18n.t(key) : (status ?? '');
}

const CHAPTER_STATUS_KEYS: Record<string, string> = {
  completed: 'common.status.completed',
  generating: 'common.status.generating',
  pending: 'common.status.pending',
  failed: 'common.status.failed',
};

export interface ChapterRunState {
  isCurrent?: boolean;
  done?: boolean;
}

export function chapterStatusLabel(status: string | null | undefined, run?: ChapterRunState | null): string {
  if (run?.isCurrent) return i18n.t('common.status.generating');
  if (run?.done) return i18n.t('common.status.completed');
  if (!status) return i18n.t('common.status.pending');
  const key = CHAPTER_STATUS_KEYS[status];
  return key ? i18n.t(key) : status;
}

/** The book's data version, shown only from version 2 on. */
export function BookVersionTag({ version }: { version?: number | null }) {
  const { t } = useTranslation();
  if (version == null || version <= 1) return null;
  return (
    <span className="book-data-version-tag" title={t('book.versionTitle')}>
      {t('book.versionTag', { version })}
    </span>
  );
}
