// @vitest-environment node
// The JavaScript regular-expression engine must colour every line exactly as
// Oniguruma does; a grammar it cannot run goes to Oniguruma.
import { createHighlighter, type BundledLanguage } from 'shiki';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import buildScript from '../../../scripts/build-app.sh?raw';
import epubCpp from '../../../src/services/book_export/epub.cpp?raw';
import genCorpus from '../../../bench/symbols/gen_corpus.py?raw';
import readme from '../../../README.md?raw';
import eslintConfig from '../../eslint.config.js?raw';
import indexHtml from '../../index.html?raw';
import packageJson from '../../package.json?raw';
import highlightTs from './highlight.ts?raw';
import { tokenHtml } from './shikiEngine';

const RUST = `use std::collections::HashMap;
/// Counts words.
#[derive(Debug, Clone)]
pub struct Counter<'a> { words: HashMap<&'a str, usize> }
impl<'a> Counter<'a> {
    pub fn add(&mut self, w: &'a str) -> Option<usize> { *self.words.entry(w).or_insert(0) += 1; None }
}
fn main() { let s = r#"raw "text""#; println!("{s:?} {}", 0x1f_u8); /* block */ }`;
const GO = `package main

import "fmt"

// Pair holds two values.
type Pair[T any] struct{ A, B T }

func main() {
	p := Pair[int]{A: 1, B: 2}
	fmt.Printf("%d %q\\n", p.A, \`raw\`)
}`;
const JAVA = `package a.b;
import java.util.*;
/** Docs {@link List}. */
@SuppressWarnings("unchecked")
public final class Box<T extends Comparable<T>> implements Iterable<T> {
  private static final long ID = 0xFFL;
  @Override public Iterator<T> iterator() { return List.<T>of().iterator(); } // done
  String text = """
      block
      """;
}`;
const VUE = `<template>
  <div :class="{ on: active }" @click="toggle">{{ label.toUpperCase() }}</div>
</template>
<script setup lang="ts">
import { ref } from 'vue'
const active = ref<boolean>(false)
const toggle = () => (active.value = !active.value)
</script>
<style scoped>
div { color: #123456; }
</style>`;

const CSS = `@import url("theme.css") screen;
:root { --gap: calc(1rem + 2px); }
.viewer > .line:hover::before, #main[data-x="1"] { color: rgba(0, 0, 0, 0.5) !important; }
@media (max-width: 600px) { .line { font: italic 12px/1.4 "Fira Code", monospace; } }
/* note */
@keyframes fade { from { opacity: 0 } to { opacity: 1 } }`;

const WEBKIT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';

const SAMPLES: [string, string][] = [
  ['typescript', highlightTs],
  ['javascript', eslintConfig],
  ['python', genCorpus],
  ['shellscript', buildScript],
  ['markdown', readme],
  ['css', CSS],
  ['json', packageJson],
  ['html', indexHtml],
  ['cpp', epubCpp],
  ['rust', RUST],
  ['go', GO],
  ['java', JAVA],
  ['vue', VUE],
];

/**
 * What the bundled Oniguruma highlighter makes of the text, line by line, in
 * each theme (a fresh one: which other grammars are loaded changes the colours
 * of embedded code).
 */
async function onigurumaLines(text: string, language: string): Promise<Record<'dark' | 'light', string[]>> {
  const shiki = await createHighlighter({ themes: ['github-dark', 'github-light'], langs: [language as BundledLanguage] });
  const lines = (theme: 'github-dark' | 'github-light') => {
    const tokens = shiki.codeToTokensBase(text, {
      lang: language as BundledLanguage,
      theme,
      tokenizeMaxLineLength: 20000,
      tokenizeTimeLimit: 0,
    });
    return text.split('\n').map((line, i) => {
      const lineTokens = tokens[i] ?? [];
      return line === '' || lineTokens.length === 0 ? ' ' : lineTokens.map(tokenHtml).join('');
    });
  };
  const both = { dark: lines('github-dark'), light: lines('github-light') };
  shiki.dispose();
  return both;
}

// Colours must not depend on how busy the machine is: every read of the clock
// is ten seconds after the last, as on a machine too loaded to finish a line
// in any time limit, and the lines still come out as Oniguruma colours them
// with no limit.
beforeEach(() => {
  let now = Date.now();
  vi.spyOn(Date, 'now').mockImplementation(() => (now += 10_000));
});
afterEach(() => void vi.restoreAllMocks());

/** Makes the JavaScript engine fail on every grammar; counts the scanners asked of it. */
function javaScriptEngineFails(): { made: number } {
  const scanners = { made: 0 };
  vi.doMock('shiki/engine/javascript', async (load) => {
    const real = await load<typeof import('shiki/engine/javascript')>();
    return {
      ...real,
      createJavaScriptRegexEngine: () => ({
        ...real.createJavaScriptRegexEngine(),
        createScanner: () => {
          scanners.made++;
          throw new Error('unsupported pattern');
        },
      }),
    };
  });
  return scanners;
}

