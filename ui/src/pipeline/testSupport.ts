// Test support of the pipeline (imported by tests only): the prompt templates
// served from disk, a model selector pointed at a loopback peer, and an
// in-memory book store standing in for the host's book and source commands.
import { createOpenAI } from '@ai-sdk/openai';
import { afterAll, beforeAll, beforeEach, vi } from 'vitest';
import { startScriptedPeer } from '../../../tests/peers/index.mjs';
import type {
  BookChapterEntry,
  BookGlossary,
  BookMeta,
  BookOutline,
  ChapterSourceSlice,
  FactValidation,
  GenerationState,
  KeyFileValidation,
  LoadedBook,
  ProjectScanResult,
  RunStep,
} from '../api/types';
import { boundedModelFetch } from '../llm/fetch';
import { createLanguageModel } from '../llm/settings';
import { parseFactMarkers } from '../markdown/factMarkers';

const TEMPLATES = import.meta.glob<string>('../../public/prompts/v1/*.md', {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** Answers "/prompts/v1/<name>.md" from the template files; every other request goes out unchanged. */
export function serveTemplates(): void {
  const real = globalThis.fetch;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (url.startsWith('/prompts/v1/')) {
      const text = TEMPLATES[`../../public/prompts/v1/${url.slice('/prompts/v1/'.length)}`];
      return text === undefined
        ? new Response('', { status: 404 })
        : new Response(text, { headers: { 'content-type': 'text/markdown' } });
    }
    return real(input, init);
  });
}

export const TEST_KEY = 'sk-pipeline-test-0001';

/** A model selector like createLanguageModel's, answering from the peer at `url`. */
export function peerSelector(url: string, model = 'deepseek-chat') {
  // Through the same bounds as the application's requests.
  const fetch = boundedModelFetch((input, init) => globalThis.fetch(input, init));
  const openai = createOpenAI({ apiKey: TEST_KEY, baseURL: `${url}/v1`, fetch });
  return () => openai.chat(model);
}

export type ScriptedPeer = Awaited<ReturnType<typeof startScriptedPeer>>;

/**
 * Starts a scripted peer for the test file and answers the model factory from
 * it; the test file mocks createLanguageModel of '../llm/settings'. Before each
 * test the peer forgets its requests and faults and warnings are silenced.
 */
export function withScriptedPeer(model = 'deepseek-chat'): () => ScriptedPeer {
  let peer: ScriptedPeer;
  beforeAll(async () => {
    peer = await startScriptedPeer();
    serveTemplates();
  });
  afterAll(() => peer.close());
  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    peer.reset();
    vi.mocked(createLanguageModel).mockResolvedValue(peerSelector(peer.url, model));
  });
  return () => peer;
}

// ------------------------------------------------------------ fake commands

export interface FakeProject {
  sourcePath: string;
  /** Project files by path. */
  files: Record<string, string>;
}

const lines = (text: string) => text.split('\n');

/** The host's chapter slice format: one block per file with "L{num}: " lines. */
export function fakeSlice(project: FakeProject, keyFiles: string[]): ChapterSourceSlice {
  const blocks = keyFiles
    .filter((path) => project.files[path] !== undefined)
    .map((path) => {
      const body = lines(project.files[path]).map((line, i) => `L${i + 1}: ${line}`);
      return `### File: ${path} (1-${body.length})\n\`\`\`\n${body.join('\n')}\n\`\`\``;
    });
  return {
    coverageNote: '本章源码材料为 keyFiles 完整内容（每行附带绝对行号 L{num}: ）。',
    content: blocks.join('\n\n'),
    fileLineCounts: [],
    symbols: [],
  };
}

/** Valid when the file exists and the range lies within it. */
export function fakeValidate(project: FakeProject, markdown: string): FactValidation {
  const result: FactValidation = { valid: [], invalid: [] };
  for (const marker of parseFactMarkers(markdown)) {
    const text = project.files[marker.path];
    if (text === undefined) result.invalid.push({ marker, reason: '文件不存在' });
    else if (marker.endLine > lines(text).length) result.invalid.push({ marker, reason: '行号超出文件范围' });
    else result.valid.push(marker);
  }
  return result;
}

export function fakeKeyFileValidation(project: FakeProject, keyFiles: string[]): KeyFileValidation {
  return {
    valid: keyFiles.filter((f) => project.files[f] !== undefined),
    invalid: keyFiles.filter((f) => project.files[f] === undefined),
  };
}

export function fakeScan(project: FakeProject, extra: Partial<ProjectScanResult> = {}): ProjectScanResult {
  const sourceFiles = Object.keys(project.files);
  return {
    projectName: 'fixture',
    sourcePath: project.sourcePath,
    sourceHash: 'a'.repeat(64),
    fileCount: sourceFiles.length,
    totalLines: sourceFiles.reduce((n, f) => n + lines(project.files[f]).length, 0),
    languages: [],
    techStack: ['TypeScript'],
    coreModules: [],
    entryFiles: [],
    sourceFiles,
    directoryTree: sourceFiles.join('\n'),
    dependencySummary: '',
    coreFileSummaries: sourceFiles.map((path) => ({ path, lineCount: lines(project.files[path]).length, preview: '' })),
    scannedAt: '2026-01-01T00:00:00Z',
    ...extra,
  };
}

