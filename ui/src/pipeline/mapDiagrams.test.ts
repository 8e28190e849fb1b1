import mermaid from 'mermaid';
import i18n from '../app/i18n';
import { beforeAll, describe, expect, it } from 'vitest';
import type { ProjectMap, ProjectMapModule } from '../api/types';
import {
  buildMapDiagrams,
  fileBaseName,
  isDegenerateRange,
  mermaidLabel,
  mermaidNodeId,
  withMapDiagrams,
} from './mapDiagrams';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

const module = (id: string, title: string, extra: Partial<ProjectMapModule> = {}) => ({
  id,
  title,
  keyFiles: [] as string[],
  dependsOn: [] as string[],
  order: 1,
  ...extra,
});

describe('ids, labels and base names', () => {
  it.each([
    ['3d-render', 'n_3d_render'],
    ['', 'node'],
    ['渲染器', '___'],
    ['core_loop', 'core_loop'],
  ])('node id of %j is %s', (id, expected) => expect(mermaidNodeId(id)).toBe(expected));

  it('cleans a label to one safe line of at most 96 units', () => {
    expect(mermaidLabel(' Say "hi" [a]\n<b>#c;  d ')).toBe("Say 'hi' （a） bc d");
    expect(mermaidLabel('x'.repeat(120))).toBe('x'.repeat(96));
  });

  it.each([
    ['src\\net\\client.rs', 'client.rs'],
    ['client.rs', 'client.rs'],
    ['src/dir/', 'src/dir/'],
  ])('base name of %s is %s', (path, expected) => expect(fileBaseName(path)).toBe(expected));

  it.each([
    [1, 1, true],
    [0, 1, true],
    [1, 2, false],
    [5, 5, false],
  ])('range %i-%i degenerate: %s', (start, end, expected) => expect(isDegenerateRange(start, end)).toBe(expected));
});

describe('the four diagrams', () => {
  const modules = [
    module('client', 'Client', { keyFiles: ['src\\net\\client.rs'], dependsOn: ['core', 'ghost'], order: 2 }),
    module('core', 'Core "engine"', { keyFiles: ['core/engine.rs'], order: 1 }),
  ];
  const layers = [
    { id: 'net-layer', name: 'Network [io]', moduleIds: ['client', 'missing'] },
    { id: 'empty', name: 'Nothing here', moduleIds: ['missing'] },
    { id: 'core-layer', name: 'Core', moduleIds: ['core'] },
  ];
  const steps = ['Start', 'Loop', 'Queue', 'Done', 'Extra'].map((title, i) => ({ id: `step-${i + 1}`, title }));

  it('draws layers, dependencies, data flow and the path from the map lists', async () => {
    const diagrams = buildMapDiagrams(layers, modules, steps);
    expect(diagrams.architectureLayers).toBe(
      [
        'flowchart TB',
        '  subgraph net_layer["Network （io）"]',
        '    client["Client · client.rs"]',
        '  end',
        '  subgraph core_layer["Core"]',
        '    core["Core \'engine\' · engine.rs"]',
        '  end',
      ].join('\n'),
    );
    expect(diagrams.moduleDependencies).toBe(
      [
        'flowchart LR',
        '  client["Client"]',
        '  core["Core \'engine\'"]',
        '  ghost["ghost"]',
        '  core --> client',
        '  ghost --> client',
      ].join('\n'),
    );
    // Sorted by order; the unknown dependency draws nothing here.
    expect(diagrams.dataFlow).toBe(
      ['flowchart LR', '  core["engine.rs"]', '  client["client.rs"]', '  core --> client'].join('\n'),
    );
    expect(diagrams.learningPath.split('\n').slice(0, 4)).toEqual([
      'flowchart TB',
      '  step_1["1. Start"]',
      '  step_2["2. Loop"]',
      '  step_1 --> step_2',
    ]);
    for (const text of Object.values(diagrams)) await expect(mermaid.parse(text), text).resolves.toBeTruthy();
  });

  it('gives the placeholders of an empty map, which parse too', async () => {
    const diagrams = buildMapDiagrams([{ id: 'l', name: 'L', moduleIds: ['none'] }], [], []);
    expect(diagrams).toEqual({
      architectureLayers: 'flowchart TB\n  empty["暂无架构全景"]',
      moduleDependencies: 'flowchart LR\n  empty["暂无模块依赖"]',
      dataFlow: 'flowchart LR\n  empty["暂无数据流"]',
      learningPath: 'flowchart LR\n  empty["暂无学习路径"]',
    });
    for (const text of Object.values(diagrams)) await expect(mermaid.parse(text), text).resolves.toBeTruthy();
  });

  it('chains unconnected modules in order and draws four steps left to right', () => {
    const diagrams = buildMapDiagrams(
      [],
      [module('b', 'B', { order: 2 }), module('a', 'A', { order: 1 })],
      steps.slice(0, 4),
    );
    expect(diagrams.dataFlow).toBe('flowchart LR\n  a["A"]\n  b["B"]\n  a --> b');
    expect(diagrams.moduleDependencies).toBe('flowchart LR\n  b["B"]\n  a["A"]');
    expect(diagrams.learningPath.startsWith('flowchart LR\n')).toBe(true);
    expect(buildMapDiagrams([], [module('a', 'A')], []).dataFlow).toBe('flowchart LR\n  a["A"]');
  });

  it('replaces stored diagrams by those of the map lists', () => {
    const stored = { architectureLayers: 'x', moduleDependencies: 'y', dataFlow: 'z' };
    const shown = withMapDiagrams({ layers: [], modules: [module('a', 'A')], learningPath: [], diagrams: stored } as unknown as ProjectMap);
    expect(shown.diagrams.moduleDependencies).toBe('flowchart LR\n  a["A"]');
  });
});
