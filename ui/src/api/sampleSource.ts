// The built-in sample book as the command layer sees it. The wrappers in
// commands.ts tell calls about the sample by its ids and paths, and answer
// them from its data without reaching the host.
import type {
  BookChapterEntry,
  BookSummary,
  LoadedBook,
  ProjectFileList,
  ProjectMap,
  ProjectScanResult,
} from './types';
import { isSampleBook, isSampleProject } from './sample/identity';

/** The two tests that tell the sample's ids and paths, without its data. */
export interface SampleIdentity {
  isSampleBook(text: string | null | undefined): boolean;
  isSampleProject(text: string | null | undefined): boolean;
}

export interface SampleSource extends SampleIdentity {
  sampleBookSummary(language?: string): BookSummary;
  sampleLoadedBook(language?: string): LoadedBook;
  sampleProjectMap(language?: string): ProjectMap;
  sampleScanResult(language?: string): ProjectScanResult;
  sampleChapters(language?: string): readonly BookChapterEntry[];
  sampleSourceFiles(language?: string): Readonly<Record<string, string>>;
  sampleBookData(language?: string): { bookTitle: string };
  SAMPLE_FILE_LIST: ProjectFileList;
}

export const sampleIdentity: SampleIdentity | null = { isSampleBook, isSampleProject };

/**
 * The sample's data (about 100 KB), loaded when a call first concerns the
 * sample, so a window that never shows it does not load it.
 */
export const loadSampleSource = (): Promise<SampleSource> => import('./sample');
