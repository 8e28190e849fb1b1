// The notice above a chapter whose cited source changed since it was written.
import { useTranslation } from 'react-i18next';
import type { IncrementalChangeReport } from '../../api/types';

export function ChangeBanner({ report, onUpdate }: { report: IncrementalChangeReport; onUpdate: () => void }) {
  const { t } = useTranslation();
  const shown = report.changedFiles.slice(0, 3).join(', ');
  const files = report.changedFiles.length > 3 ? t('bookReader.changeBannerMore', { files: shown }) : shown;
  return (
    <div className="reader-change-banner" role="status">
      <span aria-hidden="true">⚠️</span>
      <div>
        <strong>{t('bookReader.changeBannerTitle')}</strong>
        {/* Without an earlier copy of the tree to compare, the report names no file. */}
        <p>{shown ? t('bookReader.changeBannerText', { files }) : t('bookReader.changeBannerTextNoFiles')}</p>
      </div>
      <button type="button" className="btn btn-secondary" title={t('bookReader.changeBannerBtnTitle')} onClick={onUpdate}>
        {t('bookReader.changeBannerBtn')}
      </button>
    </div>
  );
}
