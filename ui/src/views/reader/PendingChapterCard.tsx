// Shown in place of a chapter not written yet: continue writing the book, or go to its workspace.
import { useTranslation } from 'react-i18next';

interface PendingChapterCardProps {
  order: number;
  /** A run is going or was just asked for. */
  busy: boolean;
  onContinue: () => void;
  onOpenWorkspace: () => void;
}

export function PendingChapterCard({ order, busy, onContinue, onOpenWorkspace }: PendingChapterCardProps) {
  const { t } = useTranslation();
  return (
    <div className="reader-pending-card">
      <span className="reader-pending-badge">{t('bookReader.pendingChapterBadge')}</span>
      <h2>{t('bookReader.pendingChapterTitle', { order })}</h2>
      <p>{t('bookReader.pendingChapterDesc')}</p>
      <div className="reader-pending-actions">
        <button type="button" className="btn btn-primary" disabled={busy} onClick={onContinue}>
          {busy ? t('bookWorkspace.generatingFull') : t('bookReader.continueGeneratingFull')}
        </button>
        <button type="button" className="btn btn-secondary" onClick={onOpenWorkspace}>
          {t('bookReader.goToWorkspace')}
        </button>
      </div>
    </div>
  );
}
