import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { readSourceSnippet } from '../api/commands';
import type { SourceSnippet } from '../api/types';
import { useCurrentTheme } from '../app/theme';
import type { FactReference } from './factMarkers';
import { escapeHtml, highlightCodeLines } from './highlight';

export type FactClickHandler = (ref: FactReference, event: MouseEvent) => void;

const HOVER_DELAY_MS = 280;
const PREVIEW_WIDTH_MARGIN = 380;

/** Previews already read, for every chapter view of the page: source path, file and range. */
const snippetCache = new Map<string, SourceSnippet>();

export const previewCacheKey = (sourcePath: string | undefined, ref: FactReference) =>
  `${sourcePath ?? ''}:${ref.path}:${ref.startLine}-${ref.endLine}`;

interface Preview {
  top: number;
  left: number;
  above: boolean;
}

interface FactLinkProps {
  fact: FactReference;
  sourcePath?: string;
  onFactClick?: FactClickHandler;
  className?: string;
  children?: ReactNode;
}

/** A citation: clicking opens the cited lines, pointing at it shows them in a small preview. */
export function FactLink({ fact, sourcePath, onFactClick, className = 'fact-link', children }: FactLinkProps) {
  const { t } = useTranslation();
  const theme = useCurrentTheme();
  const [preview, setPreview] = useState<Preview | null>(null);
  const [snippet, setSnippet] = useState<SourceSnippet | null>(null);
  const [html, setHtml] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const popover = useRef<HTMLDivElement | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);

  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

  // Moves the preview above the link once its height is known.
  useEffect(() => {
    const element = popover.current;
    if (preview?.above && element) element.style.top = `${preview.top - element.offsetHeight}px`;
  }, [preview, snippet, html, loading]);

  useEffect(() => {
    if (!snippet) return;
    let live = true;
    highlightCodeLines(snippet.content, snippet.language || 'typescript', snippet.path, theme).then(
      (lines) => live && setHtml(lines && lines.length > 0 ? lines.join('\n') : null),
      () => live && setHtml(null),
    );
    return () => {
      live = false;
    };
  }, [snippet, theme]);

  const load = async () => {
    const key = previewCacheKey(sourcePath, fact);
    const cached = snippetCache.get(key);
    if (cached) {
      setSnippet(cached);
      return;
    }
    if (!sourcePath) return;
    setLoading(true);
    try {
      const loaded = await readSourceSnippet(sourcePath, fact.path, fact.startLine, fact.endLine);
      snippetCache.set(key, loaded);
      setSnippet(loaded);
    } catch {
      setSnippet(null);
    } finally {
      setLoading(false);
    }
  };

  const show = () => {
    const rect = button.current?.getBoundingClientRect();
    if (!rect) return;
    const above = rect.top > 240;
    const left = Math.max(16, Math.min(rect.left, window.innerWidth - PREVIEW_WIDTH_MARGIN));
    setPreview({ top: above ? rect.top - 8 : rect.bottom + 8, left, above });
    void load();
  };

  const enter = () => {
    cancel();
    timer.current = setTimeout(show, HOVER_DELAY_MS);
  };
  const leave = () => {
    cancel();
    setPreview(null);
  };

  const where = `${fact.path}:${fact.startLine}${fact.endLine !== fact.startLine ? `-${fact.endLine}` : ''}`;
  return (
    <>
      <button
        ref={button}
        type="button"
        className={className}
        title={t('chapterPreview.locateSourceTip', { path: fact.path, startLine: fact.startLine, endLine: fact.endLine })}
        onMouseEnter={enter}
        onMouseLeave={leave}
        onClick={(event) => {
          cancel();
          setPreview(null);
          onFactClick?.(fact, event);
        }}
      >
        {children}
      </button>
      {preview &&
        createPortal(
          <div
            ref={popover}
            className={`fact-hover-popover ${preview.above ? 'place-above' : 'place-below'}`}
            style={{ position: 'fixed', top: preview.top, left: preview.left, zIndex: 99999 }}
            onMouseEnter={cancel}
            onMouseLeave={leave}
          >
            <div className="fact-hover-header">
              <span className="fact-hover-tag">{t('chapterPreview.previewTag')}</span>
              <span className="fact-hover-path">{where}</span>
              <span className="fact-hover-hint">{t('chapterPreview.previewHint')}</span>
            </div>
            {loading ? (
              <div className="fact-hover-loading">
                <span className="spinner" aria-hidden="true" />
                {t('chapterPreview.previewLoading')}
              </div>
            ) : snippet ? (
              <pre className="fact-hover-code">
                <code dangerouslySetInnerHTML={{ __html: html ?? escapeHtml(snippet.content) }} />
              </pre>
            ) : (
              <div className="fact-hover-fallback">
                <code>
                  {fact.path}:{fact.startLine}-{fact.endLine}
                </code>
                <span>{t('chapterPreview.previewAnchored')}</span>
              </div>
            )}
          </div>,
          document.body,
        )}
    </>
  );
}
