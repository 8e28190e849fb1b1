// Shiki itself: a highlighter per thread and regular-expression engine,
// created with the two themes, each grammar loaded the first time it is
// needed, and lines turned into HTML spans. Used by the highlighting worker,
// and in the page when no worker can be started.
//
// Where the page runs on V8, grammars run on JavaScript regular expressions,
// which start at once and tokenise several times faster there than the
// WebAssembly Oniguruma build. Most come precompiled (their patterns already
// JavaScript regular expressions, so nothing is translated while the user
// waits); any other is translated from Oniguruma's syntax as it loads. A
// grammar those colour differently, or cannot run, is tokenised with
// Oniguruma, loaded only then. JavaScriptCore (the application's own web
// view) runs many of those patterns in its slower regular-expression paths,
// and tokenises about three times faster with Oniguruma: there every grammar
// runs on Oniguruma. Both give the same colours.
import type { GrammarState, HighlighterCore, LanguageRegistration, ThemedToken } from 'shiki/core';
import { withCaretInGroupsSafe } from './caretInGroups';
import { escapeHtml, escapedLines } from './codeText';

export type HighlightTheme = 'dark' | 'light';
type EngineKind = 'precompiled' | 'javascript' | 'oniguruma';

type GrammarModule = Promise<{ default: LanguageRegistration[] }>;
/**
 * Precompiled grammars of the languages the views name, each its own chunk:
 * those whose patterns are exactly the translation of the full set's grammar
 * (the others changed since the precompiled set was made, and keep the full set's).
 */
export const PRECOMPILED_GRAMMARS: Record<string, () => GrammarModule> = {
  typescript: () => import('@shikijs/langs-precompiled/typescript'),
  javascript: () => import('@shikijs/langs-precompiled/javascript'),
  python: () => import('@shikijs/langs-precompiled/python'),
  go: () => import('@shikijs/langs-precompiled/go'),
  java: () => import('@shikijs/langs-precompiled/java'),
  kotlin: () => import('@shikijs/langs-precompiled/kotlin'),
  swift: () => import('@shikijs/langs-precompiled/swift'),
  scala: () => import('@shikijs/langs-precompiled/scala'),
  lua: () => import('@shikijs/langs-precompiled/lua'),
  c: () => import('@shikijs/langs-precompiled/c'),
  json: () => import('@shikijs/langs-precompiled/json'),
  markdown: () => import('@shikijs/langs-precompiled/markdown'),
  shellscript: () => import('@shikijs/langs-precompiled/shellscript'),
};

/** A back-reference in an end or while pattern: filled in with the begin's text as each region opens. */
const BACK_REFERENCE = /\\\d/;
/** \A and \G: the tokenizer rewrites a pattern with them for where the search starts. */
const ANCHOR = /\\[AG]/;
const PATTERN_KEYS = new Set(['match', 'begin', 'end', 'while']);

/** Whether a pattern must stay Oniguruma text, the tokenizer rewriting it as it goes. */
function rewrittenAsItGoes(key: string, pattern: unknown): pattern is string {
  if (typeof pattern !== 'string' || !PATTERN_KEYS.has(key)) return false;
  return ANCHOR.test(pattern) || ((key === 'end' || key === 'while') && BACK_REFERENCE.test(pattern));
}

/**
 * The precompiled grammars with each pattern that the tokenizer rewrites as
 * it goes (an end or while pattern that takes its begin's text in, a pattern
 * anchored where the search starts) put back as the full set's Oniguruma
 * text, since a precompiled pattern cannot be rewritten; the engine
 * translates those few as they are met. Throws when the two differ in shape.
 */
