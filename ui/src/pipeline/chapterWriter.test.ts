// @vitest-environment node
// @vitest-environment node
import { createAnthropic } from '@ai-sdk/anthropic';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startAnthropicPeer } from '../../../tests/peers/index.mjs';
import * as commands from '../api/commands';
import type { BookOutline } from '../api/types';
import { describeModelFailure } from '../llm/errors';
import { createLanguageModel } from '../llm/settings';
import { MESSAGE_TABLES } from '../locales/all';
import { formatFactValidationSummary, writeChapter } from './chapterWriter';
import { fakeSlice, fakeValidate, withScriptedPeer, type ScriptedPeer, type FakeProject } from './testSupport';

vi.mock('../api/commands', () => ({ sliceChapterSources: vi.fn(), validateChapterFacts: vi.fn() }));
vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const project: FakeProject = {
  sourcePath: '/project',
  files: { 'src/a.ts': Array.from({ length: 30 }, (_, i) => `const a${i} = ${i};`).join('\n') },
};

const outline: BookOutline = {
  bookTitle: '书',
  summary: '总览',
  chapters: [1, 2, 3].map((n) => ({
    id: `c${n}`,
    order: n,
    title: `标题${n}`,
    summary: n === 1 ? '' : `摘要${n}`,
    keyFiles: ['src/a.ts'],
  })),
};

const scripted = withScriptedPeer();
let peer: ScriptedPeer;

beforeAll(async () => {
  await i18next.init({ lng: 'zh-CN', resources: MESSAGE_TABLES, interpolation: { escapeValue: false } });
});
beforeEach(() => {
  peer = scripted();
  vi.mocked(commands.sliceChapterSources).mockImplementation(async (_s, keyFiles) => fakeSlice(project, keyFiles));
  vi.mocked(commands.validateChapterFacts).mockImplementation(async (_s, md) => fakeValidate(project, md));
});

const write = (chapter: number, extra: Partial<Parameters<typeof writeChapter>[0]> = {}) =>
  writeChapter({
    sourcePath: project.sourcePath,
    outline,
    glossary: { terms: [] },
    chapter: outline.chapters[chapter - 1],
    depthMode: 'standard',
    readerProfile: 'experienced',
    ...extra,
  });

describe('the chapter prompt', () => {
  it('tells the first chapter it is first, and cites valid markers from the slice', async () => {
    const draft = await write(1);
    const request = peer.requestsOf('chapter')[0];
    expect(request.user).toContain('上一章摘要：（本章为第一章，无上一章）');
    expect(request.user).toContain('下一章：第 2 章 标题2');
    expect(request.user).toContain('L1: const a0 = 0;');
    expect(request.system.endsWith('\n\nchapter-v2')).toBe(true);
    expect([request.body.temperature, request.body.max_tokens]).toEqual([0.4, 8192]);
    expect(vi.mocked(commands.sliceChapterSources).mock.calls[0]).toEqual(['/project', ['src/a.ts'], 300000]);
    expect(draft.factValidation.invalid).toEqual([]);
    expect(draft.factValidation.valid.length).toBeGreaterThan(0);
    expect(draft).toMatchObject({ chapterId: 'c1', order: 1, title: '标题1' });
  });

  it('hands on the tail of the previous chapter and labels the last one in the book language', async () => {
    const previous = `${'甲'.repeat(100)}${'乙'.repeat(900)}`;
    await write(3, { previousChapterContent: previous, bookLanguage: 'fr-FR', depthMode: 'deep', tokenStrategy: 'economical' });
    const request = peer.requestsOf('chapter')[0];
    expect(request.user).toContain(`上一章摘要：摘要2\n\n上一章结尾内容摘要：\n${'乙'.repeat(900)}\n`);
    expect(request.user).not.toContain('甲');
    expect(request.user).toContain('章节：Chapitre 3 : 标题3');
    expect(request.user).toContain('下一章：(Ceci est le dernier chapitre du livre)');
    expect([request.body.temperature, request.body.max_tokens]).toEqual([0.35, 6144]);
  });

  it('gives an empty previous summary when the previous chapter has none and no text is known', async () => {
    await write(2);
    expect(peer.requestsOf('chapter')[0].user).toContain('上一章摘要：\n下一章');
  });
});

