import { beforeAll, describe, expect, it } from 'vitest';
import i18n from './i18n';
import { parseSpareWindow, resolveWindowRoute, type WindowRoute } from './router';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

describe('resolveWindowRoute', () => {
  it.each<[string, string, WindowRoute]>([
    ['no query string', '', { kind: 'main' }],
    ['an unknown view', '?view=settings&bookId=b', { kind: 'main' }],
    ['a reader without its book path', '?view=reader&bookId=b', { kind: 'main' }],
    ['a reader with an empty book path', '?view=reader&bookId=b&bookPath=', { kind: 'main' }],
    ['a reader', '?view=reader&bookId=b&bookPath=%2Fdata%2Fbooks%2Fh%2Fb&sectionId=ch-2', {
      kind: 'reader',
      params: { bookId: 'b', bookPath: '/data/books/h/b', sectionId: 'ch-2' },
    }],
    ['a reader with an empty section', '?view=reader&bookId=b&bookPath=p&sectionId=', {
      kind: 'reader',
      params: { bookId: 'b', bookPath: 'p' },
    }],
    ['a representation tier that does not exist', '?view=representation&tier=brief&sourcePath=%2Fsrc', { kind: 'main' }],
    ['a representation without a project name', '?view=representation&tier=topics&sourcePath=%2Fsrc', {
      kind: 'representation',
      params: { tier: 'topics', sourcePath: '/src', projectName: '项目透视解读' },
    }],
    ['a representation with a name', '?view=representation&tier=paragraphs&sourcePath=s&projectName=%E9%A1%B9%E7%9B%AE', {
      kind: 'representation',
      params: { tier: 'paragraphs', sourcePath: 's', projectName: '项目' },
    }],
    ['a code window with a bad start line', '?view=code&bookId=b&sourcePath=s&startLine=abc&endLine=20', {
      kind: 'code',
      params: { bookId: 'b', sourcePath: 's', endLine: 20 },
    }],
    ['a code window reads leading digits', '?view=code&bookId=b&sourcePath=s&startLine=12x&filePath=src%2Fa.ts&projectName=P&bookPath=bp', {
      kind: 'code',
      params: { bookId: 'b', sourcePath: 's', startLine: 12, filePath: 'src/a.ts', projectName: 'P', bookPath: 'bp' },
    }],
    ['a code window with an empty file', '?view=code&bookId=b&sourcePath=s&filePath=', {
      kind: 'code',
      params: { bookId: 'b', sourcePath: 's' },
    }],
    ['a code window asked to explain a symbol', '?view=code&bookId=b&sourcePath=s&filePath=a.ts&startLine=3&endLine=9&symbolName=run&autoExplain=1', {
      kind: 'code',
      params: { bookId: 'b', sourcePath: 's', filePath: 'a.ts', startLine: 3, endLine: 9, symbolName: 'run', autoExplain: true },
    }],
    ['a code window without a source path', '?view=code&bookId=b', { kind: 'main' }],
    ['a project map', '?view=project-map&bookId=b&sourcePath=s&bookPath=bp', {
      kind: 'project-map',
      params: { bookId: 'b', sourcePath: 's', bookPath: 'bp' },
    }],
    ['a project map without a book id', '?view=project-map&sourcePath=s', { kind: 'main' }],
  ])('%s', (_name, search, expected) => {
    expect(resolveWindowRoute(search)).toEqual(expected);
  });

  it('reads the page query string by default', () => {
    window.history.replaceState(null, '', '/index.html?view=reader&bookId=x&bookPath=y');
    expect(resolveWindowRoute()).toEqual({ kind: 'reader', params: { bookId: 'x', bookPath: 'y' } });
    window.history.replaceState(null, '', '/index.html');
  });

  it.each([
    ['?view=spare&for=reader', { view: 'reader' }],
    ['?view=spare&for=main', { view: null }],
    ['?view=spare', { view: null }],
    ['?view=reader&bookId=x&bookPath=y', null],
    ['', null],
  ])('a page made ahead of time: %s', (search, expected) => {
    expect(parseSpareWindow(search)).toEqual(expected);
  });
});
