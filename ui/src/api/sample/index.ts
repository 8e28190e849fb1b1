// The built-in sample book: a finished book about a miniature TypeScript
// project, in five languages, answered from memory without the host.
import i18next from 'i18next';
import type {
  BookChapterEntry,
  BookOutline,
  BookSummary,
  LoadedBook,
  ProjectFileList,
  ProjectMap,
  ProjectScanResult,
} from '../types';
import { sourceFilesOf } from './build';
import { SAMPLE_BOOK_EN_US } from './book.en-US';
import { SAMPLE_BOOK_JA_JP } from './book.ja-JP';
import { SAMPLE_BOOK_KO_KR } from './book.ko-KR';
import { SAMPLE_BOOK_ZH_CN } from './book.zh-CN';
import { SAMPLE_BOOK_ZH_TW } from './book.zh-TW';
import {
  SAMPLE_BOOK_ID,
  SAMPLE_BOOK_PATH,
  SAMPLE_CHAPTER_IDS,
  SAMPLE_FILE_PATHS,
  SAMPLE_FIXED_TIME,
  SAMPLE_SOURCE_PATH,
  SAMPLE_SUMMARY_PROJECT_NAME,
  SAMPLE_SUMMARY_SOURCE_HASH,
  isSampleBook,
} from './identity';
import type { SampleBookData, SampleExplanation, SampleLanguage } from './sampleTypes';
import { SAMPLE_SOURCE_FILES_EN } from './sourceFilesEn';
import { SAMPLE_SOURCE_FILES_ZH } from './sourceFilesZh';

export {
  SAMPLE_BOOK_ID,
  SAMPLE_BOOK_PATH,
  SAMPLE_SOURCE_PATH,
  SAMPLE_FILE_PATHS,
  isSampleBook,
  isSampleProject,
} from './identity';
export { SAMPLE_LANGUAGES } from './sampleTypes';
export type {
  SampleBookData,
  SampleExplainEntry,
  SampleExplainRule,
  SampleExplanation,
  SampleLanguage,
} from './sampleTypes';
export { SAMPLE_SOURCE_FILES_EN, SAMPLE_SOURCE_FILES_ZH };

export const SAMPLE_BOOKS: Readonly<Record<SampleLanguage, SampleBookData>> = Object.freeze({
  'zh-CN': SAMPLE_BOOK_ZH_CN,
  'zh-TW': SAMPLE_BOOK_ZH_TW,
  'en-US': SAMPLE_BOOK_EN_US,
  'ja-JP': SAMPLE_BOOK_JA_JP,
  'ko-KR': SAMPLE_BOOK_KO_KR,
});

export const SAMPLE_FILE_LIST: ProjectFileList = Object.freeze({
  files: [SAMPLE_FILE_PATHS.reactive, SAMPLE_FILE_PATHS.vnode, SAMPLE_FILE_PATHS.renderer],
  fileCount: 3,
  truncated: false,
  entryFiles: [SAMPLE_FILE_PATHS.reactive, SAMPLE_FILE_PATHS.renderer],
}) as ProjectFileList;

const UI_LANGUAGE_KEY = 'qvl_ui_language';

function currentInterfaceLanguage(): string {
  try {
    if (i18next.language) return i18next.language;
    const stored = globalThis.localStorage?.getItem(UI_LANGUAGE_KEY);
    return stored || 'zh-CN';
  } catch {
    return 'zh-CN';
  }
}

/** One of the five sample languages for a language code, or for the interface's language. */
export function resolveSampleLanguage(language?: string | null): SampleLanguage {
  const code = (language || currentInterfaceLanguage()).trim().toLowerCase();
  if (code.startsWith('zh-tw') || code.startsWith('zh-hk') || code.startsWith('zh-hant')) return 'zh-TW';
  if (code.startsWith('zh')) return 'zh-CN';
  if (code.startsWith('ja')) return 'ja-JP';
  if (code.startsWith('ko')) return 'ko-KR';
  return 'en-US';
}

export function sampleBookData(language?: string | null): SampleBookData {
  return SAMPLE_BOOKS[resolveSampleLanguage(language)] ?? SAMPLE_BOOKS['en-US'];
}

export function sampleOutline(language?: string | null): BookOutline {
  return sampleBookData(language).outline;
}

export function sampleChapters(language?: string | null): BookChapterEntry[] {
  return sampleBookData(language).chapters;
}

