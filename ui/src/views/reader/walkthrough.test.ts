// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import { buildWalkthroughCues, cueTimestamp, scriptFileName, walkthroughScript } from './walkthrough';

const times = (content: string) => buildWalkthroughCues(content, 'T').map((cue) => cue.timestamp);

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
});

describe('walkthrough cues', () => {
  it('times the opening, citation and closing cues', () => {
    expect(times('# Title\n\nThe loader reads 📎 `src/load.ts:L10-20` first of all.')).toEqual(['00:00', '00:22', '00:50']);
    expect(times('Plain text without any citation at all in it.')).toEqual(['00:00', '00:25']);
    expect(buildWalkthroughCues('  \n', 'T')).toEqual([]);
    expect(cueTimestamp(125)).toBe('02:05');
  });

  it('reads every citation form the reader links, first one per paragraph, five at most', () => {
    const paragraphs = [
      'Marker [FACT:src/a.ts:3-4] and 📎 src/x.ts:L1 later.',
      'Link [📎 src/b.ts:7](fact://open/src%2Fb.ts/7/7) here.',
      'Clip 📎 src\\c.ts:L5-L9 done.',
      'Lower case [fact:src/d.ts#12] too.',
      'Fifth [FACT:src/e.ts:1-1].',
      'Sixth [FACT:src/f.ts:1-1].',
    ];
    const cues = buildWalkthroughCues(paragraphs.join('\n\n'), 'Guide');
    expect(cues.map((cue) => cue.factMarker && `${cue.factMarker.path}:${cue.factMarker.startLine}-${cue.factMarker.endLine}`)).toEqual([
      undefined,
      'src/a.ts:3-4',
      'src/b.ts:7-7',
      'src/c.ts:5-9',
      'src/d.ts:12-12',
      'src/e.ts:1-1',
      undefined,
    ]);
    expect(cues[1]).toMatchObject({ id: 'cue-1', title: '第 2 幕：核心逻辑追踪 · a.ts', nodeHighlight: 'a' });
    expect(cues[1].narration).toBe('接下来关注关键代码实现。请看右侧聚光灯区域：在 src/a.ts 第 3 到 4 行中，Marker and');
    expect(cues[6].timestamp).toBe('02:30');
  });

  it('keeps paths with underscores, spaces and other letters whole', () => {
    const cite = (paragraph: string) => buildWalkthroughCues(paragraph, 'T')[1]?.factMarker?.path;
    expect(cite('Clip 📎 `pkg/__init__.py:L3-L5` here.')).toBe('pkg/__init__.py');
    expect(cite('Clip 📎 `my docs/ürün_模块.py:L3` here.')).toBe('my docs/ürün_模块.py');
    expect(cite('Link [📎 \\_\\_main\\_\\_.py:1](fact://open/__main__.py/1/1) here.')).toBe('__main__.py');
  });

  it('speaks and writes the interface language', async () => {
    await i18n.changeLanguage('en-US');
    const cues = buildWalkthroughCues('The first paragraph is long enough to lead.\n\nSee [FACT:src/a.ts:1-2] **now**.', 'Loop');
    expect(cues.map((cue) => cue.title)).toEqual([
      'Scene 1: Architectural background and design intent',
      'Scene 2: Following the core logic · a.ts',
      'Final scene: What to keep and how it evolves',
    ]);
    expect(cues[1].narration).toBe('Now to the key code. Look at the spotlight on the right: in src/a.ts, lines 1 to 2, See now.');
    const script = walkthroughScript(cues, 'Loop', new Date(2026, 0, 2));
    expect(script).toContain('- **Action**: [SPOTLIGHT_CODE: [FACT:src/a.ts:1-2]]');
    expect(`${script}${scriptFileName('Loop')}`).not.toMatch(/\p{Script=Han}/u);
  });

  it('speaks names as written, with no blank left before a full stop where a citation was', async () => {
    await i18n.changeLanguage('en-US');
    const narration = (paragraph: string) => buildWalkthroughCues(`The opening paragraph is long enough.\n\n${paragraph}`, 'T')[1].narration;
    expect(narration('The function `__init__` carries this step [FACT:pkg/__init__.py:1-3].')).toMatch(/, The function __init__ carries this step\.$/);
    expect(narration('**Bold** and _soft_ text with snake_case [FACT:a.py:1-2], then more.')).toMatch(/, Bold and soft text with snake_case, then more\.$/);
  });

  it('writes the script with spotlight actions and a safe file name', () => {
    const cues = buildWalkthroughCues('The first paragraph is long enough to lead.\n\nSee [FACT:src/a.ts:1-2].', 'A/B');
    const script = walkthroughScript(cues, 'A/B', new Date(2026, 0, 2));
    expect(script).toContain('# 架构演播讲解剧本：《A/B》');
    expect(script).toContain('### [00:22] 第 2 幕：核心逻辑追踪 · a.ts\n- **视听动作**：[SPOTLIGHT_CODE: [FACT:src/a.ts:1-2]]\n- **解说旁白**：');
    expect(scriptFileName('a/b\\c?d%e*f:g|h"i<j>k')).toBe('讲解剧本_a_b_c_d_e_f_g_h_i_j_k.md');
  });
});
