import type { TFunction } from 'i18next';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readSourceSnippet } from '../../api/commands';
import type { FactReference } from '../../markdown/factMarkers';
import { countUnverifiedReferences } from '../../pipeline/languagePacks';
import { collectCitations, countInferences, pickRandom, spotCheckScore, type SpotCheckRow } from './credibility';

export interface ChapterCredibilityCheckProps {
  content: string;
  sourcePath?: string;
  onNavigateToFact?: (fact: FactReference) => void;
}

const SAMPLE_SIZE = 5;
const SNIPPET_CHARS = 180;

const messageOf = (error: unknown, t: TFunction) =>
  error instanceof Error ? error.message : typeof error === 'string' && error ? error : t('credibilityCheck.notFound');

/**
 * What the spot check can tell: the cited lines exist in the project's file
 * and hold text. It does not read what the chapter says about them.
 */
async function checkOne(fact: FactReference, sourcePath: string | undefined, t: TFunction): Promise<SpotCheckRow> {
  // Without a project folder nothing can be compared: the row says so.
  if (!sourcePath) return { fact, status: 'unchecked' };
  try {
    const snippet = await readSourceSnippet(sourcePath, fact.path, fact.startLine, fact.endLine);
    if (!snippet.content.trim()) return { fact, status: 'failed', reason: t('credibilityCheck.emptyLines') };
    return { fact, status: 'verified', snippet: snippet.content, lineCount: snippet.content.split('\n').length };
  } catch (error) {
    return { fact, status: 'failed', reason: messageOf(error, t) };
  }
}

const STATUS_KEY: Record<SpotCheckRow['status'], string> = {
  checking: 'credibilityCheck.statusChecking',
  verified: 'credibilityCheck.statusVerified',
  failed: 'credibilityCheck.statusFailed',
  unchecked: 'credibilityCheck.statusUnchecked',
};

/** The chapter's citation counts and a spot check of five of them against the project's files. */
export function ChapterCredibilityCheck({ content, sourcePath, onNavigateToFact }: ChapterCredibilityCheckProps) {
  const { t } = useTranslation();
  const citations = useMemo(() => collectCitations(content), [content]);
  const inferences = useMemo(() => countInferences(content), [content]);
  // Citations that failed the check when the chapter was written and were kept as plain references.
  const unverified = useMemo(() => countUnverifiedReferences(content), [content]);
  const [running, setRunning] = useState(false);
  const [rows, setRows] = useState<SpotCheckRow[]>([]);
  const [open, setOpen] = useState(false);

  const spotCheck = async () => {
    const picked = pickRandom(citations, SAMPLE_SIZE);
    setRunning(true);
    setRows(picked.map((fact) => ({ fact, status: 'checking' })));
    setOpen(true);
    const results: SpotCheckRow[] = [];
    for (const fact of picked) results.push(await checkOne(fact, sourcePath, t));
    setRows(results);
    setRunning(false);
  };

  const { score, verified, checked } = spotCheckScore(rows);
  const n = citations.length;
  // As many as are checked: five, or all when the chapter has fewer.
  const sampled = Math.min(SAMPLE_SIZE, n);

  return (
    <div className="chapter-credibility">
      <div className="chapter-credibility-bar">
        <span aria-hidden="true">🛡️</span>
        {/* The blanks between the parts keep the line readable as text; the flex gap spaces it on screen. */}
        <strong>{t('credibilityCheck.title')}</strong>{' '}
        {n > 0 ? (
          <>
            <span>{t('credibilityCheck.anchors', { count: n })}</span> <span>·</span>{' '}
            <span>{t('credibilityCheck.citations', { count: n })}</span>
            {inferences > 0 && (
              <>
                {' '}
                <span>·</span> <span>{t('credibilityCheck.inferences', { count: inferences })}</span>
              </>
            )}
            <button
              type="button"
              className="btn btn-secondary btn-sm chapter-credibility-run"
              title={t('credibilityCheck.spotCheckTitle', { count: sampled })}
              disabled={running}
              onClick={() => void spotCheck()}
            >
              {running ? (
                <>
                  <span className="loading-spinner inline" aria-hidden="true" />
                  {t('credibilityCheck.checking')}
                </>
              ) : (
                t('credibilityCheck.spotCheck', { count: sampled })
              )}
            </button>
          </>
        ) : (
          <span>{t('credibilityCheck.noCitations')}</span>
        )}
        {unverified > 0 && (
          <span className="chapter-credibility-unverified" data-testid="unverified-count">
            {t('credibilityCheck.unverified', { count: unverified })}
          </span>
        )}
      </div>
      {open && (
        <div className="chapter-credibility-drawer">
          <div className="chapter-credibility-head">
            {!running && checked === 0 ? (
              <>
                <span className="score-tag score-unchecked">{t('credibilityCheck.uncheckedTag', { rows: rows.length })}</span>
                <span>{t('credibilityCheck.uncheckedNote')}</span>
              </>
            ) : (
              <>
                <span className={score === 100 && !running ? 'score-tag score-perfect' : 'score-tag score-warn'}>
                  {t('credibilityCheck.scoreTag', { score, verified, checked })}
                </span>
                {!running && (
                  <span>
                    {score === 100 ? t('credibilityCheck.allPassed') : t('credibilityCheck.someFailed')}
                  </span>
                )}
              </>
            )}
            <button type="button" className="chapter-credibility-close" onClick={() => setOpen(false)}>
              {t('credibilityCheck.close')}
            </button>
          </div>
          <ul className="chapter-credibility-rows">
            {rows.map((row) => {
              const { fact } = row;
              const snippet = row.snippet ?? '';
              return (
                <li key={fact.raw + fact.path + fact.startLine} className={`audit-result-item status-${row.status}`}>
                  <div className="audit-result-line">
                    <span className="audit-result-status">{t(STATUS_KEY[row.status])}</span>
                    <code>
                      {fact.path}:{fact.startLine}-{fact.endLine}
                    </code>
                    {row.lineCount !== undefined && <span>{t('credibilityCheck.lineCount', { count: row.lineCount })}</span>}
                    {row.status === 'verified' && onNavigateToFact && (
                      <button type="button" className="audit-result-jump" onClick={() => onNavigateToFact(fact)}>
                        {t('credibilityCheck.jump')}
                      </button>
                    )}
                  </div>
                  {snippet && (
                    <pre className="audit-result-snippet">
                      {snippet.length > SNIPPET_CHARS ? `${snippet.slice(0, SNIPPET_CHARS)}...` : snippet}
                    </pre>
                  )}
                  {row.reason && <p className="audit-result-reason">{row.reason}</p>}
                </li>
              );
            })}
          </ul>
          <p className="chapter-credibility-foot">{t('credibilityCheck.footer')}</p>
        </div>
      )}
    </div>
  );
}