export function sampleProjectMap(language?: string | null): ProjectMap {
  return sampleBookData(language).projectMap;
}

export function sampleScanResult(language?: string | null): ProjectScanResult {
  return sampleBookData(language).scanResult;
}

export function sampleSectionTitle(language?: string | null): string {
  return sampleBookData(language).sectionTitle;
}

/** The sample source files: Chinese-commented for the Chinese books, English-commented otherwise. */
export function sampleSourceFiles(language?: string | null): Readonly<Record<string, string>> {
  const resolved = resolveSampleLanguage(language);
  return sourceFilesOf(resolved === 'zh-CN' || resolved === 'zh-TW' ? 'zh' : 'en');
}

/**
 * The sample's title and topic in a language: the book's own where the sample
 * is written in it, else the message table's for that language (the book
 * itself is then the English one), else the English book's.
 */
export function sampleBookTitles(language?: string | null): { title: string; topic: string } {
  const book = sampleBookData(language);
  const code = language || currentInterfaceLanguage();
  const own = resolveSampleLanguage(code) !== 'en-US' || code.trim().toLowerCase().startsWith('en');
  if (own) return { title: book.bookTitle, topic: book.topic };
  const said = (key: string, fallback: string) => (i18next.exists(key, { lng: code }) ? i18next.t(key, { lng: code }) : fallback);
  return { title: said('onboarding.sampleTitle', book.bookTitle), topic: said('onboarding.sampleTopic', book.topic) };
}

export function sampleBookSummary(language?: string | null): BookSummary {
  const titles = sampleBookTitles(language);
  return {
    id: SAMPLE_BOOK_ID,
    title: titles.title,
    projectName: SAMPLE_SUMMARY_PROJECT_NAME,
    sourcePath: SAMPLE_SOURCE_PATH,
    sourceHash: SAMPLE_SUMMARY_SOURCE_HASH,
    version: 1,
    status: 'completed',
    chapterCount: 3,
    completedChapterCount: 3,
    updatedAt: new Date().toISOString(),
    bookPath: SAMPLE_BOOK_PATH,
    topic: titles.topic,
  };
}

/** A book as it is shown in a language: the sample's summary in that language, any other book as it is. */
export function shownBookSummary<B extends BookSummary | null>(book: B, language?: string | null): B {
  if (!book || !isSampleBook(book.id)) return book;
  return { ...book, ...sampleBookSummary(language), updatedAt: book.updatedAt } as B;
}

export function sampleLoadedBook(language?: string | null): LoadedBook {
  const book = sampleBookData(language);
  const { title } = sampleBookTitles(language);
  return {
    bookPath: SAMPLE_BOOK_PATH,
    meta: {
      id: SAMPLE_BOOK_ID,
      title,
      projectName: SAMPLE_SUMMARY_PROJECT_NAME,
      sourcePath: SAMPLE_SOURCE_PATH,
      status: 'completed',
      depthMode: 'standard',
      readerProfile: 'experienced',
      chapterCount: 3,
      completedChapterCount: 3,
      bookLanguage: book.language,
      techStack: ['TypeScript', 'Vue 3 Reactivity', 'ES6 Proxy', 'Runtime-Core', 'Virtual DOM'],
    },
    outline: title === book.outline.bookTitle ? book.outline : { ...book.outline, bookTitle: title },
    glossary: book.glossary,
    state: {
      bookId: SAMPLE_BOOK_ID,
      phase: 'done',
      currentChapterId: null,
      completedChapterIds: [...SAMPLE_CHAPTER_IDS],
      updatedAt: SAMPLE_FIXED_TIME,
    },
    chapters: book.chapters,
    fullBookContent: book.chapters.map((chapter) => chapter.content).join('\n\n---\n\n'),
  };
}

/**
 * The four-layer explanation of a selected text: the first rule with a keyword
 * in the text (ignoring case) answers, else the book's general fallback.
 */
export function sampleExplain(selectedText: string, language?: string | null): SampleExplanation {
  const book = sampleBookData(language);
  const haystack = selectedText.trim().toLowerCase();
  const rule = book.explainRules.find((candidate) =>
    candidate.matchKeywords.some((keyword) => haystack.includes(keyword.toLowerCase())),
  );
  return { quote: selectedText, ...(rule ? rule.entry : book.fallbackExplain(selectedText)) };
}
