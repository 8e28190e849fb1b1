// @vitest-environment node
// The wrappers together with the real built-in sample book and the browser mock.
import { describe, expect, it } from 'vitest';
import i18n from '../app/i18n';
import { listBooks, loadBook, readSourceSnippet, scanProject, searchBook, validateChapterFacts } from './commands';
import { MOCK_BOOK_ID } from './mock';
import { SAMPLE_BOOK_ID, SAMPLE_BOOK_PATH, SAMPLE_SOURCE_PATH, sampleBookData } from './sample';

describe('sample short-cuts with the built-in sample book', () => {
  it('the shelf shows the sample first, then the mock book', async () => {
    const books = await listBooks();
    expect(books.map((book) => book.id)).toEqual([SAMPLE_BOOK_ID, MOCK_BOOK_ID]);
  });

  it('answers in the current interface language at each call', async () => {
    await i18n.changeLanguage('ja-JP');
    const ja = await loadBook(SAMPLE_BOOK_PATH);
    await i18n.changeLanguage('en-US');
    const en = await loadBook(SAMPLE_BOOK_PATH);
    expect(ja.outline.bookTitle).toBe(sampleBookData('ja-JP').bookTitle);
    expect(en.outline.bookTitle).toBe(sampleBookData('en-US').bookTitle);
    expect(ja.outline.bookTitle).not.toBe(en.outline.bookTitle);
  });

  it('reads the sample sources and searches the sample chapters', async () => {
    const scan = await scanProject(SAMPLE_SOURCE_PATH);
    expect(scan.sourceFiles).toHaveLength(3);
    const snippet = await readSourceSnippet(SAMPLE_SOURCE_PATH, scan.sourceFiles[0], 1, 2);
    expect(snippet.content.split('\n')).toHaveLength(2);
    const hits = await searchBook(SAMPLE_BOOK_PATH, '');
    expect(hits.length).toBeGreaterThan(30);
    expect(hits[0]).toMatchObject({ chapterId: 'ch-vue3-1', lineNumber: 1 });
  });
});

describe('the sample book checked against its own sources', () => {
  it.each(['zh-CN', 'en-US', 'ja-JP'])('finds every citation of every chapter in %s', async (language) => {
    await i18n.changeLanguage(language);
    const book = await loadBook(SAMPLE_BOOK_PATH);
    for (const chapter of book.chapters) {
      const validation = await validateChapterFacts(SAMPLE_SOURCE_PATH, chapter.content);
      expect(validation.invalid, chapter.id).toEqual([]);
      expect(validation.valid.length, chapter.id).toBeGreaterThan(0);
    }
    const wrong = await validateChapterFacts(SAMPLE_SOURCE_PATH, '[FACT:nowhere.ts:1-2] [FACT:packages/reactivity/src/reactive.ts:1-9999]');
    expect(wrong.invalid.map((entry) => entry.reason)).toEqual(['文件不存在', expect.stringMatching(/^行号超出范围/)]);
  });
});