describe('tokenizeLines', () => {
  afterEach(() => {
    vi.doUnmock('shiki/engine/javascript');
    vi.doUnmock('@shikijs/langs-precompiled/go');
    vi.resetModules();
  });

  // Each case loads two highlighters from scratch: on a machine with several
  // jobs a core it takes minutes, not the seconds it takes on a quiet one.
  it.each(SAMPLES)(
    'colours %s as Oniguruma does',
    async (language, text) => {
      expect(text.split('\n').length).toBeGreaterThan(5);
      const { tokenizeLines } = await import('./shikiEngine');
      const expected = await onigurumaLines(text, language);
      for (const theme of ['dark', 'light'] as const) {
        expect(await tokenizeLines(text.split('\n'), language, theme)).toEqual(expected[theme]);
      }
    },
    600_000,
  );

  it('tokenises with Oniguruma a grammar the JavaScript engine cannot run, and keeps it there', async () => {
    const scanners = javaScriptEngineFails();
    const { tokenizeLines } = await import('./shikiEngine');
    const text = GO.split('\n');
    const expected = (await onigurumaLines(GO, 'go')).dark;
    expect(await tokenizeLines(text, 'go', 'dark')).toEqual(expected);
    const tried = scanners.made;
    expect(tried).toBeGreaterThan(0);
    expect(await tokenizeLines(text, 'go', 'dark')).toEqual(expected);
    expect(scanners.made).toBe(tried);
  });

  it.each([
    ['loads', false],
    ['cannot load', true],
  ])('colours a language whose precompiled grammar %s as Oniguruma does', async (_, broken) => {
    let loads = 0;
    vi.doMock('@shikijs/langs-precompiled/go', async (load) => {
      loads++;
      if (broken) throw new Error('chunk failed to load');
      return load();
    });
    const { tokenizeLines } = await import('./shikiEngine');
    expect(await tokenizeLines(GO.split('\n'), 'go', 'light')).toEqual((await onigurumaLines(GO, 'go')).light);
    expect(loads).toBe(1);
  });
});

describe('prepareHighlighter', () => {
  afterEach(() => {
    vi.doUnmock('shiki/core');
    vi.resetModules();
  });

  it('tokenises every grammar with Oniguruma on JavaScriptCore, in the same colours', async () => {
    const scanners = javaScriptEngineFails();
    vi.stubGlobal('navigator', { userAgent: WEBKIT });
    try {
      const { prepareHighlighter, tokenizeLines } = await import('./shikiEngine');
      prepareHighlighter('go');
      expect(await tokenizeLines(GO.split('\n'), 'go', 'dark')).toEqual((await onigurumaLines(GO, 'go')).dark);
      expect(scanners.made).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['the application\'s web view', WEBKIT, true],
    ['Safari', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15', true],
    ['Chromium', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36', false],
    ['headless Chromium', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/126.0.0.0 Safari/537.36', false],
    ['Firefox', 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0', false],
    ['Node', 'Node.js/22', false],
  ])('takes %s for JavaScriptCore: %s', async (_, userAgent, expected) => {
    const { onJavaScriptCore } = await import('./shikiEngine');
    expect(onJavaScriptCore(userAgent)).toBe(expected);
  });

  it('loads a named grammar once, shared with a file that asks for it meanwhile', async () => {
    const loaded: string[] = [];
    vi.doMock('shiki/core', async (load) => {
      const real = await load<typeof import('shiki/core')>();
      return {
        ...real,
        createHighlighterCore: async (...args: Parameters<typeof real.createHighlighterCore>) => {
          const shiki = await real.createHighlighterCore(...args);
          const loadLanguage = shiki.loadLanguage.bind(shiki);
          shiki.loadLanguage = async (...langs) => {
            for (const lang of langs.flat()) if (lang && typeof lang === 'object' && 'name' in lang) loaded.push(lang.name);
            return loadLanguage(...langs);
          };
          return shiki;
        },
      };
    });
    const { prepareHighlighter, tokenizeLines } = await import('./shikiEngine');
    prepareHighlighter('go');
    const [dark, light] = await Promise.all([
      tokenizeLines(GO.split('\n'), 'go', 'dark'),
      tokenizeLines(GO.split('\n'), 'go', 'light'),
    ]);
    expect(loaded.filter((name) => name === 'go')).toEqual(['go']);
    const expected = await onigurumaLines(GO, 'go');
    expect(dark).toEqual(expected.dark);
    expect(light).toEqual(expected.light);
  });
});

/** Where a precompiled grammar differs from the translation of the full set's (a pattern, or the shape around it). */
function translationDiffs(precompiled: unknown, full: unknown, path: string, translate: (source: string) => RegExp): string[] {
  if (precompiled instanceof RegExp) {
    if (typeof full !== 'string') return [path];
    const translated = translate(full);
    return translated.source === precompiled.source && translated.flags === precompiled.flags ? [] : [path];
  }
  if (precompiled === null || typeof precompiled !== 'object') return precompiled === full || precompiled === undefined ? [] : [path];
  if (full === null || typeof full !== 'object' || Array.isArray(full) !== Array.isArray(precompiled)) return [path];
  const fullFields = full as Record<string, unknown>;
  const keys = new Set([...Object.keys(precompiled), ...Object.keys(fullFields)]);
  return [...keys].flatMap((key) =>
    translationDiffs((precompiled as Record<string, unknown>)[key], fullFields[key], `${path}/${key}`, translate),
  );
}

describe('precompiled grammars', () => {
  it('are exactly the translation of the full set\'s grammars', async () => {
    const { PRECOMPILED_GRAMMARS } = await import('./shikiEngine');
    const { bundledLanguages } = await import('shiki/langs');
    const { defaultJavaScriptRegexConstructor } = await import('shiki/engine/javascript');
    for (const [language, load] of Object.entries(PRECOMPILED_GRAMMARS)) {
      const precompiled = (await load()).default;
      const full = (await bundledLanguages[language as BundledLanguage]()).default;
      expect(precompiled.map((grammar) => grammar.name)).toEqual(full.map((grammar) => grammar.name));
      const diffs = precompiled.flatMap((grammar, i) =>
        translationDiffs(grammar, full[i], grammar.name, (source) => defaultJavaScriptRegexConstructor(source)),
      );
      expect(diffs, language).toEqual([]);
    }
  });
});
