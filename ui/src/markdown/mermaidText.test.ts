// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import i18n from '../app/i18n';
import {
  diagramZoomLevels,
  fixSvgSize,
  isMermaidErrorSvg,
  mermaidConfig,
  normalizeMermaidText,
  repairFlowchartLine,
  svgSize,
  withoutLabelMarkup,
} from './mermaidText';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

describe('normalizeMermaidText', () => {
  it.each([
    ['```mermaid\ngraph LR\nA-->B\n```', 'graph LR\nA-->B'],
    ['Here is the diagram:\ngraph LR\nA-->B', 'graph LR\nA-->B'],
    ['```\nflowchart TD\n  A --> B;\n```', 'flowchart TD\n  A --> B'],
    ['[*] --> Idle', 'stateDiagram-v2\n[*] --> Idle'],
    ['Alice->>Bob: hi', 'sequenceDiagram\nAlice->>Bob: hi'],
    ['class Animal', 'classDiagram-v2\nclass Animal'],
    ['A --> B', 'flowchart TD\nA --> B'],
    ['   ', 'flowchart TD\n  empty["暂无图表内容"]'],
    ['stateDiagram\nA -->B:go', 'stateDiagram-v2\nA --> B : go'],
    ['pie title Pets\n"Dogs" : 3', 'pie title Pets\n"Dogs" : 3'],
    ['piecharts\nA-->B', 'flowchart TD\npiecharts\nA-->B'],
  ])('normalises %j', (input, expected) => {
    expect(normalizeMermaidText(input)).toBe(expected);
  });

  it.each([
    ['A[Load (cache)] --> B', 'A["Load (cache)"] --> B'],
    ['A["say "hi""] --> B{ok?}', 'A["say \'hi\'"] --> B{"ok?"}'],
    ['A ---|"go"| B', "A ---|'go'| B"],
    ['A -->|"go"| B', 'A -->|"go"| B'],
    ['A ==|"x"| B', "A ==|'x'| B"],
    ['入口[读取 配置] --> 解析(解析: 阶段)', '入口[读取 配置] --> 解析("解析: 阶段")'],
    ['subgraph S[a (b)]', 'subgraph S[a (b)]'],
    ['A[open (no close --> B', 'A[open (no close --> B'],
    ['end[x (y)]', 'end[x (y)]'],
  ])('repairs the flowchart line %j', (line, expected) => {
    expect(repairFlowchartLine(line)).toBe(expected);
  });
});

describe('rendered SVG helpers', () => {
  it('recognises the library error picture', () => {
    expect(isMermaidErrorSvg('<svg aria-roledescription="error"><text>Syntax error in text</text></svg>')).toBe(true);
    expect(isMermaidErrorSvg('<svg id="dmermaid-abc-error"></svg>')).toBe(true);
    expect(isMermaidErrorSvg('<svg aria-roledescription="flowchart-v2"></svg>')).toBe(false);
  });

  it.each([
    ['<svg viewBox="0 0 2000 500" width="100%">', { width: 2000, height: 500 }],
    ['<svg viewBox="0,0,0,10" width="300px" height="200">', { width: 300, height: 200 }],
    ['<svg style="max-width: 400px;" width="100%">', { width: 400, height: 260 }],
    ['<svg width="100%">', null],
  ])('measures %s', (tag, expected) => {
    expect(svgSize(`${tag}<g/></svg>`)).toEqual(expected);
  });

  it('fixes the size on the svg tag only', () => {
    const { svg, width, height } = fixSvgSize('<svg id="m" width="100%" style="max-width: 50px;" viewBox="0 0 120 80"><rect width="5"/></svg>');
    expect([width, height]).toEqual([120, 80]);
    expect(svg).toBe(
      '<svg width="120" height="80" style="width: 120px !important; height: 80px !important; max-width: none !important; display: block;" id="m" viewBox="0 0 120 80"><rect width="5"/></svg>',
    );
    expect(fixSvgSize('<svg></svg>')).toMatchObject({ width: 800, height: 500 });
  });

  it.each([
    [[1400, 848, 2000, 500], { fitScreen: 0.59, clearLarge: 1.8, initial: 1.8 }],
    [[1400, 848, 300, 900], { fitScreen: 0.78, clearLarge: 2.93, initial: 2.93 }],
    [[1400, 848, 1000, 800], { fitScreen: 0.88, clearLarge: 1.32, initial: 1.32 }],
    [[1400, 848, 300, 250], { fitScreen: 2.82, clearLarge: 2.8, initial: 2.8 }],
    [[100, 100, 5000, 5000], { fitScreen: 0.2, clearLarge: 0.9, initial: 0.9 }],
  ])('zoom levels for %j', (args, expected) => {
    expect(diagramZoomLevels(...(args as [number, number, number, number]))).toEqual(expected);
  });

  it.each([
    ['A["<b>Core</b> <i>loop</i>"]', 'A["Core loop"]'],
    ["A[\"<img src='http://x.test/a.png'> image <span style='color:red'>red</span>\"]", 'A[" image red"]'],
    ['A["one<br/>two"] --> B["Queue<T>"]', 'A["one<br/>two"] --> B["Queue<T>"]'],
    ['A["Map<a, b>"] --> B["x < y > z"]', 'A["Map<a, b>"] --> B["x < y > z"]'],
  ])('takes the inline HTML out of labels: %s', (input, expected) => {
    expect(withoutLabelMarkup(input)).toBe(expected);
  });

  it('configures the library in strict mode with the theme palette', () => {
    const dark = mermaidConfig('dark', { fontSize: 14, useMaxWidth: false });
    expect(dark.securityLevel).toBe('strict');
    expect(dark.themeVariables).toMatchObject({ background: '#161b22', darkMode: 'true', fontSize: '14' });
    expect(dark.flowchart?.useMaxWidth).toBe(false);
    expect(mermaidConfig('light').themeVariables).toMatchObject({ background: '#ffffff', fontSize: '15px' });
  });
});
