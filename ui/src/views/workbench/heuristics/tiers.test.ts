// @vitest-environment node
// The three heuristic tiers on the scans of fixture projects of each kind.
import { describe, expect, it } from 'vitest';
import { SAMPLE_SOURCE_PATH } from '../../../api/sample';
import { MESSAGE_TABLES } from '../../../locales/all';
import type { ProjectMap, ProjectMapModule, ProjectScanResult } from '../../../api/types';
import zhTiers from './__fixtures__/zhTiers.json';
import { extractProjectBrief } from './brief';
import { generateAdaptiveParagraphs, paragraphTitles } from './paragraphs';
import { APP_SCAN, DESKTOP_SCAN, GENERAL_SCAN, GPU_SCAN, LIBRARY_SCAN, REACTIVITY_SCAN, scanOf } from './testScans';
import { generateProjectTopics } from './topics';

const mapWith = (fields: Partial<ProjectMap>): ProjectMap => ({ modules: [], layers: [], ...fields }) as unknown as ProjectMap;
const moduleWith = (id: string, keyFiles: string[], extra: Partial<ProjectMapModule> = {}) =>
  ({ id, title: `M ${id}`, summary: 's', coreFocus: '', whyExists: '', keyTakeaway: 'k', keyFiles, ...extra }) as ProjectMapModule;

