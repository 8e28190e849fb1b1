import { useTranslation } from 'react-i18next';
import type { PipelineProgress } from '../../pipeline/runner';

export interface GenerationProgressCardProps {
  progress: PipelineProgress | null;
  running: boolean;
  onCancel?: () => void;
  depthHint?: string;
}

const PHASE_KEYS: Record<string, string> = {
  scan: 'generation.phaseScan',
  architecture: 'generation.phaseArch',
  writing: 'generation.phaseWriting',
  adjacentPolish: 'generation.phaseAdj',
  bookPolish: 'generation.phaseBook',
  done: 'generation.phaseDone',
  failed: 'generation.phaseFailed',
  cancelled: 'generation.phaseCancelled',
};

/** Completed of total as a whole percent; 0 when there is nothing to count. */
export function progressPercent(completed: number, total: number): number {
  return total > 0 ? Math.round((completed / total) * 100) : 0;
}

/** The phase, chapter and count of a run, with its cancel button while it runs. */
export function GenerationProgressCard({ progress, running, onCancel, depthHint }: GenerationProgressCardProps) {
  const { t } = useTranslation();
  if (!progress && !running) return null;
  const completed = progress?.completedCount ?? 0;
  const total = progress?.totalCount ?? 0;
  const percent = progressPercent(completed, total);
  const phaseKey = progress ? PHASE_KEYS[progress.phase] : undefined;
  // The count's text carries no percent in every table, so it follows here.
  let line = `${t('generation.progressCount', { completed, total, percent })} · ${percent}%`;
  if (progress?.message) line += ` · ${progress.message}`;
  if (running && depthHint) line += ` · ${depthHint}`;
  return (
    <div className="panel generation-progress-card" data-testid="generation-progress">
      <div className="generation-progress-head">
        <div>
          <div className="generation-eyebrow">{t('generation.fullBookTitle')}</div>
          <h3>{phaseKey ? t(phaseKey) : progress ? progress.phase : t('generation.preparing')}</h3>
          {progress?.currentChapterOrder != null && progress.currentChapterTitle && (
            <div className="generation-progress-chapter">
              {t('bookReader.chapterTitle', { order: progress.currentChapterOrder, title: progress.currentChapterTitle })}
            </div>
          )}
        </div>
        {running && onCancel && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={onCancel}>
            {t('common.cancel')}
          </button>
        )}
      </div>
      <div className="generation-progress-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <div className="generation-progress-fill" style={{ width: `${percent}%` }} />
      </div>
      <div className="generation-progress-line">{line}</div>
    </div>
  );
}
