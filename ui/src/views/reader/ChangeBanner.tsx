// The notice above a chapter whose cited source changed since it was written.
import { useTranslation } from 'react-i18next';
import type { IncrementalChangeReport } from '../../api/types';

interface ChangeBannerProps {
  report: IncrementalChangeReport;
  /** The chapter shown: only the changed files it cites are named. */
  chapterId: string;
  onUpdate: () => void;
}

export function ChangeBanner({ report, chapterId, onUpdate }: ChangeBannerProps) {
  const { t } = useTranslation();
  const own = report.changedFilesByChapter?.[chapterId] ?? [];
  const shown = own.slice(0, 3).join(', ');
  const files = own.length > 3 ? t('bookReader.changeBannerMore', { files: shown }) : shown;
  // Without an earlier copy of the tree to compare, the report names no file;
  // a chapter reached through one it builds on names none of its own.
  const text = shown
    ? t('bookReader.changeBannerText', { files })
    : report.changedFiles.length > 0
      ? t('bookReader.changeBannerTextDependency')
      : t('bookReader.changeBannerTextNoFiles');
  return (
    <div className="reader-change-banner" role="status">
      <span aria-hidden="true">⚠️</span>
      <div>
        <strong>{t('bookReader.changeBannerTitle')}</strong>
        <p>{text}</p>
      </div>
      <button type="button" className="btn btn-secondary" title={t('bookReader.changeBannerBtnTitle')} onClick={onUpdate}>
        {t('bookReader.changeBannerBtn')}
      </button>
    </div>
  );
}
