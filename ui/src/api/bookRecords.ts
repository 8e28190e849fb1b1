// The records of a new book as the interface builds them before the host
// stores them (save_book_outline_command): the book id, the meta with its
// cache-key prefix, and the file-name slug of a title.
import type { BookDraft, BookGlossary, BookMeta, BookOutline, ProjectScanResult } from './types';

/** A random version-4 UUID from the web view's cryptographic random source. */
export function newBookId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Unicode White_Space, which the host's slug treats like "-".
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]/u;
const SLUG_LIMIT = 40;

/**
 * A title as a file-name fragment, by the host's rule: ASCII letters in lower
 * case and digits stay, each run of white space, "-" and "_" becomes one "-",
 * everything else is dropped; no "-" at either end; at most 40 characters.
 */
export function slugify(title: string): string {
  let out = '';
  for (const ch of title) {
    if (/[A-Za-z0-9]/.test(ch)) out += ch.toLowerCase();
    else if ((ch === '-' || ch === '_' || WHITE_SPACE.test(ch)) && out !== '' && !out.endsWith('-')) out += '-';
  }
  return out.replace(/-+$/, '').slice(0, SLUG_LIMIT);
}

export interface BookCacheKeyParts {
  promptVersion: string;
  modelId: string;
  sourceHash: string;
  depthMode: string;
  readerProfile: string;
}

/** The meta's cacheKeyPrefix: prompt version, model, source hash, depth and reader profile. */
export function bookCacheKeyPrefix(parts: BookCacheKeyParts): string {
  return [parts.promptVersion, parts.modelId, parts.sourceHash, parts.depthMode, parts.readerProfile].join(':');
}

export interface BookRecordsInput {
  bookId: string;
  scan: Pick<ProjectScanResult, 'projectName' | 'sourcePath' | 'sourceHash' | 'techStack'>;
  outline: BookOutline;
  glossary: BookGlossary;
  depthMode: string;
  readerProfile: string;
  tokenStrategy?: string | null;
  bookLanguage?: string | null;
  modelId: string;
  promptVersion: string;
  /** Only for a topic book. */
  topic?: string | null;
  bookType?: string | null;
  /** The creation time; the current time by default. */
  now?: Date;
}

/** The first records of a new book: its meta (status "draft"), outline and glossary as planned. */
export function buildBookRecords(input: BookRecordsInput): BookDraft {
  const time = (input.now ?? new Date()).toISOString();
  const topic = input.topic ? input.topic : undefined;
  const bookType = input.bookType || (topic ? 'topic' : 'general');
  const meta: BookMeta = {
    id: input.bookId,
    title: input.outline.bookTitle,
    projectName: input.scan.projectName,
    sourcePath: input.scan.sourcePath,
    sourceHash: input.scan.sourceHash,
    createdAt: time,
    updatedAt: time,
    version: 1,
    modelId: input.modelId,
    promptVersion: input.promptVersion,
    depthMode: input.depthMode,
    readerProfile: input.readerProfile,
    bookLanguage: input.bookLanguage || 'zh-CN',
    tokenStrategy: input.tokenStrategy || 'unlimited',
    status: 'draft',
    chapterCount: input.outline.chapters.length,
    completedChapterCount: 0,
    estimatedCostCny: input.outline.estimatedCostCny,
    techStack: input.scan.techStack,
    ...(topic ? { topic } : {}),
    bookType,
    cacheKeyPrefix: bookCacheKeyPrefix({
      promptVersion: input.promptVersion,
      modelId: input.modelId,
      sourceHash: input.scan.sourceHash,
      depthMode: input.depthMode,
      readerProfile: input.readerProfile,
    }),
  };
  return { bookId: input.bookId, meta, outline: input.outline, glossary: input.glossary, topic, bookType };
}
