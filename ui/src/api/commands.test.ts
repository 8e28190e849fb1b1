import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from './commands';
import type { BookSummary, ProjectScanResult } from './types';

// A small stand-in for the built-in sample book: the wrappers only need its
// predicates and accessors.
vi.mock('./sampleSource', () => {
  const files: Record<string, string> = {
    'packages/reactivity/src/reactive.ts': 'export function reactive() {\n  return track();\n}\n',
    'packages/runtime-core/src/vnode.ts': 'export const a = 1;\n',
  };
  const summary = { id: 'official-sample-vue3-core', bookPath: 'official-samples/vue3-core-analysis', title: 'S' };
  const identity = {
    isSampleBook: (t?: string | null) => !!t && (t.includes('official-sample') || t.includes('vue3-core-analysis')),
    isSampleProject: (t?: string | null) => !!t && t.includes('vue3-core'),
  };
  return {
    sampleIdentity: identity,
    loadSampleSource: async () => ({
      ...identity,
      sampleBookSummary: () => ({ ...summary }),
      sampleLoadedBook: () => ({ bookPath: summary.bookPath, sample: true }),
      sampleProjectMap: () => ({ mapSource: 'official-sample' }),
      sampleScanResult: () => ({ projectName: 'vue3-core' }),
      sampleChapters: () => [
        { id: 'ch-vue3-1', order: 1, title: 'One', fileName: 'a.md', content: '# Proxy\n  the PROXY trap  \nother' },
        { id: 'ch-vue3-2', order: 2, title: 'Two', fileName: 'b.md', content: 'proxy again' },
      ],
      sampleSourceFiles: () => files,
      sampleBookData: () => ({ bookTitle: '《Sample》' }),
      SAMPLE_FILE_LIST: { files: Object.keys(files), fileCount: 2, truncated: false, entryFiles: [] },
    }),
  };
});

let calls: [string, Record<string, unknown>][] = [];
let reply: (cmd: string) => Promise<unknown> = async () => null;

beforeEach(() => {
  calls = [];
  reply = async () => null;
  window.__QUORVELANT_INTERNALS__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, JSON.parse(JSON.stringify(args))]);
      return reply(cmd);
    },
    channel: () => 0,
    dropChannel: () => {},
    listen: () => () => {},
    windowLabel: 'main',
  };
});
afterEach(() => {
  delete window.__QUORVELANT_INTERNALS__;
});

