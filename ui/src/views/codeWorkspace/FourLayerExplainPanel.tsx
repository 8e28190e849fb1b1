// The four layers of one symbol or range, its gist and its line notes, with a
// copy of the whole as a Markdown report. It shows what its host hands it and
// reports the user's actions back; model text goes through PlainMarkdown.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { CodeLineExplanationRecord, FourLayerExplainRecord } from '../../api/types';
import type { FourLayerExplanation } from '../../explain/services';
import { remapLineNumbers } from '../../explain/services';
import { Notice } from '../../app/Notice';
import { PlainMarkdown } from '../../markdown/ChapterMarkdown';
import './explainPanels.css';

export interface FourLayerExplainPanelProps {
  result?: FourLayerExplanation | FourLayerExplainRecord | null;
  loading?: boolean;
  error?: string | null;
  /** Closes the failure notice. */
  onDismissError?: () => void;
  fromCache?: boolean;
  onRegenerate?: () => void;
  snippetStartLine?: number;
  snippetEndLine?: number;
  onSelectLine?: (line: number) => void;
}

type LayerField = 'architectureContext' | 'responsibility' | 'codeDeepDive' | 'designRationale';

const LAYERS: { field: LayerField; pill: string }[] = [
  { field: 'architectureContext', pill: 'pill-arch' },
  { field: 'responsibility', pill: 'pill-resp' },
  { field: 'codeDeepDive', pill: 'pill-code' },
  { field: 'designRationale', pill: 'pill-design' },
];

const COPIED_MS = 2000;

/** The Markdown report the copy button writes to the clipboard. */
export function fourLayerReport(
  t: TFunction,
  result: FourLayerExplanation | FourLayerExplainRecord,
  notes: CodeLineExplanationRecord[] | undefined,
): string {
  const lines = [
    `# ${t('fourLayer.reportTitle', { symbol: result.symbolName })}`,
    `> ${t('fourLayer.file', { file: result.filePath })}`,
    '',
  ];
  if (result.summary) lines.push(`> **${t('fourLayer.coreGist')}**：${result.summary}`);
  lines.push('');
  LAYERS.forEach(({ field }, i) => {
    lines.push(`## ${i + 1}. ${t(`fourLayer.l${i + 1}Title`)}`, result[field]);
    if (i < 3) lines.push('');
  });
  let report = `${lines.join('\n')}\n`;
  if (notes && notes.length > 0) {
    const items = notes.map((n) => `- L${n.lineNumber} \`${n.sourceLine}\`：${n.explanation}`);
    report += ['', `## ${t('fourLayer.lineByLineHeader')}`, ...items].join('\n');
  }
  return report;
}

