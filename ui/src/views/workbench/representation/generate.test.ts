// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import '../../../app/i18n';
import * as commands from '../../../api/commands';
import { fakeScan, withScriptedPeer, type FakeProject, type ScriptedPeer } from '../../../pipeline/testSupport';
import { generateAdaptiveParagraphs } from '../heuristics/paragraphs';
import {
  REPRESENTATION_CACHE_LIMIT,
  isModelTier,
  readRepresentationCache,
  representationCacheKey,
  writeRepresentationCache,
  type RepresentationSet,
  type RepresentationTier,
} from './cache';
import { generateRepresentation } from './generate';
import { gatherRepresentationSources, representationSourcePaths } from './sources';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

vi.mock('../../../api/commands', () => ({ readSourceFile: vi.fn() }));
vi.mock('../../../llm/settings', async (original) => ({
  ...(await original<typeof import('../../../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const project: FakeProject = {
  sourcePath: '/work/ledger',
  files: {
    'src/main.ts': 'export function main() {\n  return serve();\n}',
    'src/core/engine.ts': 'export class Engine {}',
    'src/state/store.ts': 'export const store = new Map();',
    'src/util/log.ts': 'export const log = console.log;',
  },
};
const scan = fakeScan(project, {
  projectName: 'ledger',
  entryFiles: ['src/main.ts'],
  languages: [{ language: 'TypeScript', fileCount: 4, lineCount: 6 }],
});

const BRIEF = {
  title: 'Ledger',
  headline: 'A ledger that keeps transfers balanced.',
  coreFunctions: [{ name: 'Posting', description: 'posts entries', keyFiles: ['engine.ts', 'nowhere.ts'] }],
  codebaseModules: [{ name: 'Engine', description: 'core', keyFiles: ['src/core/engine.ts'] }],
  workflowSteps: [{ step: 1, title: 'Receive', description: 'a transfer arrives' }],
};
const paragraph = (i: number, dimension: string) => ({
  id: `p${i}`,
  index: i,
  title: `第 ${i} 段 · 维度 ${i}`,
  dimension,
  content: `### 🎯 一、概念本质与前置背景（为什么需要？）\n段落 ${i}`,
  keyFiles: ['src/main.ts', 'gone.ts'],
  factAnchors: [{ path: 'main.ts', startLine: 1, endLine: 3, label: '入口' }, { path: 'elsewhere/x.ts' }],
});
const PARAGRAPHS = { paragraphs: ['function', 'workflow', 'structure', 'boundary', 'primitive'].map((d, i) => paragraph(i + 1, d)) };
const TOPICS = {
  topics: [
    { id: 'topic-1', title: '记账引擎 (Engine)', tag: '核心引擎', architectureRole: 'posts', description: 'd', sourceFiles: ['src/core/engine.ts'], complexityScore: 5, minChaptersNeeded: 9 },
    { id: 'topic-2', title: '状态存储 (Store)', tag: '状态动力', architectureRole: 'keeps', description: 'd', complexityScore: 4 },
    { id: 'topic-3', title: '日志 (Log)', tag: '核心基石', architectureRole: 'logs', description: 'd' },
  ],
};

describe('generateRepresentation against the scripted peer', () => {
  const scripted = withScriptedPeer('ledger-model');
  let peer: ScriptedPeer;
  beforeEach(() => {
    peer = scripted();
    window.localStorage.clear();
    peer.setScenario({ repBrief: BRIEF, repParagraphs: PARAGRAPHS, repTopics: TOPICS });
    vi.mocked(commands.readSourceFile).mockImplementation(async (_root, path) => {
      const content = project.files[path];
      if (content === undefined) throw new Error('missing');
      return { content, totalLines: content.split('\n').length, language: 'typescript' } as never;
    });
  });

  it('asks the three tiers at once; a failing tier falls back, says so, and the rest is cached as model-built', async () => {
    // The first request of each tier is held until all three have arrived:
    // a client that asked one after another would never get that far.
    peer.fault(
      { match: '表现 01', fault: { hold: true } },
      { match: '表现 02', fault: { hold: true, status: 400, message: 'paragraphs refused' } },
      { match: '表现 02', times: 10, fault: { status: 400, message: 'paragraphs refused' } },
      { match: '表现 03', fault: { hold: true } },
    );
    const progress: string[] = [];
    const generating = generateRepresentation({ scan, onProgress: (s) => progress.push(s), bookLanguage: 'en-US' });
    await Promise.all([peer.waitFor('repBrief'), peer.waitFor('repParagraphs'), peer.waitFor('repTopics')]);
    for (let i = 0; i < 3; i++) peer.release();
    const set = await generating;

    const calls = peer.requests.filter((r) => r.of.startsWith('rep'));
    const firstAnswer = Math.min(...calls.map((r) => r.answeredAt));
    expect(calls.slice(0, 3).every((r) => r.receivedAt < firstAnswer)).toBe(true);
    expect(progress.map((s) => s.slice(0, 3))).toEqual(['1/3', '2/3', '3/3']);

    expect(set.modelTiers).toEqual(['brief', 'topics']);
    expect(set.fallbacks?.paragraphs).toMatchObject({ kind: 'status', providerMessage: expect.stringContaining('paragraphs refused') });
    expect([isModelTier(set, 'brief'), isModelTier(set, 'paragraphs'), isModelTier(set, 'topics')]).toEqual([true, false, true]);
    expect(set.paragraphs).toEqual(generateAdaptiveParagraphs(scan));
    expect(set.isAiGenerated).toBe(true);
    expect(set.modelId).toBe('ledger-model');

    // Key files are resolved against the scan; unknown ones are dropped.
    expect(set.brief.coreFunctions[0].keyFiles).toEqual(['src/core/engine.ts']);
    expect(set.brief.metrics).toEqual({ totalFiles: 4, totalLines: scan.totalLines, primaryLanguage: 'TypeScript' });
    expect(set.topics.map((t) => t.minChaptersNeeded)).toEqual([9, 5, 5]);
    expect(set.topics[2].complexityScore).toBe(4);

    expect(readRepresentationCache('/work/ledger', scan.sourceHash)?.modelTiers).toEqual(['brief', 'topics']);

    // Every call carries the whole excerpt text and ends with the output-language directive.
    const brief = peer.requestsOf('repBrief')[0];
    expect(brief?.user).toContain('### 源码文件: src/main.ts (3 行)\n```\nexport function main() {');
    expect(brief?.system.trimEnd().endsWith('严格输出符合结构的 JSON 对象。')).toBe(true);
  });

  it('keeps the replied path of an anchor that matches no file, and drops such key files', async () => {
    const set = await generateRepresentation({ scan });
    expect(set.paragraphs[0].keyFiles).toEqual(['src/main.ts']);
    expect(set.paragraphs[0].factAnchors).toEqual([
      { path: 'src/main.ts', startLine: 1, endLine: 3, label: '入口' },
      { path: 'elsewhere/x.ts', startLine: 1, endLine: 35, label: '关键调用入口' },
    ]);
    expect(set.paragraphs.map((p) => p.dimension)).toEqual(['function', 'workflow', 'structure', 'boundary', 'primitive']);
  });

  it('a topics reply that breaks its bounds (two chapters) makes that tier heuristic', async () => {
    peer.setScenario({ repTopics: { topics: TOPICS.topics.map((t) => ({ ...t, minChaptersNeeded: 2 })) } });
    const set = await generateRepresentation({ scan });
    expect(set.modelTiers).toEqual(['brief', 'paragraphs']);
    expect(set.fallbacks?.topics).toBeTruthy();
  });

  it('when every call fails nothing claims to be model-built, and the failures are kept with the set', async () => {
    peer.fault({ match: '表现', times: 30, fault: { status: 400, message: 'no' } });
    const set = await generateRepresentation({ scan });
    expect(set.isAiGenerated).toBe(false);
    expect(set.modelTiers).toEqual([]);
    expect(Object.keys(set.fallbacks ?? {})).toEqual(['brief', 'paragraphs', 'topics']);
    expect(readRepresentationCache('/work/ledger', scan.sourceHash)?.fallbacks).toEqual(set.fallbacks);
  });

  // Each form of a reply that is not the model's work, for each tier: the tier is not the model's, and says why.
  const blankParagraphs = { paragraphs: PARAGRAPHS.paragraphs.map((p) => ({ ...p, content: '  ' })) };
  const blankTopics = { topics: TOPICS.topics.map((t) => ({ ...t, description: '' })) };
  it.each<[string, string, unknown, string]>([
    ['brief', 'of another shape', { name: 'ledger', items: 'none' }, 'wrongShape'],
    ['brief', 'with its title alone', { title: 'Ledger' }, 'blank'],
    ['brief', 'with no text at all', '', 'empty'],
    ['paragraphs', 'of another shape', { items: [] }, 'wrongShape'],
    ['paragraphs', 'with empty paragraphs', blankParagraphs, 'blank'],
    ['paragraphs', 'with no text at all', '', 'empty'],
    ['topics', 'of another shape', { name: 'ledger' }, 'wrongShape'],
    ['topics', 'with empty descriptions', blankTopics, 'blank'],
    ['topics', 'with no text at all', '', 'empty'],
  ])('a %s reply %s is a failure of that tier', async (tier, _form, reply, kind) => {
    const scenarioKey = { brief: 'repBrief', paragraphs: 'repParagraphs', topics: 'repTopics' }[tier]!;
    peer.setScenario({ [scenarioKey]: reply });
    const set = await generateRepresentation({ scan });
    expect(isModelTier(set, tier as RepresentationTier)).toBe(false);
    expect(set.fallbacks?.[tier as RepresentationTier]).toMatchObject({ kind });
    expect(set.modelTiers).toHaveLength(2);
  });

  it('asks only the tiers asked for; a tier that fails keeps what the model wrote before and says why', async () => {
    const earlier = await generateRepresentation({ scan });
    peer.reset();
    peer.setScenario({ repBrief: { name: 'ledger', items: 'none' }, repParagraphs: PARAGRAPHS, repTopics: TOPICS });
    const set = await generateRepresentation({ scan, earlier, tiers: ['brief', 'topics'] });
    expect(peer.requests.map((r) => r.of).filter((of) => of === 'repParagraphs')).toEqual([]);
    expect(set.brief).toEqual(earlier.brief);
    expect(set.paragraphs).toEqual(earlier.paragraphs);
    expect(set.modelTiers).toEqual(['brief', 'paragraphs', 'topics']);
    expect(set.fallbacks?.brief).toMatchObject({ kind: 'wrongShape' });
    expect(readRepresentationCache('/work/ledger', scan.sourceHash)?.brief).toEqual(earlier.brief);
  });

  it('a stopped generation caches nothing', async () => {
    const controller = new AbortController();
    peer.fault({ match: '表现', times: 3, fault: { hold: true } });
    const generating = generateRepresentation({ scan, signal: controller.signal });
    await peer.waitFor('repBrief');
    controller.abort();
    await expect(generating).rejects.toBeTruthy();
    for (let i = 0; i < 3; i++) peer.release();
    expect(readRepresentationCache('/work/ledger', scan.sourceHash)).toBeNull();
  });
});

describe('source excerpts', () => {
  it.each([
    [
      'entry files first, then telling names, tests never',
      { entryFiles: ['app/boot.ts'], sourceFiles: ['lib/test_main.ts', 'lib/a.ts', 'lib/state.ts', 'lib/main.ts', 'app/boot.ts'] },
      ['app/boot.ts', 'lib/main.ts', 'lib/state.ts', 'lib/a.ts'],
    ],
    [
      'no entry and no telling name: the first twelve candidates',
      { entryFiles: [], sourceFiles: Array.from({ length: 14 }, (_, i) => `f${i}.rs`) },
      Array.from({ length: 12 }, (_, i) => `f${i}.rs`),
    ],
  ])('%s', (_what, extra, expected) => {
    expect(representationSourcePaths(fakeScan(project, extra))).toEqual(expected);
  });

  it('an unreadable file gives its stored preview, an empty one nothing', async () => {
    vi.mocked(commands.readSourceFile).mockImplementation(async (_root, path) => {
      if (path === 'a.ts') throw new Error('gone');
      return { content: path === 'b.ts' ? '' : 'x', totalLines: 1, language: 'ts' } as never;
    });
    const text = await gatherRepresentationSources(
      fakeScan(project, {
        entryFiles: [],
        sourceFiles: ['a.ts', 'b.ts', 'c.ts'],
        coreFileSummaries: [{ path: 'a.ts', lineCount: 9, preview: 'export const a = 1;' }],
      }),
    );
    expect(text).toBe('### 源码文件: a.ts (摘要)\n```\nexport const a = 1;\n```\n\n### 源码文件: c.ts (1 行)\n```\nx\n```');
  });

  it('sends no binary or minified file, and says it left it out', async () => {
    const contents: Record<string, string> = {
      'bin.c': 'ELF\u0000\u0001',
      'noise.c': '\uFFFD'.repeat(60) + 'int x;',
      'min.js': 'var a=1;'.repeat(6000),
      'latin.c': '/* caf\uFFFD */\nint x;',
    };
    vi.mocked(commands.readSourceFile).mockImplementation(
      async (_root, path) => ({ content: contents[path], totalLines: 1, language: 'c' }) as never,
    );
    const text = await gatherRepresentationSources(fakeScan(project, { entryFiles: [], sourceFiles: Object.keys(contents) }));
    expect(text.split('\n\n')).toEqual([
      '### 源码文件: bin.c (已省略：二进制文件，不是源码文本)',
      '### 源码文件: noise.c (已省略：二进制文件，不是源码文本)',
      '### 源码文件: min.js (已省略：行过长，是压缩或生成的代码)',
      '### 源码文件: latin.c (2 行)\n```\n/* caf\uFFFD */\nint x;\n```',
    ]);
  });
});

describe('representation cache', () => {
  const set = (generatedAt: string): RepresentationSet => ({
    brief: { title: 't' } as never,
    paragraphs: [],
    topics: [],
    generatedAt,
    isAiGenerated: true,
    modelId: 'm',
  });
  beforeEach(() => window.localStorage.clear());

  it('one entry for a path with either separator, "latest" without a hash; broken values are ignored', () => {
    expect(representationCacheKey('C:\\p\\q', '')).toBe('quorvelant_rep_v4_C:/p/q_latest');
    writeRepresentationCache('C:\\p\\q', undefined, set('2026-01-01'));
    expect(readRepresentationCache('C:/p/q', '')?.generatedAt).toBe('2026-01-01');
    window.localStorage.setItem(representationCacheKey('/x', 'h'), JSON.stringify({ brief: {}, paragraphs: [], topics: {} }));
    expect(readRepresentationCache('/x', 'h')).toBeNull();
  });

  it('keeps a bounded number of entries, and makes room in a full storage by dropping the oldest', () => {
    for (let i = 0; i < REPRESENTATION_CACHE_LIMIT + 2; i++) writeRepresentationCache(`/p${i}`, 'h', set(`2026-01-${String(i + 1).padStart(2, '0')}`));
    const keys = () => Object.keys(window.localStorage).filter((k) => k.startsWith('quorvelant_rep_v4_'));
    expect(keys()).toHaveLength(REPRESENTATION_CACHE_LIMIT);
    expect(readRepresentationCache('/p0', 'h')).toBeNull();
    expect(readRepresentationCache('/p1', 'h')).toBeNull();

    // A storage that refuses the write until two entries are gone.
    const real = Storage.prototype.setItem;
    let refusals = 2;
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key, value) {
      if (refusals-- > 0) throw new DOMException('full', 'QuotaExceededError');
      real.call(this, key, value);
    });
    writeRepresentationCache('/new', 'h', set('2026-02-01'));
    spy.mockRestore();
    expect(readRepresentationCache('/new', 'h')).not.toBeNull();
    // One goes for the limit, two more for the refusals.
    expect(['/p2', '/p3', '/p4', '/p5'].map((p) => readRepresentationCache(p, 'h') !== null)).toEqual([false, false, false, true]);
  });
});