function withRewrittenPatterns(precompiled: unknown, full: unknown, path: string): unknown {
  if (precompiled instanceof RegExp) {
    if (typeof full !== 'string') throw new Error(`${path}: not a pattern in the full grammar`);
    return precompiled;
  }
  if (Array.isArray(precompiled)) {
    if (!Array.isArray(full) || full.length !== precompiled.length) throw new Error(`${path}: lists differ`);
    return precompiled.map((item, i) => withRewrittenPatterns(item, full[i], `${path}/${i}`));
  }
  if (precompiled === null || typeof precompiled !== 'object') {
    if (precompiled !== full && precompiled !== undefined) throw new Error(`${path}: values differ`);
    return precompiled;
  }
  if (full === null || typeof full !== 'object') throw new Error(`${path}: not an object in the full grammar`);
  const fullFields = full as Record<string, unknown>;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(precompiled)) {
    const original = fullFields[key];
    out[key] = rewrittenAsItGoes(key, original) ? original : withRewrittenPatterns(value, original, `${path}/${key}`);
  }
  return out;
}

/** A language's precompiled grammars, ready for the engine; null when the set lacks it. */
async function precompiledGrammar(language: string): Promise<LanguageRegistration[] | null> {
  const precompiled = PRECOMPILED_GRAMMARS[language];
  if (!precompiled) return null;
  const [{ default: grammars }, { bundledLanguages }] = await Promise.all([precompiled(), import('shiki/langs')]);
  const full = await (bundledLanguages as Record<string, () => GrammarModule>)[language]?.();
  if (!full) return null;
  return grammars.map((grammar) => {
    const original = full.default.find((candidate) => candidate.name === grammar.name);
    return withRewrittenPatterns(grammar, original, grammar.name) as LanguageRegistration;
  });
}

const THEME_NAMES: Record<HighlightTheme, string> = { dark: 'github-dark', light: 'github-light' };
/**
 * Grammars whose colours differ between the two engines (the C++ grammar
 * relies on Oniguruma's own handling of some of its patterns).
 */
const ONIGURUMA_GRAMMARS = new Set(['cpp']);
/**
 * Whether this thread runs on JavaScriptCore (WebKit without Chromium's
 * engine), where Oniguruma tokenises faster than the JavaScript engines.
 */
export function onJavaScriptCore(userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent): boolean {
  return /AppleWebKit\//.test(userAgent) && !/Chrom(e|ium)\//.test(userAgent);
}
const ONIGURUMA_FIRST = onJavaScriptCore();
/** Lines tokenised per step (a worker sends the first screen's lines after one step). */
const STEP_LINES = 100;
/** Longer lines (minified code) are shown untokenised rather than stall the highlighter. */
const MAX_LINE_LENGTH = 20000;
/**
 * No per-line time limit (0): a line cut off after so many milliseconds keeps
 * its rest as one uncoloured token, so its colours would depend on how busy
 * the machine is (and a fresh grammar compiles its patterns on its first
 * lines, against that limit). The line-length bound above keeps a line's
 * work bounded, and a caller that no longer wants the lines stops between
 * steps.
 */
const LINE_TIME_LIMIT_MS = 0;

export class ShikiStartError extends Error {}

/** Ends tokenising when the caller no longer wants the lines (see `TokenizeSteps.stopped`). */
export class TokenizeStopped extends Error {}

const pending: Record<EngineKind, Promise<HighlighterCore> | null> = { precompiled: null, javascript: null, oniguruma: null };
// The Oniguruma engine is made once per thread. Shiki keeps the first load of
// its WebAssembly module, failed or not, and a second engine would only start
// a load of the module that nothing waits for (an unhandled failure where the
// module cannot load).
let oniguruma: Promise<import('shiki/core').RegexEngine> | null = null;
/** The engines on JavaScript regular expressions, in the order they are tried. */
const JAVASCRIPT_ENGINES = ['precompiled', 'javascript'] as const;
/** Grammars each of them failed on in this thread. */
const failed: Record<(typeof JAVASCRIPT_ENGINES)[number], Set<string>> = { precompiled: new Set(), javascript: new Set() };