describe('wrapper argument objects', () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['getApiKeyStatus', () => api.getApiKeyStatus(), 'get_api_key_status', {}],
    ['setLlmConfig', () => api.setLlmConfig({ activeProviderId: 'x', providers: {} }), 'set_llm_config', {
      config: { activeProviderId: 'x', providers: {} },
    }],
    ['setExportDirectory', () => api.setExportDirectory('/e'), 'set_export_directory', { directory: '/e' }],
    ['setDataDirectory default', () => api.setDataDirectory('/d'), 'set_data_directory_command', {
      directory: '/d',
      migrateExisting: true,
    }],
    ['setDataDirectory false', () => api.setDataDirectory('/d', false), 'set_data_directory_command', {
      directory: '/d',
      migrateExisting: false,
    }],
    ['openInFileManager', () => api.openInFileManager('/p'), 'open_in_file_manager', { path: '/p' }],
    ['saveChapter', () => api.saveChapter('/b', 'c1', 2, 'T', 'body'), 'save_chapter_command', {
      bookPath: '/b',
      chapterId: 'c1',
      order: 2,
      title: 'T',
      content: 'body',
    }],
    ['mergeFullBook', () => api.mergeFullBook('/b', 'p', 'r', 'g', 'a', ['x']), 'merge_full_book_command', {
      bookPath: '/b',
      prefaceMd: 'p',
      prerequisitesAppendixMd: 'r',
      glossaryAppendixMd: 'g',
      aboutProjectMd: 'a',
      readingPath: ['x'],
    }],
    ['queryGitDiffImpact defaults', () => api.queryGitDiffImpact('/s', 'topic'), 'query_git_diff_impact_command', {
      sourcePath: '/s',
      topic: 'topic',
      keyFiles: [],
      bookPath: null,
    }],
    ['queryGitDiffImpact empty book', () => api.queryGitDiffImpact('/s', 't', ['k'], ''), 'query_git_diff_impact_command', {
      sourcePath: '/s',
      topic: 't',
      keyFiles: ['k'],
      bookPath: null,
    }],
    ['scanProject default', () => api.scanProject('/s'), 'scan_project_command', { sourcePath: '/s', excludedPaths: [] }],
    ['listProjectFiles', () => api.listProjectFiles('/s', ['**/x']), 'list_project_files_command', {
      sourcePath: '/s',
      excludedPaths: ['**/x'],
    }],
    ['sliceChapterSources without budget', () => api.sliceChapterSources('/s', ['a']), 'slice_chapter_sources_command', {
      sourcePath: '/s',
      keyFiles: ['a'],
      maxChars: null,
    }],
    ['readSourceSnippet', () => api.readSourceSnippet('/s', 'a.rs', 3, 9), 'read_source_snippet_command', {
      sourcePath: '/s',
      filePath: 'a.rs',
      startLine: 3,
      endLine: 9,
    }],
    ['cloneGitRepository partial', () => api.cloneGitRepository('u', undefined, null), 'clone_git_repository_command', {
      url: 'u',
      branch: null,
    }],
    ['saveProjectMap key order', () => api.saveProjectMap('/s', { version: 1 } as never, '/b'), 'save_project_map_command', {
      sourcePath: '/s',
      bookPath: '/b',
      map: { version: 1 },
    }],
    ['searchUnifiedKnowledge', () => api.searchUnifiedKnowledge('/b', 'q'), 'search_unified_knowledge_command', {
      bookPath: '/b',
      query: 'q',
    }],
    ['ensureKnowledgeIndex without source', () => api.ensureKnowledgeIndex('/b'), 'ensure_knowledge_index_command', {
      bookPath: '/b',
    }],
    ['rebuildKnowledgeIndex', () => api.rebuildKnowledgeIndex('/b', '/s'), 'rebuild_knowledge_index_command', {
      bookPath: '/b',
      sourcePath: '/s',
    }],
    ['queryFileKnowledge', () => api.queryFileKnowledge('/b', 'src/a.rs'), 'query_file_knowledge_command', {
      bookPath: '/b',
      filePath: 'src/a.rs',
    }],
    ['exportBookPdf', () => api.exportBookPdf('/b', null, '/out'), 'export_book_pdf_command', {
      bookPath: '/b',
      exportInput: null,
      customExportDir: '/out',
    }],
    ['accountCaptchaVerify', () => api.accountCaptchaVerify('c', 1.5, 900, [{ x: 1, y: 2, t: 3 }]), 'account_captcha_verify', {
      challengeId: 'c',
      userX: 1.5,
      durationMs: 900,
      trajectory: [{ x: 1, y: 2, t: 3 }],
    }],
    ['accountSetPassword', () => api.accountSetPassword('new', 'old'), 'account_set_password', {
      newPassword: 'new',
      oldPassword: 'old',
    }],
    ['feedbackSubmit default', () => api.feedbackSubmit({ category: 'bug', title: 't', body: 'b' }), 'feedback_submit', {
      category: 'bug',
      title: 't',
      body: 'b',
      attachLogs: false,
    }],
    ['accountReportCrash', () => api.accountReportCrash({ any: [1] }), 'account_report_crash', { report: { any: [1] } }],
  ];

  it.each(cases)('%s', async (_name, call, command, args) => {
    await call();
    expect(calls).toEqual([[command, args]]);
    expect(Object.keys(calls[0][1])).toEqual(Object.keys(args));
  });

  it('passes the host error text unchanged', async () => {
    reply = () => Promise.reject('Book path not found: /x');
    await expect(api.loadBook('/x')).rejects.toThrow('Book path not found: /x');
  });
});