/** One book held in memory the way the host's commands keep it on disk. */
export class FakeBookStore {
  meta: BookMeta;
  outline: BookOutline;
  glossary: BookGlossary;
  state: GenerationState;
  chapters: BookChapterEntry[] = [];
  merged: { readingPath: string[]; prefaceMd: string } | null = null;
  /** Every command in call order, with its main argument. */
  calls: { name: string; arg?: unknown }[] = [];
  readonly bookPath = '/data/books/p/b1';

  constructor(outline: BookOutline, meta: Partial<BookMeta> = {}, glossary: BookGlossary = { terms: [] }) {
    this.outline = outline;
    this.glossary = glossary;
    this.meta = { id: 'b1', sourcePath: '/project', status: 'draft', ...meta };
    this.state = { bookId: 'b1', phase: 'architecture', currentChapterId: null, completedChapterIds: [], failedChapterIds: [] };
  }

  loadBook = async (): Promise<LoadedBook> => {
    this.calls.push({ name: 'load' });
    return structuredClone({
      bookPath: this.bookPath,
      meta: this.meta,
      outline: this.outline,
      glossary: this.glossary,
      state: this.state,
      chapters: [...this.chapters].sort((a, b) => a.order - b.order),
    });
  };

  saveChapter = async (_bookPath: string, chapterId: string, order: number, title: string, content: string) => {
    this.calls.push({ name: 'saveChapter', arg: order });
    this.chapters = this.chapters.filter((c) => c.order !== order);
    this.chapters.push({ id: chapterId, order, title, fileName: `${order}.md`, content });
    this.meta = { ...this.meta, completedChapterCount: this.chapters.length };
    return { chapterFile: `${order}.md`, chapterId };
  };

  updateGenerationState = async (_bookPath: string, state: GenerationState) => {
    this.calls.push({ name: 'state', arg: structuredClone(state) });
    this.state = structuredClone(state);
    const stoppedUpdate =
      (state.phase === 'cancelled' || state.phase === 'failed') && typeof state.incrementalUpdate === 'object' && state.incrementalUpdate !== null;
    if (state.phase === 'done' || stoppedUpdate) {
      const all = this.outline.chapters.every((c) => this.chapters.some((s) => s.id === c.id || s.order === c.order));
      this.meta = { ...this.meta, status: all ? 'completed' : 'draft' };
    } else if (state.phase === 'failed' || state.phase === 'cancelled') {
      this.meta = { ...this.meta, status: state.phase };
    } else if (['writing', 'adjacentPolish', 'bookPolish'].includes(state.phase ?? '')) {
      this.meta = { ...this.meta, status: 'generating' };
    }
    return null;
  };

  mergeFullBook = async (
    _bookPath: string,
    prefaceMd: string,
    _pre: string,
    _glossary: string,
    _about: string,
    readingPath: string[],
  ) => {
    this.calls.push({ name: 'merge' });
    this.merged = { readingPath, prefaceMd };
    this.outline = { ...this.outline, readingPath };
    return { fullBookPath: `${this.bookPath}/full-book.md`, chapterCount: this.chapters.length };
  };

  saveBookOutline = async (_sourcePath: string, meta: BookMeta, outline: BookOutline, glossary: BookGlossary) => {
    this.calls.push({ name: 'saveOutline', arg: structuredClone(meta) });
    this.meta = structuredClone(meta);
    this.outline = structuredClone(outline);
    this.glossary = structuredClone(glossary);
    this.state = { bookId: meta.id, phase: 'architecture', currentChapterId: null, completedChapterIds: [], failedChapterIds: [] };
    return { bookId: meta.id, bookPath: this.bookPath, projectId: 'p' };
  };

  /** The project's tree hash as the host would compute it now. */
  sourceNow = 'h-now';

  recordBookSourceNow = async () => {
    this.calls.push({ name: 'sourceNow', arg: this.sourceNow });
    this.meta = { ...this.meta, sourceHash: this.sourceNow };
    return this.sourceNow;
  };

  recordBookSourceHash = async (_bookPath: string, sourceHash: string, lastIncrementalAt?: string) => {
    this.calls.push({ name: 'sourceHash', arg: sourceHash });
    this.meta = { ...this.meta, sourceHash, ...(lastIncrementalAt ? { lastIncrementalAt } : {}) };
    return null;
  };

  /** The run the host holds, and the steps it was told: a window's page carries one run at a time. */
  runLive = false;
  private runs = 0;
  beginBookRun = async () => {
    if (this.runLive) throw new Error('This book is already being written in a window.');
    this.runLive = true;
    this.calls.push({ name: 'beginRun' });
    return { runId: ++this.runs };
  };
  bookRunStep = async (_bookPath: string, runId: number, step: RunStep) => {
    if (this.runLive && runId === this.runs) this.calls.push({ name: 'step', arg: structuredClone(step) });
    return null;
  };
  endBookRun = async (_bookPath: string, runId: number) => {
    if (runId === this.runs) this.runLive = false;
    this.calls.push({ name: 'endRun' });
    return null;
  };

  /** The steps told in order. */
  steps(): RunStep[] {
    return this.calls.filter((c) => c.name === 'step').map((c) => c.arg as RunStep);
  }

  /** State writes in order. */
  stateWrites(): GenerationState[] {
    return this.calls.filter((c) => c.name === 'state').map((c) => c.arg as GenerationState);
  }
}