describe('extractProjectBrief', () => {
  it('builds a general project brief from what the scan shows', () => {
    const brief = extractProjectBrief(GENERAL_SCAN, null, {}, 'zh-CN');
    expect(brief.title).toBe('ledger-api 架构与功能透视概览');
    expect(brief.headline).toBe('ledger-api：TypeScript 项目，源文件 9 个');
    // Nothing the scan cannot show: counts, languages, entry files and folders, no claimed capability.
    expect(brief.functionalSummary).toBe(
      '源文件 9 个，代码约 12,345 行。语言：TypeScript（7 个文件）、JavaScript（1 个文件）、Shell（1 个文件）。' +
        '入口文件：`src/main.ts`、`src/server.ts`。最大的目录：`src/`（7 个文件）、`scripts/`（1 个文件）。',
    );
    expect(brief.techBase).toBe('TypeScript / JavaScript / Shell · Node.js + Express + PostgreSQL + Docker');
    expect(brief.structuralSummary).toBe('全工程共由 9 个源文件组织构建，代码规模约 12,345 行，主导语言为 TypeScript（代码行数占比约 81%）。');
    expect(brief.metrics).toEqual({ totalFiles: 9, totalLines: 12345, primaryLanguage: 'TypeScript' });
    expect([brief.analogy, brief.problemSolved, brief.dataPipelineFlow]).toEqual(['', '', '']);
    expect([brief.coreFunctions, brief.workflowSteps, brief.keyFeatures]).toEqual([[], [], []]);
    expect(brief.usageForm).toBe('从扫描识别的入口文件 `src/main.ts`、`src/server.ts` 启动。');
    expect(brief.boundarySafeguards).toEqual(['`src/errors/guard.ts`：文件名含“error”']);
    expect(brief.codebaseModules).toEqual([]);
    expect(brief.architectureLayers).toEqual([
      '01 核心通信算子与领域运算引擎 (ledger.ts 等 1 个源文件，占比 13%)',
      '02 其他源文件 (main.ts, server.ts, transfer.ts 等 7 个源文件，占比 88%)',
    ]);
    expect(brief.keyModuleDetails).toEqual([
      { name: 'main.ts', path: 'src/main.ts', role: '扫描识别的入口文件', keySymbols: ['bootstrapApp', 'PORT'] },
      { name: 'server.ts', path: 'src/server.ts', role: '扫描识别的入口文件', keySymbols: [] },
      { name: 'transfer.ts', path: 'src/commands/transfer.ts', role: '源文件，80 行', keySymbols: ['TransferCommand', 'runTransfer'] },
      { name: 'ledger.ts', path: 'src/services/ledger.ts', role: '源文件，120 行', keySymbols: ['LedgerService', 'Entry'] },
      { name: 'store.ts', path: 'src/state/store.ts', role: '源文件', keySymbols: [] },
      { name: 'guard.ts', path: 'src/errors/guard.ts', role: '源文件', keySymbols: [] },
    ]);
  });

  it('falls back to C++, a 70% share and the local environment without languages or tech stack', () => {
    const brief = extractProjectBrief(scanOf({ fileCount: 0, totalLines: 0 }), null, {}, 'zh-CN');
    expect(brief.techBase).toBe('C++ · 本地工程环境');
    expect(brief.metrics.primaryLanguage).toBe('C++');
    expect(brief.structuralSummary).toContain('主导语言为 C++（代码行数占比约 70%）');
  });

  it('names and summarises from the manifest, then the README, then the headline', () => {
    const withDescription = extractProjectBrief(GENERAL_SCAN, null, {
      packageJson: '{"name":"ledger","description":"Double-entry books"}',
      readme: '# Ledger Handbook\nThis handbook explains the ledger service.',
    });
    expect(withDescription.title).toBe('Ledger Handbook 架构与功能透视概览');
    expect(withDescription.functionalSummary).toBe(
      '《Ledger Handbook》：Double-entry books。全工程由 9 个源文件组织构建。',
    );

    // A package.json without description: Cargo.toml is not consulted, the README summary is used.
    const cargo = '[package]\nname = "ledger-rs"\ndescription = "From cargo"';
    const fromReadme = extractProjectBrief(GENERAL_SCAN, null, {
      packageJson: '{"name":"ledger"}',
      cargoToml: cargo,
      readme: 'intro\n> Keeps books balanced',
    });
    expect(fromReadme.title).toBe('ledger 架构与功能透视概览');
    expect(fromReadme.functionalSummary).toMatch(/^源文件 9 个/);
    expect(extractProjectBrief(GENERAL_SCAN, null, { packageJson: '{}', readme: '# T\n> Keeps books balanced' }).functionalSummary).toBe(
      'Keeps books balanced',
    );
    expect(
      extractProjectBrief(GENERAL_SCAN, null, { readme: '# T\nOptimized primitives for everything here.' }).functionalSummary,
    ).toMatch(/^源文件 9 个/);
    expect(extractProjectBrief(GENERAL_SCAN, null, { cargoToml: cargo }).title).toBe('ledger-rs 架构与功能透视概览');
  });

  it('takes names, texts, modules, layers and up to six key files from a project map', () => {
    const map = mapWith({
      overview: { bookTitle: '', projectName: 'Ledger', oneLiner: 'Books money', problemSolved: 'Lost cents', summary: 'Sum', techStack: [] },
      modules: [
        moduleWith('m1', ['src/a.ts', 'src/b.h', 'docs/x.md', 'src/a.ts', 'src/net/p2p.cc'], { coreFocus: 'focus' }),
        moduleWith('m2', ['src/init.c', 'src/graph.ts', 'src/kernel.cu', 'src/z.ts']),
      ],
      layers: Array.from({ length: 10 }, (_, i) => ({ id: `l${i}`, name: `L${i + 1}`, description: 'd', moduleIds: [] })),
    });
    const brief = extractProjectBrief(GENERAL_SCAN, map);
    expect([brief.title, brief.headline, brief.problemSolved, brief.domainPurpose, brief.functionalSummary]).toEqual([
      'Ledger 架构与功能透视概览',
      'Books money',
      'Lost cents',
      'Lost cents',
      'Sum',
    ]);
    expect(brief.codebaseModules?.[0]).toEqual({ id: 'm1', name: 'M m1', description: 'focus', whyNeeded: 'k', keyFiles: map.modules[0].keyFiles });
    expect(brief.codebaseModules?.[1].description).toBe('s');
    expect(brief.architectureLayers[0]).toBe('01 L1：d');
    expect(brief.architectureLayers[9]).toBe('010 L10：d');
    // A project of no known kind: a role only from what the name or the scan says (the GPU roles are the GPU kind's).
    expect(brief.keyModuleDetails?.map((d) => [d.path, d.role])).toEqual([
      ['src/a.ts', '源文件'],
      ['src/b.h', '头文件'],
      ['src/net/p2p.cc', '源文件'],
      ['src/init.c', '源文件'],
      ['src/graph.ts', '源文件'],
      ['src/kernel.cu', '源文件'],
    ]);
    expect(brief.keyModuleDetails?.[0].keySymbols).toEqual([]);
  });

  it('takes no title from a map the host made from the scan', () => {
    const hostMap = mapWith({ mapSource: 'scan-heuristic', overview: { projectName: 'ledger-api', bookTitle: 'ledger-api project map' } as ProjectMap['overview'] });
    expect(extractProjectBrief(GENERAL_SCAN, hostMap, {}, 'en-US').title).toBe('ledger-api: architecture and features at a glance');
  });

  it('uses the profile of the project kind', () => {
    expect(extractProjectBrief(GPU_SCAN).coreFunctions).toHaveLength(8);
    expect(extractProjectBrief(GPU_SCAN).keyModuleDetails?.[0]).toEqual({
      name: 'init.cc',
      path: 'src/init.cc',
      role: '全局初始化与通信域生命周期管理',
      keySymbols: ['ncclCommInitRank'],
    });
    expect(extractProjectBrief(DESKTOP_SCAN).coreFunctions).toHaveLength(5);
  });

  it('answers the fixed sample brief for the built-in sample project, ignoring map and texts', () => {
    const sample = scanOf({ sourcePath: SAMPLE_SOURCE_PATH, fileCount: 0, totalLines: 0 });
    const brief = extractProjectBrief(sample, mapWith({ overview: { oneLiner: 'nope' } as ProjectMap['overview'] }), {
      readme: '# Other',
    });
    expect(brief.metrics).toEqual({ totalFiles: 3, totalLines: 8420, primaryLanguage: 'TypeScript' });
    expect(brief.headline).not.toBe('nope');
    expect(brief.coreFunctions).toHaveLength(4);
    expect(brief.workflowSteps).toHaveLength(4);
    expect(brief.architectureLayers).toHaveLength(4);
    expect(brief).not.toHaveProperty('codebaseModules');
    expect(brief).not.toHaveProperty('keyModuleDetails');
  });
});

