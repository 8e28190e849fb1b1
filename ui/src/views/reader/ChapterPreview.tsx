import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readSourceSnippet } from '../../api/commands';
import type { FactValidation } from '../../api/types';
import { numberSnippetLines } from '../../markdown/chapterText';
import { formatFactLabel, parseFactBody, type FactReference } from '../../markdown/factMarkers';
import { ChapterCredibilityCheck } from './ChapterCredibilityCheck';

export interface PreviewChapter {
  order: number;
  title: string;
  content: string;
  factValidation?: FactValidation | null;
}

export interface ChapterMarkerTextProps {
  content: string;
  onFactClick: (fact: FactReference) => void;
}

const PIECES = /(\[FACT:[^\]]*\]|\[INFERENCE\])/;

/** The chapter as plain text with its fact markers as buttons and its inference marks as badges. */
export function ChapterMarkerText({ content, onFactClick }: ChapterMarkerTextProps) {
  const { t } = useTranslation();
  return (
    <div className="markdown-body chapter-marker-text">
      {content.split(PIECES).map((piece, index) => {
        if (piece === '[INFERENCE]') {
          return (
            <span key={index} className="inference-mark">
              {t('chapterPreview.inferenceBadge')}
            </span>
          );
        }
        if (piece.startsWith('[FACT:') && piece.endsWith(']')) {
          const fact = parseFactBody(piece.slice('[FACT:'.length, -1));
          if (fact) {
            return (
              <button key={index} type="button" className="fact-link" onClick={() => onFactClick({ ...fact, raw: piece })}>
                {formatFactLabel(fact.path, fact.startLine, fact.endLine)}
              </button>
            );
          }
        }
        return <span key={index}>{piece}</span>;
      })}
    </div>
  );
}

const countOf = (text: string, needle: string) => text.split(needle).length - 1;

interface ChosenFact {
  fact: FactReference;
  snippet: string;
  loading: boolean;
  failed: boolean;
}

/** A freshly written chapter beside the source lines its citations point at. */
export function ChapterPreview({ sourcePath, chapter }: { sourcePath: string; chapter: PreviewChapter }) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState<ChosenFact | null>(null);
  const request = useRef(0);
  const valid = chapter.factValidation?.valid ?? [];
  const invalid = chapter.factValidation?.invalid ?? [];
  const inferences = countOf(chapter.content, '[INFERENCE]');

  const choose = (fact: FactReference) => {
    const mine = ++request.current;
    setChosen({ fact, snippet: '', loading: true, failed: false });
    readSourceSnippet(sourcePath, fact.path, fact.startLine, fact.endLine)
      .then((snippet) => {
        if (mine === request.current) {
          setChosen({ fact, snippet: numberSnippetLines({ content: snippet.content, startLine: snippet.startLine }), loading: false, failed: false });
        }
      })
      .catch(() => {
        if (mine === request.current) setChosen({ fact, snippet: '', loading: false, failed: true });
      });
  };

  return (
    <div className="chapter-preview">
      <header className="chapter-preview-header">
        <span className="chapter-preview-eyebrow">{t('chapterPreview.eyebrow')}</span>
        <h2>{t('chapterPreview.chapterTitle', { order: chapter.order, title: chapter.title })}</h2>
        <p>
          {t('chapterPreview.factValid', { count: valid.length })}
          {invalid.length > 0 && t('chapterPreview.factInvalid', { count: invalid.length })}
          {inferences > 0 && t('chapterPreview.inference', { count: inferences })}
        </p>
      </header>
      <div className="chapter-preview-body">
        <div className="chapter-preview-text">
          <ChapterMarkerText content={chapter.content} onFactClick={choose} />
          <ChapterCredibilityCheck content={chapter.content} sourcePath={sourcePath} onNavigateToFact={choose} />
        </div>
        <aside className="chapter-preview-source">
          <h3>{t('chapterPreview.sourceCompare')}</h3>
          {!chosen ? (
            <p className="chapter-preview-hint">{t('chapterPreview.clickFactHint')}</p>
          ) : (
            <>
              <code className="chapter-preview-location">
                {chosen.fact.path}:{chosen.fact.startLine}-{chosen.fact.endLine}
              </code>
              {chosen.loading ? (
                <p className="chapter-preview-hint">{t('chapterPreview.loading')}</p>
              ) : chosen.failed ? (
                <p className="chapter-preview-hint">{t('chapterPreview.loadSnippetFailed')}</p>
              ) : (
                <pre className="chapter-preview-snippet">{chosen.snippet}</pre>
              )}
            </>
          )}
        </aside>
      </div>
      {invalid.length > 0 && (
        <section className="chapter-preview-pending">
          <h3>{t('chapterPreview.pendingFacts')}</h3>
          <ul>
            {invalid.map((entry, index) => (
              <li key={index}>
                <code>{typeof entry.marker === 'string' ? entry.marker : entry.marker.raw}</code>
                <span>{entry.reason}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
