// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../api/commands';
import i18next from 'i18next';
import '../app/i18n';
import { resolveLlmSettings } from '../llm/settings';
import { sampleProjectMap, sampleScanResult } from '../api/sample';
import type { ProjectMap, SourceSymbol } from '../api/types';
import {
  ProjectMapReplySchema,
  buildAiProjectMap,
  buildProjectMapWithAi,
  locateKeyFunctions,
  locateSymbolLines,
  pickProjectMapFiles,
} from './projectMapBuilder';
import { fakeKeyFileValidation, fakeScan, fakeSlice, withScriptedPeer, type FakeProject } from './testSupport';

vi.mock('../api/commands', () => ({
  validateKeyFiles: vi.fn(),
  sliceChapterSources: vi.fn(),
  readSourceFile: vi.fn(),
  saveProjectMap: vi.fn(),
  buildProjectMapFromScan: vi.fn(),
  loadProjectMapForSource: vi.fn(),
}));
vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
  resolveLlmSettings: vi.fn(),
}));

const MODEL_SETTINGS = { providerId: 'custom', apiKey: 'sk-test-0001', baseUrl: 'http://127.0.0.1:9/v1', model: 'deepseek-chat' };

const LOOP = [
  '// The loop.',
  'export class Loop {',
  '  tick() {',
  '    return 1;',
  '  }',
  '}',
  '',
  'export function runLoop(limit: number) {',
  '  const loop = new Loop();',
  '  for (let i = 0; i < limit; i++) loop.tick();',
  '',
  '  return loop;',
  '}',
].join('\n');

const project: FakeProject = {
  sourcePath: '/project',
  files: {
    'src/main.ts': "import { runLoop } from './core/loop';\n\nexport function main() {\n  runLoop(3);\n  return 0;\n}\n",
    'src/core/loop.ts': `${LOOP}\n`,
    'src/net/router.ts': 'export const routes = {\n};\n',
    'src/util/log.ts': 'export class Logger {\n  level = 1;\n  write(text: string) {\n    console.log(text);\n    return text;\n  }\n}\n',
    'vendor/outside.ts': 'export function outside() {\n  return 1;\n  return 2;\n}\n',
  },
};
const SYMBOLS: Record<string, SourceSymbol[]> = {
  'src/core/loop.ts': [{ name: 'Loop', kind: 'class', startLine: 2, endLine: 6 }],
  'src/util/log.ts': [{ name: 'Logger::write', kind: 'function', startLine: 3, endLine: 6 }],
};
const scan = fakeScan(project, {
  sourceFiles: Object.keys(project.files).filter((path) => !path.startsWith('vendor/')),
  entryFiles: ['src/main.ts'],
  coreFileSummaries: [{ path: 'src/core/loop.ts', lineCount: 13, preview: 'export class Loop' }],
  coreModules: ['src\\net', 'src/util'],
});
const outline = {
  bookTitle: 'B',
  summary: 'S',
  chapters: [
    { id: 'ch-1', order: 1, title: '启动流程', summary: '', keyFiles: ['src/main.ts'], dependsOn: [], status: 'done' },
    { id: 'ch-2', order: 2, title: 'Model Loader', summary: '', keyFiles: [], dependsOn: [], status: 'done' },
  ],
};
const glossary = {
  terms: Array.from({ length: 9 }, (_, i) => ({ term: `term${i + 1}`, definition: 'd', plainExplanation: 'p', firstChapterId: 'ch-1' })),
};