async function regexEngine(kind: EngineKind) {
  // Precompiled patterns pass through the JavaScript engine as they are; it translates the rest.
  // Both kinds are rewritten where WebKit's engine would misread them.
  if (kind !== 'oniguruma') {
    const { createJavaScriptRegexEngine, defaultJavaScriptRegexConstructor } = await import('shiki/engine/javascript');
    const engine = createJavaScriptRegexEngine({
      regexConstructor: (pattern) => withCaretInGroupsSafe(defaultJavaScriptRegexConstructor(pattern, { target: 'auto' })),
    });
    return {
      ...engine,
      createScanner: (patterns: (string | RegExp)[]) =>
        engine.createScanner(patterns.map((p) => (typeof p === 'string' ? p : withCaretInGroupsSafe(p)))),
    };
  }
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
 * Starts loading Shiki on the engine this thread tokenises with ahead of the first request
 * (the highlighting worker calls it as it starts), and with `language` that
 * language's grammar on the engine its requests will use, so a file whose
 * name is known is coloured without waiting for either. A failure is left to
 * the request.
 */
export function prepareHighlighter(language?: string): void {
  highlighter(ONIGURUMA_FIRST ? 'oniguruma' : 'precompiled').catch(() => undefined);
  import('shiki/langs').catch(() => undefined);
  if (language) tokenizeLines([''], language, 'dark').catch(() => undefined);
}

/** Grammars loading or loaded into each highlighter, so a request and a preparation share one load. */
const grammarLoads = new WeakMap<HighlighterCore, Map<string, Promise<boolean>>>();

/**
 * Loads a grammar into the highlighter, precompiled on that engine and of the
 * full set on the others; false when there is none or it cannot load.
 */
function loadGrammar(shiki: HighlighterCore, kind: EngineKind, language: string): Promise<boolean> {
  let loads = grammarLoads.get(shiki);
  if (!loads) grammarLoads.set(shiki, (loads = new Map()));
  let load = loads.get(language);
  if (!load) {
    load = loadGrammarNow(shiki, kind, language);
    loads.set(language, load);
    // A grammar that could not load is tried again by the next request.
    void load.then((loaded) => loaded || loads.delete(language));
  }
  return load;
}

async function loadGrammarNow(shiki: HighlighterCore, kind: EngineKind, language: string): Promise<boolean> {
  if (shiki.getLoadedLanguages().includes(language)) return true;
  try {
    if (kind === 'precompiled') {
      const grammars = await precompiledGrammar(language);
      if (!grammars) return false;
      await shiki.loadLanguage(grammars);
      return true;
    }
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
  /** Asked after each step: true ends tokenising with TokenizeStopped. */
  stopped?: () => boolean;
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
    if (steps.stopped?.()) throw new TokenizeStopped('tokenising stopped');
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
  const engines = ONIGURUMA_FIRST || ONIGURUMA_GRAMMARS.has(language) ? [] : JAVASCRIPT_ENGINES.filter((kind) => !failed[kind].has(language));
  for (const kind of engines) {
    let shiki: HighlighterCore;
    try {
      shiki = await highlighter(kind);
    } catch {
      continue;
    }
    if (!(await loadGrammar(shiki, kind, language))) {
      // The precompiled set lacks it or it failed to load: the next engine translates it.
      if (kind === 'precompiled') {
        failed.precompiled.add(language);
        continue;
      }
      return escapedLines(lines);
    }
    try {
      return await tokenizeWith(shiki, lines, language, theme, steps);
    } catch (error) {
      if (error instanceof TokenizeStopped) throw error;
      // A pattern this engine cannot run: the grammar goes to the next one from now on.
      failed[kind].add(language);
    }
  }
  const shiki = await highlighter('oniguruma');
  if (!(await loadGrammar(shiki, 'oniguruma', language))) return escapedLines(lines);
  return tokenizeWith(shiki, lines, language, theme, steps);
}
