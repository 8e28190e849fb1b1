// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import type { ProjectMap, ProjectMapModule } from '../../api/types';
import { applyMapViewDefaults, firstSentence, groupModulesIntoBands, mapLanguageMismatch } from './mapViewModel';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

const module = (id: string, order: number, extra: Partial<ProjectMapModule> = {}): ProjectMapModule => ({
  id,
  title: id.toUpperCase(),
  summary: '',
  coreFocus: '',
  keyFiles: [],
  dependsOn: [],
  order,
  ...extra,
});

const map = (extra: Partial<ProjectMap> = {}): ProjectMap => ({
  version: 1,
  builtAt: '2026-01-01T00:00:00Z',
  overview: { projectName: 'p', bookTitle: 'p', summary: '', techStack: [] },
  layers: [],
  modules: [],
  learningPath: [],
  conceptDistribution: [],
  keyFunctions: [],
  diagrams: { architectureLayers: '', moduleDependencies: '', dataFlow: '' },
  ...extra,
});

describe('firstSentence', () => {
  it.each([
    ['  调度器。其余部分  ', 80, '调度器。'],
    ['第一行\n第二行', 80, '第一行'],
    ['。开头就是标点', 80, '。开头就是标点'],
    ['   ', 80, ''],
    ['x'.repeat(120), 48, `${'x'.repeat(47)}…`],
    ['短句！后面', 3, '短句！'],
    ['长一点的句子！后面', 3, '长一…'],
  ])('%j (limit %d) gives %j', (text, limit, expected) => {
    expect(firstSentence(text, limit)).toBe(expected);
  });
});

describe('applyMapViewDefaults', () => {
  it('fills what a heuristic map leaves out and keeps present values, empty texts included', () => {
    const shown = applyMapViewDefaults(
      map({
        overview: { projectName: 'p', bookTitle: 'p', summary: '核心：项目目标：**快速解析**', techStack: [] },
        modules: [
          module('a', 1, { summary: '把请求排队。然后执行。', coreFocus: '排队' }),
          module('b', 2, { summary: '总结', coreFocus: '', whyExists: '', keyTakeaway: '' }),
        ],
        learningPath: [
          { id: 's1', title: '起步', kind: 'module', reason: '先看入口' },
          { id: 's2', title: '', kind: 'module', reason: null },
          { id: 's3', title: '循环', kind: 'module', reason: null, whyFirst: '', afterReading: '读完' },
          { id: 's4', title: '入口', kind: 'module', reason: null },
        ],
      }),
    );
    expect(shown.modules.map((m) => [m.whyExists, m.keyTakeaway])).toEqual([
      ['排队', '把请求排队。'],
      ['', ''],
    ]);
    expect(shown.learningPath.map((s) => [s.whyFirst, s.afterReading])).toEqual([
      ['先看入口', '理解 起步 在整体架构中的位置与职责'],
      ['第 2 步：建立理解的基础', '理解  在整体架构中的位置与职责'],
      ['', '读完'],
      ['第 4 步：建立理解入口的基础', '理解 入口 在整体架构中的位置与职责'],
    ]);
    expect(shown.overview.problemSolved).toBe('快速解析');
    expect(shown.overview.oneLiner).toBe('核心：项目目标：**快速解析**');
  });

  it('takes the problem up to a second goal mark, else the first sentence; lists that are not lists become empty', () => {
    const twice = applyMapViewDefaults(map({ overview: { projectName: 'p', bookTitle: 'p', summary: '项目目标: *A* 项目目标 B', techStack: [] } }));
    expect(twice.overview.problemSolved).toBe('A');
    const plain = applyMapViewDefaults(map({ overview: { projectName: 'p', bookTitle: 'p', summary: '一个解析器。很快。', techStack: [] } }));
    expect(plain.overview.problemSolved).toBe('一个解析器。');
    const broken = applyMapViewDefaults({ ...map(), modules: null, learningPath: {} } as unknown as ProjectMap);
    expect([broken.modules, broken.learningPath]).toEqual([[], []]);
    expect(applyMapViewDefaults(null)).toBeNull();
  });
});

describe('groupModulesIntoBands', () => {
  it('orders bands by layer and items by order (ties keep layer order), drops empty layers, repeats shared modules and adds the rest last', () => {
    const modules = [module('a', 2), module('b', 1), module('c', 1), module('d', 0), module('e', 5)];
    const bands = groupModulesIntoBands(
      [
        { id: 'core', name: '核心', description: '', moduleIds: ['a', 'c', 'b', 'gone'] },
        { id: 'ghost', name: '空', description: '', moduleIds: ['nothing'] },
        { id: 'edge', name: '边缘', description: '', moduleIds: ['a'] },
      ],
      modules,
      '其他模块',
      '未归入分层',
    );
    expect(bands.map((band) => [band.id, band.items.map((m) => m.id)])).toEqual([
      ['core', ['c', 'b', 'a']],
      ['edge', ['a']],
      ['__unlayered', ['d', 'e']],
    ]);
    expect(bands[2]).toMatchObject({ name: '其他模块', description: '未归入分层' });
  });
});

describe('mapLanguageMismatch', () => {
  const chinese = map({ overview: { projectName: 'p', bookTitle: 'p', summary: '一个调度器', techStack: [] } });
  const japanese = map({ overview: { projectName: 'p', bookTitle: 'p', summary: 'スケジューラの設計', techStack: [] } });
  const english = map({ language: 'en-US', modules: [module('a', 1, { title: 'Scheduler' })] });
  const inModule = map({ modules: [module('a', 1, { title: 'Loop', summary: '事件循环' })] });
  it.each([
    ['Chinese text under English', chinese, 'en-US', true],
    ['Chinese text in the first module under German', inModule, 'de-DE', true],
    ['English map under English', english, 'en-US', false],
    ['en-US map under Chinese', english, 'zh-CN', true],
    ['map without a language under Chinese', chinese, 'zh-TW', false],
    ['Chinese text under Japanese', chinese, 'ja-JP', true],
    ['Japanese text (kana) under Japanese', japanese, 'ja-JP', false],
    ['Japanese text under Korean', japanese, 'ko-KR', true],
    ['no map', null, 'en-US', false],
  ] as const)('%s: %s', (_name, shown, language, expected) => {
    expect(mapLanguageMismatch(shown, language)).toBe(expected);
  });
});
