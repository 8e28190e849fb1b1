// Shiki itself: a highlighter per thread and regular-expression engine,
// created with the two themes, each grammar loaded the first time it is
// needed, and lines turned into HTML spans. Used by the highlighting worker,
// and in the page when no worker can be started.
//
// Grammars run on the JavaScript regular-expression engine, which starts at
// once and tokenises several times faster than the WebAssembly Oniguruma
// build. A grammar that engine colours differently, or cannot run, is
// tokenised with Oniguruma, loaded only then.
import type { GrammarState, HighlighterCore, ThemedToken } from 'shiki/core';
import { escapeHtml, escapedLines } from './codeText';

export type HighlightTheme = 'dark' | 'light';
type EngineKind = 'javascript' | 'oniguruma';

const THEME_NAMES: Record<HighlightTheme, string> = { dark: 'github-dark', light: 'github-light' };
/**
 * Grammars whose colours differ between the two engines (the C++ grammar
 * relies on Oniguruma's own handling of some of its patterns).
 */
const ONIGURUMA_GRAMMARS = new Set(['cpp']);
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

const pending: Record<EngineKind, Promise<HighlighterCore> | null> = { javascript: null, oniguruma: null };
// The Oniguruma engine is made once per thread. Shiki keeps the first load of
// its WebAssembly module, failed or not, and a second engine would only start
// a load of the module that nothing waits for (an unhandled failure where the
// module cannot load).
let oniguruma: Promise<import('shiki/core').RegexEngine> | null = null;
/** Grammars the JavaScript engine failed on in this thread. */
const javascriptFailed = new Set<string>();

async function regexEngine(kind: EngineKind) {
  if (kind === 'javascript') return (await import('shiki/engine/javascript')).createJavaScriptRegexEngine();
  oniguruma ??= import('shiki/engine/oniguruma').then(({ createOnigurumaEngine }) =>
    createOnigurumaEngine(import('shiki/wasm')),
  );
  return oniguruma;
}

/** The thread's highlighter on one engine; a failed start is reported and tried again on the next call. */
function highlighter(kind: EngineKind): Promise<HighlighterCore> {
  let started = pending[kind];
  if (!started) {
    started = Promise.all([import('shiki/core'), regexEngine(kind)])
      .then(([{ createHighlighterCore }, engine]) =>
        createHighlighterCore({
          themes: [import('shiki/themes/github-dark.mjs'), import('shiki/themes/github-light.mjs')],
          langs: [],
          engine,
        }),
      )
      .catch((error: unknown) => {
        pending[kind] = null;
        throw new ShikiStartError(error instanceof Error ? error.message : String(error));
      });
    pending[kind] = started;
  }
  return started;
}

/**
 * Starts loading Shiki on the JavaScript engine ahead of the first request
 * (the highlighting worker calls it as it starts); a failure is left to that request.
 */
export function prepareHighlighter(): void {
  highlighter('javascript').catch(() => undefined);
  import('shiki/langs').catch(() => undefined);
}

/** Loads a grammar of the full set into the highlighter; false when there is none or it cannot load. */
async function loadGrammar(shiki: HighlighterCore, language: string): Promise<boolean> {
  if (shiki.getLoadedLanguages().includes(language)) return true;
  try {
    const { bundledLanguages } = await import('shiki/langs');
    const grammar = (bundledLanguages as Record<string, (typeof bundledLanguages)[keyof typeof bundledLanguages]>)[
      language
    ];
    if (!grammar) return false;
    await shiki.loadLanguage(grammar);
    return true;
  } catch {
    return false;
  }
}

/** A token as an HTML span with its colour and font style inline. */
export function tokenHtml(token: ThemedToken): string {
  const styles: string[] = [];
  if (token.color) styles.push(`color:${token.color}`);
  const fontStyle = token.fontStyle ?? 0;
  if (fontStyle & 1) styles.push('font-style:italic');
  if (fontStyle & 2) styles.push('font-weight:bold');
  if (fontStyle & 4) styles.push('text-decoration:underline');
  const text = escapeHtml(token.content);
  return styles.length > 0 ? `<span style="${styles.join(';')}">${text}</span>` : `<span>${text}</span>`;
}

/** What a caller hears between steps. */
export interface TokenizeSteps {
  /** Awaited between steps, so a caller on the page's own thread can yield to it. */
  pause?: () => Promise<void> | undefined;
  /** The lines done so far; a new array when tokenising starts over on the other engine. */
  progress?: (done: readonly string[]) => void;
}

async function tokenizeWith(
  shiki: HighlighterCore,
  lines: readonly string[],
  language: string,
  theme: HighlightTheme,
  steps: TokenizeSteps,
): Promise<string[]> {
  const out: string[] = [];
  let grammarState: GrammarState | undefined;
  for (let start = 0; start < lines.length; start += STEP_LINES) {
    const chunk = lines.slice(start, start + STEP_LINES);
    const tokens = shiki.codeToTokensBase(chunk.join('\n'), {
      lang: language,
      theme: THEME_NAMES[theme],
      tokenizeMaxLineLength: MAX_LINE_LENGTH,
      tokenizeTimeLimit: LINE_TIME_LIMIT_MS,
      ...(grammarState ? { grammarState } : {}),
    });
    grammarState = shiki.getLastGrammarState(tokens);
    chunk.forEach((line, i) => {
      const lineTokens = tokens[i] ?? [];
      out.push(line === '' || lineTokens.length === 0 ? ' ' : lineTokens.map(tokenHtml).join(''));
    });
    steps.progress?.(out);
    await steps.pause?.();
  }
  return out;
}

/**
 * HTML lines for `lines` in a Shiki language; the escaped lines when the
 * grammar cannot be loaded. Throws ShikiStartError when Shiki cannot start,
 * anything else when tokenising fails.
 */
export async function tokenizeLines(
  lines: readonly string[],
  language: string,
  theme: HighlightTheme,
  steps: TokenizeSteps = {},
): Promise<string[]> {
  if (!ONIGURUMA_GRAMMARS.has(language) && !javascriptFailed.has(language)) {
    let shiki: HighlighterCore | null = null;
    try {
      shiki = await highlighter('javascript');
    } catch {
      // Oniguruma below.
    }
    if (shiki) {
      if (!(await loadGrammar(shiki, language))) return escapedLines(lines);
      try {
        return await tokenizeWith(shiki, lines, language, theme, steps);
      } catch {
        // A pattern the JavaScript engine cannot run: this grammar goes to Oniguruma from now on.
        javascriptFailed.add(language);
      }
    }
  }
  const shiki = await highlighter('oniguruma');
  if (!(await loadGrammar(shiki, language))) return escapedLines(lines);
  return tokenizeWith(shiki, lines, language, theme, steps);
}
