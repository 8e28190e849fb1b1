import { useTranslation } from 'react-i18next';
import { bookLanguageLabel } from '../../pipeline/languagePacks';
import { describeDepthSpec, describeProfileSpec } from '../../pipeline/profiles';
import './book.css';

export interface GenerationSettingsSummaryProps {
  depthMode: string;
  readerProfile: string;
  bookLanguage?: string;
  tokenStrategy?: string;
  estimateLine?: string;
  locked?: boolean;
  footerNote?: string;
}

const SHORT_DEPTH: Record<string, string> = { quick: 'quick', deep: 'deep' };
const SHORT_PROFILE: Record<string, string> = { beginner: 'beginner', maintainer: 'maintainer' };

/** What a book's four settings mean: length, chapter cap, sections, cost and tone, then the estimate. */
export function GenerationSettingsSummary({
  depthMode,
  readerProfile,
  bookLanguage,
  tokenStrategy = 'unlimited',
  estimateLine,
  locked = false,
  footerNote,
}: GenerationSettingsSummaryProps) {
  const { t } = useTranslation();
  const depth = describeDepthSpec(depthMode, tokenStrategy, t);
  const profile = describeProfileSpec(readerProfile, t);
  const unlimited = tokenStrategy !== 'economical';
  const footer = footerNote ?? t(locked ? 'generation.settingsFixedHint' : 'generation.settingsSwitchHint');
  return (
    <div className="generation-summary" data-testid="generation-summary">
      <div className="generation-summary-block">
        <div className="generation-summary-title">
          <strong>{t('generation.depthPrefix', { mode: t(`generation.shortDepths.${SHORT_DEPTH[depthMode] ?? 'standard'}`) })}</strong>
          <span className={unlimited ? 'generation-pill pill-unlimited' : 'generation-pill pill-muted'}>
            {t(`generation.shortTokens.${unlimited ? 'unlimited' : 'economical'}`)}
          </span>
          <span className="generation-pill">{depth.costHint}</span>
          <span className="generation-pill pill-muted">{depth.speedHint}</span>
        </div>
        <div className="generation-summary-line">
          {t('generation.wordsEstimated', { ...depth.words, chapters: depth.maxChapters })}
        </div>
        <div className="generation-summary-line">{depth.sectionHint}</div>
      </div>
      <div className="generation-summary-block">
        <div className="generation-summary-title">
          <strong>{t('generation.readerPrefix', { profile: t(`generation.shortProfiles.${SHORT_PROFILE[readerProfile] ?? 'experienced'}`) })}</strong>
          {bookLanguage && <span className="generation-pill">{bookLanguageLabel(bookLanguage)}</span>}
        </div>
        <div className="generation-summary-line">{profile.toneHint}</div>
        <div className="generation-summary-line">{profile.outlineHint}</div>
        <div className="generation-summary-line">{t(unlimited ? 'generation.fullContextReady' : 'generation.compactSlice')}</div>
      </div>
      {estimateLine && <div className="generation-estimate-line">{estimateLine}</div>}
      <div className="generation-summary-footer">{footer}</div>
    </div>
  );
}
