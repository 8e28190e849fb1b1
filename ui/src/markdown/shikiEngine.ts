// Shiki itself: one highlighter per thread, created with the two themes,
// each grammar loaded the first time it is needed, and lines turned into
// HTML spans. Used by the highlighting worker, and in the page when no
// worker can be started.
import type { BundledLanguage, BundledTheme, GrammarState, HighlighterGeneric, ThemedToken } from 'shiki';
import { escapeHtml, escapedLines } from './codeText';

export type HighlightTheme = 'dark' | 'light';
type Highlighter = HighlighterGeneric<BundledLanguage, BundledTheme>;

const THEMES: BundledTheme[] = ['github-dark', 'github-light'];
/** Lines tokenised per step. */
const STEP_LINES = 200;
/** Longer lines (minified code) are shown untokenised rather than stall the highlighter. */
const MAX_LINE_LENGTH = 20000;
/**
 * Per-line time limit. A grammar compiles its patterns the first time they
 * are used, which counts against the limit; Shiki's default (500 ms) cut the
 * first lines of a fresh grammar short and coloured them wrongly.
 */
const LINE_TIME_LIMIT_MS = 5000;

export class ShikiStartError extends Error {}

let pending: Promise<Highlighter> | null = null;
// The regular-expression engine is made once per thread. Shiki keeps the first
// load of its WebAssembly module, failed or not, and a second engine would
// only start a load of the module that nothing waits for (an unhandled
// failure where the module cannot load).
let engine: ReturnType<typeof import('shiki')['createOnigurumaEngine']> | null = null;

/** The thread's highlighter; a failed start is reported and tried again on the next call. */
function highlighter(): Promise<Highlighter> {
  if (!pending) {
    pending = import('shiki')
      .then((shiki) => {
        engine ??= shiki.createOnigurumaEngine(import('shiki/wasm'));
        return shiki.createHighlighter({ themes: THEMES, langs: [], engine });
      })
      .catch((error: unknown) => {
        pending = null;
        throw new ShikiStartError(error instanceof Error ? error.message : String(error));
      });
  }
  return pending;
}

function tokenHtml(token: ThemedToken): string {
  const styles: string[] = [];
  if (token.color) styles.push(`color:${token.color}`);
  const fontStyle = token.fontStyle ?? 0;
  if (fontStyle & 1) styles.push('font-style:italic');
  if (fontStyle & 2) styles.push('font-weight:bold');
  if (fontStyle & 4) styles.push('text-decoration:underline');
  const text = escapeHtml(token.content);
  return styles.length > 0 ? `<span style="${styles.join(';')}">${text}</span>` : `<span>${text}</span>`;
}

/**
 * HTML lines for `lines` in a Shiki language; the escaped lines when the
 * grammar cannot be loaded. `pause` is awaited between steps, so a caller on
 * the page's own thread can yield to it. Throws ShikiStartError when Shiki
 * cannot start, anything else when tokenising fails.
 */
export async function tokenizeLines(
  lines: readonly string[],
  language: string,
  theme: HighlightTheme,
  pause?: () => Promise<void> | undefined,
): Promise<string[]> {
  const shiki = await highlighter();
  if (!shiki.getLoadedLanguages().includes(language)) {
    try {
      await shiki.loadLanguage(language as BundledLanguage);
    } catch {
      return escapedLines(lines);
    }
  }
  const themeName: BundledTheme = theme === 'light' ? 'github-light' : 'github-dark';
  const out: string[] = [];
  let grammarState: GrammarState | undefined;
  for (let start = 0; start < lines.length; start += STEP_LINES) {
    const chunk = lines.slice(start, start + STEP_LINES);
    const tokens = shiki.codeToTokensBase(chunk.join('\n'), {
      lang: language as BundledLanguage,
      theme: themeName,
      tokenizeMaxLineLength: MAX_LINE_LENGTH,
      tokenizeTimeLimit: LINE_TIME_LIMIT_MS,
      ...(grammarState ? { grammarState } : {}),
    });
    grammarState = shiki.getLastGrammarState(tokens);
    chunk.forEach((line, i) => {
      const lineTokens = tokens[i] ?? [];
      out.push(line === '' || lineTokens.length === 0 ? ' ' : lineTokens.map(tokenHtml).join(''));
    });
    await pause?.();
  }
  return out;
}