describe('generateAdaptiveParagraphs', () => {
  const shape = (scan: Parameters<typeof generateAdaptiveParagraphs>[0]) =>
    generateAdaptiveParagraphs(scan).map((p) => [p.id, p.index, p.title, p.dimension, p.factAnchors.length]);

  it('always answers the five fixed paragraphs with one anchor each', () => {
    const expected = paragraphTitles().map((title, i) => [
      `p${i + 1}`,
      i + 1,
      title,
      ['function', 'workflow', 'structure', 'boundary', 'primitive'][i],
      1,
    ]);
    for (const scan of [GENERAL_SCAN, GPU_SCAN, DESKTOP_SCAN, REACTIVITY_SCAN, scanOf({})]) expect(shape(scan)).toEqual(expected);
  });

  it('says what the scan shows in the general paragraphs, and a role only where a name says so', () => {
    const p = generateAdaptiveParagraphs(GENERAL_SCAN);
    expect(p.map((x) => [x.keyFiles, x.keySymbols, x.factAnchors[0]])).toEqual([
      [['src/main.ts', 'src/server.ts'], ['bootstrapApp', 'PORT'], { path: 'src/main.ts', startLine: 1, endLine: 35, label: '扫描的起点' }],
      [['src/main.ts', 'src/server.ts'], ['bootstrapApp', 'PORT', 'LedgerService'], { path: 'src/main.ts', startLine: 1, endLine: 30, label: '阅读顺序中的第一个文件' }],
      [['src/main.ts'], ['bootstrapApp', 'PORT'], { path: 'src/main.ts', startLine: 1, endLine: 25, label: '最大目录中的第一个文件' }],
      [['src/errors/guard.ts'], [], { path: 'src/errors/guard.ts', startLine: 1, endLine: 25, label: '以错误或校验命名的文件' }],
      [['src/types.ts'], [], { path: 'src/types.ts', startLine: 1, endLine: 25, label: '以类型或模型命名的文件' }],
    ]);
    expect(p[0].content).toContain('**TypeScript**');
    expect(p[0].content).toContain('扫描识别出的入口文件：`src/main.ts`、`src/server.ts`。');
    expect(p[0].content).toContain('`src/main.ts` 定义了 `bootstrapApp`、`PORT`');
    // A reading order by what the scan shows, each file with its reason.
    expect(p[1].content).toContain(
      '1. `src/main.ts` — 扫描把它识别为入口文件\n2. `src/server.ts` — 扫描把它识别为入口文件\n3. `src/services/ledger.ts` — 扫描预览过它（120 行）\n4. `src/commands/transfer.ts` — 扫描预览过它（80 行）',
    );
    expect(p[1].content).toContain('- `src/server.ts`：文件名含“server”\n- `src/commands/transfer.ts`：文件名含“command”');
    expect(p[2].content).toContain('- `src/`：源文件 7 个\n- `scripts/`：源文件 1 个');
    expect(p[2].content).toContain('- `src/services`\n- `src/commands`');
    expect(p[3].content).toContain('- `src/errors/guard.ts`：文件名含“error”');
    // Without a file named for it, a dimension says the scan cannot show it.
    const flat = generateAdaptiveParagraphs(scanOf({ sourceFiles: ['a.py', 'b.py'] }), 'en-US');
    expect(flat[3].content).toContain('No file or folder name mentions errors, checks or permissions');
    expect(flat[4].content).toContain('No file name mentions types, models or schemas.');
    expect(flat[2].content).toContain("All 2 source files sit in the project's root folder.");
    expect(flat.map((x) => x.factAnchors[0].label)).toEqual([
      'Where the scan starts',
      'First file in the reading order',
      'Where the scan starts',
      'Where the scan starts',
      'Where the scan starts',
    ]);
  });

  it('presents no default file or symbol that the scan does not show', () => {
    const empty = generateAdaptiveParagraphs(scanOf({}));
    expect(empty.map((x) => [x.keyFiles, x.keySymbols])).toEqual(Array.from({ length: 5 }, () => [[], []]));
    expect(empty[0].content).not.toMatch(/`main`|bootstrap|src\/index\.ts/);

    // A package of scripts without src/ and without main or bootstrap.
    const pkg = scanOf({
      projectName: 'json',
      languages: [{ language: 'Python', fileCount: 3, lineCount: 900 }],
      techStack: ['Python'],
      entryFiles: ['json/__main__.py'],
      sourceFiles: ['json/__init__.py', 'json/__main__.py', 'json/decoder.py'],
      coreFileSummaries: [{ path: 'json/decoder.py', lineCount: 300, preview: 'class JSONDecoder(object):\n    def decode(self, s):' }],
    });
    const paragraphs = generateAdaptiveParagraphs(pkg);
    const text = paragraphs.map((x) => x.content).join('\n');
    expect(text).not.toMatch(/`main`|bootstrap|CoreModule|ErrorBoundary|DataModel/);
    expect(text).toContain('`json/__main__.py`');
    expect(paragraphs.every((x) => pkg.sourceFiles.includes(x.factAnchors[0].path))).toBe(true);

    const topics = generateProjectTopics(pkg);
    expect(topics.every((t) => t.entrySymbol === undefined || t.entrySymbol === 'JSONDecoder')).toBe(true);
    expect(topics.some((t) => /\bsrc\b/.test(t.title + t.description))).toBe(false);
    expect(topics.flatMap((t) => t.sourceFiles).every((path) => pkg.sourceFiles.includes(path))).toBe(true);

    const brief = extractProjectBrief(pkg, null, {}, 'en-US');
    expect(brief.structuralSummary + brief.functionalSummary).not.toMatch(/硬件加速|加速能力|调度/);
    expect(brief.keyModuleDetails?.flatMap((d) => d.keySymbols) ?? []).toEqual([]);
  });

  it('resolves the GPU files through the finder, with fixed symbols and anchors', () => {
    const p = generateAdaptiveParagraphs(GPU_SCAN);
    expect(p.map((x) => x.keyFiles)).toEqual([
      ['src/init.cc', 'src/include/nccl.h'],
      ['src/collectives/all_reduce.cc'],
      ['src/graph/topo.cc'],
      ['src/misc/ras.cc'],
      ['src/device/prims_ll.h'],
    ]);
    expect(p[1].factAnchors[0]).toEqual({ path: 'src/collectives/all_reduce.cc', startLine: 1, endLine: 30, label: 'AllReduce 集合通信排队与协议裁决' });
    // Only the names the previews show.
    expect(p[0].keySymbols).toEqual(['ncclCommInitRank']);
  });

  it('treats a web project with src/graphql as GPU, since the path test matches src/graph', () => {
    const web = scanOf({ sourceFiles: ['src/graphql/schema.ts', 'src/App.tsx'] });
    expect(generateAdaptiveParagraphs(web)[0].keySymbols).toEqual([]);
    expect(generateProjectTopics(web)[0].id).toBe('t1-gpu-topo');
  });

  it('takes the reactivity kind for a fork and for the built-in sample', () => {
    const fork = generateAdaptiveParagraphs(REACTIVITY_SCAN);
    expect(fork[0].keyFiles).toEqual(['packages/reactivity/src/reactive.ts', 'packages/reactivity/src/ref.ts']);
    expect(fork[2].keyFiles).toEqual([]);
    expect(fork[3].factAnchors[0]).toEqual({ path: 'packages/reactivity/src/effect.ts', startLine: 35, endLine: 70, label: '无限递归死锁防护与状态追踪重置' });
    const sample = generateAdaptiveParagraphs(scanOf({ sourcePath: SAMPLE_SOURCE_PATH }));
    expect(sample[0].factAnchors[0].label).toBe('reactive 响应式代理工厂入口');
  });

  it('finds the desktop shell files', () => {
    const p = generateAdaptiveParagraphs(DESKTOP_SCAN);
    expect(p[0].keyFiles).toEqual(['src-tauri/src/main.rs', 'src/main.tsx']);
    expect(p[1].factAnchors[0].path).toBe('src-tauri/src/commands.rs');
    expect(p[2].keyFiles[0]).toBe('src/App.tsx');
  });
});

