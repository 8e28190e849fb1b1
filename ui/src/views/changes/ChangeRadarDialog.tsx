// The change radar of one topic: what the most recent Git change touches of
// the topic's files, the code around it and the fact markers of a book.
import { useEffect, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { queryGitDiffImpact } from '../../api/commands';
import type { ChangeImpactReport, TouchedFact } from '../../api/types';
import { failureText, noticeText, type NoticeText } from '../../app/notices';
import './changes.css';

export interface ChangeRadarDialogProps {
  sourcePath: string;
  topic: string;
  keyFiles?: string[];
  bookPath?: string;
  onClose: () => void;
  onNavigateToFact?: (fact: TouchedFact) => void;
  onTriggerIncremental?: () => void;
}

const NO_KEY_FILES: string[] = [];

/** The summary in the interface's language, from what the report measured. */
export function useRadarSummary(report: ChangeImpactReport, topic: string): string {
  const { t } = useTranslation();
  switch (report.gitStatus) {
    case 'missing':
      return t('changeRadar.summaryNoGit');
    case 'notRepository':
      return t('changeRadar.summaryNotRepository');
    case 'failed':
      return t('changeRadar.summaryFailed', { message: report.gitMessage ?? '' });
    case 'ok':
      return report.topicChangedFiles.length === 0
        ? t('changeRadar.summaryUntouched', { topic })
        : t('changeRadar.summaryChanged', {
            files: report.topicChangedFiles.length,
            symbols: report.modifiedSymbols.length,
            facts: report.touchedFacts.length,
          });
    default:
      return report.summary;
  }
}

function RadarReport({
  report,
  topic,
  selected,
  onSelect,
  onNavigate,
}: {
  report: ChangeImpactReport;
  topic: string;
  selected: TouchedFact | null;
  onSelect: (fact: TouchedFact) => void;
  onNavigate?: (fact: TouchedFact) => void;
}) {
  const { t } = useTranslation();
  const summary = useRadarSummary(report, topic);
  const facts = report.touchedFacts;
  // A host that does not say how far it looked is taken at its word.
  const gitAnswered = report.gitStatus ? report.gitStatus === 'ok' : report.hasGit;
  const factsChecked = report.factsChecked ?? gitAnswered;
  const scope =
    report.diffScope === 'workingTree'
      ? t('changeRadar.scopeWorkingTree')
      : report.diffScope === 'lastCommit'
        ? t('changeRadar.scopeLastCommit')
        : null;
  return (
    <>
      <div className="radar-stats">
        <div className="radar-stat">
          <span className="radar-stat-label">{t('changeRadar.statTopicFiles')}</span>
          <strong className="radar-stat-value radar-stat-files">
            {t('changeRadar.countFiles', { n: report.topicChangedFiles.length })}
          </strong>
        </div>
        <div className="radar-stat">
          <span className="radar-stat-label">{t('changeRadar.statSymbols')}</span>
          <strong className="radar-stat-value">{t('changeRadar.countPlaces', { n: report.modifiedSymbols.length })}</strong>
        </div>
        <div className="radar-stat">
          <span className="radar-stat-label">{t('changeRadar.statFacts')}</span>
          <strong className={facts.length > 0 ? 'radar-stat-value radar-stat-hot' : 'radar-stat-value'}>
            {t('changeRadar.countPlaces', { n: facts.length })}
          </strong>
        </div>
      </div>

      <div className="radar-overview">
        <span className="radar-overview-icon" aria-hidden="true">
          💡
        </span>
        <div>
          <div className="radar-overview-head">
            <strong>{t('changeRadar.overviewTitle')}</strong>
            <span className="radar-badge">{t('changeRadar.overviewBadge')}</span>
          </div>
          <p className="radar-summary">{summary}</p>
          {scope && <p className="radar-scope">{scope}</p>}
        </div>
      </div>

      {facts.length > 0 ? (
        <section className="radar-section">
          <div className="radar-section-head">
            <h4>{t('changeRadar.factsTitle')}</h4>
            <span className="radar-badge radar-badge-hot">{t('changeRadar.factsBadge')}</span>
          </div>
          <ul className="radar-facts">
            {facts.map((fact, index) => (
              <li key={`${fact.raw}-${fact.chapterId ?? ''}-${index}`}>
                <div
                  role="button"
                  tabIndex={0}
                  className={selected?.raw === fact.raw ? 'radar-fact selected' : 'radar-fact'}
                  aria-pressed={selected?.raw === fact.raw}
                  onClick={() => onSelect(fact)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' || event.key === ' ') {
                      event.preventDefault();
                      onSelect(fact);
                    }
                  }}
                >
                  <span className="radar-fact-text">
                    <strong>{fact.raw}</strong>
                    {fact.chapterTitle && (
                      <span className="radar-fact-chapter">{t('changeRadar.chapterInParens', { title: fact.chapterTitle })}</span>
                    )}
                  </span>
                  {onNavigate && (
                    <button
                      type="button"
                      className="btn btn-secondary btn-sm"
                      onClick={(event) => {
                        event.stopPropagation();
                        onNavigate(fact);
                      }}
                    >
                      {t('changeRadar.goToChapter')}
                    </button>
                  )}
                </div>
              </li>
            ))}
          </ul>
          {selected?.diffHunk && (
            <>
              <p className="radar-caption">{t('changeRadar.hunkCaption')}</p>
              <pre className="radar-pre">{selected.diffHunk}</pre>
            </>
          )}
        </section>
      ) : gitAnswered && factsChecked ? (
        <p className="radar-all-clear">{t('changeRadar.allClear')}</p>
      ) : (
        <p className="radar-unchecked">{t(gitAnswered ? 'changeRadar.noBookChecked' : 'changeRadar.factsNotChecked')}</p>
      )}

      {report.diffSnippet !== '' && (
        <section className="radar-section">
          <h4>{t('changeRadar.diffTitle')}</h4>
          <pre className="radar-pre">{report.diffSnippet}</pre>
        </section>
      )}
    </>
  );
}

