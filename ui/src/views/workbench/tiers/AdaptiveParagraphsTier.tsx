// The paragraphs panel: an outline of the five perspective paragraphs and the
// chosen one in full, with its source anchors, files and symbols.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { AdaptiveParagraphItem } from '../heuristics/records';
import { FollowUpBox } from './FollowUpBox';
import { TierToolbar } from './TierToolbar';
import { TierMarkdown } from './TierMarkdown';
import { distinctFileLabels } from '../heuristics/helpers';
import { FileChips } from './FileChips';
import { KNOWN_DIMENSIONS, dimensionColour, dimensionTagStyle, ordinal } from './tierStyle';

export interface AdaptiveParagraphsTierProps {
  paragraphs: readonly AdaptiveParagraphItem[];
  onNavigateToFile: (path: string, startLine?: number, endLine?: number) => void;
  projectName?: string;
  sourcePath?: string;
  /** In the window of its own: no window button. */
  isStandaloneWindow?: boolean;
  isAiGenerated?: boolean;
  isAiGenerating?: boolean;
  onTriggerAiGeneration?: () => void;
}

/** "第 1 段 · 名称", "Part 1 · Name": the lead before the first " · " and the name after it. */
function titleParts(title: string): { lead: string; name: string } {
  const at = title.indexOf(' · ');
  return at < 0 ? { lead: '', name: title } : { lead: title.slice(0, at), name: title.slice(at + 3) };
}

export function AdaptiveParagraphsTier({
  paragraphs,
  onNavigateToFile,
  projectName = '',
  sourcePath = '',
  isStandaloneWindow = false,
  isAiGenerated = false,
  isAiGenerating = false,
  onTriggerAiGeneration,
}: AdaptiveParagraphsTierProps) {
  const { t } = useTranslation();
  const [index, setIndex] = useState(0);
  // Choosing from the outline starts the follow-up box afresh; the pager keeps it.
  const [followUpRound, setFollowUpRound] = useState(0);
  if (paragraphs.length === 0) return <p className="tier-empty">{t('representation.emptyParagraphs')}</p>;

  const position = index < paragraphs.length ? index : 0;
  const current = paragraphs[position];
  const anchorLabels = distinctFileLabels(current.factAnchors.map((anchor) => anchor.path));
  const dimensionLabel = (dimension: string) =>
    KNOWN_DIMENSIONS.includes(dimension)
      ? t(`representation.dimensions.${dimension}`)
      : t('representation.dimensions.perspective', { defaultValue: '透视' });
  const { lead, name } = titleParts(current.title);

  return (
    <div className="tier-panel tier-split">
      <nav className="tier-outline">
        <div className="tier-outline-head">
          <span>{t('representation.tocParasTitle')}</span>
          <span className="badge">{t('representation.tocParasBadge', { count: paragraphs.length })}</span>
        </div>
        {paragraphs.map((paragraph, i) => (
          <button
            key={`${paragraph.id}-${i}`}
            type="button"
            className={`tier-outline-item${i === position ? ' active' : ''}`}
            onClick={() => {
              setIndex(i);
              setFollowUpRound((round) => round + 1);
            }}
          >
            <span className="tier-outline-number">{ordinal(paragraph.index)}</span>
            <span className="tier-outline-dimension" style={{ color: dimensionColour(paragraph.dimension) }}>
              {dimensionLabel(paragraph.dimension)}
            </span>
            <span className="tier-outline-title">{titleParts(paragraph.title).name}</span>
          </button>
        ))}
      </nav>

      <article className="tier-reading">
        <TierToolbar
          tier="paragraphs"
          badge={t('representation.tier2Badge')}
          description={t(isAiGenerated ? 'representation.tier2DescAi' : 'representation.tier2DescDefault')}
          isAiGenerated={isAiGenerated}
          isAiGenerating={isAiGenerating}
          onTriggerAiGeneration={onTriggerAiGeneration}
          isStandaloneWindow={isStandaloneWindow}
          sourcePath={sourcePath}
          projectName={projectName}
        />

        <header className="tier-reading-head">
          <span className="tier-reading-number">{ordinal(current.index)}</span>
          {lead && <span className="tier-reading-lead">{lead}</span>}
          <span className="tier-dimension-tag" style={dimensionTagStyle(current.dimension)}>
            {dimensionLabel(current.dimension)}
          </span>
          <h2>{name}</h2>
        </header>
        <TierMarkdown text={current.content} sourcePath={sourcePath} onNavigateToFile={onNavigateToFile} />

        {current.factAnchors.length > 0 && (
          <section className="tier-anchors">
            <h4>{t('representation.factAnchorTitle')}</h4>
            {current.factAnchors.map((anchor, i) => (
              <button
                key={`${anchor.path}-${i}`}
                type="button"
                className="tier-anchor"
                title={t('representation.locateLinesInCode', { file: anchor.path, start: anchor.startLine, end: anchor.endLine })}
                onClick={() => onNavigateToFile(anchor.path, anchor.startLine || 1, anchor.endLine || anchor.startLine || 1)}
              >
                <span aria-hidden="true">⚓</span> <strong>{anchorLabels[i]}</strong>
                <span className="tier-anchor-lines">
                  :{anchor.startLine}-{anchor.endLine}
                </span>{' '}
                <span className="tier-anchor-label">({anchor.label})</span> ➔
              </button>
            ))}
          </section>
        )}

        <footer className="tier-chips">
          {current.keyFiles.length > 0 && (
            <div>
              <span className="tier-chips-label">{t('representation.relatedFiles')}</span>
              <FileChips
                files={current.keyFiles}
                title={() => t('representation.openInCodeViewer')}
                onOpen={(path) => onNavigateToFile(path, 1, 1)}
              />
            </div>
          )}
          {current.keySymbols.length > 0 && (
            <div>
              <span className="tier-chips-label">{t('representation.keyExportSymbols')}</span>
              {current.keySymbols.map((symbol, i) => (
                <code key={`${symbol}-${i}`} className="tier-symbol">
                  {symbol}
                </code>
              ))}
            </div>
          )}
        </footer>

        <FollowUpBox
          key={followUpRound}
          paragraph={current}
          projectName={projectName || t('common.projectCode')}
          sourcePath={sourcePath}
        />

        <nav className="tier-pager">
          <button type="button" className="btn btn-secondary btn-sm" disabled={position === 0} onClick={() => setIndex(position - 1)}>
            {t('representation.prevDimension')}
          </button>
          <span>
            {position + 1} / {paragraphs.length}
          </span>
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            disabled={position === paragraphs.length - 1}
            onClick={() => setIndex(position + 1)}
          >
            {t('representation.nextDimension')}
          </button>
        </nav>
      </article>
    </div>
  );
}
