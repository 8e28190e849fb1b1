// @vitest-environment node
// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { polishAdjacentTransitions, splitChapterForPolish } from './polisher';
import { withScriptedPeer, type ScriptedPeer } from './testSupport';

vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const para = (name: string) => `${name}：${'这一段讲的是一个具体的机制。'.repeat(3)}`;

describe('splitChapterForPolish', () => {
  it.each([
    ['blank', '  \n ', { opening: '', body: '', closing: '' }],
    ['two paragraphs without headings', `${para('A')}\n\n${para('B')}`, { opening: `${para('A')}\n\n${para('B')}`, body: '', closing: '' }],
    [
      'five paragraphs without headings',
      ['A', 'B', 'C', 'D', 'E'].map(para).join('\n\n'),
      { opening: `${para('A')}\n\n${para('B')}`, body: `${para('C')}\n\n${para('D')}`, closing: para('E') },
    ],
    [
      'a level-three heading is no split point, and no heading is taken as prose',
      `${para('A')}\n### 小节\n${para('B')}`,
      { opening: '', body: `${para('A')}\n### 小节\n${para('B')}`, closing: '' },
    ],
    [
      'a chapter starting with a heading keeps it in front of the opening',
      `## 概览\n\n${para('A')}\n\n## 核心\n\n${para('B')}\n\n${para('C')}`,
      { lead: '## 概览', opening: para('A'), body: `## 核心\n\n${para('B')}`, closing: para('C') },
    ],
    [
      'a code block with a blank line before the review is no closing',
      `${para('A')}\n\n## 核心\n\n${para('B')}\n\n\`\`\`c\nint a;\n\nint b;\n\`\`\`\n\n## 本章思考与自测\n\nQ1`,
      {
        opening: para('A'),
        body: `## 核心\n\n${para('B')}\n\n\`\`\`c\nint a;\n\nint b;\n\`\`\`\n\n## 本章思考与自测\n\nQ1`,
        closing: '',
      },
    ],
    [
      'a heading inside a code block is no split point, and the code is not an opening',
      `\`\`\`py\n## not a heading\n\nx = 1\n\`\`\`\n\n${para('A')}\n\n${para('B')}\n\n${para('C')}`,
      { opening: '', body: `\`\`\`py\n## not a heading\n\nx = 1\n\`\`\`\n\n${para('A')}\n\n${para('B')}`, closing: para('C') },
    ],
    [
      'a review section in zh-TW is recognised',
      `${para('A')}\n\n## 核心\n\n${para('B')}\n\n${para('C')}\n\n## 本章思考與自我測驗\n\nQ1`,
      { opening: para('A'), body: `## 核心\n\n${para('B')}\n\n## 本章思考與自我測驗\n\nQ1`, closing: para('C') },
    ],
    [
      'sections without a review take the last paragraph',
      `${para('A')}\n\n## 核心\n\n${para('B')}\n\n${para('C')}`,
      { opening: para('A'), body: `## 核心\n\n${para('B')}`, closing: para('C') },
    ],
  ])('%s', (_name, text, expected) => {
    expect(splitChapterForPolish(text)).toEqual(expected);
  });
});

describe('polishAdjacentTransitions', () => {
  const scripted = withScriptedPeer();
let peer: ScriptedPeer;
  beforeEach(() => {
    peer = scripted();
  });

  const chapter = [para('开篇'), '## 核心', para('正文'), para('结尾'), '## 本章思考与自测', '<details>Q</details>'].join('\n\n');
  const polish = (md: string, bookLanguage = 'zh-CN') =>
    polishAdjacentTransitions({ chapterTitle: '第 2 章 调度', prevSummary: '上一章', currentChapterMd: md, nextSummary: '下一章', bookLanguage });

  it('rewrites the opening and keeps the closing before the review section', async () => {
    peer.setScenario({ polish: '```json\n{"refinedOpening":"新的开篇段落。","refinedClosing":"新的结尾段落。"}\n```' });
    const result = await polish(chapter);
    expect(result).toBe(['新的开篇段落。', '## 核心', para('正文'), '新的结尾段落。', '## 本章思考与自测', '<details>Q</details>'].join('\n\n'));
    const request = peer.requestsOf('polish')[0];
    expect(request.system.endsWith('\n\nadjacent-v1')).toBe(true);
    expect(request.user).toContain(`当前章首过渡段：\n${para('开篇')}\n`);
    expect(request.body.temperature).toBe(0.2);
  });

  it.each([
    ['starts with a heading', ['## 概览', para('开篇'), '## 核心', para('正文'), para('结尾'), '## 本章思考与自测', 'Q']],
    ['ends its body with a code block holding a blank line', [para('开篇'), '## 核心', para('正文'), '```c\nint a;\n\nint b;\n```', '## 本章思考与自测', 'Q']],
  ])('keeps every heading, fence and untouched paragraph of a chapter that %s', async (_name, blocks) => {
    peer.setScenario({ polish: { refinedOpening: para('新开篇'), refinedClosing: para('新结尾') } });
    const result = await polish(blocks.join('\n\n'));
    const kept = blocks.filter((block) => block !== para('开篇') && block !== para('结尾'));
    for (const block of kept) expect(result).toContain(block);
    expect(result).toContain(para('新开篇'));
    expect(result.indexOf(para('新结尾'))).toBeLessThan(result.indexOf('## 本章思考与自测'));
    expect(result.startsWith(blocks[0] === '## 概览' ? `## 概览\n\n${para('新开篇')}` : para('新开篇'))).toBe(true);
  });

  it('puts the chapter together unchanged from blank fields, and does not repeat a closing the body holds', async () => {
    peer.setScenario({ polish: { refinedOpening: ' ', refinedClosing: '' } });
    expect(await polish(chapter)).toBe(chapter);
    peer.setScenario({ polish: { refinedOpening: para('开篇'), refinedClosing: para('正文') } });
    expect(await polish(chapter)).toBe(chapter.replace(`\n\n${para('结尾')}`, ''));
  });

  it.each([
    ['a failed call', { status: 400 }],
    ['an answer that is not JSON', { invalidJson: true }],
    ['an empty answer', { empty: true }],
  ] as const)('returns the chapter unchanged on %s', async (_name, fault) => {
    peer.fault({ kind: 'polish', fault, times: 3 });
    expect(await polish(chapter)).toBe(chapter);
  });

  it('refuses a result shorter than half the chapter, and leaves short or blank chapters without a call', async () => {
    peer.setScenario({ polish: { refinedOpening: '短', refinedClosing: '短' } });
    const long = [para('开篇'), '## 核心', para('正文'), para('结尾')].join('\n\n');
    expect(await polish(long.replace(para('正文'), '正文'))).toBe(long.replace(para('正文'), '正文'));
    expect(await polish(`${para('A')}\n\n${para('B')}`)).toBe(`${para('A')}\n\n${para('B')}`);
    expect(await polish('   ')).toBe('   ');
    expect(peer.requestsOf('polish')).toHaveLength(1);
  });

  it('names a missing closing in the book language', async () => {
    await polish([para('开篇'), '## 核心', para('正文')].join('\n\n'), 'de-DE');
    expect(peer.requestsOf('polish')[0].user).toContain('当前章末过渡段：\n(No closing section yet)\n');
  });
});