describe('the fact repair', () => {
  const wrong = (n: number) => Array.from({ length: n }, (_, i) => `错误引用 ${i} [FACT:src/a.ts:${90 + i}-${95 + i}]`).join('\n\n');
  const body = (invalid: number) => `${'这是一段足够长的正文。'.repeat(60)}\n\n${wrong(invalid)}`;
  // A marker that still fails at the end is kept only as an unverified reference in the book language.
  const demoted = (text: string) => text.replace(/\[FACT:(src\/a\.ts:9\d-9\d)\]/g, '（未核实的引用：$1）');

  it.each([
    ['economical', 'standard'],
    ['unlimited', 'quick'],
  ])('is not asked for with the %s strategy at %s depth', async (tokenStrategy, depthMode) => {
    peer.setScenario({ chapter: body(3) });
    const draft = await write(1, { tokenStrategy, depthMode });
    expect([draft.factValidation.invalid, draft.factValidation.unverified]).toEqual([[], ['src/a.ts:90-95', 'src/a.ts:91-96', 'src/a.ts:92-97']]);
    expect(draft.content).toBe(demoted(body(3)));
    expect(peer.requestsOf('repair')).toHaveLength(0);
  });

  it.each([
    ['fewer invalid markers: taken', body(2), 2],
    ['as many invalid markers: dropped', body(3), 3],
    ['an answer of 400 characters: the first text stays', '短'.repeat(400), 3],
  ])('%s', async (_name, repaired, invalidAfter) => {
    peer.setScenario({ chapter: body(3), repair: repaired });
    const draft = await write(1);
    expect(peer.requestsOf('repair')).toHaveLength(1);
    expect(draft.factValidation.invalid).toEqual([]);
    expect(draft.factValidation.unverified).toHaveLength(invalidAfter);
    expect(draft.content).toBe(demoted(invalidAfter === 2 ? repaired : body(3)));
    const prompt = peer.requestsOf('repair')[0];
    expect(prompt.system).toBe('');
    expect(prompt.user).toContain('- 标记: `[FACT:src/a.ts:90-95]` (原因: 行号超出文件范围)');
    expect(prompt.body.temperature).toBe(0.1);
  });

  it.each([
    ['cut off at the output limit', { truncate: true }, undefined],
    ['that loses a section', undefined, () => `## 第一节\n\n${body(1)}`],
  ] as const)('keeps the first text for a repair %s, though it has fewer bad markers', async (_name, fault, repair) => {
    const first = `## 第一节\n\n${body(3)}\n\n## 第二节\n\n${'第二节的正文。'.repeat(40)}\n\n## 本章思考与自测\n\nQ`;
    peer.setScenario({ chapter: first, repair: repair ?? ((request: { user: string }) => request.user.split('【待修正的正文全文】：\n')[1].replace(/\[FACT:src\/a\.ts:9\d-9\d\]/g, '[INFERENCE]')) });
    if (fault) peer.fault({ kind: 'repair', fault });
    const draft = await write(1);
    expect(peer.requestsOf('repair')).toHaveLength(1);
    // The markers past the end of the file do not stay live facts.
    expect(draft.content).toBe(demoted(first));
    expect(draft.factValidation.unverified).toHaveLength(3);
  });

  it('takes a whole repair that keeps every section', async () => {
    const first = `## 第一节\n\n${body(3)}\n\n## 本章思考与自测\n\nQ`;
    peer.setScenario({ chapter: first, repair: first.replace(/\[FACT:src\/a\.ts:9\d-9\d\]/g, '[INFERENCE]') });
    const draft = await write(1);
    expect(draft.content).not.toContain('[FACT:src/a.ts:9');
    expect(draft.factValidation.invalid).toHaveLength(0);
  });

  it('keeps a citation of a file outside or missing from the project, or past its end, only as unverified text, and says so', async () => {
    const outside = `${'这是一段足够长的正文。'.repeat(60)}\n\n密码文件 [FACT:../../etc/passwd:1-3]，主机表 [FACT:/etc/hosts:1-2]，缺失 [FACT:src/gone.ts:1-2]，真实 [FACT:src/a.ts:1-3]，行号错 [FACT:src/a.ts:90-95]`;
    peer.setScenario({ chapter: outside });
    const draft = await write(1);
    expect(peer.requestsOf('repair')).toHaveLength(1);
    expect(draft.content).not.toMatch(/\[FACT:(\.\.\/|\/etc|src\/gone)/);
    expect(draft.content).toContain('密码文件 （未核实的引用：../../etc/passwd:1-3）');
    expect(draft.content).toContain('[FACT:src/a.ts:1-3]');
    expect(draft.content).toContain('行号错 （未核实的引用：src/a.ts:90-95）');
    expect(draft.factValidation.unverified).toEqual(['../../etc/passwd:1-3', '/etc/hosts:1-2', 'src/gone.ts:1-2', 'src/a.ts:90-95']);
    expect(draft.factValidation.invalid).toHaveLength(0);
    expect(formatFactValidationSummary(draft.factValidation)).toBe(
      'FACT 校验通过：1 处引用有效。2 处引用的文件位于项目之外，已改为未核实的引用。2 处引用未能在源码中核实，已改为未核实的引用。',
    );
    // Another interface language says it in its own words, and "outside" only of files outside.
    await i18next.changeLanguage('en-US');
    try {
      expect(formatFactValidationSummary(draft.factValidation)).toBe(
        'Citation check passed: 1 citation is valid. 2 citations named files outside the project and are kept as unverified references. ' +
          '2 citations could not be checked against the source and were kept as unverified references.',
      );
      expect(formatFactValidationSummary({ valid: draft.factValidation.valid, invalid: [{} as never, {} as never] })).toBe('Citation check: 1 valid, 2 to fix.');
    } finally {
      await i18next.changeLanguage('zh-CN');
    }
  });

  it('keeps the first text when the repair call fails', async () => {
    peer.setScenario({ chapter: body(3) });
    peer.fault({ kind: 'repair', fault: { status: 400 } });
    const draft = await write(1);
    expect(draft.content).toBe(demoted(body(3)));
  });
});

describe('a chapter from an Anthropic service', () => {
  it.each([
    ['max_tokens', '回复在达到输出上限时被截断'],
    ['end_turn', null],
  ] as const)('stopped for %s', async (stopReason, failure) => {
    const anthropic = await startAnthropicPeer();
    try {
      const model = createAnthropic({ apiKey: 'sk-ant-test-0001', baseURL: `${anthropic.url}/v1` }).messages('claude-3-7-sonnet-20250219');
      vi.mocked(createLanguageModel).mockResolvedValue(() => model);
      const text = `${'这是一段足够长的正文。'.repeat(60)}\n\n## 自测\n\n1. 问题？`;
      anthropic.script.push({ text, stopReason });
      const outcome = await write(2).then((draft) => draft.content, (error: unknown) => describeModelFailure(error));
      if (failure) expect(outcome).toContain(failure);
      else expect(outcome).toBe(text);
    } finally {
      await anthropic.close();
    }
  });
});
