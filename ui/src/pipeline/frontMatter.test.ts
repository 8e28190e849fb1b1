// @vitest-environment node
// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookOutline } from '../api/types';
import { buildFallbackFrontMatter, buildGlossaryAppendix, buildPrerequisitesAppendix } from './frontMatter';
import { generateFrontMatter } from './frontMatterWriter';
import { withScriptedPeer, type ScriptedPeer } from './testSupport';

vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const outline: BookOutline = {
  bookTitle: '调度之书',
  summary: '摘'.repeat(200),
  chapters: [
    { id: 'c1', order: 1, title: '第 1 章：启动', summary: '从 main 开始', keyFiles: ['src/main.ts'] },
    { id: 'c2', order: 2, title: '：冒号开头', summary: '调度循环', keyFiles: [] },
  ],
};
const glossary = {
  terms: [
    { term: 'CSP', definition: '内容安全策略。', plainExplanation: ' 白名单。 ', firstChapterId: 'c2', aliases: ['CSP', 'Content Policy'] },
    { term: '调度器', definition: '决定谁先运行。', plainExplanation: '  ', firstChapterId: 'nope' },
  ],
};

describe('the built-in front matter', () => {
  it('lists the terms with aliases, labels and first appearance, without a trailing separator', () => {
    expect(buildGlossaryAppendix(glossary, outline, 'zh-CN')).toBe(
      [
        '# 术语表', '', '本书关键术语如下。每个术语包含**定义**（准确表述）和**通俗理解**（类比或例子），方便不同背景的读者快速上手。', '',
        '### CSP', '', '*别名：CSP、Content Policy*', '', '**定义**', '', '内容安全策略。', '', '**通俗理解**', '', '白名单。', '',
        '*首次出现：第 2 章 ：冒号开头*',
        '', '---', '',
        '### 调度器', '', '**定义**', '', '决定谁先运行。',
      ].join('\n'),
    );
  });

  it('lists the chapters when there are no terms', () => {
    const text = buildGlossaryAppendix({ terms: [] }, outline, 'en-US');
    expect(text).toContain('### 第 1 章\n\n**Core Role & Key Takeaways**\n\n从 main 开始\n\n**Key Source Slices Involved**\n\n- `src/main.ts`\n\n*See in-depth chapter analysis: Chapter 1 第 1 章：启动*');
    expect(text).toContain('### ：冒号开头\n\n**Core Role & Key Takeaways**\n\n调度循环\n\n*See in-depth');
    expect(text.endsWith('*See in-depth chapter analysis: Chapter 2 ：冒号开头*')).toBe(true);
  });

  it.each([
    ['小白', 'zh-CN', '建议先通读本附录，再按目录顺序阅读各章。'],
    ['maintainer', 'zh-CN', '若你已熟悉相关领域，可跳过已知小节，按需查阅。'],
    ['whoever', 'en-US', 'Whenever you encounter unfamiliar concepts in the text, you can refer back to this appendix.'],
  ])('picks the hint of the profile %s', (profile, language, hint) => {
    expect(buildPrerequisitesAppendix(outline, [], profile, language).split('\n')).toContain(hint);
  });

  it('falls back to the default stack, the outline order and a 180-character about text', () => {
    const front = buildFallbackFrontMatter(outline, glossary, 'demo');
    expect(front.prerequisitesAppendixMd).toContain('本项目主要涉及：本项目涉及的技术栈。');
    expect(front.readingPath).toEqual(['c1', 'c2']);
    expect(front.aboutProjectMd).toBe(`# 关于 demo\n\ndemo: ${'摘'.repeat(180)}`);
    expect(front.prefaceMd.split('\n').slice(0, 3)).toEqual([
      '> **声明**：本书由 Quorvelant 基于 AI 自动生成，[FACT] 标记内容可在源码中验证，[INFERENCE] 标记为推断，请结合源码阅读。',
      '',
      '# 调度之书',
    ]);
  });
});

describe('generateFrontMatter against the scripted peer', () => {
  const scripted = withScriptedPeer();
let peer: ScriptedPeer;
  beforeEach(() => {
    peer = scripted();
  });

  const request = { projectName: 'demo', outline, glossary, readerProfile: 'beginner', bookLanguage: 'zh-CN' };

  it('takes the model reply and fills the prompt from the pack', async () => {
    const front = await generateFrontMatter(request);
    expect(front.readingPath).toEqual(['c1', 'c2']);
    expect(front.prefaceMd).toContain('调度之书');
    const sent = peer.requestsOf('frontmatter')[0];
    expect(sent.system.endsWith('\n\nbook-frontmatter-v2')).toBe(true);
    expect(sent.user).toContain('技术栈：未知\n源码快照：unknown\n读者画像：小白');
    expect(sent.user).toContain('- c1: 第 1 章 第 1 章：启动 — 从 main 开始');
  });

  it.each([
    ['a 400', { status: 400 }],
    ['a reading path that is a text, twice', { text: '{"prefaceMd":"p","prerequisitesAppendixMd":"q","readingPath":"c1","glossaryAppendixMd":"g","aboutProjectMd":"a"}' }],
  ] as const)('falls back to the built-in parts on %s', async (_name, fault) => {
    peer.fault({ kind: 'frontmatter', fault, times: 2 });
    const front = await generateFrontMatter(request);
    expect(front).toEqual(buildFallbackFrontMatter(outline, glossary, 'demo', { readerProfile: 'beginner', bookLanguage: 'zh-CN', techStack: [] }));
  });

  it('recovers a reply cut off at the token limit when it is complete enough', async () => {
    peer.setScenario({
      frontmatter: '{"prefaceMd":"p","prerequisitesAppendixMd":"q","readingPath":["c2","c1"],"glossaryAppendixMd":"g","aboutProjectMd":"a","extra":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}',
    });
    peer.fault({ kind: 'frontmatter', fault: { truncate: true } });
    const front = await generateFrontMatter(request);
    expect(front.readingPath).toEqual(['c2', 'c1']);
  });
});
