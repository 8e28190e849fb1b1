// The command layer answers calls about the sample from the sample data, in
// the interface language of the moment, and leaves real projects to the host
// (here the browser mock, since the tests run outside the desktop shell).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as api from '../commands';
import {
  SAMPLE_BOOK_ID,
  SAMPLE_BOOK_PATH,
  SAMPLE_BOOKS,
  SAMPLE_FILE_LIST,
  SAMPLE_FILE_PATHS,
  SAMPLE_SOURCE_FILES_EN,
  SAMPLE_SOURCE_FILES_ZH,
  SAMPLE_SOURCE_PATH,
  sampleLoadedBook,
} from './index';

const { reactive: REACTIVE, vnode: VNODE, renderer: RENDERER } = SAMPLE_FILE_PATHS;

beforeEach(() => localStorage.setItem('qvl_ui_language', 'ko-KR'));
afterEach(() => localStorage.clear());

describe('sample calls through the command layer', () => {
  it('answers the book, map, scan and file list of the sample', async () => {
    const book = SAMPLE_BOOKS['ko-KR'];
    expect(await api.loadBook(SAMPLE_BOOK_PATH)).toEqual(sampleLoadedBook('ko-KR'));
    expect(await api.loadProjectMap(SAMPLE_BOOK_PATH)).toBe(book.projectMap);
    expect(await api.loadProjectMapForSource(SAMPLE_SOURCE_PATH)).toBe(book.projectMap);
    expect(await api.buildProjectMapFromScan(book.scanResult)).toBe(book.projectMap);
    expect(await api.scanProject(SAMPLE_SOURCE_PATH)).toBe(book.scanResult);
    expect(await api.scanProject(SAMPLE_BOOK_PATH)).toBe(book.scanResult);
    expect(await api.listProjectFiles(SAMPLE_SOURCE_PATH)).toEqual(SAMPLE_FILE_LIST);
    const shelf = await api.listBooks();
    expect(shelf[0]).toMatchObject({ id: SAMPLE_BOOK_ID, title: book.bookTitle });
  });

  it('follows a change of the interface language on the next call', async () => {
    localStorage.setItem('qvl_ui_language', 'zh-TW');
    expect((await api.loadBook(SAMPLE_BOOK_PATH)).meta.title).toBe(SAMPLE_BOOKS['zh-TW'].bookTitle);
    expect((await api.readSourceFile(SAMPLE_SOURCE_PATH, REACTIVE)).content).toBe(SAMPLE_SOURCE_FILES_ZH[REACTIVE]);
  });

  it('reads the sample files, snippets and slices', async () => {
    const view = await api.readSourceFile(SAMPLE_SOURCE_PATH, RENDERER);
    expect(view).toMatchObject({ path: RENDERER, content: SAMPLE_SOURCE_FILES_EN[RENDERER], language: 'typescript' });
    expect(view.totalLines).toBe(88);
    const snippet = await api.readSourceSnippet(SAMPLE_SOURCE_PATH, REACTIVE, 0, 1000);
    expect(snippet.content).toBe(SAMPLE_SOURCE_FILES_EN[REACTIVE]);
    const slice = await api.sliceChapterSources(SAMPLE_SOURCE_PATH, [VNODE, 'src/missing.ts'], 10);
    expect(slice.fileLineCounts).toEqual([
      { path: VNODE, lineCount: 44 },
      { path: 'src/missing.ts', lineCount: 1 },
    ]);
    expect(slice.coverageNote).toBe(SAMPLE_BOOKS['ko-KR'].bookTitle);
  });

  it('searches every line of every chapter for an empty query', async () => {
    const hits = await api.searchBook(SAMPLE_BOOK_PATH, '');
    const chapters = SAMPLE_BOOKS['ko-KR'].chapters;
    expect(hits).toHaveLength(chapters.reduce((sum, c) => sum + c.content.split('\n').length, 0));
    expect(hits[0]).toMatchObject({ chapterId: 'ch-vue3-1', lineNumber: 1 });
  });

  it('leaves real projects and books whose paths contain the sample names to the host', async () => {
    const scan = await api.scanProject('/home/me/src/vue3-core');
    expect(scan.projectName).not.toBe('vue3-core');
    expect(scan.sourcePath).toBe('/home/me/src/vue3-core');
    const loaded = await api.loadBook('/data/books/abc/official-sample-notes');
    expect(loaded.bookPath).not.toBe(SAMPLE_BOOK_PATH);
  });
});
