// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { prismLanguageFor, shikiLanguageFor } from './languages';
import { prismHighlight, prismHighlightLine } from './prism';

const SCRIPT = 'const s = "<script>alert(1)</script>";';

describe('language mapping', () => {
  it.each([
    ['typescript', 'a.txt', 'typescript', 'typescript'],
    ['', 'src/App.tsx', 'typescript', 'typescript'],
    ['', 'x.cjs', 'javascript', 'clike'],
    ['cpp', 'a.hh', 'cpp', 'clike'],
    ['', 'kernel.cu', 'cpp', 'cpp'],
    ['c', 'a.h', 'c', 'c'],
    ['objective-c', 'a.m', 'text', 'clike'],
    ['zig', 'a.zig', 'text', 'clike'],
    ['', 'run.SH', 'shellscript', 'clike'],
    ['', 'App.vue', 'vue', 'clike'],
    ['  C#  ', 'x', 'csharp', 'csharp'],
  ])('hint %s, path %s -> Shiki %s, Prism %s', (hint, path, shiki, prism) => {
    expect(shikiLanguageFor(hint, path)).toBe(shiki);
    expect(prismLanguageFor(hint, path)).toBe(prism);
  });
});

describe('Prism', () => {
  it('shows markup in a line as text and an empty line as one space', () => {
    expect(prismHighlightLine(SCRIPT, 'javascript')).not.toContain('<script>');
    expect(prismHighlightLine(SCRIPT, 'javascript')).toContain('&lt;script>');
    expect(prismHighlightLine('', 'javascript')).toBe(' ');
  });

  it('escapes the text when Prism throws', async () => {
    const Prism = (await import('prismjs')).default;
    const spy = vi.spyOn(Prism, 'highlight').mockImplementation(() => {
      throw new Error('boom');
    });
    expect(prismHighlight('<b>&', 'go')).toBe('&lt;b&gt;&amp;');
    spy.mockRestore();
  });
});

describe('highlightLines', () => {
  afterEach(() => {
    vi.doUnmock('shiki');
    vi.resetModules();
  });

  it('answers escaped lines for plain text and an empty list for an empty text', async () => {
    const { highlightLines } = await import('./highlighter');
    expect(await highlightLines('a <b>\n\n"q"', 'zig', 'x.zig')).toEqual(['a &lt;b&gt;', ' ', '&quot;q&quot;']);
    expect(await highlightLines('', 'typescript', 'a.ts')).toEqual([]);
  });

  it('tokenises with the theme of the page, one HTML line per line, markup as text', async () => {
    const { highlightLines } = await import('./highlighter');
    const text = `${SCRIPT}\n\n// note`;
    const dark = await highlightLines(text, 'typescript', 'a.ts', 'dark');
    const light = await highlightLines(text, 'typescript', 'a.ts', 'light');
    expect(dark).toHaveLength(3);
    expect(dark?.[0]).toContain('&lt;script&gt;');
    expect(dark?.[0]).not.toContain('<script>');
    expect(dark?.[1]).toBe(' ');
    expect(dark?.[2]).toMatch(/^<span style="color:#[0-9A-Fa-f]{6}(;font-style:italic)?">\/\/ note<\/span>$/);
    expect(light?.[0]).not.toBe(dark?.[0]);
  }, 30000);

  it('answers nothing when Shiki cannot start, and tries again on the next call', async () => {
    let attempts = 0;
    vi.doMock('shiki', async (load) => {
      const real = await load<typeof import('shiki')>();
      return {
        ...real,
        createHighlighter: (...args: Parameters<typeof real.createHighlighter>) => {
          attempts++;
          return attempts === 1 ? Promise.reject(new Error('no wasm')) : real.createHighlighter(...args);
        },
      };
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { highlightLines } = await import('./highlighter');
    expect(await highlightLines('let a = 1', 'typescript', 'a.ts')).toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[Shiki] Failed to initialize highlighter, falling back to Prism:', expect.any(Error));
    expect((await highlightLines('let a = 1', 'typescript', 'a.ts'))?.[0]).toContain('<span style=');
    expect(attempts).toBe(2);
    warn.mockRestore();
  }, 30000);
});