// Files of two core modules, one of the names also a folder deeper down.
const FALLBACK_FILES = ['beta/c.ts', 'pkg/alpha/a.ts', 'pkg/alpha/b.ts', 'x/beta/d.ts'];

describe('generateProjectTopics', () => {
  it('answers the seven GPU topics with resolved and fixed files', () => {
    const topics = generateProjectTopics(GPU_SCAN);
    // Topics without any file of the project go; entry symbols the previews do not show are left out.
    expect(topics.map((t) => [t.id, t.tag, t.entrySymbol, t.complexityScore, t.minChaptersNeeded])).toEqual([
      ['t1-gpu-topo', '核心基石', undefined, 5, 6],
      ['t2-gpu-protocol', '通信中枢', undefined, 5, 7],
      ['t3-gpu-collectives', '核心引擎', undefined, 5, 8],
      ['t6-gpu-device', '底层原语', undefined, 5, 6],
      ['t7-gpu-ras', '安全边界', undefined, 4, 3],
    ]);
    expect(topics[0].sourceFiles).toEqual(['src/graph/topo.cc']);
  });

  it('answers six fixed reactivity topics for the sample, and the keyword topics with files for a desktop shell', () => {
    const sample = generateProjectTopics(scanOf({ sourcePath: SAMPLE_SOURCE_PATH }));
    expect(sample.map((t) => t.id)).toEqual(['t1-vue-traps', 't2-vue-effect', 't3-vue-computed', 't4-vue-scope', 't5-vue-ref', 't6-vue-guards']);
    expect(sample[1].sourceFiles).toEqual(['packages/reactivity/src/effect.ts', 'packages/reactivity/src/dep.ts']);
    const desktop = generateProjectTopics(DESKTOP_SCAN);
    expect(desktop.map((t) => t.id)).toEqual(['t1-desktop-shell', 't2-desktop-ipc', 't3-desktop-state', 't5-desktop-ui']);
    expect(desktop[2].sourceFiles).toEqual(['src/state/store.ts']);
  });

  it('lists the general topics whose words a file name holds, titled by those words, with symbols from the previews', () => {
    const topics = generateProjectTopics(GENERAL_SCAN, 'en-US');
    expect(topics.map((t) => [t.id, t.title, t.entrySymbol, t.sourceFiles])).toEqual([
      ['topic-core-domain', 'Code named “service”', 'LedgerService', ['src/services/ledger.ts']],
      ['topic-ipc-contract', 'Code named “command”', 'TransferCommand', ['src/commands/transfer.ts']],
      ['topic-state-governance', 'Code named “store”', undefined, ['src/state/store.ts']],
      ['topic-safety-boundary', 'Code named “guard”', undefined, ['src/errors/guard.ts']],
    ]);
    expect(topics[0].architectureRole).toBe('Files: ledger.ts');
    expect(topics[0].description).toBe(
      '### 📂 1. Files\nFiles whose names contain “service”:\n- `src/services/ledger.ts` · lines: 120 · defines `LedgerService`, `Entry`\n\n' +
        '### 🧭 2. Where to start\nStart with `src/services/ledger.ts`: the scan previewed it (lines: 120).',
    );
    // A word inside another word is no name: "rapid" does not say "api".
    expect(generateProjectTopics(scanOf({ sourceFiles: ['src/rapid.ts', 'src/capital.ts'] })).map((t) => t.id)).not.toContain('topic-ipc-contract');
  });

  it('adds fallback topics when fewer than three result', () => {
    const onlyCore = scanOf({ sourceFiles: ['src/core/a.ts', 'src/core/b.ts', 'lib/c.ts'] });
    const topics = generateProjectTopics(onlyCore);
    expect(topics.map((t) => t.id)).toEqual(['topic-core-domain', 'topic-fallback-1']);
    expect(topics[1]).toMatchObject({
      title: 'src 目录',
      tag: '核心基石',
      complexityScore: 4,
      minChaptersNeeded: 5,
      sourceFiles: ['src/core/a.ts', 'src/core/b.ts'],
    });
    expect(topics[1]).not.toHaveProperty('entrySymbol');
    expect(topics[0]).not.toHaveProperty('entrySymbol');

    // A module's files are those of its own folder, never of a folder of the same name deeper down.
    const modules = generateProjectTopics(scanOf({ sourceFiles: FALLBACK_FILES, coreModules: ['pkg/alpha/', 'beta'] }));
    expect(modules.map((t) => [t.id, t.tag, t.sourceFiles])).toEqual([
      ['topic-core-domain', '核心引擎', ['beta/c.ts', 'pkg/alpha/a.ts', 'pkg/alpha/b.ts', 'x/beta/d.ts']],
      ['topic-fallback-1', '核心基石', ['pkg/alpha/a.ts', 'pkg/alpha/b.ts']],
      ['topic-fallback-2', '业务引擎', ['beta/c.ts']],
    ]);
  });
});

