// Shown in place of a chapter not written yet: continue writing the book, or
// go to its workspace. A chapter whose writing failed says so, with the reason.
import { useTranslation } from 'react-i18next';
import { chapterStatusLabel } from '../../app/bookHelpers';
import { FailureReason } from './RunFailureBanner';

/** Why the chapter's writing failed: the reason as told or stored, and what it says when that was kept. */
export interface ChapterFailure {
  message: string | null;
  words?: unknown;
}

interface PendingChapterCardProps {
  order: number;
  /** A run is going or was just asked for. */
  busy: boolean;
  /** Set when the last run failed at this chapter: why, when that is known. */
  failure?: ChapterFailure | null;
  onContinue: () => void;
  onOpenWorkspace: () => void;
}

export function PendingChapterCard({ order, busy, failure, onContinue, onOpenWorkspace }: PendingChapterCardProps) {
  const { t } = useTranslation();
  const failed = !!failure;
  return (
    <div className={failed ? 'reader-pending-card reader-failed-card' : 'reader-pending-card'} data-testid="reader-pending-card">
      <span className="reader-pending-badge">{failed ? chapterStatusLabel('failed') : t('bookReader.pendingChapterBadge')}</span>
      <h2>{t(failed ? 'bookReader.failedChapterTitle' : 'bookReader.pendingChapterTitle', { order })}</h2>
      {failure?.message && <FailureReason className="reader-failed-reason" reason={failure.message} words={failure.words} />}
      <p>{t(failed ? 'bookReader.failedChapterDesc' : 'bookReader.pendingChapterDesc')}</p>
      <div className="reader-pending-actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={onContinue}>
          {busy
            ? t('bookWorkspace.generatingFull')
            : failed
              ? t('bookWorkspace.resumeFromChapter', { order })
              : t('bookReader.continueGeneratingFull')}
        </button>
        <button type="button" className="btn btn-secondary" onClick={onOpenWorkspace}>
          {t('bookReader.goToWorkspace')}
        </button>
      </div>
    </div>
  );
}
