import { describe, expect, it } from 'vitest';
import { anchorInFile } from './linePainter';

describe('anchorInFile', () => {
  it.each([
    ['inside the file', { startLine: 3, endLine: 9 }, 20, { startLine: 3, endLine: 9 }],
    ['running past the end', { startLine: 1, endLine: 35 }, 20, { startLine: 1, endLine: 20 }],
    ['starting past the end', { startLine: 35, endLine: 70 }, 20, null],
    ['ending before it starts', { startLine: 5, endLine: 2 }, 20, { startLine: 5, endLine: 5 }],
    ['before the file is read', { startLine: 1, endLine: 35 }, 0, { startLine: 1, endLine: 35 }],
  ])('%s', (_case, range, totalLines, expected) => {
    expect(anchorInFile(range, totalLines)).toEqual(expected);
  });
});
