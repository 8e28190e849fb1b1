// Answers of the command wrappers for the built-in sample book, computed in
// memory from the sample data in the current interface language.
import { parseFactMarkers } from '../markdown/factMarkers';
import type { SampleSource } from './sampleSource';
import type {
  BookSearchHit,
  ChapterSourceSlice,
  FactValidation,
  IncrementalChangeReport,
  KeyFileValidation,
  SourceFileView,
  SourceSnippet,
} from './types';

function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

function sampleFileText(sample: SampleSource, filePath: string): string {
  const files = sample.sampleSourceFiles();
  return Object.prototype.hasOwnProperty.call(files, filePath) ? files[filePath] : '';
}

export function sampleSlice(sample: SampleSource, keyFiles: readonly string[]): ChapterSourceSlice {
  const texts = keyFiles.map((path) => ({ path, text: sampleFileText(sample, path) }));
  return {
    coverageNote: sample.sampleBookData().bookTitle,
    content: texts.map(({ path, text }) => `// File: ${path}\n${text}`).join('\n\n'),
    fileLineCounts: texts.map(({ path, text }) => ({ path, lineCount: splitLines(text).length })),
    symbols: [],
  };
}

export function sampleSnippet(
  sample: SampleSource,
  filePath: string,
  startLine: number,
  endLine: number | undefined,
): SourceSnippet {
  const lines = splitLines(sampleFileText(sample, filePath));
  const from = Number.isFinite(startLine) && startLine >= 1 ? Math.floor(startLine) : 1;
  const to = endLine == null || !Number.isFinite(endLine) ? lines.length : Math.floor(endLine);
  return {
    path: filePath,
    startLine,
    endLine: endLine as number,
    content: lines.slice(from - 1, Math.max(from - 1, to)).join('\n'),
    language: /\.tsx?$/.test(filePath) ? 'typescript' : 'javascript',
  };
}

export function sampleFileView(sample: SampleSource, filePath: string): SourceFileView {
  const content = sampleFileText(sample, filePath);
  return {
    path: filePath,
    content,
    totalLines: splitLines(content).length,
    language: filePath.endsWith('.ts') ? 'typescript' : 'javascript',
  };
}

export function sampleSearch(sample: SampleSource, query: string): BookSearchHit[] {
  const needle = query.toLowerCase();
  const hits: BookSearchHit[] = [];
  for (const chapter of sample.sampleChapters()) {
    splitLines(chapter.content).forEach((line, index) => {
      if (line.toLowerCase().includes(needle)) {
        hits.push({
          chapterId: chapter.id,
          chapterOrder: chapter.order,
          chapterTitle: chapter.title,
          snippet: line.trim(),
          lineNumber: index + 1,
        });
      }
    });
  }
  return hits;
}

export function sampleChangeReport(): IncrementalChangeReport {
  return {
    bookId: 'official-sample-vue3-core',
    oldSourceHash: 'vue3-core-sample-hash',
    newSourceHash: 'vue3-core-sample-hash',
    changedFiles: [],
    affectedChapterIds: [],
    affectedChapterTitles: [],
    totalChapters: 3,
    canIncremental: false,
    recommendation: '官方示范样书为只读内置样例，无需增量更新。',
  };
}

export function sampleKeyFileValidation(keyFiles: readonly string[]): KeyFileValidation {
  return { valid: [...keyFiles], invalid: [] };
}

/** A chapter's citations checked against the sample's own files, with the host's reasons. */
export function sampleFactValidation(sample: SampleSource, chapterMarkdown: string): FactValidation {
  const files = sample.sampleSourceFiles();
  const out: FactValidation = { valid: [], invalid: [] };
  for (const { path, startLine, endLine, raw } of parseFactMarkers(chapterMarkdown)) {
    const marker = { path, startLine, endLine, raw };
    if (!Object.prototype.hasOwnProperty.call(files, path)) {
      out.invalid.push({ marker, reason: '文件不存在' });
      continue;
    }
    const lineCount = splitLines(files[path]).length;
    if (startLine <= endLine && endLine <= lineCount) out.valid.push(marker);
    else out.invalid.push({ marker, reason: `行号超出范围 (文件共 ${lineCount} 行)` });
  }
  return out;
}