/** A loose reply that every repair touches. */
const looseReply = {
  overview: { oneLiner: ' 一张地图 ', problemSolved: '读懂循环' },
  layers: {
    0: { id: 'entry', name: '入口', description: '启动', moduleIds: ['boot'] },
    1: { id: 'ghosts', name: '幽灵', description: '无', moduleIds: ['nobody'] },
    2: { id: 'core', name: '核心', description: '循环', moduleIds: 'loop' },
  },
  modules: {
    0: {
      id: 'boot',
      order: '3rd',
      title: '启动',
      summary: '入口',
      whyExists: '要有入口',
      keyTakeaway: '从这里开始',
      coreFocus: 'main',
      keyFiles: ['src\\main.ts', 'router.ts', 'src/main.ts', 'invented/x.ts'],
    },
    1: {
      id: 'loop',
      order: 2.7,
      title: 'Model Loader',
      summary: '循环',
      whyExists: 'w',
      keyTakeaway: 'k',
      coreFocus: 'tick',
      keyFiles: ['nowhere/a.ts'],
      dependsOn: 'boot',
    },
    2: { id: 'loop', order: 'first', title: '循环核心', summary: 's', whyExists: 'w', keyTakeaway: 'k', coreFocus: 'c', keyFiles: [] },
  },
  learningPath: [
    {
      id: 's1',
      title: '入口',
      kind: 'entry',
      whyFirst: null,
      estimatedMinutes: '12 minutes',
      filePath: 'src\\main.ts',
      startLine: '3',
      endLine: 6,
      codeSnippet: 'main()',
      goals: '看入口',
      quiz: [{ question: 'q', answer: 'a' }],
    },
    { id: 's2', title: '加载', kind: 'core', estimatedMinutes: 'soon', chapterId: 'loop', filePath: '../../etc/passwd' },
    { id: 's3', title: '调度', kind: 'x', chapterId: 'ch-1' },
  ],
  concepts: [
    { term: '循环', moduleId: 'loop', explanation: 'x' },
    { term: '幽灵', moduleId: 'ghost', explanation: 'y' },
  ],
  keyFunctions: [
    { name: 'runLoop', kind: 'function', filePath: 'core/loop.ts', significance: '驱动一切' },
    { name: 'write', kind: 'method', filePath: 'src/util/log.ts', significance: '写日志' },
    { name: 'routes', kind: 'const', filePath: 'src/net/router.ts', significance: '路由表' },
    { name: 'outside', kind: 'function', filePath: 'vendor/outside.ts', significance: '项目外' },
    { name: 'gone', kind: 'function', filePath: 'src/main.ts', significance: '不存在' },
  ],
};

const minimalReply = (patch: Record<string, unknown> = {}) => ({
  overview: { oneLiner: 'o', problemSolved: 'p' },
  layers: [{ id: 'l', name: 'L', description: 'd', moduleIds: ['m'] }],
  modules: [{ id: 'm', order: 1, title: 'M', summary: 's', whyExists: 'w', keyTakeaway: 'k', coreFocus: 'c', keyFiles: [] }],
  learningPath: [{ id: 's', title: 'S', kind: 'k' }],
  ...patch,
});

describe('the reply schema', () => {
  const step = (patch: Record<string, unknown>) => minimalReply({ learningPath: [{ id: 's', title: 'S', kind: 'k', ...patch }] });
  const module = (patch: Record<string, unknown>) =>
    minimalReply({ modules: [{ ...minimalReply().modules[0], ...patch }] });

  it.each([
    ['an order of 0', module({ order: 0 })],
    ['an empty title', module({ title: '  ' })],
    ['an estimate of 0', step({ estimatedMinutes: 0 })],
    ['an estimate of 200', step({ estimatedMinutes: '200' })],
    ['a line of 0', step({ startLine: 0 })],
    ['a null code snippet', step({ codeSnippet: null })],
    ['an empty diagram text', minimalReply({ diagrams: { architectureLayers: 'a', moduleDependencies: '', dataFlow: 'c' } })],
    ['no layer', minimalReply({ layers: [] })],
    ['no step', minimalReply({ learningPath: 'none' })],
    ['no overview', { ...minimalReply(), overview: undefined }],
  ])('refuses %s', (_name, reply) => {
    expect(ProjectMapReplySchema.safeParse(reply).success).toBe(false);
  });

  it('keeps absent optional keys absent and coerces present ones, null included', () => {
    const parsed = ProjectMapReplySchema.parse(
      minimalReply({ overview: { oneLiner: 'o', problemSolved: 'p', summary: null }, learningPath: [{ id: 's', title: 'S', kind: 'k', whyFirst: null, goals: null }] }),
    );
    expect(parsed.overview.summary).toBe('');
    expect(parsed.learningPath[0]).toEqual({ id: 's', title: 'S', kind: 'k', whyFirst: '', goals: [] });
    expect('afterReading' in parsed.learningPath[0]).toBe(false);
    expect([parsed.concepts, parsed.keyFunctions, parsed.modules[0].dependsOn]).toEqual([[], [], []]);
  });
});

