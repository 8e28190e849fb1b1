// A selected passage with its professional and plain explanations, a
// metaphor and an optional deep dive: compact in the code workspace's drawer,
// full in the book reader's side bar. Model text goes through PlainMarkdown.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Notice } from '../../app/Notice';
import { PlainMarkdown } from '../../markdown/ChapterMarkdown';
import './explainPanels.css';

export interface SelectionExplainPanelProps {
  quote: string;
  professional: string;
  plainExplanation: string;
  metaphor: string;
  deepDive?: string;
  loading?: boolean;
  /** Aborts the explanation on its way; offered while it is awaited. */
  onStop?: () => void;
  /** The last explanation asked for was stopped before its answer came. */
  stopped?: boolean;
  deepExplaining?: boolean;
  /** Aborts the deep dive on its way; offered while it is awaited. */
  onStopDeep?: () => void;
  /** The last deep dive asked for was stopped before its answer came. */
  deepStopped?: boolean;
  error?: string | null;
  deepExplainError?: string | null;
  /** Closes the failure notices. */
  onDismissError?: () => void;
  fromCache?: boolean;
  onDeepExplain?: () => void;
  onRegenerate?: () => void;
  compact?: boolean;
  selectionRange?: { startLine: number; endLine: number } | null;
  /** Whether the quote is code; guessed from the quote when not known. */
  code?: boolean;
  onViewSource?: () => void;
}

const CODE_SIGNS = [';', '{', '}', '()', '=>', '=', '<', '>', '/', '\\', '$'];

/** Whether the full form shows a quote as code rather than as a block quotation. */
export function quoteLooksLikeCode(quote: string, hasRange: boolean): boolean {
  return hasRange || quote.includes('\n') || CODE_SIGNS.some((sign) => quote.includes(sign)) || quote.trim().length <= 150;
}

/** Says the explanation is awaited from the model and for how long, counting up each second. */
function ModelWait({ onStop }: { onStop?: () => void }) {
  const { t } = useTranslation();
  const [since] = useState(() => Date.now());
  const [now, setNow] = useState(since);
  useEffect(() => {
    const tick = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(tick);
  }, []);
  const seconds = Math.max(0, Math.floor((now - since) / 1000));
  return (
    <div className="ai-explain-wait" role="status">
      <span className="muted">{t('aiExplain.waitingForModel', { seconds })}</span>
      {onStop && (
        <button type="button" className="btn btn-secondary btn-sm" onClick={onStop}>
          {t('aiExplain.stop')}
        </button>
      )}
    </div>
  );
}

const rangeTag = (range: { startLine: number; endLine: number }) =>
  `L${range.startLine}${range.endLine > range.startLine ? `-L${range.endLine}` : ''}`;

