// The brief panel: the project on one screen — what it is, what it does, how
// a run flows, how it is built, and where its edges are — with buttons that
// open the named files in the source pane.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ModelProgressNotice } from '../../../app/ModelWait';
import type { ProjectScanResult } from '../../../api/types';
import { failureText, keyed, noticeText, type NoticeText } from '../../../app/notices';
import { describeAnswerError } from '../../../llm/errors';
import type { RepresentationBrief } from '../heuristics/records';
import { CodeComprehension } from '../representation/comprehension';
import { isRefusedProse } from '../../../llm/proseReply';
import { briefOverviewSnippet, techBeyondLanguage } from './briefOverview';
import { FileChips } from './FileChips';
import { ordinal, twoDigits } from './tierStyle';

/** A layer line without the number the heuristic brief already wrote before it. */
const layerText = (line: string, n: number) => (line.startsWith(`${ordinal(n)} `) ? line.slice(ordinal(n).length + 1) : line);

export interface ProjectBriefTierProps {
  brief: RepresentationBrief;
  scanResult: ProjectScanResult;
  onNavigateToFile: (path: string, startLine?: number, endLine?: number) => void;
  onRefreshMeta?: () => void;
  isAiGenerated?: boolean;
  isAiGenerating?: boolean;
  onTriggerAiGeneration?: () => void;
}

const MAX_FILE_BUTTONS = 4;

