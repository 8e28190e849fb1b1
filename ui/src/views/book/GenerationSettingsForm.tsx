import { useTranslation } from 'react-i18next';
import { ModelProgressNotice } from '../../app/ModelWait';
import type { BookOutline } from '../../api/types';
import {
  DEPTH_MODES,
  READER_PROFILES,
  TOKEN_STRATEGIES,
  estimateOutline,
  estimatePlaceholderOutline,
  formatEstimateLine,
} from '../../pipeline/profiles';
import { labelColon } from '../../locales/format';
import { BookLanguageSelect, LabeledSelect } from './LabeledSelect';
import { GenerationSettingsSummary } from './GenerationSettingsSummary';
import './book.css';

const PHASE_LABELS: Record<string, string> = {
  scan: 'generation.phaseScan',
  architecture: 'generation.phaseArch',
  writing: 'generation.phaseWriting',
  adjacentPolish: 'generation.phaseAdj',
  bookPolish: 'generation.phaseBook',
  done: 'generation.phaseDone',
  failed: 'generation.phaseFailed',
  cancelled: 'generation.phaseCancelled',
};

export interface GenerationSettingsFormProps {
  depthMode: string;
  readerProfile: string;
  bookLanguage?: string;
  tokenStrategy?: string;
  phase?: string | null;
  generating?: boolean;
  pendingOutline?: BookOutline | null;
  hasExistingBooks?: boolean;
  disabled?: boolean;
  onDepthModeChange: (value: string) => void;
  onReaderProfileChange: (value: string) => void;
  onBookLanguageChange?: (value: string) => void;
  onTokenStrategyChange?: (value: string) => void;
  onGenerate: () => void;
  onCancel?: () => void;
}


/** The settings of a new whole-project book, their estimate, and the outline planning's start and cancel. */
export function GenerationSettingsForm({
  depthMode,
  readerProfile,
  bookLanguage = 'zh-CN',
  tokenStrategy = 'unlimited',
  phase,
  generating = false,
  pendingOutline,
  hasExistingBooks = false,
  disabled = false,
  onDepthModeChange,
  onReaderProfileChange,
  onBookLanguageChange,
  onTokenStrategyChange,
  onGenerate,
  onCancel,
}: GenerationSettingsFormProps) {
  const { t, i18n } = useTranslation();
  const pending = pendingOutline && pendingOutline.chapters.length > 0 ? pendingOutline : null;
  const estimate = pending
    ? estimateOutline(pending, depthMode, tokenStrategy)
    : estimatePlaceholderOutline(depthMode, tokenStrategy);
  const language = i18n.language ?? '';
  const lead = pending
    ? t('generation.recalculating')
    : t('generation.estimateRough', { mode: t(`generation.shortDepths.${DEPTH_MODES.includes(depthMode as never) ? depthMode : 'standard'}`) });
  const estimateLine = `${lead}${labelColon(language)}${formatEstimateLine(estimate, depthMode, tokenStrategy, language)}`;
  const phaseKey = phase ? PHASE_LABELS[phase] : undefined;

  return (
    <section className="panel generation-settings-form" aria-labelledby="generation-settings-title">
      <header className="generation-form-header">
        <div>
          <div className="generation-eyebrow">{t('generation.fullBookTitle')}</div>
          <h3 id="generation-settings-title">{t(hasExistingBooks ? 'generation.regenerateTitle' : 'generation.title')}</h3>
        </div>
        {phaseKey && <span className="generation-phase-badge">{t(phaseKey)}</span>}
      </header>
      <div className="generation-form-grid">
        <LabeledSelect
          label={t('generation.readerProfile')}
          name="readerProfile"
          value={readerProfile}
          disabled={generating}
          options={READER_PROFILES.map((value) => ({ value, label: t(`generation.profiles.${value}`) }))}
          onChange={onReaderProfileChange}
        />
        <LabeledSelect
          label={t('generation.depthMode')}
          name="depthMode"
          value={depthMode}
          disabled={generating}
          options={DEPTH_MODES.map((value) => ({ value, label: t(`generation.depths.${value}`) }))}
          onChange={onDepthModeChange}
        />
        {onBookLanguageChange && (
          <BookLanguageSelect value={bookLanguage} disabled={generating} onChange={onBookLanguageChange} />
        )}
        {onTokenStrategyChange && (
          <LabeledSelect
            label={t('generation.tokenStrategy')}
            name="tokenStrategy"
            value={tokenStrategy}
            disabled={generating}
            options={TOKEN_STRATEGIES.map((value) => ({ value, label: t(`generation.tokens.${value}`) }))}
            onChange={onTokenStrategyChange}
          />
        )}
      </div>
      <GenerationSettingsSummary
        depthMode={depthMode}
        readerProfile={readerProfile}
        bookLanguage={bookLanguage}
        tokenStrategy={tokenStrategy}
        estimateLine={estimateLine}
      />
      <p className="generation-hint">{t(hasExistingBooks ? 'generation.step1Rehint' : 'generation.step1Hint')}</p>
      <div className="generation-actions">
        <button
          type="button"
          className={hasExistingBooks ? 'btn btn-secondary generation-start' : 'btn btn-primary generation-start'}
          disabled={disabled || generating}
          onClick={onGenerate}
        >
          {t(generating ? 'generation.generating' : hasExistingBooks ? 'generation.regenerateOutline' : 'generation.startGenerate')}
        </button>
        {generating && onCancel && (
          <button type="button" className="btn btn-danger generation-cancel" onClick={onCancel}>
            {t('generation.cancel')}
          </button>
        )}
        {generating && <ModelProgressNotice />}
      </div>
    </section>
  );
}
