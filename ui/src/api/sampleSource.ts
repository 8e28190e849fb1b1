// The built-in sample book as the command layer sees it. The wrappers in
// commands.ts answer calls about the sample from here without reaching the
// host.
import type {
  BookChapterEntry,
  BookSummary,
  LoadedBook,
  ProjectFileList,
  ProjectMap,
  ProjectScanResult,
} from './types';
import * as sampleBook from './sample';

export interface SampleSource {
  isSampleBook(text: string | null | undefined): boolean;
  isSampleProject(text: string | null | undefined): boolean;
  sampleBookSummary(language?: string): BookSummary;
  sampleLoadedBook(language?: string): LoadedBook;
  sampleProjectMap(language?: string): ProjectMap;
  sampleScanResult(language?: string): ProjectScanResult;
  sampleChapters(language?: string): readonly BookChapterEntry[];
  sampleSourceFiles(language?: string): Readonly<Record<string, string>>;
  sampleBookData(language?: string): { bookTitle: string };
  SAMPLE_FILE_LIST: ProjectFileList;
}

export const sampleSource: SampleSource | null = sampleBook;