describe('picking and locating', () => {
  it('picks entry files, summaries, then the first four core modules, at most 12 paths', () => {
    expect(pickProjectMapFiles(scan)).toEqual(['src/main.ts', 'src/core/loop.ts', 'src/net/router.ts', 'src/util/log.ts']);
    const many = fakeScan(
      { sourcePath: '/p', files: Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`lib/f${i}.ts`, 'x'])) },
      { entryFiles: ['main.ts'], coreFileSummaries: [{ path: 'main.ts', lineCount: 1, preview: '' }], coreModules: ['lib'] },
    );
    const picked = pickProjectMapFiles(many);
    expect(picked).toHaveLength(12);
    expect(picked.slice(0, 2)).toEqual(['main.ts', 'lib/f0.ts']);
  });

  const text = [
    'int helper = 2;',
    'static const char* Engine::start(int a) {',
    '  go();',
    '}',
    'fn spin_up() -> u8 {',
    '  1',
    '}',
  ].join('\n');

  it.each([
    ['a listed symbol', 'Logger::write', [{ name: 'Logger::write', kind: 'f', startLine: 3, endLine: 6 }], [3, 6]],
    ['a symbol by its short name', 'Engine::run', [{ name: 'App::Engine::run', kind: 'f', startLine: 9, endLine: 12 }], [9, 12]],
    ['the text when no listed symbol matches', 'spin_up', [{ name: 'other', kind: 'f', startLine: 1, endLine: 2 }], [5, 6]],
    ['a C++ definition in the text', 'Engine::start', [], [2, 3]],
    ['an assignment in the text', 'helper', [], [1, 3]],
    ['nothing', 'absent', [], null],
  ])('finds %s', (_what, name, symbols, expected) => {
    const found = locateSymbolLines(text, name, symbols as SourceSymbol[]);
    expect(found && [found.startLine, found.endLine]).toEqual(expected);
  });

  it('grows a range to a blank line three lines on, and to 80 lines at most', () => {
    const body = ['function a() {', '  one();', '  two();', '', '  three();'].join('\n');
    expect(locateSymbolLines(body, 'a')).toEqual({ startLine: 1, endLine: 4 });
    const long = ['function big() {', ...Array.from({ length: 100 }, (_, i) => `  step${i}();`)].join('\n');
    expect(locateSymbolLines(long, 'big')).toEqual({ startLine: 1, endLine: 80 });
  });

  it('reads at most 30 files one after another and skips a file it cannot read', async () => {
    let reads = 0;
    vi.mocked(commands.readSourceFile).mockImplementation(async (_s, path) => {
      reads++;
      if (path === 'bad.ts') throw new Error('File not found: bad.ts');
      return { path, content: 'function f() {\n  a();\n}\n', totalLines: 3, language: 'typescript' };
    });
    const fns = Array.from({ length: 35 }, (_, i) => ({ name: 'f', kind: 'k', filePath: i === 0 ? 'bad.ts' : `f${i}.ts`, significance: 's' }));
    const located = await locateKeyFunctions('/p', fns);
    expect(reads).toBe(30);
    expect(located).toHaveLength(29);
    expect(located[0]).toEqual({ name: 'f', kind: 'k', filePath: 'f1.ts', startLine: 1, endLine: 2, chapterIds: [], factCount: 0, significance: 's' });
  });
});

