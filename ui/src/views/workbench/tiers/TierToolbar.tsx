// The toolbar over the paragraphs and topics panels: the tier's badge and
// description, the model trigger, and the button that opens the tier in a
// window of its own (not shown inside that window).
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { OpenStandaloneButton } from './OpenStandaloneButton';

export function TierToolbar({
  tier,
  badge,
  description,
  isAiGenerated,
  isAiGenerating,
  onTriggerAiGeneration,
  isStandaloneWindow,
  sourcePath,
  projectName,
}: {
  tier: 'paragraphs' | 'topics';
  badge: ReactNode;
  description: ReactNode;
  isAiGenerated?: boolean;
  isAiGenerating?: boolean;
  onTriggerAiGeneration?: () => void;
  isStandaloneWindow?: boolean;
  sourcePath?: string;
  projectName?: string;
}) {
  const { t } = useTranslation();
  return (
    <div className="tier-toolbar">
      <span className="tier-badge">{badge}</span>
      <span className="tier-toolbar-desc">{description}</span>
      {onTriggerAiGeneration && (
        <button
          type="button"
          className="tier-pill"
          disabled={isAiGenerating}
          title={t('representation.aiTriggerTitle')}
          onClick={onTriggerAiGeneration}
        >
          {isAiGenerating
            ? `⏳ ${t('representation.aiTriggerGenerating')}`
            : `✨ ${t(isAiGenerated ? 'representation.aiTriggerRegenerate' : 'representation.aiTriggerStart')}`}
        </button>
      )}
      {!isStandaloneWindow && sourcePath && (
        <OpenStandaloneButton tier={tier} sourcePath={sourcePath} projectName={projectName || t('common.projectCode')} />
      )}
    </div>
  );
}
