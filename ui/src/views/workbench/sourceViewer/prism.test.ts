// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { prismLanguageFor } from './languages';
import { prismHighlight, prismHighlightLine } from './prism';

describe('Prism', () => {
  it.each([
    ['typescript', 'a.txt', 'typescript'],
    ['', 'x.cjs', 'clike'],
    ['cpp', 'a.hh', 'clike'],
    ['', 'kernel.cu', 'cpp'],
    ['c', 'a.h', 'c'],
    ['objective-c', 'a.m', 'clike'],
    ['', 'App.vue', 'clike'],
    ['  C#  ', 'x', 'csharp'],
  ])('hint %s, path %s -> %s', (hint, path, language) => expect(prismLanguageFor(hint, path)).toBe(language));

  it('shows markup in a line as text and an empty line as one space', () => {
    const line = 'const s = "<script>alert(1)</script>";';
    expect(prismHighlightLine(line, 'javascript')).not.toContain('<script>');
    expect(prismHighlightLine(line, 'javascript')).toContain('&lt;script>');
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
