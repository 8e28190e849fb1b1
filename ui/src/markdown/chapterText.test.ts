// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  highlightQueryInMarkdown,
  liftCodeFenceFacts,
  markInferenceLabels,
  numberSnippetLines,
  prepareChapterMarkdown,
  readableExcerpt,
} from './chapterText';
import {
  factOpenUrl,
  formatFactLabel,
  parseFactBody,
  parseFactHref,
  parseFactLabel,
  parseFactMarkers,
  parseSourceHref,
} from './factMarkers';

const lines = (ref: { path: string; startLine: number; endLine: number } | null) =>
  ref && `${ref.path}:${ref.startLine}-${ref.endLine}`;

describe('fact references', () => {
  // One grammar with the host: what the index and the check count is what the reader links.
  it.each([
    ['src/a.rs:20-10', 'src/a.rs:10-20'],
    ['src\\a.rs#L10-L20', 'src/a.rs:10-20'],
    [' ./src/a.rs : 10 - 20 ', 'src/a.rs:10-20'],
    ['src/a.rs#42', 'src/a.rs:42-42'],
    ['src/a.rs', null],
    ['src/a.rs:abc', null],
    ['src/a.rs:line10-line20', null],
    ['', null],
  ])('parseFactBody(%s)', (body, expected) => {
    expect(lines(parseFactBody(body))).toBe(expected);
    expect(parseFactMarkers(`[FACT:${body}]`).length).toBe(expected === null ? 0 : 1);
  });

  it.each([
    ['fact://open/src%2Fa%20b.rs/3/9', 'src/a b.rs:3-9'],
    ['fact://snippet?p=src/a.rs&s=9&e=3', 'src/a.rs:3-9'],
    ['fact://C%3A/x/a.rs:4:5', 'C:/x/a.rs:4-5'],
    ['fact://open/src%2Fa.rs/x/9', null],
    ['fact://snippet?p=&s=1&e=2', null],
    ['https://example.org/a.rs:1:2', null],
    ['fact://open/%E0%A4%A/1/2', null],
  ])('parseFactHref(%s)', (url, expected) => {
    expect(lines(parseFactHref(url))).toBe(expected);
  });

  it('writes and reads back links and labels', () => {
    expect(factOpenUrl('./src/a b.rs', 3, 3)).toBe('fact://open/src%2Fa%20b.rs/3/3');
    expect(formatFactLabel('src/a.rs', 3, 3)).toBe('📎 src/a.rs:3');
    expect(formatFactLabel('src/a.rs', 3, 7)).toBe('📎 src/a.rs:3-7');
    expect(lines(parseFactLabel(' 📎 src/a:b.rs:3-7 '))).toBe('src/a:b.rs:3-7');
    expect(lines(parseFactLabel('📎src/a.rs:3'))).toBe('src/a.rs:3-3');
    expect(parseFactLabel('src/a.rs:3')).toBeNull();
    expect(parseFactHref('fact://open/src%2Fa.rs/1/2')?.raw).toBe('[FACT:src/a.rs:1-2]');
  });

  it.each([
    ['src/a.rs:10-20', 'src/a.rs:10-20'],
    ['src/App.TSX#intro', 'src/App.TSX:1-1'],
    ['lib/x.py?plain=1', 'lib/x.py:1-1'],
    ['build/Makefile:4', 'build/Makefile:4-4'],
    ['docs/readme', null],
    ['https://example.org/a.rs', null],
    ['fact://open/a.rs/1/1', null],
  ])('parseSourceHref(%s)', (target, expected) => {
    expect(lines(parseSourceHref(target))).toBe(expected);
  });
});

