import { useEffect, useState } from 'react';
import { escapeHtml, highlightCodeLines, type CodeTheme } from './highlight';

interface HighlightedCodeProps {
  code: string;
  language: string;
  theme?: CodeTheme;
  className?: string;
}

type Highlight = { code: string; language: string; theme: CodeTheme; html: string | null; failed: boolean };

/** A code block in a language, highlighted for the theme; plain text until (or unless) that works. */
export function HighlightedCode({ code, language, theme = 'dark', className }: HighlightedCodeProps) {
  const [result, setResult] = useState<Highlight | null>(null);

  useEffect(() => {
    let live = true;
    highlightCodeLines(code, language, `code.${language}`, theme).then(
      (lines) => {
        if (live) setResult({ code, language, theme, html: lines && lines.length > 0 ? lines.join('\n') : null, failed: false });
      },
      (error: unknown) => {
        console.warn('Code highlighting failed:', error);
        if (live) setResult({ code, language, theme, html: null, failed: true });
      },
    );
    return () => {
      live = false;
    };
  }, [code, language, theme]);

  const current = result && result.code === code && result.language === language && result.theme === theme ? result : null;
  const classes = (base: string) => (className ? `${base} ${className}` : base);
  if (current?.failed) {
    return <pre className="shiki-code-content" dangerouslySetInnerHTML={{ __html: escapeHtml(code) }} />;
  }
  if (current?.html) {
    // The HTML is built by the highlighter from escaped tokens only.
    return <code className={classes('shiki-highlighted')} dangerouslySetInnerHTML={{ __html: current.html }} />;
  }
  return <code className={classes('shiki-highlighted')}>{code}</code>;
}