describe('sample short-cuts', () => {
  const SAMPLE_BOOK = 'official-samples/vue3-core-analysis';
  const SAMPLE_PROJECT = 'sample-projects/vue3-core';
  const REACTIVE = 'packages/reactivity/src/reactive.ts';

  it.each<[string, () => Promise<unknown>, unknown]>([
    ['deleteBook', () => api.deleteBook(SAMPLE_BOOK), undefined],
    ['saveProjectMap for the project', () => api.saveProjectMap(SAMPLE_PROJECT, {} as never), undefined],
    ['saveProjectMap for the book', () => api.saveProjectMap('/real', {} as never, SAMPLE_BOOK), undefined],
    ['loadBook', () => api.loadBook(SAMPLE_BOOK), { bookPath: SAMPLE_BOOK, sample: true }],
    ['scanProject by book path', () => api.scanProject(SAMPLE_BOOK), { projectName: 'vue3-core' }],
    ['loadProjectMap', () => api.loadProjectMap(SAMPLE_PROJECT), { mapSource: 'official-sample' }],
    ['loadProjectMapForSource by book', () => api.loadProjectMapForSource('/real', SAMPLE_BOOK), { mapSource: 'official-sample' }],
    ['buildProjectMapFromScan', () => api.buildProjectMapFromScan({ sourcePath: SAMPLE_PROJECT } as ProjectScanResult), {
      mapSource: 'official-sample',
    }],
    ['validateKeyFiles', () => api.validateKeyFiles(SAMPLE_PROJECT, ['a', 'b']), { valid: ['a', 'b'], invalid: [] }],
    ['readSourceFile', () => api.readSourceFile(SAMPLE_PROJECT, REACTIVE), {
      path: REACTIVE,
      content: 'export function reactive() {\n  return track();\n}\n',
      totalLines: 4,
      language: 'typescript',
    }],
    ['readSourceSnippet clamps the start and reads to the end', () => api.readSourceSnippet(SAMPLE_PROJECT, REACTIVE, 0, 99), {
      path: REACTIVE,
      startLine: 0,
      endLine: 99,
      content: 'export function reactive() {\n  return track();\n}\n',
      language: 'typescript',
    }],
    ['readSourceSnippet of a range', () => api.readSourceSnippet(SAMPLE_PROJECT, REACTIVE, 2, 3), {
      path: REACTIVE,
      startLine: 2,
      endLine: 3,
      content: '  return track();\n}',
      language: 'typescript',
    }],
    ['sliceChapterSources with an unknown path', () => api.sliceChapterSources(SAMPLE_PROJECT, ['packages/runtime-core/src/vnode.ts', 'nope.ts'], 10), {
      coverageNote: '《Sample》',
      content: '// File: packages/runtime-core/src/vnode.ts\nexport const a = 1;\n\n\n// File: nope.ts\n',
      fileLineCounts: [
        { path: 'packages/runtime-core/src/vnode.ts', lineCount: 2 },
        { path: 'nope.ts', lineCount: 1 },
      ],
      symbols: [],
    }],
    ['detectIncrementalChanges by project', () => api.detectIncrementalChanges('/real', SAMPLE_PROJECT), expect.objectContaining({
      bookId: 'official-sample-vue3-core',
      canIncremental: false,
      recommendation: '官方示范样书为只读内置样例，无需增量更新。',
    })],
  ])('%s answers without the host', async (_name, call, expected) => {
    await expect(call()).resolves.toEqual(expected);
    expect(calls).toEqual([]);
  });

  it('a real project with the sample\'s file paths reads its own files from the host', async () => {
    await api.readSourceFile('/work/vue-core', REACTIVE);
    await api.readSourceSnippet('/work/vue-core', REACTIVE, 1, 2);
    expect(calls.map(([cmd, args]) => [cmd, args.sourcePath])).toEqual([
      ['read_source_file_command', '/work/vue-core'],
      ['read_source_snippet_command', '/work/vue-core'],
    ]);
  });

  it('searchBook matches lines case-insensitively, trims snippets and an empty query matches every line', async () => {
    await expect(api.searchBook(SAMPLE_BOOK, 'Proxy')).resolves.toEqual([
      { chapterId: 'ch-vue3-1', chapterOrder: 1, chapterTitle: 'One', snippet: '# Proxy', lineNumber: 1 },
      { chapterId: 'ch-vue3-1', chapterOrder: 1, chapterTitle: 'One', snippet: 'the PROXY trap', lineNumber: 2 },
      { chapterId: 'ch-vue3-2', chapterOrder: 2, chapterTitle: 'Two', snippet: 'proxy again', lineNumber: 1 },
    ]);
    const all = await api.searchBook(SAMPLE_BOOK, '');
    expect(all.map((hit) => [hit.chapterId, hit.lineNumber])).toEqual([
      ['ch-vue3-1', 1],
      ['ch-vue3-1', 2],
      ['ch-vue3-1', 3],
      ['ch-vue3-2', 1],
    ]);
    expect(calls).toEqual([]);
  });

  describe('listBooks', () => {
    const disk = (id: string, bookPath = `/books/${id}`) => ({ id, bookPath }) as BookSummary;
    const sample = { id: 'official-sample-vue3-core', bookPath: SAMPLE_BOOK, title: 'S' };

    it.each<[string, BookSummary[], unknown[]]>([
      ['puts the sample first', [disk('a'), disk('b')], [sample, disk('a'), disk('b')]],
      ['with an empty shelf answers the sample alone', [], [sample]],
      ['replaces a disk copy in place', [disk('a'), disk('official-sample-vue3-core'), disk('b')], [
        disk('a'),
        sample,
        disk('b'),
      ]],
      ['matches a copy by its path', [disk('x', '/books/h/official-sample-copy')], [sample]],
    ])('%s', async (_name, hostList, expected) => {
      reply = async () => hostList;
      await expect(api.listBooks()).resolves.toEqual(expected);
      expect(calls.map(([cmd]) => cmd)).toEqual(['list_books_command']);
    });

    it('a failing host call yields the sample alone', async () => {
      reply = () => Promise.reject('Store error: broken');
      await expect(api.listBooks()).resolves.toEqual([sample]);
    });
  });
});