describe('prepareChapterMarkdown', () => {
  it('gives one inference label in the chosen language and turns markers into fact links', () => {
    const text = '[INFERENCE] a. **〔推断〕** b. __[inférence]__ c. [fact: ./src/a.rs:3] [FACT:nolines] [FACT:x.c:1-2';
    expect(prepareChapterMarkdown(text, 'de')).toBe(
      '**[Inferenz]** a. **[Inferenz]** b. **[Inferenz]** c. [📎 src/a.rs:3](fact://open/src%2Fa.rs/3/3) ' +
        '[FACT:nolines] [FACT:x.c:1-2',
    );
    expect(prepareChapterMarkdown('[Вывод]', 'zh-TW')).toBe('**〔推斷〕**');
  });

  it('lifts citation lines out of the top of code blocks only', () => {
    const text = [
      'Intro',
      '```ts',
      '',
      '// [FACT:src/a.rs:1-5]',
      '# [FACT:src/b.rs:7]',
      'const x = 1;',
      '// [FACT:src/c.rs:9]',
      '```',
      '~~~',
      'plain',
      '~~~',
    ].join('\n');
    expect(liftCodeFenceFacts(text)).toBe(
      [
        'Intro',
        '[📎 src/a.rs:1-5](fact://open/src%2Fa.rs/1/5)',
        '',
        '[📎 src/b.rs:7](fact://open/src%2Fb.rs/7/7)',
        '',
        '```ts',
        '',
        'const x = 1;',
        '// [FACT:src/c.rs:9]',
        '```',
        '~~~',
        'plain',
        '~~~',
      ].join('\n'),
    );
    // An unclosed fence and a fact link line in comment dress.
    expect(liftCodeFenceFacts('```\n/* [📎 a.rs:2](fact://open/a.rs/2/2) */\nx')).toBe(
      '```\n/* [📎 a.rs:2](fact://open/a.rs/2/2) */\nx',
    );
    expect(liftCodeFenceFacts('```c\r\n; [FACT:a.c:2-3]\r\nint x;\r\n```\r')).toBe(
      '[📎 a.c:2-3](fact://open/a.c/2/3)\n\n```c\r\nint x;\r\n```\r',
    );
  });

  it('marks every inference label for the view, whatever language wrote it', () => {
    expect(markInferenceLabels('**[Inferenz]** x 〔推断·arch_1〕 y __[INFERENCE]__ [other]')).toBe(
      '<span data-inference="true"></span> x <span data-inference="true"></span> y <span data-inference="true"></span> [other]',
    );
  });

  it('numbers snippet lines from their first line', () => {
    expect(numberSnippetLines({ content: 'a\nb', startLine: 9 })).toBe('9: a\n10: b');
  });
});

describe('readableExcerpt', () => {
  // Result lines of the book search and stored excerpts of the knowledge index, as shown in result lists.
  it.each([
    ['The function `jvp_refcnt_inc` carries this step [FACT:src/jv.c:63-65].', 'The function jvp_refcnt_inc carries this step.'],
    ['carries this step .', 'carries this step.'],
    ['Both [fact:a.c:1] [FACT:b.c:2-3], then ``x`y``; done', 'Both, then x`y; done'],
    ['- **Bold** and *em* in a [link](https://x.y) ![pic](p.png) ~~old~~', 'Bold and em in a link pic old'],
    ['## A heading\n> quoted\n1. item', 'A heading quoted item'],
    ['keeps __init__.py, a_b_c and 2 * 3 * 4', 'keeps __init__.py, a_b_c and 2 * 3 * 4'],
    ['[INFERENCE] The cache ( likely ) helps', '[Inferencia] The cache (likely) helps'],
    ['它负责计数 [FACT:src/jv.c:1-2] 。', '它负责计数。'],
  ])('%s', (line, readable) => {
    expect(readableExcerpt(line, 'es-ES')).toBe(readable);
  });
});

describe('highlightQueryInMarkdown', () => {
  const prepared = 'Fact one [📎 src/a1.rs:3](fact://open/src%2Fa1.rs/3/3) and FACT 1.';
  it.each([
    ['fact', '**Fact** one [📎 src/a1.rs:3](fact://open/src%2Fa1.rs/3/3) and **FACT** 1.'],
    ['1', 'Fact one [📎 src/a1.rs:3](fact://open/src%2Fa1.rs/3/3) and FACT **1**.'],
    ['  ', prepared],
  ])('leaves fact links working when searching %j', (query, expected) => {
    expect(highlightQueryInMarkdown(prepared, query)).toBe(expected);
  });

  it('does not touch code, diagrams, link targets, tags or inference labels', () => {
    const text = [
      'state [x](https://e.org/state) `state` <span title="state"></span> **[Inference]** state',
      '```mermaid',
      'stateDiagram-v2',
      '```',
    ].join('\n');
    expect(highlightQueryInMarkdown(text, 'state')).toBe(text.replace(/^state/, '**state**').replace(/ state\n/, ' **state**\n'));
    expect(highlightQueryInMarkdown('a.b a*b', 'a*b')).toBe('a.b **a*b**');
  });
});