export function SelectionExplainPanel({
  quote,
  professional,
  plainExplanation,
  metaphor,
  deepDive,
  loading = false,
  onStop,
  stopped = false,
  deepExplaining = false,
  onStopDeep,
  deepStopped = false,
  error,
  deepExplainError,
  onDismissError,
  fromCache = false,
  onDeepExplain,
  onRegenerate,
  compact = false,
  selectionRange,
  code,
  onViewSource,
}: SelectionExplainPanelProps) {
  const { t } = useTranslation();
  const [unfolded, setUnfolded] = useState(false);
  const frame = compact ? 'ai-explain-panel ai-explain-panel-compact' : 'ai-explain-panel';

  if (loading) {
    return (
      <div className={frame}>
        <ModelWait onStop={onStop} />
      </div>
    );
  }
  if (stopped) {
    return (
      <div className={frame}>
        <p className="muted">{t('aiExplain.stopped')}</p>
        {onRegenerate && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={onRegenerate}>
            {t('aiExplain.askAgain')}
          </button>
        )}
      </div>
    );
  }
  if (error) {
    return (
      <div className={frame}>
        <Notice tone="error" onClose={onDismissError}>
          {error}
        </Notice>
        {onRegenerate && (
          <button type="button" className="btn btn-secondary btn-sm" onClick={onRegenerate}>
            {t('fourLayer.retry')}
          </button>
        )}
      </div>
    );
  }

  const canDeepen = Boolean(professional && plainExplanation && onDeepExplain);
  const lines = quote === '' ? 1 : quote.split('\n').length;
  const chars = quote.trim().length;
  const counts = t('aiExplain.linesAndChars', { lines, chars });
  const deepLabel = deepExplaining
    ? t('aiExplain.deepExplaining')
    : deepDive
      ? t('aiExplain.reDeepDive')
      : t('aiExplain.deepDive');

  const sections = (
    <>
      <section className="ai-explain-section">
        <h4>{t('aiExplain.proExplain')}</h4>
        <PlainMarkdown content={professional} />
      </section>
      <section className="ai-explain-section">
        <h4>{t('aiExplain.plainExplain')}</h4>
        <PlainMarkdown content={plainExplanation} />
      </section>
      {metaphor && (
        <section className="ai-explain-section metaphor">
          <h4>{t('aiExplain.metaphor')}</h4>
          <PlainMarkdown content={metaphor} />
        </section>
      )}
      {deepExplaining && <ModelWait onStop={onStopDeep} />}
      {deepStopped && !deepExplaining && <p className="muted">{t('aiExplain.stopped')}</p>}
      {deepExplainError && (
        <Notice tone="error" onClose={onDismissError}>
          {deepExplainError}
        </Notice>
      )}
      {deepDive && (
        <section className="ai-explain-section deep">
          <h4>{t('aiExplain.deepDiveResult')}</h4>
          <PlainMarkdown content={deepDive} />
        </section>
      )}
    </>
  );

  if (compact) {
    return (
      <div className={frame}>
        <div className="ai-explain-toolbar">
          <span className="ai-explain-toolbar-info" title={quote}>
            <span className="code-explain-tag">{t('aiExplain.selectionTag')}</span>
            {selectionRange && <span className="code-explain-tag">{rangeTag(selectionRange)}</span>}
            <span className="muted">{counts}</span>
            {fromCache && <span className="code-explain-tag">{t('aiExplain.cachedTag')}</span>}
          </span>
          <span className="code-explain-toolbar-actions">
            <button type="button" className="btn btn-secondary btn-sm" onClick={() => setUnfolded((u) => !u)}>
              {unfolded ? t('aiExplain.collapseSnippet') : t('aiExplain.viewSnippet')}
            </button>
            {canDeepen && (
              <button
                type="button"
                className="btn btn-secondary btn-sm"
                title={deepLabel}
                aria-label={deepLabel}
                disabled={deepExplaining}
                onClick={onDeepExplain}
              >
                {deepExplaining ? '…' : '◎'}
              </button>
            )}
            {onRegenerate && (
              <button
                type="button"
                className="btn btn-secondary btn-sm"
                title={t('aiExplain.reExplain')}
                aria-label={t('aiExplain.reExplain')}
                disabled={deepExplaining}
                onClick={onRegenerate}
              >
                ↻
              </button>
            )}
          </span>
        </div>
        {unfolded && (
          <pre className="ai-explain-quote-code">
            <code>{quote}</code>
          </pre>
        )}
        {sections}
      </div>
    );
  }

  return (
    <div className={frame}>
      {fromCache && <div className="muted">{t('aiExplain.cacheNotice')}</div>}
      {(code ?? quoteLooksLikeCode(quote, Boolean(selectionRange))) ? (
        <div className="ai-explain-quote-box">
          <div className="ai-explain-toolbar">
            <span className="code-explain-tag">{t('aiExplain.snippetTag')}</span>
            {selectionRange && <span className="code-explain-tag">{rangeTag(selectionRange)}</span>}
            <span className="muted">{counts}</span>
            {onViewSource && (
              <button type="button" className="btn btn-secondary btn-sm" onClick={onViewSource}>
                {t('aiExplain.locateSource')}
              </button>
            )}
          </div>
          <pre className="ai-explain-quote-code">
            <code>{quote}</code>
          </pre>
        </div>
      ) : (
        <blockquote className="ai-explain-quote">{quote}</blockquote>
      )}
      {(canDeepen || onRegenerate) && (
        <div className="ai-explain-actions">
          {canDeepen && (
            <button type="button" className="btn btn-secondary" disabled={deepExplaining} onClick={onDeepExplain}>
              {deepLabel}
            </button>
          )}
          {onRegenerate && (
            <button type="button" className="btn btn-secondary" disabled={deepExplaining} onClick={onRegenerate}>
              {t('aiExplain.reExplain')}
            </button>
          )}
        </div>
      )}
      {sections}
    </div>
  );
}
