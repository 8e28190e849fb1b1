// Accessors, language resolution, detection and explanations of the sample book.
import i18next from 'i18next';
import { afterEach, describe, expect, it } from 'vitest';
import {
  SAMPLE_BOOK_ID,
  SAMPLE_BOOK_PATH,
  SAMPLE_BOOKS,
  SAMPLE_FILE_LIST,
  SAMPLE_FILE_PATHS,
  SAMPLE_LANGUAGES,
  SAMPLE_SOURCE_FILES_EN,
  SAMPLE_SOURCE_FILES_ZH,
  SAMPLE_SOURCE_PATH,
  isSampleBook,
  isSampleProject,
  resolveSampleLanguage,
  sampleBookData,
  sampleBookSummary,
  sampleExplain,
  sampleLoadedBook,
  sampleSourceFiles,
} from './index';

afterEach(() => localStorage.clear());

describe('resolveSampleLanguage', () => {
  it.each([
    ['zh-CN', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['zh-SG', 'zh-CN'],
    ['zh-HK', 'zh-TW'],
    ['zh-Hant-TW', 'zh-TW'],
    [' ZH-tw ', 'zh-TW'],
    ['ja', 'ja-JP'],
    ['ko-KR', 'ko-KR'],
    ['en-GB', 'en-US'],
    ['pt-BR', 'en-US'],
    ['ru-RU', 'en-US'],
  ])('%s gives %s', (code, expected) => {
    expect(resolveSampleLanguage(code)).toBe(expected);
  });

  it('follows the stored interface language when no code is given, else Simplified Chinese', () => {
    expect(resolveSampleLanguage()).toBe('zh-CN');
    localStorage.setItem('qvl_ui_language', 'ja-JP');
    expect(resolveSampleLanguage()).toBe('ja-JP');
    expect(sampleBookData().language).toBe('ja-JP');
  });
});

describe('sample detection', () => {
  it.each([
    [SAMPLE_BOOK_ID, true, false],
    [SAMPLE_BOOK_PATH, true, false],
    [SAMPLE_SOURCE_PATH, false, true],
    ['', false, false],
    [null, false, false],
    [undefined, false, false],
    // Real books and folders that merely contain the sample's names.
    ['/home/me/books/official-sample-notes', false, false],
    ['/data/books/abc/vue3-core-analysis-copy', false, false],
    ['/home/me/src/vue3-core', false, false],
    ['/home/me/src/vue3-core-fork', false, false],
    ['/home/me/sample-projects/vue3-core', false, false],
  ])('%s: book %s, project %s', (text, book, project) => {
    expect(isSampleBook(text)).toBe(book);
    expect(isSampleProject(text)).toBe(project);
  });
});

describe('sample source files', () => {
  it('shows Chinese-commented files with the Chinese books and English-commented ones otherwise', () => {
    expect(SAMPLE_LANGUAGES.map((language) => sampleSourceFiles(language))).toEqual([
      SAMPLE_SOURCE_FILES_ZH,
      SAMPLE_SOURCE_FILES_ZH,
      SAMPLE_SOURCE_FILES_EN,
      SAMPLE_SOURCE_FILES_EN,
      SAMPLE_SOURCE_FILES_EN,
    ]);
    expect(Object.keys(SAMPLE_SOURCE_FILES_EN)).toEqual(SAMPLE_FILE_LIST.files);
    expect(SAMPLE_FILE_LIST).toEqual({
      files: [SAMPLE_FILE_PATHS.reactive, SAMPLE_FILE_PATHS.vnode, SAMPLE_FILE_PATHS.renderer],
      fileCount: 3,
      truncated: false,
      entryFiles: [SAMPLE_FILE_PATHS.reactive, SAMPLE_FILE_PATHS.renderer],
    });
  });
});

describe('sampleBookSummary and sampleLoadedBook', () => {
  it('describe the completed sample in the requested language', () => {
    const before = Date.now();
    const summary = sampleBookSummary('ko');
    expect(summary).toMatchObject({
      id: SAMPLE_BOOK_ID,
      title: SAMPLE_BOOKS['ko-KR'].bookTitle,
      projectName: 'vue-next-core',
      sourcePath: SAMPLE_SOURCE_PATH,
      sourceHash: 'vue3-sample-hash-official',
      version: 1,
      status: 'completed',
      chapterCount: 3,
      completedChapterCount: 3,
      bookPath: SAMPLE_BOOK_PATH,
      topic: SAMPLE_BOOKS['ko-KR'].topic,
    });
    expect(summary.updatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Date.parse(summary.updatedAt)).toBeGreaterThanOrEqual(before - 1);

    const loaded = sampleLoadedBook('zh-HK');
    const book = SAMPLE_BOOKS['zh-TW'];
    expect(loaded.bookPath).toBe(SAMPLE_BOOK_PATH);
    expect(loaded.meta).toMatchObject({ id: SAMPLE_BOOK_ID, title: book.bookTitle, bookLanguage: 'zh-TW' });
    expect(loaded.state).toEqual({
      bookId: SAMPLE_BOOK_ID,
      phase: 'done',
      currentChapterId: null,
      completedChapterIds: ['ch-vue3-1', 'ch-vue3-2', 'ch-vue3-3'],
      updatedAt: '2026-09-22T00:00:00Z',
    });
    expect(loaded.outline).toBe(book.outline);
    expect(loaded.chapters).toBe(book.chapters);
    expect(loaded.fullBookContent?.split('\n\n---\n\n')).toEqual(book.chapters.map((c) => c.content));
  });
});

describe('sampleExplain', () => {
  it('answers the first matching rule, ignoring case, or the fallback', () => {
    const rules = SAMPLE_BOOKS['en-US'].explainRules;
    const cases: [string, string, number][] = [
      ['Trigger fires before the Proxy', 'en-US', 0],
      ['a reference to the DOM', 'en-US', 3],
      ['count.VALUE', 'en-US', 3],
      ['the scheduler decides', 'en-US', 2],
      ['a virtual tree', 'en-US', 4],
      ['  patchKeyedChildren  ', 'en-US', 5],
    ];
    for (const [text, language, index] of cases) {
      expect(sampleExplain(text, language), text).toEqual({ quote: text, ...rules[index].entry });
    }
  });

  it.each([
    ['zh-CN', '依赖收集的过程', 1],
    ['zh-TW', '響應式資料', 0],
    ['zh-TW', '調度時機', 2],
    ['ja-JP', 'レンダラーの役割', 5],
    ['ja-JP', 'ラッパーの中身', 3],
    ['ko-KR', '의존성 추적', 1],
    ['ko-KR', '가상 노드', 4],
  ])('%s matches the keywords of its own script: %s', (language, text, index) => {
    expect(sampleExplain(text, language)).toEqual({ quote: text, ...SAMPLE_BOOKS[language as 'en-US'].explainRules[index].entry });
  });

  it('has the stated keywords in every language', () => {
    const shared = [
      ['proxy', 'reactive'],
      ['track', 'targetmap'],
      ['trigger'],
      ['ref', 'refimpl', '.value'],
      ['vnode', 'shapeflag'],
      ['patch', 'diff', 'renderer'],
    ];
    const own: Record<string, string[][]> = {
      'zh-CN': [[], ['依赖收集'], ['触发', '调度'], [], ['虚拟'], []],
      'zh-TW': [['響應式'], ['依賴收集'], ['觸發', '調度'], ['包裝器'], ['虛擬'], []],
      'en-US': [[], ['dependency', 'depsmap'], ['scheduler', 'dispatch'], [], ['virtual'], []],
      'ja-JP': [['リアクティブ'], ['依存関係', 'depsmap'], ['トリガー', 'スケジューラ', 'scheduler'], ['ラッパー'], ['仮想'], ['レンダラー']],
      'ko-KR': [['반응형'], ['의존성', 'depsmap'], ['트리거', '스케줄러', 'scheduler'], ['래퍼'], ['가상'], ['렌더러']],
    };
    for (const language of SAMPLE_LANGUAGES) {
      expect(SAMPLE_BOOKS[language].explainRules.map((rule) => rule.matchKeywords), language).toEqual(
        shared.map((keywords, index) => [...keywords, ...own[language][index]]),
      );
    }
  });

  it('quotes at most the first 40 characters of an unmatched selection in the fallback', () => {
    const text = '这是一段完全不含任何关键字的说明文字，用来检查兜底解读如何截取所选内容的前四十个字符，多出来的部分不应出现。';
    const answer = sampleExplain(text, 'zh-CN');
    expect(answer.quote).toBe(text);
    expect(answer.professional).toContain(`${Array.from(text).slice(0, 40).join('')}...`);
    expect(answer.professional).not.toContain(text.slice(0, 41));
    expect(answer.professional).toContain('《Vue 3 核心源码解读：响应式与渲染器》');
    expect(answer.professional).not.toContain('官方示范样书');
    expect(answer.deepDive).toContain('DeepSeek');
    expect(sampleExplain('short', 'fr').professional).toContain('"short..."');
  });
});

describe('resolveSampleLanguage with a running interface', () => {
  it('prefers the interface language to the stored one', async () => {
    localStorage.setItem('qvl_ui_language', 'ko-KR');
    await i18next.init({ lng: 'ja-JP', resources: {} });
    expect(resolveSampleLanguage()).toBe('ja-JP');
    await i18next.changeLanguage('zh-HK');
    expect(sampleBookSummary().title).toBe(SAMPLE_BOOKS['zh-TW'].bookTitle);
  });
});
