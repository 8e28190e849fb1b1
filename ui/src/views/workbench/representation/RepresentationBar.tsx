// The bar above the workbench's tiers: where the tier shown came from (the
// model, the scan as a fallback after a failed request, or the scan alone),
// what the generation is doing or why it failed, and the buttons that ask the
// model (again).
import { useTranslation } from 'react-i18next';
import { ModelProgressNotice } from '../../../app/ModelWait';
import { describeLlmFailure, type ModelFailure } from '../../../llm/errors';
import type { RepresentationTier } from './cache';
import type { useModelRepresentation } from './useModelRepresentation';

/** Where a tier's content came from. */
export type TierSource = 'model' | 'fallback' | 'scan';

const TAB_KEYS: Record<RepresentationTier, string> = {
  brief: 'representation.tabBrief',
  paragraphs: 'representation.tabParagraphs',
  topics: 'representation.tabTopics',
};

const BADGES: Record<TierSource, { className: string; icon: string; key: string }> = {
  model: { className: 'workbench-ai-badge active', icon: '✨', key: 'representation.aiBadgeActive' },
  fallback: { className: 'workbench-ai-badge fallback', icon: '⚠️', key: 'representation.aiBadgeFallback' },
  scan: { className: 'workbench-ai-badge', icon: '💡', key: 'representation.aiBadgeDraft' },
};

export interface RepresentationBarProps {
  /** Where the content shown below came from. */
  source: TierSource;
  /** Whether any tier is the model's (the trigger then offers to write them anew). */
  anyFromModel: boolean;
  /** Whether each tier is the model's. */
  fromModel: (tier: RepresentationTier) => boolean;
  model: ReturnType<typeof useModelRepresentation>;
}

export function RepresentationBar({ source, anyFromModel, fromModel, model }: RepresentationBarProps) {
  const { t } = useTranslation();
  const badge = BADGES[source];
  const names = (tiers: RepresentationTier[]) => tiers.map((tier) => t(TAB_KEYS[tier])).join(' / ');

  // Why the model did not write what shows: the whole generation, or each tier by its own cause.
  const say = (failure: ModelFailure | string) => describeLlmFailure(failure, undefined, 'answer');
  let failure: string;
  if (model.wholeFailure) {
    const error = say(model.wholeFailure.failure);
    failure = model.wholeFailure.earlier ? t('representation.aiFailedEarlier', { error }) : error;
  } else {
    const lines: string[] = [];
    for (const [key, kept] of [['representation.aiTierFallback', false], ['representation.aiTierKept', true]] as const) {
      // Tiers that failed alike are said together, each cause once.
      const byCause = new Map<string, RepresentationTier[]>();
      for (const tier of Object.keys(TAB_KEYS) as RepresentationTier[]) {
        const record = model.tierFailures[tier];
        if (!record || fromModel(tier) !== kept) continue;
        const error = say(record);
        byCause.set(error, [...(byCause.get(error) ?? []), tier]);
      }
      for (const [error, tiers] of byCause) lines.push(t(key, { tiers: names(tiers), error }));
    }
    failure = lines.join(' ');
  }
  const retry = model.wholeFailure ? undefined : model.failedTiers;

  return (
    <div className="workbench-ai-bar">
      <span className={badge.className} data-source={source} title={t(`${badge.key}Title`)}>
        {badge.icon} {t(badge.key)}
      </span>
      {model.generating ? (
        <>
          <span className="workbench-ai-status">{model.status}</span>
          <ModelProgressNotice />
        </>
      ) : failure ? (
        <>
          <span className="workbench-ai-error" title={failure} role="alert">
            ⚠️ {failure}
          </span>
          {retry && retry.length > 0 && (
            <button
              type="button"
              className="btn btn-secondary btn-sm workbench-ai-retry"
              title={t('representation.aiAskAgainTitle', { tiers: names(retry) })}
              onClick={() => void model.start(retry)}
            >
              {t('representation.aiAskAgain')}
            </button>
          )}
          <button type="button" className="notice-close" aria-label={t('common.close')} title={t('common.close')} onClick={model.dismiss} />
        </>
      ) : model.status ? (
        <span className="workbench-ai-status">{model.status}</span>
      ) : (
        <span className="workbench-ai-hint">
          {t(source === 'model' ? 'representation.aiHintGenerated' : 'representation.aiHintInitial')}
        </span>
      )}
      <button
        type="button"
        className="btn btn-secondary btn-sm workbench-ai-trigger"
        title={t('representation.aiTriggerTitle')}
        disabled={model.generating}
        onClick={() => void model.start()}
      >
        {model.generating
          ? `⏳ ${t('representation.aiTriggerGenerating')}`
          : `✨ ${t(anyFromModel ? 'representation.aiTriggerRegenerate' : 'representation.aiTriggerStart')}`}
      </button>
    </div>
  );
}
