// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { CHECK_WORDS, INTERFACE_WORDS, namedFiles, namedWord } from './facts';

describe('files named by a word', () => {
  const files = [
    'src/api/routes.ts',
    'src/RouterErrors.ts',
    'lib/classes.py',
    'cmd/main.go',
    'src/clientHandler.js',
    'docs/readme.md',
    'src/auth/guardes.rs',
    'src/apis.ts',
  ];

  it.each([
    ['interface words', INTERFACE_WORDS],
    ['check words', CHECK_WORDS],
    ['a word and its plural listed apart', ['route', 'routes', 'class']],
  ])('finds the same word per file as asking file by file (%s)', (_name, words) => {
    const oneByOne = files.flatMap((path) => {
      const word = namedWord(path, words);
      return word ? [{ path, word }] : [];
    });
    expect(namedFiles(files, words)).toEqual(oneByOne);
  });

  it('names the first listed word a file says, in scan order', () => {
    expect(namedFiles(files, ['handler', 'client', 'error', 'router'])).toEqual([
      { path: 'src/RouterErrors.ts', word: 'error' },
      { path: 'src/clientHandler.js', word: 'handler' },
    ]);
    // Asked again with other words, the same files answer anew.
    expect(namedFiles(files, ['api']).map((file) => file.path)).toEqual(['src/api/routes.ts', 'src/apis.ts']);
    expect(namedFiles(files, INTERFACE_WORDS, 2)).toEqual(namedFiles(files, INTERFACE_WORDS).slice(0, 2));
  });
});
