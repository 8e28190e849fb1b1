import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useCurrentTheme } from '../../app/theme';
import { escapeHtml, highlightCodeLines } from '../../markdown/highlight';

export interface ReaderSource {
  /** "path:start-end" of the cited lines. */
  label: string;
  filePath: string;
  range?: { startLine: number; endLine: number };
  /** The cited lines, numbered, until the whole file is there. */
  snippet?: string;
  content?: string;
  totalLines?: number;
  language?: string;
  loading: boolean;
}

/** The cited lines in the side panel: the snippet first, then the whole file with the lines marked. */
export function ReaderSourceView({ source }: { source: ReaderSource }) {
  const theme = useCurrentTheme();
  const [html, setHtml] = useState<{ content: string; lines: string[] } | null>(null);
  const scroller = useRef<HTMLDivElement | null>(null);
  const content = source.content;

  useEffect(() => {
    if (content === undefined) return;
    let live = true;
    highlightCodeLines(content, source.language ?? '', source.filePath, theme).then(
      (lines) => live && lines && setHtml({ content, lines }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [content, source.language, source.filePath, theme]);

  const start = source.range?.startLine ?? 0;
  const end = source.range?.endLine ?? 0;
  useLayoutEffect(() => {
    const row = scroller.current?.querySelector<HTMLElement>(`[data-line="${start}"]`);
    row?.scrollIntoView?.({ block: 'center' });
  }, [content, start]);

  if (content === undefined) {
    return (
      <div className="reader-source">
        <div className="reader-source-header">{source.label}</div>
        <pre className="reader-source-snippet">{source.snippet ?? ''}</pre>
      </div>
    );
  }
  const lines = content.split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  const highlighted = html && html.content === content ? html.lines : null;
  return (
    <div className="reader-source">
      <div className="reader-source-header" title={source.filePath}>
        {source.label}
      </div>
      <div className="reader-source-scroll" ref={scroller}>
        <table className="reader-source-table">
          <tbody>
            {lines.map((line, index) => {
              const number = index + 1;
              const marked = number >= start && number <= end;
              return (
                <tr key={number} data-line={number} className={marked ? 'source-line highlighted' : 'source-line'}>
                  <td className="line-num">{number}</td>
                  <td
                    className="line-code"
                    dangerouslySetInnerHTML={{ __html: highlighted?.[index] ?? (escapeHtml(line) || ' ') }}
                  />
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </div>
  );
}