describe('the tiers in the interface language', () => {
  const NAMES =
    'AppState Mutex bootstrap ReactiveEffect ReactiveFlags activeEffect createDep effectScope invoke main mutableHandlers readonlyHandlers pauseTracking resetTracking reactive ref toRaw track trigger unref toRef value effect computed readonly ' +
    'ncclAllReduce ncclChannel ncclCommAbort ncclCommInitRank ncclEnqueueCheck ncclGetUniqueId ncclGraphSearch ncclTopoComputePaths ncclTopoSystem';
  const fullScan = (projectName: string, sourceFiles: string[]) =>
    scanOf({ projectName, sourceFiles, coreFileSummaries: [{ path: sourceFiles[0], lineCount: 1, preview: NAMES }] });

  // The Chinese texts of every kind, byte for byte (the general kind's say only what the scan shows).
  const built = (language: string) => {
    const tiers = (scan: ProjectScanResult) => ({
      brief: extractProjectBrief(scan, null, { readme: '# T\n', packageJson: '' }, language),
      paragraphs: generateAdaptiveParagraphs(scan, language),
      topics: generateProjectTopics(scan, language),
    });
    const withMap = mapWith({
      overview: {} as ProjectMap['overview'],
      layers: [
        { name: 'API', description: 'routes' },
        { name: 'Core', description: 'services' },
      ] as ProjectMap['layers'],
    });
    return {
      GENERAL_SCAN: tiers(GENERAL_SCAN),
      GPU_SCAN: tiers(GPU_SCAN),
      DESKTOP_SCAN: tiers(DESKTOP_SCAN),
      REACTIVITY_SCAN: tiers(REACTIVITY_SCAN),
      GENERAL_WITH_MAP: {
        brief: extractProjectBrief(GENERAL_SCAN, withMap, { packageJson: '{"name":"ledger","description":"Double-entry books"}' }, language),
      },
      SAMPLE: tiers(scanOf({ sourcePath: SAMPLE_SOURCE_PATH, fileCount: 3, totalLines: 420 })),
      // Every fixed text of each kind: each file and name the texts mention is in the scan.
      GPU_FULL: tiers(fullScan('nccl', ['src/init.cc', 'src/include/nccl.h', 'src/collectives/all_reduce.cc', 'src/enqueue.cc', 'src/graph/topo.cc', 'src/misc/ras.cc', 'src/misc/progress_monitor.cc', 'src/device/prims_ll.h', 'src/channel.cc', 'src/transport/transport.cc', 'src/transport/p2p.cc', 'src/transport/net.cc', 'src/proxy.cc'])),
      DESKTOP_FULL: tiers(fullScan('desk', ['src-tauri/src/main.rs', 'src-tauri/src/commands.rs', 'src-tauri/src/error.rs', 'src-tauri/src/state.rs', 'src/main.tsx', 'src/api/invoke.ts', 'src/App.tsx', 'src/state/store.ts', 'src/storage/db.ts', 'src/components/Panel.tsx', 'src-tauri/src/security.rs'])),
      REACTIVITY_FULL: tiers(fullScan('fork', ['reactive.ts', 'effect.ts', 'baseHandlers.ts', 'dep.ts', 'ref.ts', 'computed.ts', 'effectScope.ts', 'collectionHandlers.ts'].map((name) => `packages/reactivity/src/${name}`))),
      GENERAL_FULL: tiers(fullScan('shop', ['src/main.ts', 'src/server.ts', 'src/services/cart.ts', 'src/api/routes.ts', 'src/state/store.ts', 'src/storage/db.ts', 'src/components/Cart.tsx', 'src/errors/guard.ts', 'src/types.ts'])),
      // Too few topics by their words: one stands in for each core module.
      FALLBACK: { topics: generateProjectTopics(scanOf({ sourceFiles: FALLBACK_FILES, coreModules: ['pkg/alpha/', 'beta'] }), language) },
    };
  };

  it('keeps the Chinese texts of every kind of project', () => {
    expect(JSON.parse(JSON.stringify(built('zh-CN')))).toEqual(zhTiers);
  });

  it('fills names and counts into the texts of the language', () => {
    const brief = extractProjectBrief(GENERAL_SCAN, null, {}, 'en-US');
    expect(brief.title).toBe('ledger-api: architecture and features at a glance');
    expect(brief.structuralSummary).toBe(
      'Source files in the project: 9, lines of code: about 12,345; its main language is TypeScript (about 81% of the lines).',
    );
    expect(brief.architectureLayers[1]).toBe('02 Other source files (main.ts, server.ts, transfer.ts, 7 source files in all, 88%)');
    expect(extractProjectBrief(GENERAL_SCAN, null, {}, 'de-DE').structuralSummary).toContain('12.345');
    expect(generateAdaptiveParagraphs(GENERAL_SCAN, 'en-US')[0].factAnchors[0].label).toBe('Where the scan starts');
  });

  it.each(['en-US', 'es-ES', 'de-DE', 'fr-FR', 'pt-BR', 'ru-RU'])('writes no CJK character and no unfilled placeholder in %s', (language) => {
    const cjk = /[\u3000-\u30ff\u3400-\u9fff\uac00-\ud7af\uff00-\uffef]|\{\{/;
    for (const [name, kind] of Object.entries(built(language))) {
      // A topic's tag is a key of the tag table, which the panel shows in the interface language.
      const shown = { ...kind, topics: 'topics' in kind ? kind.topics.map(({ tag: _tag, ...topic }) => topic) : [] };
      expect([name, JSON.stringify(shown)]).not.toEqual([name, expect.stringMatching(cjk)]);
    }
  });

  it('tags every topic with a key of the tag table', () => {
    const tags = (MESSAGE_TABLES['zh-CN'].translation.representation as Record<string, Record<string, string>>).tags;
    const topics = Object.values(built('en-US')).flatMap((kind) => ('topics' in kind ? kind.topics : []));
    expect(topics.filter((topic) => !(topic.tag in tags)).map((topic) => [topic.id, topic.tag])).toEqual([]);
  });
});

// Claims a fallback text may make only when a file, folder or name of the
// project says so: the claim, and the name words that show it.
const CLAIMS: [RegExp, string[]][] = [
  [/\bconfigur|\bsettings\b/i, ['config', 'conf', 'settings']],
  [/\benvironment\b/i, ['env', 'environment']],
  [/\brequests?\b/i, ['request', 'http', 'server', 'route', 'view']],
  [/\bcommands?\b/i, ['command', 'cmd', 'cli']],
  [/\bdispatch/i, ['dispatch', 'router', 'route']],
  [/\bstate\b/i, ['state', 'store']],
  [/\bcontext\b/i, ['context']],
  [/\bvalidat/i, ['validate', 'validator', 'validation']],
  [/\bpermission/i, ['permission', 'auth']],
  [/\bauthentic/i, ['auth']],
  [/\brollback|\broll back/i, ['rollback', 'transaction']],
  [/\brout(e|es|ing)\b/i, ['route', 'router', 'routes']],
  [/\bprotocol/i, ['protocol']],
  [/\bstorage\b|\bpersist/i, ['storage', 'store', 'db', 'persist', 'repository']],
  [/\bknowledge index\b/i, ['index']],
  [/\block(s|ing|-free)?\b|\bconcurren/i, ['lock', 'thread', 'concurrent', 'async']],
  [/\bdata contracts?\b|\bcore types\b/i, ['type', 'types', 'schema', 'model']],
  [/\blifecycle\b|\bcommunicator\b/i, ['lifecycle', 'comm']],
  [/\bdatabase\b/i, ['db', 'database', 'sql', 'sqlite']],
  [/\bschedul/i, ['schedule', 'scheduler']],
  [/\bpipeline\b/i, ['pipeline']],
  [/\btransport\b/i, ['transport']],
];

describe('fallback tiers on real-shaped scans', () => {
  /** Every name word the scan shows: of its files and folders, its core modules and the identifiers of its previews. */
  const shownWords = (scan: ProjectScanResult) =>
    new Set([
      ...[...scan.sourceFiles, ...scan.coreModules].flatMap((path) =>
        path.replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase().split(/[^a-z0-9]+/),
      ),
      ...scan.coreFileSummaries.flatMap((summary) => (summary.preview.match(/[A-Za-z_]\w*/g) ?? []).map((word) => word.toLowerCase())),
    ]);
  /** The sentences a reader sees in the three tiers, in English. */
  const sentences = (scan: ProjectScanResult) => {
    const brief = extractProjectBrief(scan, null, {}, 'en-US');
    const texts = [
      brief.headline,
      brief.functionalSummary,
      brief.analogy,
      brief.problemSolved,
      brief.structuralSummary,
      brief.usageForm ?? '',
      brief.dataPipelineFlow ?? '',
      ...(brief.boundarySafeguards ?? []),
      ...brief.coreFunctions.flatMap((f) => [f.name, f.description, f.whyNeeded]),
      ...brief.workflowSteps.flatMap((step) => [step.title, step.description]),
      ...(brief.keyModuleDetails ?? []).map((detail) => detail.role),
      ...generateAdaptiveParagraphs(scan, 'en-US').flatMap((p) => [p.content, p.factAnchors[0].label]),
      ...generateProjectTopics(scan, 'en-US').flatMap((topic) => [topic.title, topic.architectureRole, topic.description]),
    ];
    return texts.flatMap((text) => text.split(/\n|(?<=\.)\s/)).filter((text) => text.trim() !== '');
  };

  it.each([
    ['a library package', LIBRARY_SCAN],
    ['an application', APP_SCAN],
  ])('in %s, no sentence names a capability that no name of the project shows', (_kind, scan) => {
    const words = shownWords(scan);
    // A sentence saying what the scan cannot show claims nothing.
    const claims = sentences(scan).filter((sentence) => !/\bno file\b|\bcannot (show|tell)\b/i.test(sentence));
    const unsupported = claims.flatMap((sentence) =>
      CLAIMS.filter(([claim, evidence]) => claim.test(sentence) && !evidence.some((word) => words.has(word) || words.has(`${word}s`))).map(
        ([claim]) => `${String(claim)}: ${sentence}`,
      ),
    );
    expect(unsupported).toEqual([]);
  });

  it('neither repeats the title as the summary nor names a language twice', () => {
    for (const scan of [LIBRARY_SCAN, APP_SCAN]) {
      const brief = extractProjectBrief(scan, null, {}, 'en-US');
      expect(brief.functionalSummary).not.toContain(brief.title);
      expect(brief.headline).not.toBe(brief.title);
    }
    expect(extractProjectBrief(LIBRARY_SCAN, null, {}, 'en-US').techBase).toBe('Python');
    expect(extractProjectBrief(APP_SCAN, null, {}, 'en-US').techBase).toBe('Python / JavaScript · Flask + SQLite');
  });

  it('lists as main source files of a Go library the files the scan knows to be large, never its tests', () => {
    const names = ['active_help', 'args', 'bash_completions', 'cobra', 'command', 'command_notwin', 'completions', 'flag_groups', 'zsh_completions'];
    const scan = scanOf({
      projectName: 'cobra',
      languages: [{ language: 'Go', fileCount: 20, lineCount: 9000 }],
      // The scan lists them alphabetically, each file beside its tests.
      sourceFiles: [...names.flatMap((name) => [`${name}.go`, `${name}_test.go`]), 'doc/man_docs.go', 'doc/md_docs.go'].sort(),
      coreFileSummaries: [
        { path: 'command.go', lineCount: 1810, preview: 'package cobra\n\ntype Command struct {' },
        { path: 'completions.go', lineCount: 1006, preview: 'package cobra\n\nfunc (c *Command) initCompleteCmd(args []string) {' },
        { path: 'bash_completions.go', lineCount: 712, preview: 'package cobra\n\nfunc writePreamble(buf io.StringWriter, name string) {' },
      ],
    });
    const main = generateProjectTopics(scan, 'en-US').find((topic) => topic.id === 'topic-core-domain');
    expect(main?.title).toBe('Main source files');
    expect(main?.sourceFiles).toEqual(['command.go', 'completions.go', 'bash_completions.go', 'active_help.go']);
    expect(main?.description).toContain('Start with `command.go`');
    // With nothing but tests, the tests are what there is.
    const onlyTests = generateProjectTopics(scanOf({ sourceFiles: ['a_test.go', 'b_test.go'] }), 'en-US');
    expect(onlyTests.find((topic) => topic.id === 'topic-core-domain')?.sourceFiles).toEqual(['a_test.go', 'b_test.go']);
  });

  it('gives a file a role only where its name or the scan says so', () => {
    const scan = scanOf({
      entryFiles: ['src/cli.ts'],
      sourceFiles: ['src/cli.ts', 'src/index.ts', 'src/init.ts', 'src/graph.ts'],
      coreFileSummaries: [{ path: 'src/graph.ts', lineCount: 64, preview: 'export class Graph {}' }],
    });
    const roles = (extractProjectBrief(scan, null, {}, 'en-US').keyModuleDetails ?? []).map((d) => [d.path, d.role]);
    // An index re-exports; "init" and "graph" in a name are no lifecycle and no hardware topology.
    expect(roles).toEqual([
      ['src/cli.ts', 'Entry file named by the scan'],
      ['src/index.ts', "The package's own file (its name says so)"],
      ['src/init.ts', 'Source file'],
      ['src/graph.ts', 'Source file, lines: 64'],
    ]);
    // A 32-line cache is a file named "cache", not a persistence engine.
    const cache = generateProjectTopics(LIBRARY_SCAN, 'en-US').find((topic) => topic.sourceFiles.includes('jwt/jwk_set_cache.py'));
    expect(cache?.title).toBe('Code named “cache”');
  });
});