export function ProjectBriefTier({
  brief,
  scanResult,
  onNavigateToFile,
  onRefreshMeta,
  isAiGenerated = false,
  isAiGenerating = false,
  onTriggerAiGeneration,
}: ProjectBriefTierProps) {
  const { t, i18n } = useTranslation();
  const [view, setView] = useState<'extracted' | 'ai'>('extracted');
  // Kept as what they say (the model's text, or a line of ours), so they follow a language switch.
  const [overview, setOverview] = useState<NoticeText>('');
  const [overviewRunning, setOverviewRunning] = useState(false);
  const [overviewError, setOverviewError] = useState<NoticeText>('');
  const running = useRef<AbortController | null>(null);
  useEffect(() => () => running.current?.abort(), []);

  // The plain-words overview: the brief as comment lines, explained by the model in its summary mode.
  const runOverview = async () => {
    if (running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setView('ai');
    setOverviewRunning(true);
    setOverviewError('');
    setOverview('');
    try {
      const text = await CodeComprehension({
        codeSnippet: briefOverviewSnippet(brief, scanResult.sourcePath),
        language: (brief.metrics.primaryLanguage || 'C++').toLowerCase(),
        mode: 'summary',
        topicTitle: t('representation.brief.aiTopicTitle', { title: brief.title }),
        styleRefinement: 'plain',
        lengthRefinement: 'detail',
        signal: controller.signal,
        onChunk: (_chunk, whole) => !controller.signal.aborted && setOverview(whole),
      });
      if (!controller.signal.aborted && !text) setOverview(keyed('representation.brief.aiCompleteEmpty'));
    } catch (failure) {
      if (!controller.signal.aborted) {
        console.error('[ProjectBriefTier] AI analysis failed:', failure);
        if (isRefusedProse(failure)) setOverview('');
        setOverviewError(failure ? failureText(failure, describeAnswerError) : keyed('representation.brief.aiFailed'));
      }
    } finally {
      if (running.current === controller) {
        running.current = null;
        setOverviewRunning(false);
      }
    }
  };
  const open = (path: string) => onNavigateToFile(path, 1, 1);
  const fileButtons = (files: readonly string[] | undefined) =>
    files && files.length > 0 ? (
      <div className="brief-file-row">
        <span className="brief-file-label">{t('representation.brief.keyFilesLabel')}</span>
        <FileChips
          files={files.slice(0, MAX_FILE_BUTTONS)}
          title={(path) => t('representation.brief.viewCodeTitle', { file: path })}
          onOpen={open}
        />
      </div>
    ) : null;

  const metrics = brief.metrics;
  const metaTech = techBeyondLanguage(brief.techBase, metrics.primaryLanguage);
  const modules = brief.codebaseModules ?? [];
  const keyModules = brief.keyModuleDetails ?? [];
  const safeguards = brief.boundarySafeguards ?? [];

  return (
    <div className="tier-panel brief-tier">
      <header className="tier-header">
        <span className="tier-badge">{t('representation.tier1Badge')}</span>
        <p className="brief-meta">
          {t(metaTech ? 'representation.brief.metaSummary' : 'representation.brief.metaSummaryNoTech', {
            lang: metrics.primaryLanguage,
            files: metrics.totalFiles,
            lines: metrics.totalLines.toLocaleString(i18n.language),
            tech: metaTech,
          })}
        </p>
        <h2 className="brief-title">{brief.title}</h2>
        <div className="tier-actions">
          <button type="button" className={`tier-pill${view === 'extracted' ? ' active' : ''}`} onClick={() => setView('extracted')}>
            {t(isAiGenerated ? 'representation.brief.tabAiExtracted' : 'representation.brief.tabExtracted')}
          </button>
          {onTriggerAiGeneration && (
            <button
              type="button"
              className="tier-pill"
              disabled={isAiGenerating}
              title={t('representation.aiTriggerTitle')}
              onClick={onTriggerAiGeneration}
            >
              {t(
                isAiGenerating
                  ? 'representation.brief.btnTriggerAiLoading'
                  : isAiGenerated
                    ? 'representation.brief.btnTriggerAiRe'
                    : 'representation.brief.btnTriggerAi',
              )}
            </button>
          )}
          <button
            type="button"
            className={`tier-pill brief-overview-pill${view === 'ai' ? ' active' : ''}`}
            disabled={overviewRunning}
            onClick={() => void runOverview()}
          >
            {t(overviewRunning ? 'representation.brief.aiBriefLoading' : 'representation.brief.tabAiComprehend')}
          </button>
          {onRefreshMeta && (
            <button type="button" className="tier-pill" title={t('representation.brief.refreshMetaTitle')} onClick={onRefreshMeta}>
              {t('representation.brief.refreshMeta')}
            </button>
          )}
        </div>
      </header>

      {view === 'ai' ? (
        <section className="brief-section brief-overview">
          <h3>
            {t('representation.brief.aiBriefTitle')} {overviewRunning && t('representation.brief.aiBriefLoading')}
          </h3>
          {overviewRunning && !overview && <p className="brief-lead">{t('representation.brief.aiBriefFallback')}</p>}
          {overviewRunning && <ModelProgressNotice />}
          {overview && <pre className="brief-overview-text">{noticeText(overview, t)}</pre>}
          {/* Under the text, where a text cut off ends. */}
          {overviewError && (
            <div className="brief-overview-error" role="alert">
              ⚠️ {noticeText(overviewError, t)}{' '}
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => void runOverview()}>
                {t('representation.brief.aiBriefRetry')}
              </button>
            </div>
          )}
        </section>
      ) : (
        <>

      <section className="brief-section">
        <h3>{t('representation.brief.section1Title')}</h3>
        {brief.headline && (
          <p className="brief-row">
            <span className="brief-tag">{t('representation.brief.headlineTag')}</span>
            <strong>{brief.headline}</strong>
          </p>
        )}
        {brief.analogy && (
          <p className="brief-row">
            <span className="brief-tag">{t('representation.brief.analogyTag')}</span>
            {brief.analogy}
          </p>
        )}
        {brief.problemSolved && (
          <p className="brief-row">
            <span className="brief-tag">{t('representation.brief.problemSolvedTag')}</span>
            {brief.problemSolved}
          </p>
        )}
        <p className="brief-paragraph">{brief.functionalSummary}</p>
      </section>

      {/* A brief without capabilities or a flow (a project the scan cannot characterise) says so. */}
      {brief.coreFunctions.length === 0 && brief.keyFeatures.length === 0 ? (
        <section className="brief-section">
          <h3>{t('representation.brief.section2Title')}</h3>
          <p className="brief-lead">{t('representation.brief.noCapabilities')}</p>
        </section>
      ) : (
      <section className="brief-section">
        <h3>{t('representation.brief.section2Title')}</h3>
        <p className="brief-lead">{t('representation.brief.section2Lead')}</p>
        {brief.coreFunctions.length > 0 ? (
          <ol className="brief-functions">
            {brief.coreFunctions.map((item, i) => (
              <li key={`${item.name}-${i}`}>
                <span className="brief-number">{twoDigits(i + 1)}</span>
                <div>
                  <strong>{item.name}</strong>
                  <p>{item.description}</p>
                  {item.whyNeeded && (
                    <p className="brief-why">
                      <span className="brief-tag">{t('representation.brief.whyNeededTag')}</span>
                      {item.whyNeeded}
                    </p>
                  )}
                  {fileButtons(item.keyFiles)}
                </div>
              </li>
            ))}
          </ol>
        ) : (
          <ul className="brief-bullets">
            {brief.keyFeatures.map((feature, i) => (
              <li key={i}>{feature}</li>
            ))}
          </ul>
        )}
      </section>

      )}

      {brief.workflowSteps.length === 0 && !brief.dataPipelineFlow ? (
        <section className="brief-section">
          <h3>{t('representation.brief.section3Title')}</h3>
          <p className="brief-lead">{t('representation.brief.noFlow')}</p>
        </section>
      ) : (
      <section className="brief-section">
        <h3>{t('representation.brief.section3Title')}</h3>
        <p className="brief-lead">{t('representation.brief.section3Lead')}</p>
        {brief.workflowSteps.length > 0 ? (
          <ol className="brief-steps">
            {brief.workflowSteps.map((step, i) => (
              <li key={`${step.step}-${i}`}>
                <span className="brief-step-label">{t('representation.brief.stepLabel', { step: step.step })}</span>{' '}
                <strong>{step.title}</strong>
                <p>{step.description}</p>
              </li>
            ))}
          </ol>
        ) : (
          <p className="brief-flow">{brief.dataPipelineFlow}</p>
        )}
      </section>
      )}

      <section className="brief-section">
        <h3>{t('representation.brief.section4Title')}</h3>
        <p className="brief-paragraph">{brief.structuralSummary}</p>
        {modules.length > 0 ? (
          <div className="brief-modules">
            {modules.map((module, i) => (
              <div key={module.id || i} className="brief-module-card">
                <span className="brief-step-label">{t('representation.brief.moduleLabel', { idx: i + 1 })}</span>{' '}
                <strong>{module.name}</strong>
                <p>{module.description}</p>
                {module.whyNeeded && (
                  <p className="brief-why">
                    <span className="brief-tag">{t('representation.brief.moduleWhyLabel')}</span>
                    {module.whyNeeded}
                  </p>
                )}
                {fileButtons(module.keyFiles)}
              </div>
            ))}
          </div>
        ) : (
          <ol className="brief-layers">
            {brief.architectureLayers.map((layer, i) => (
              <li key={i}>
                <span className="brief-number">{twoDigits(i + 1)}</span>
                {layerText(layer, i + 1)}
              </li>
            ))}
          </ol>
        )}
        {keyModules.length > 0 && (
          <div className="brief-key-files">
            <h4>{t('representation.brief.keyFilesIndexTitle')}</h4>
            {keyModules.map((detail) => (
              <div key={detail.path} className="brief-key-file">
                <button
                  type="button"
                  className="brief-key-file-open"
                  title={t('representation.brief.openInSplitTitle', { path: detail.path })}
                  onClick={() => open(detail.path)}
                >
                  <strong>{detail.name}</strong> <span className="brief-key-file-path">({detail.path})</span> ➔
                </button>
                <span className="brief-key-file-role">{detail.role}</span>
                <span className="brief-key-file-symbols">
                  {detail.keySymbols.map((symbol) => (
                    <code key={symbol}>{symbol}</code>
                  ))}
                </span>
              </div>
            ))}
          </div>
        )}
      </section>

      <section className="brief-section">
        <h3>{t('representation.brief.section5Title')}</h3>
        <div className="brief-boxes">
          {brief.targetAudience && (
            <div className="brief-box">
              <h4>{t('representation.brief.targetAudienceTitle')}</h4>
              <p>{brief.targetAudience}</p>
            </div>
          )}
          {brief.usageForm && (
            <div className="brief-box">
              <h4>{t('representation.brief.usageFormTitle')}</h4>
              <p>{brief.usageForm}</p>
            </div>
          )}
        </div>
        {safeguards.length > 0 && (
          <div className="brief-safeguards">
            <h4>{t('representation.brief.safeguardsTitle')}</h4>
            <ul>
              {safeguards.map((item, i) => (
                <li key={i}>🛡️ {item}</li>
              ))}
            </ul>
          </div>
        )}
      </section>
        </>
      )}
    </div>
  );
}
