// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  classifyArchitectureLayers,
  distinctFileLabels,
  exportedSymbolsByPath,
  findFileByCandidates,
  isNoiseSourceFile,
  keySymbolsByPath,
  parseCargoToml,
  parsePackageJson,
  parseReadme,
  stripMarkdown,
} from './helpers';
import { detectDomainProfile } from './profiles';
import { scanOf } from './testScans';

describe('isNoiseSourceFile', () => {
  it.each([
    ['src/tests/a.ts', true],
    ['tests/a.ts', false],
    ['src\\Docs\\intro.ts', true],
    ['.github/workflows/ci.ts', true],
    ['pkg/.github/x.ts', true],
    ['src/config.JSON', true],
    ['notes.txt', true],
    ['src/example.ts', false],
    ['src/examples/demo.ts', true],
    ['src/mock/server.ts', true],
    ['src/mockData.ts', false],
  ])('%s -> %s', (path, noise) => expect(isNoiseSourceFile(path)).toBe(noise));
});

describe('distinctFileLabels', () => {
  it.each([
    ['names alone when they differ', ['src/a.ts', 'lib/b.ts'], ['a.ts', 'b.ts']],
    [
      'one name in four folders',
      ['sig/v1.6/sha256sum.txt', 'sig/v1.7/sha256sum.txt', 'sig/v1.7.1/sha256sum.txt', 'sig/v1.8/sha256sum.txt'],
      ['v1.6/sha256sum.txt', 'v1.7/sha256sum.txt', 'v1.7.1/sha256sum.txt', 'v1.8/sha256sum.txt'],
    ],
    ['folders of the same name at two depths', ['src/hono.ts', 'benchmarks/jsx/src/hono.ts', 'src/context.ts'], ['src/hono.ts', 'jsx/src/hono.ts', 'context.ts']],
    ['a path that ends another', ['x/a.ts', 'y/x/a.ts'], ['x/a.ts', 'y/x/a.ts']],
    ['one file listed twice', ['src/a.ts', 'src/a.ts'], ['a.ts', 'a.ts']],
  ])('%s', (_what, paths, labels) => {
    expect(distinctFileLabels(paths)).toEqual(labels);
  });
});

describe('findFileByCandidates', () => {
  const files = ['lib/xinit.cc', 'src/core/init.cc/x.c', 'src/init.cc'];

  it('prefers a path suffix, then a path component, then any substring, each over all candidates in order', () => {
    expect(findFileByCandidates(files, ['init.cc'], 'fb')).toBe('src/init.cc');
    expect(findFileByCandidates(['a/init.cc.bak', 'b/xinit.cc'], ['init.cc'], 'fb')).toBe('a/init.cc.bak');
    expect(findFileByCandidates(['b/xinit.cc'], ['nope', 'init.cc'], 'fb')).toBe('b/xinit.cc');
    // A later candidate's exact match beats an earlier candidate's looser one.
    expect(findFileByCandidates(['a/topo.cc.old', 'src/tuning.cc'], ['topo.cc', 'tuning.cc'], 'fb')).toBe('src/tuning.cc');
  });

  it('answers the fallback when nothing matches', () => {
    expect(findFileByCandidates(files, ['ras.cc'], 'src/misc/ras.cc')).toBe('src/misc/ras.cc');
  });
});

describe('symbol maps', () => {
  const summaries = [
    {
      path: 'a.ts',
      lineCount: 1,
      preview: 'export function a() {}\nexport const b = 1\nexport function a() {}\nexport class C {}\nexport type D = 1\nexport interface E {}\nexport const F = 2',
    },
    { path: 'lib.rs', lineCount: 1, preview: 'pub fn run() {}\npub struct State;' },
    { path: 'init.cc', lineCount: 1, preview: 'ncclResult_t ncclInit(void) {}\nncclResult_t ncclCommInitRank (int) {}' },
    { path: 'empty.ts', lineCount: 1, preview: '' },
  ];

  it('collects up to five names in order without repeats, only for files that have some', () => {
    expect(exportedSymbolsByPath(summaries)).toEqual({ 'a.ts': ['a', 'b', 'C', 'D', 'E'], 'lib.rs': ['run', 'State'] });
  });

  it('also takes C functions returning ncclResult_t, but only with white space after the name', () => {
    expect(keySymbolsByPath(summaries)['init.cc']).toEqual(['ncclCommInitRank']);
  });
});