describe('building against the scripted peer', () => {
  const scripted = withScriptedPeer();
  const heuristic = { mapSource: 'scan-heuristic' } as ProjectMap;

  const invalidReply = minimalReply({ modules: [{ id: 'm', order: 0 }] });

  beforeEach(() => {
    vi.clearAllMocks();
    // The failures remembered between scans live in the page's storage.
    const stored = new Map<string, string>();
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => stored.get(key) ?? null,
      setItem: (key: string, value: string) => void stored.set(key, value),
    });
    vi.mocked(resolveLlmSettings).mockResolvedValue(MODEL_SETTINGS);
    vi.mocked(commands.validateKeyFiles).mockImplementation(async (_s, files) => fakeKeyFileValidation(project, files));
    vi.mocked(commands.sliceChapterSources).mockImplementation(async (_s, files) => fakeSlice(project, files));
    vi.mocked(commands.readSourceFile).mockImplementation(async (_s, path) => ({
      path,
      content: project.files[path],
      totalLines: project.files[path].split('\n').length,
      language: 'typescript',
      symbols: SYMBOLS[path] ?? [],
    }));
    vi.mocked(commands.saveProjectMap).mockReset().mockResolvedValue(undefined);
    vi.mocked(commands.buildProjectMapFromScan).mockReset().mockResolvedValue(heuristic);
    vi.mocked(commands.loadProjectMapForSource).mockReset().mockRejectedValue(new Error('项目地图尚未生成。请使用 AI 生成项目地图。'));
  });

  it('repairs, locates, links and stores a loose reply in the book language', async () => {
    const peer = scripted();
    peer.setScenario({ map: looseReply });
    const bookPath = '/data/books/p/b1';
    const map = await buildAiProjectMap({ scan, bookPath, bookContext: { outline, glossary }, bookLanguage: 'ja' });

    expect(commands.sliceChapterSources).toHaveBeenCalledWith('/project', pickProjectMapFiles(scan), 100000);
    const sent = peer.requestsOf('map')[0];
    expect(sent.body.temperature).toBe(0.25);
    expect(sent.body.max_tokens).toBe(8192);
    expect(sent.system).toContain('日本語');
    for (const piece of ['Files: 5\nTotal Lines:', '標準深層', '## Book Associations', '- ch-1 · keyFiles=src/main.ts', '- term8', 'L8: export function runLoop']) {
      expect(sent.user).toContain(piece);
    }
    expect(sent.user).not.toContain('- term9');

    expect([map.mapSource, map.promptVersion, map.language, map.overview.bookTitle]).toEqual([
      'ai',
      'project-map-v3',
      'ja-JP',
      'fixture プロジェクトマップ',
    ]);
    expect(map.overview).toMatchObject({ oneLiner: '一张地图', summary: '一张地图', techStack: ['TypeScript'] });
    expect(map.builtAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(map.layers.map((layer) => [layer.id, layer.moduleIds])).toEqual([
      ['entry', ['boot']],
      ['core', ['loop']],
    ]);
    expect(map.modules.map((m) => [m.id, m.order, m.keyFiles])).toEqual([
      ['boot', 3, ['src/main.ts', 'src/net/router.ts']],
      // Made-up files are dropped, and no other module's files stand in for them.
      ['loop', 2, []],
      ['loop', 1, []],
    ]);
    expect(map.learningPath).toEqual([
      {
        id: 's1',
        title: '入口',
        kind: 'entry',
        reason: '',
        whyFirst: '',
        estimatedMinutes: 12,
        filePath: 'src/main.ts',
        startLine: 3,
        endLine: 6,
        codeSnippet: 'main()',
        goals: ['看入口'],
        quiz: [{ question: 'q', answer: 'a' }],
      },
      { id: 's2', title: '加载', kind: 'core', reason: null, chapterId: 'ch-2' },
      { id: 's3', title: '调度', kind: 'x', reason: null, chapterId: 'ch-1' },
    ]);
    expect(map.conceptDistribution).toEqual([{ term: '循环', chapterId: 'loop', chapterTitle: '循环核心' }]);
    expect(map.keyFunctions.map((fn) => [fn.name, fn.filePath, fn.startLine, fn.endLine])).toEqual([
      ['runLoop', 'src/core/loop.ts', 8, 11],
      ['write', 'src/util/log.ts', 3, 6],
    ]);
    expect(map.diagrams.moduleDependencies).toContain('  boot --> loop');
    expect(commands.saveProjectMap).toHaveBeenCalledWith('/project', map, bookPath);
  });

  it('keeps the model chapter ids without a book', async () => {
    scripted().setScenario({ map: looseReply });
    const map = await buildAiProjectMap({ scan, targetLanguage: 'en-US' });
    expect(map.learningPath.map((step) => step.chapterId)).toEqual([undefined, 'loop', 'ch-1']);
    expect(map.overview.bookTitle).toBe('fixture Project Map');
    expect(commands.saveProjectMap).toHaveBeenCalledWith('/project', map, undefined);
  });

  it('answers the sample map for the sample project without the model or the host', async () => {
    const peer = scripted();
    const map = await buildAiProjectMap({ scan: sampleScanResult('en-US'), bookLanguage: 'ja' });
    expect(map).toEqual(sampleProjectMap('ja-JP'));
    expect(peer.requests).toHaveLength(0);
    expect(commands.sliceChapterSources).not.toHaveBeenCalled();
    expect(commands.saveProjectMap).not.toHaveBeenCalled();
  });

  it.each([
    ['a reply that stays invalid', () => scripted().setScenario({ map: invalidReply })],
    ['a failed save', () => vi.mocked(commands.saveProjectMap).mockRejectedValue(new Error('IO error: disk full'))],
    ['a failed slice', () => vi.mocked(commands.sliceChapterSources).mockRejectedValue(new Error('Source path not found'))],
  ])('falls back to the scan-heuristic map after %s', async (_what, arrange) => {
    arrange();
    const outcome = await buildProjectMapWithAi({ scan, silent: true });
    expect(outcome.map).toBe(heuristic);
    expect(outcome.failure).toBeTruthy();
    expect(commands.buildProjectMapFromScan).toHaveBeenCalledWith(scan);
    expect(console.warn).toHaveBeenCalledWith(
      'AI project map generation failed, falling back to scan heuristic:',
      expect.any(Error),
    );
  });

  it.each([
    ['of another shape', { name: 'ledger', items: 'none' }, /^The reply did not have the expected form \(overview, layers, modules, …\) \(2 requests sent\)\.$/],
    ['of the form with nothing in it', { overview: { oneLiner: '', problemSolved: ' ' }, layers: [], modules: [], learningPath: [] }, /^The reply had the expected form but left its content empty \(overview\.oneLiner, overview\.problemSolved, layers, …\) \(2 requests sent\)\.$/],
    ['with no text at all', '', /^The reply was empty \(2 requests sent\)\.$/],
  ])('a reply %s is no map of the model: the heuristic map is shown and the failure said', async (_form, reply, said) => {
    scripted().setScenario({ map: reply });
    const outcome = await buildProjectMapWithAi({ scan });
    expect(outcome.map).toBe(heuristic);
    expect(outcome.failure).toMatch(said);
    expect(commands.saveProjectMap).not.toHaveBeenCalled();
  });

  it('does not ask again for a map that failed with the same model settings, and asks once they change', async () => {
    const peer = scripted();
    peer.setScenario({ map: invalidReply });
    const first = await buildProjectMapWithAi({ scan });
    const sent = peer.requests.length;
    expect(first.failure).toMatch(/^The reply did not have the expected form/);
    expect(first.details).toContain('overview');

    const again = await buildProjectMapWithAi({ scan });
    expect(again).toMatchObject({ failure: first.failure, details: first.details, earlier: true });
    expect(peer.requests).toHaveLength(sent);
    // Said again in the interface language of the visit.
    await i18next.changeLanguage('de-DE');
    const german = await buildProjectMapWithAi({ scan });
    await i18next.changeLanguage('en-US');
    expect(german.failure).toMatch(/^Die Antwort hatte nicht die erwartete Form/);

    vi.mocked(resolveLlmSettings).mockResolvedValue({ ...MODEL_SETTINGS, model: 'another-model' });
    peer.setScenario({ map: undefined });
    const changed = await buildProjectMapWithAi({ scan });
    expect(changed.failure).toBeNull();
    expect(peer.requests.length).toBeGreaterThan(sent);
  });

  it('never writes a heuristic map over a stored model-built one, and passes on a failed heuristic build', async () => {
    scripted().setScenario({ map: invalidReply });
    const stored = { mapSource: 'ai' } as ProjectMap;
    vi.mocked(commands.loadProjectMapForSource).mockResolvedValue(stored);
    // The earlier map comes back with the failure, never as a new build.
    await expect(buildProjectMapWithAi({ scan })).resolves.toMatchObject({ map: stored, failure: expect.any(String) });
    expect(commands.buildProjectMapFromScan).not.toHaveBeenCalled();
    expect(commands.saveProjectMap).not.toHaveBeenCalled();

    vi.mocked(commands.loadProjectMapForSource).mockResolvedValue(heuristic);
    vi.mocked(commands.buildProjectMapFromScan).mockRejectedValue(new Error('扫描失败'));
    await expect(buildProjectMapWithAi({ scan })).rejects.toThrow('扫描失败');
  });
});
