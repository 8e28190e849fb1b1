import type { Element, ElementContent } from 'hast';
import { lazy, memo, startTransition, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { useCurrentTheme } from '../app/theme';
import { splitChapterParts } from './chapterParts';
import { watchScrolling } from './diagramQueue';
import { highlightQueryInMarkdown, markInferenceLabels, parseFactLine } from './chapterText';
import { FactLink, type FactClickHandler } from './FactLink';
import { parseFactHref, parseFactLabel, parseSourceHref, trimWhiteSpace } from './factMarkers';
import { HighlightedCode } from './HighlightedCode';
import { InferenceBlock } from './InferenceBlock';
import { rehypeRawHtml, rehypeSanitize } from './sanitize';
import './markdown.css';
import { windowInUse } from '../app/windowInUse';

// Diagrams draw after the chapter's text: their code loads once a chapter has one.
const MermaidDiagram = lazy(() => import('./MermaidDiagram').then((m) => ({ default: m.MermaidDiagram })));

/** A diagram, with the placeholder it shows while it is drawn until its code is there. */
function ChapterDiagram({ chart }: { chart: string }) {
  const { t } = useTranslation();
  return (
    <Suspense fallback={<div className="mermaid-loading">{t('mermaid.rendering')}</div>}>
      <MermaidDiagram chart={chart} />
    </Suspense>
  );
}

/** The text inside a hast node. */
function nodeText(node: ElementContent | Element | undefined): string {
  if (!node) return '';
  if (node.type === 'text') return node.value;
  if (node.type === 'element') return node.children.map(nodeText).join('');
  return '';
}

const classList = (node: Element | undefined): string[] => {
  const value: unknown = node?.properties?.className;
  if (Array.isArray(value)) return value.map(String);
  return typeof value === 'string' ? value.split(/\s+/) : [];
};

const languageOf = (node: Element | undefined) =>
  classList(node)
    .find((name) => name.startsWith('language-'))
    ?.slice('language-'.length);

/** A web address opens in a new window without a referrer; any other target is plain text. */
function OutsideLink({ href, children }: { href?: string; children?: ReactNode }) {
  if (href && /^https?:\/\//i.test(href)) {
    return (
      <a href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    );
  }
  return <span className="markdown-inline-link">{children}</span>;
}

interface CodeBlockProps {
  code: string;
  language: string;
  sourcePath?: string;
  onFactClick?: FactClickHandler;
}

/** A fenced block: a citation on its first line becomes the block's header bar. */
function CodeBlock({ code, language, sourcePath, onFactClick }: CodeBlockProps) {
  const theme = useCurrentTheme();
  const newline = code.indexOf('\n');
  const firstLine = newline < 0 ? code : code.slice(0, newline);
  const fact = parseFactLine(firstLine);
  let body = fact ? (newline < 0 ? '' : code.slice(newline + 1)) : code;
  if (body.endsWith('\n')) body = body.slice(0, -1);
  return (
    <>
      {fact && (
        <span className="code-block-fact-bar">
          {onFactClick ? (
            <FactLink fact={fact} sourcePath={sourcePath} onFactClick={onFactClick} className="fact-link code-header-fact">
              📎 {fact.path}:{fact.startLine}
              {fact.endLine !== fact.startLine ? `-${fact.endLine}` : ''}
            </FactLink>
          ) : (
            <span className="fact-link fact-link-static">
              📎 {fact.path}:{fact.startLine}
            </span>
          )}
          <span className="code-header-lang">{language}</span>
        </span>
      )}
      <HighlightedCode code={body} language={language} theme={theme} />
    </>
  );
}

function chapterComponents(sourcePath: string | undefined, onFactClick: FactClickHandler | undefined): Components {
  return {
    span({ node, children, ...props }) {
      if (node?.properties?.dataInference === 'true') return <InferenceBlock>{children}</InferenceBlock>;
      return <span {...props}>{children}</span>;
    },
    a({ node, href, children }) {
      const fact =
        parseFactHref(href) ?? parseSourceHref(href) ?? parseFactLabel(trimWhiteSpace(nodeText(node)));
      if (fact && onFactClick) {
        return (
          <FactLink fact={fact} sourcePath={sourcePath} onFactClick={onFactClick}>
            {children}
          </FactLink>
        );
      }
      if (href?.startsWith('fact://') || nodeText(node).includes('📎')) {
        return <span className="fact-link fact-link-broken">{children}</span>;
      }
      return <OutsideLink href={href}>{children}</OutsideLink>;
    },
    pre({ node, children }) {
      const code = node?.children.find((child): child is Element => child.type === 'element' && child.tagName === 'code');
      // A diagram is not preformatted text.
      if (languageOf(code) === 'mermaid') return <>{children}</>;
      return <pre className="book-markdown-pre">{children}</pre>;
    },
    code({ node, children }) {
      const language = languageOf(node);
      const text = nodeText(node);
      if (language === 'mermaid') return <ChapterDiagram chart={text} />;
      if (language || text.includes('\n')) {
        return <CodeBlock code={text} language={language ?? 'text'} sourcePath={sourcePath} onFactClick={onFactClick} />;
      }
      return <code className="inline-code">{children as ReactNode}</code>;
    },
  };
}

export interface ChapterMarkdownProps {
  /** Markdown prepared by prepareChapterMarkdown. */
  content: string;
  /** The book's project folder; previews read their lines from it. */
  sourcePath?: string;
  onFactClick?: FactClickHandler;
  /** Text to show in bold wherever it occurs. */
  highlightQuery?: string;
  /** About how many characters each part drawn in a task of its own holds (by default the first 4,000, then 3,000 more each). */
  partChars?: number;
}

const REMARK = [remarkGfm];
const REHYPE = [rehypeRawHtml, rehypeSanitize];

/** A chapter: fact links with previews, inference marks, highlighted code and diagrams. */
export const ChapterMarkdown = memo(function ChapterMarkdown({
  content,
  sourcePath,
  onFactClick,
  highlightQuery,
  partChars,
}: ChapterMarkdownProps) {
  const query = highlightQuery?.trim() ?? '';
  const parts = useMemo(
    () => splitChapterParts(markInferenceLabels(query ? highlightQueryInMarkdown(content, query) : content), partChars, partChars),
    [content, query, partChars],
  );
  const drawn = useRef<HTMLDivElement>(null);
  const shown = useShownParts(parts, drawn);
  useEffect(watchScrolling, []);
  // A window passes a new handler whenever it draws again. The chapter's
  // parts keep the handlers they were drawn with and call the newest one:
  // drawing a long chapter again whole would stall the window.
  const latestFactClick = useRef(onFactClick);
  useLayoutEffect(() => {
    latestFactClick.current = onFactClick;
  });
  const clickable = onFactClick !== undefined;
  const components = useMemo(
    () =>
      chapterComponents(
        sourcePath,
        clickable ? (fact, event) => latestFactClick.current?.(fact, event) : undefined,
      ),
    [sourcePath, clickable],
  );
  return (
    <div className="markdown-render" ref={drawn}>
      {parts.slice(0, shown).map((part, index) => (
        <ChapterPart key={index} text={part} components={components} />
      ))}
    </div>
  );
});

/** One part of a chapter, drawn again only when its own text or handlers change (not when the next part is added). */
const ChapterPart = memo(function ChapterPart({ text, components }: { text: string; components: Components }) {
  return (
    <Markdown remarkPlugins={REMARK} rehypePlugins={REHYPE} components={components}>
      {text}
    </Markdown>
  );
});

// Every window's page shares one web process: a window that is not the one
// in use (another window has the focus or is being opened from it, or a page
// made ahead of time waits hidden) adds its next part only this much later.
const BACKGROUND_PART_DELAY_MS = 250;

/**
 * How many of a chapter's parts to draw: the first at once, then one more
 * after each frame has been painted, so the first screen shows before the
 * rest of a long chapter is built and no frame waits for the whole chapter.
 * A part the reader will not reach soon is built as a transition, in slices
 * between which the windows go on drawing frames (every window's page shares
 * one web process); only its insertion is one piece of work. Once the end of
 * what is drawn is on screen (the reader scrolled to it), the next part is
 * built at once. A window in the background adds its parts more slowly.
 */
function useShownParts(parts: string[], drawn: RefObject<HTMLElement | null>): number {
  const [state, setState] = useState({ parts, shown: 1 });
  const shown = state.parts === parts ? state.shown : 1;
  if (state.parts !== parts) setState({ parts, shown: 1 });
  useEffect(() => {
    if (shown >= parts.length) return;
    let timer = 0;
    const frame = window.requestAnimationFrame(() => {
      const bottom = drawn.current?.getBoundingClientRect().bottom ?? 0;
      const needed = bottom < window.innerHeight;
      const add = () => setState((now) => (now.parts === parts ? { parts, shown: now.shown + 1 } : now));
      timer = window.setTimeout(() => (needed ? add() : startTransition(add)), windowInUse() ? 0 : BACKGROUND_PART_DELAY_MS);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [parts, shown, drawn]);
  return shown;
}

const PLAIN_COMPONENTS: Components = {
  a({ href, children }) {
    return <OutsideLink href={href}>{children}</OutsideLink>;
  },
  pre({ children }) {
    return <>{children}</>;
  },
  code({ node, children }) {
    if (languageOf(node) !== undefined) {
      return (
        <pre className="explain-code-block">
          <code>{children}</code>
        </pre>
      );
    }
    return <code className="inline-code">{children}</code>;
  },
};

/** Model text for the explanation panels: Markdown without raw HTML, code not highlighted. */
export function PlainMarkdown({ content, className }: { content: string; className?: string }) {
  const text = content.trim();
  if (!text) return null;
  return (
    <div className={className ? `explain-markdown markdown-render ${className}` : 'explain-markdown markdown-render'}>
      <Markdown remarkPlugins={REMARK} skipHtml={false} components={PLAIN_COMPONENTS}>
        {text}
      </Markdown>
    </div>
  );
}
