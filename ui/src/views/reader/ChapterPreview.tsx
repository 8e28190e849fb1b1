import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readSourceSnippet, validateChapterFacts } from '../../api/commands';
import type { FactValidation } from '../../api/types';
import { ChapterMarkdown } from '../../markdown/ChapterMarkdown';
import { numberSnippetLines, prepareChapterMarkdown } from '../../markdown/chapterText';
import type { FactReference } from '../../markdown/factMarkers';
import { ChapterCredibilityCheck } from './ChapterCredibilityCheck';
import { hostErrorText } from '../../api/hostErrors';

export interface PreviewChapter {
  order: number;
  title: string;
  content: string;
  /** The writer's validation; none for a saved chapter, which the preview validates itself. */
  factValidation?: FactValidation | null;
}

// The preview shares its page with the workspace: it is drawn in small parts,
// a task each, so the page never waits long on it.
const PREVIEW_PART_CHARS = 2000;

const countOf = (text: string, needle: string) => text.split(needle).length - 1;

interface ChosenFact {
  fact: FactReference;
  snippet: string;
  loading: boolean;
  failed: boolean;
}

/** The validation of a saved chapter against the project's files; none while it runs or when it fails. */
function useSavedChapterValidation(sourcePath: string, content: string, given: FactValidation | null | undefined) {
  const [checked, setChecked] = useState<{ content: string; validation: FactValidation } | null>(null);
  useEffect(() => {
    if (given || !sourcePath || !content) return;
    let live = true;
    validateChapterFacts(sourcePath, content).then(
      (validation) => live && setChecked({ content, validation }),
      () => live && setChecked(null),
    );
    return () => {
      live = false;
    };
  }, [given, sourcePath, content]);
  if (given) return given;
  return checked && checked.content === content ? checked.validation : null;
}

/** A chapter, drawn as the reader draws it, beside the source lines its citations point at. */
export function ChapterPreview({ sourcePath, chapter }: { sourcePath: string; chapter: PreviewChapter }) {
  const { t, i18n } = useTranslation();
  const [chosen, setChosen] = useState<ChosenFact | null>(null);
  const request = useRef(0);
  const validation = useSavedChapterValidation(sourcePath, chapter.content, chapter.factValidation);
  const valid = validation?.valid ?? [];
  const invalid = validation?.invalid ?? [];
  const prepared = useMemo(() => prepareChapterMarkdown(chapter.content, i18n.language), [chapter.content, i18n.language]);
  const inferences = countOf(chapter.content, '[INFERENCE]');

  const choose = useCallback(
    (fact: FactReference) => {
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
    },
    [sourcePath],
  );

  return (
    <div className="chapter-preview">
      <header className="chapter-preview-header">
        <span className="chapter-preview-eyebrow">{t('chapterPreview.eyebrow')}</span>
        <h2>{t('chapterPreview.chapterTitle', { order: chapter.order, title: chapter.title })}</h2>
        <p>
          {validation && t('chapterPreview.factValid', { count: valid.length })}
          {invalid.length > 0 && t('chapterPreview.factInvalid', { count: invalid.length })}
          {inferences > 0 && t('chapterPreview.inference', { count: inferences })}
        </p>
      </header>
      <div className="chapter-preview-body">
        <div className="chapter-preview-text">
          <ChapterMarkdown content={prepared} sourcePath={sourcePath || undefined} onFactClick={choose} partChars={PREVIEW_PART_CHARS} />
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
                {' — '}
                <span>{hostErrorText(entry.reason)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