/** Runs the change radar for a topic when opened, and whenever its inputs change. */
export function ChangeRadarDialog({
  sourcePath,
  topic,
  keyFiles = NO_KEY_FILES,
  bookPath,
  onClose,
  onNavigateToFact,
  onTriggerIncremental,
}: ChangeRadarDialogProps) {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<NoticeText | null>(null);
  const [report, setReport] = useState<ChangeImpactReport | null>(null);
  const [selected, setSelected] = useState<TouchedFact | null>(null);
  const keyFilesKey = JSON.stringify(keyFiles);

  useEffect(() => {
    let live = true;
    setLoading(true);
    setError(null);
    queryGitDiffImpact(sourcePath, topic, JSON.parse(keyFilesKey) as string[], bookPath)
      .then((answer) => {
        if (!live) return;
        setReport(answer);
        setSelected(answer.touchedFacts[0] ?? null);
      })
      .catch((failure: unknown) => {
        if (live) setError(failureText(failure));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [sourcePath, topic, keyFilesKey, bookPath]);

  const navigate = onNavigateToFact
    ? (fact: TouchedFact) => {
        onClose();
        onNavigateToFact(fact);
      }
    : undefined;
  const canUpdate = Boolean(onTriggerIncremental) && !loading && !error && (report?.touchedFacts.length ?? 0) > 0;

  return (
    <div className="radar-backdrop" onClick={onClose}>
      <div
        className="radar-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t('changeRadar.title')}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="radar-header">
          <div>
            <h3>{t('changeRadar.title')}</h3>
            <p className="radar-subtitle">
              <Trans i18nKey="changeRadar.subtitle" values={{ topic }} components={{ strong: <strong /> }} />
            </p>
          </div>
          <button type="button" className="radar-close" title={t('common.close')} aria-label={t('common.close')} onClick={onClose}>
            ✕
          </button>
        </header>

        <div className="radar-body">
          {loading ? (
            <div className="radar-loading" role="status">
              <span className="radar-spinner" aria-hidden="true" />
              {t('changeRadar.loading')}
            </div>
          ) : error !== null ? (
            <div className="radar-error" role="alert">
              {t('changeRadar.errorTitle')}
              {noticeText(error, t)}
            </div>
          ) : report ? (
            <RadarReport report={report} topic={topic} selected={selected} onSelect={setSelected} onNavigate={navigate} />
          ) : null}
        </div>

        <footer className="radar-footer">
          {canUpdate && (
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => {
                onClose();
                onTriggerIncremental?.();
              }}
            >
              {t('changeRadar.incrementalUpdate')}
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={onClose}>
            {t('changeRadar.done')}
          </button>
        </footer>
      </div>
    </div>
  );
}