describe('stripMarkdown', () => {
  it('drops badges and images, keeps link texts, removes tags and emphasis marks', () => {
    expect(
      stripMarkdown(
        '  [![CI](https://ci/badge.svg)](https://ci) ![logo](l.png) A **fast** _tool_ for [ledgers](https://x.y) <b>now</b> `v2` ~~old~~ ',
      ),
    ).toBe('A fast tool for ledgers now v2 old');
  });
});

describe('manifest readers', () => {
  it('reads name and trimmed description from package.json, nothing from invalid JSON', () => {
    expect(parsePackageJson('{"name":"ledger","description":"  Books money.  "}')).toEqual({
      name: 'ledger',
      description: 'Books money.',
    });
    expect(parsePackageJson('{"name":3}')).toEqual({});
    expect(parsePackageJson('{oops')).toEqual({});
  });

  it('reads name and description from the [package] section of Cargo.toml only', () => {
    const toml = [
      '[workspace]',
      'name = "not-this"',
      '[package]',
      'names = "nor-this"',
      'name="ledger-rs"',
      'description = "Fast ledger"',
      'name = "second"',
      '[dependencies]',
      'description = "dep"',
    ].join('\n');
    expect(parseCargoToml(toml)).toEqual({ name: 'ledger-rs', description: 'Fast ledger' });
  });
});

describe('parseReadme', () => {
  it('takes the first title and the introduction until two pieces or a second-level heading', () => {
    const text = [
      '[![badge](b.svg)](x)',
      '# **Ledger** API',
      '![shot](s.png)',
      '> A ledger for small teams',
      'https://example.com/a-very-long-link-line',
      'short line',
      'Keeps every transfer balanced and auditable.',
      'This third line is not needed at all.',
    ].join('\n');
    expect(parseReadme(text)).toEqual({
      title: 'Ledger API',
      summary: 'A ledger for small teams Keeps every transfer balanced and auditable.',
    });
  });

  it('gives a title without summary when a second-level heading follows the title', () => {
    expect(parseReadme('# Tool\n## Install\nThis line is long enough to count.')).toEqual({ title: 'Tool' });
    expect(parseReadme('   \n ')).toEqual({});
  });
});

describe('classifyArchitectureLayers', () => {
  it('puts each file in its first matching layer with rounded shares and three representatives', () => {
    const layers = classifyArchitectureLayers([
      'include/a.h',
      'src/api/b.ts',
      'src/core/c.ts',
      'src/net/d.cc',
      'src/ui/e.tsx',
      'src/util/f.ts',
      'src/util/g.ts',
      'docs/readme.md',
    ]);
    expect(layers.map((l) => [l.name, l.fileCount, l.percentage, l.representativeFiles.length])).toEqual([
      ['公共对外接口与接入头文件层', 2, 29, 2],
      ['核心通信算子与领域运算引擎', 1, 14, 1],
      ['底层硬件传输与硬件驱动层', 1, 14, 1],
      ['交互呈现与工作台视图层', 1, 14, 1],
      ['其他源文件', 2, 29, 2],
    ]);
    expect(classifyArchitectureLayers([])).toEqual([]);
  });
});

describe('detectDomainProfile', () => {
  it.each([
    [{ dependencySummary: 'dependencies: preact, zustand' }, 'FRONTEND_REACTIVITY'],
    [{ techStack: ['CUDA', 'React'] }, 'GPU_COMM'],
    [{ coreModules: ['src-tauri'], techStack: ['Tauri', 'Vue'] }, 'DESKTOP_WORKBENCH'],
    [{ projectName: 'ledger' }, 'GENERAL'],
  ])('%o -> %s', (fields, id) => expect(detectDomainProfile(scanOf(fields)).id).toBe(id));

  it('gives a project of no known kind no fixed claims about what it does', () => {
    const general = detectDomainProfile(scanOf({ projectName: 'ledger' }));
    expect(general.id).toBe('GENERAL');
    expect([general.headline, general.analogy, general.problemSolved, general.dataPipelineFlow, general.usageForm]).toEqual(['', '', '', '', '']);
    expect([general.coreFunctions, general.workflowSteps, general.boundarySafeguards]).toEqual([[], [], []]);
  });
});
