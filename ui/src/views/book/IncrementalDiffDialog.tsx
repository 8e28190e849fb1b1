// What a change of the source means for one book: the changed files, the
// chapters it reaches (each can be ticked off), the recommendation, and the
// choice between rewriting the ticked chapters and regenerating everything.
import { useTranslation } from 'react-i18next';
import type { IncrementalChangeReport } from '../../api/types';
import { changeChapterLabel, changeRecommendation, recommendsFullRegeneration } from './changeTexts';
import '../changes/changes.css';

export interface IncrementalDiffDialogProps {
  report: IncrementalChangeReport;
  selected: string[];
  onSelectedChange: (ids: string[]) => void;
  onClose: () => void;
  onExecute: () => void;
  onRegenerate: () => void;
}

export function IncrementalDiffDialog({
  report,
  selected,
  onSelectedChange,
  onClose,
  onExecute,
  onRegenerate,
}: IncrementalDiffDialogProps) {
  const { t } = useTranslation();
  const affected = report.affectedChapterIds;
  const toggle = (id: string) =>
    onSelectedChange(selected.includes(id) ? selected.filter((s) => s !== id) : affected.filter((a) => a === id || selected.includes(a)));
  return (
    <div className="radar-backdrop" onClick={onClose}>
      <div
        className="radar-dialog diff-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t('bookWorkspace.diffModalTitle')}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="radar-header">
          <div>
            <h3>{t('bookWorkspace.diffModalTitle')}</h3>
            <p className="radar-subtitle">{t('bookWorkspace.diffModalDesc')}</p>
          </div>
          <button type="button" className="radar-close" title={t('common.close')} aria-label={t('common.close')} onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="radar-body">
          <div className="radar-stats">
            <div className="radar-stat">
              <span className="radar-stat-label">{t('bookWorkspace.changedFiles')}</span>
              <strong className="radar-stat-value">{t('bookWorkspace.fileCount', { count: report.changedFiles.length })}</strong>
            </div>
            <div className="radar-stat">
              <span className="radar-stat-label">{t('bookWorkspace.affectedChapters')}</span>
              <strong className={affected.length > 0 ? 'radar-stat-value radar-stat-hot' : 'radar-stat-value'}>
                {t('bookWorkspace.chapterRatio', { affected: affected.length, total: report.totalChapters })}
              </strong>
            </div>
            <div className="radar-stat">
              <span className="radar-stat-label">{t('bookWorkspace.recommendedStrategy')}</span>
              <strong className="radar-stat-value">
                {t(recommendsFullRegeneration(report) ? 'bookWorkspace.strategyFull' : 'bookWorkspace.strategyIncremental')}
              </strong>
            </div>
          </div>
          <p className="radar-summary diff-recommendation">💡 {changeRecommendation(report, t)}</p>
          {report.changedFiles.length > 0 && (
            <section className="radar-section">
              <h4>{t('bookWorkspace.changedCodeFiles', { count: report.changedFiles.length })}</h4>
              <div className="diff-file-tags">
                {report.changedFiles.map((file) => (
                  <span key={file} className="diff-file-tag">
                    📄 {file}
                  </span>
                ))}
              </div>
            </section>
          )}
          <section className="radar-section">
            <h4>{t('bookWorkspace.affectedChaptersList', { selected: selected.length, count: selected.length, total: affected.length })}</h4>
            {affected.length === 0 ? (
              <p className="diff-no-impact">{t('bookWorkspace.noImpactTip')}</p>
            ) : (
              <ul className="diff-chapters">
                {affected.map((id, index) => (
                  <li key={id}>
                    <label>
                      <input type="checkbox" checked={selected.includes(id)} onChange={() => toggle(id)} />
                      <span>{changeChapterLabel(report.affectedChapterTitles[index] || id, t)}</span>
                    </label>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </div>
        <footer className="radar-footer">
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('common.cancel')}
          </button>
          {affected.length > 0 ? (
            <>
              <button type="button" className="btn btn-secondary" title={t('bookWorkspace.fullRegenerateTooltip')} onClick={onRegenerate}>
                {t('bookWorkspace.fullRegenerate')}
              </button>
              <button type="button" className="btn btn-primary" disabled={selected.length === 0} onClick={onExecute}>
                {t('bookWorkspace.executeIncremental', { count: selected.length })}
              </button>
            </>
          ) : (
            <button type="button" className="btn btn-primary" onClick={onClose}>
              {t('common.confirm')}
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}
