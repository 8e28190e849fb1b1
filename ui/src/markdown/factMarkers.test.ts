// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatFactMarker, parseFactMarkers, trimWhiteSpace } from './factMarkers';

describe('parseFactMarkers', () => {
  it.each([
    ['[FACT:src/a.ts:3-9]', { path: 'src/a.ts', startLine: 3, endLine: 9 }],
    ['[fact:src/a.ts:9-3]', { path: 'src/a.ts', startLine: 3, endLine: 9 }],
    ['[FACT: ./src\\win.c : L12 - L14 ]', { path: 'src/win.c', startLine: 12, endLine: 14 }],
    ['[FACT:src/a.ts#42]', { path: 'src/a.ts', startLine: 42, endLine: 42 }],
    ['[FACT:C:/x/y.rs:+5-7]', { path: 'C:/x/y.rs', startLine: 5, endLine: 7 }],
    ['[FACT:a.ts:0-0]', { path: 'a.ts', startLine: 0, endLine: 0 }],
  ])('reads %s', (text, expected) => {
    const [marker] = parseFactMarkers(text);
    expect(marker).toMatchObject({ ...expected, raw: text.replace(/^\[fact:/, '[FACT:'), index: 0 });
  });

  it.each([
    '[FACT:nolines]',
    '[FACT::3-4]',
    '[FACT:a.ts:x-4]',
    '[FACT:a.ts:4294967296]',
    '[FACT:a.ts:1-2-3]',
    '[FACT:a.ts:]',
  ])('skips the malformed %s', (text) => {
    expect(parseFactMarkers(text)).toEqual([]);
  });

  it('keeps text order, skips bad markers and stops at an unterminated one', () => {
    const text = 'a [FACT:x.c:1-2] b [FACT:bad] c [Fact:y.c:7] d [FACT:z.c:1-2';
    const markers = parseFactMarkers(text);
    expect(markers.map((m) => [m.path, m.startLine, m.endLine, m.index])).toEqual([
      ['x.c', 1, 2, 2],
      ['y.c', 7, 7, 32],
    ]);
    expect(markers[1].raw).toBe('[FACT:y.c:7]');
  });

  it('trims Unicode white space but not a byte-order mark', () => {
    expect(trimWhiteSpace('\u3000\u00a0x\u2029')).toBe('x');
    expect(trimWhiteSpace('\ufeffx')).toBe('\ufeffx');
    expect(formatFactMarker('a/b.ts', 1, 4)).toBe('[FACT:a/b.ts:1-4]');
  });
});