export function FourLayerExplainPanel({
  result,
  loading = false,
  error,
  onDismissError,
  fromCache = false,
  onRegenerate,
  snippetStartLine,
  snippetEndLine,
  onSelectLine,
}: FourLayerExplainPanelProps) {
  const { t } = useTranslation();
  // Card states outlive a result: a layer closed by the user stays closed.
  const [open, setOpen] = useState<boolean[]>([true, true, true, false]);
  const [notesOpen, setNotesOpen] = useState(true);
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  if (loading) return <div className="code-explain-scroll muted">{t('fourLayer.loading')}</div>;
  if (error) {
    return (
      <div className="code-explain-scroll">
        <Notice tone="error" onClose={onDismissError}>
          {error}
        </Notice>
        {onRegenerate && (
          <button type="button" className="btn btn-secondary" onClick={onRegenerate}>
            {t('fourLayer.retry')}
          </button>
        )}
      </div>
    );
  }
  if (!result) return <div className="code-explain-scroll muted">{t('fourLayer.emptyTip')}</div>;

  const start = snippetStartLine ?? result.snippetStartLine ?? 1;
  const end = snippetEndLine ?? result.snippetEndLine ?? start;
  const notes = remapLineNumbers(result.lineByLine, start, end);

  const copy = () => {
    navigator.clipboard
      .writeText(fourLayerReport(t, result, notes))
      .then(() => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      })
      .catch(() => undefined);
  };
  const toggle = (i: number) => setOpen((states) => states.map((s, k) => (k === i ? !s : s)));

  return (
    <div className="code-explain-scroll">
      <div className="code-explain-toolbar">
        <code className="code-explain-symbol-chip" title={`${result.symbolName}\n${result.filePath}`}>
          {result.symbolName}
        </code>
        {fromCache && <span className="code-explain-tag">{t('fourLayer.cachedTag')}</span>}
        <span className="code-explain-toolbar-actions">
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            title={copied ? t('fourLayer.copied') : t('fourLayer.copyReport')}
            aria-label={copied ? t('fourLayer.copied') : t('fourLayer.copyReport')}
            onClick={copy}
          >
            {copied ? '✓' : '📋'}
          </button>
          {onRegenerate && (
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              title={t('fourLayer.reExplain')}
              aria-label={t('fourLayer.reExplain')}
              onClick={onRegenerate}
            >
              ↻
            </button>
          )}
        </span>
      </div>
      <div className="code-explain-file muted" title={result.filePath}>
        {result.filePath}
      </div>
      {result.summary && (
        <div className="four-layer-summary code-explain-summary">
          <span className="code-explain-tag">{t('fourLayer.coreGist')}</span>
          <PlainMarkdown content={result.summary} />
        </div>
      )}
      <div className="four-layer-stack">
        {LAYERS.map(({ field, pill }, i) => {
          const text = result[field];
          if (!text || !text.trim()) return null;
          return (
            <section key={field} className="four-layer-card">
              <button type="button" className="layer-card-header" aria-expanded={open[i]} onClick={() => toggle(i)}>
                <span className={`layer-pill ${pill}`}>L{i + 1}</span>
                <span className="layer-card-title">{t(`fourLayer.l${i + 1}Title`)}</span>
                <span className="layer-card-sign">{open[i] ? '▼' : '▶'}</span>
              </button>
              {open[i] && (
                <div className="layer-card-content full-height">
                  <PlainMarkdown content={text} />
                </div>
              )}
            </section>
          );
        })}
        {notes && notes.length > 0 && (
          <section className="four-layer-card">
            <button type="button" className="layer-card-header" aria-expanded={notesOpen} onClick={() => setNotesOpen((o) => !o)}>
              <span className="layer-pill pill-code">{t('fourLayer.lineByLineTag')}</span>
              <span className="layer-card-title">{t('fourLayer.lineByLineHeader')}</span>
              <span className="code-explain-tag">{t('fourLayer.lineCount', { count: notes.length })}</span>
              <span className="layer-card-sign">{notesOpen ? '▼' : '▶'}</span>
            </button>
            {notesOpen && (
              <ul className="code-line-explain-list layer-card-content full-height">
                {notes.map((note, i) => {
                  const line = note.lineNumber ?? 0;
                  const body = (
                    <>
                      <span className="code-line-explain-number">L{line}</span>
                      {note.sourceLine.trim() && <code className="code-line-explain-source">{note.sourceLine}</code>}
                      <PlainMarkdown content={note.explanation} />
                    </>
                  );
                  return onSelectLine ? (
                    <li
                      key={`${line}-${i}`}
                      className="code-line-explain-item clickable"
                      title={t('fourLayer.clickToJumpLine', { line })}
                      role="button"
                      tabIndex={0}
                      onClick={() => onSelectLine(line)}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter' || e.key === ' ') {
                          e.preventDefault();
                          onSelectLine(line);
                        }
                      }}
                    >
                      {body}
                    </li>
                  ) : (
                    <li key={`${line}-${i}`} className="code-line-explain-item">
                      {body}
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        )}
      </div>
    </div>
  );
}
