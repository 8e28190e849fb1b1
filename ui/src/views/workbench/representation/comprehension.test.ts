// @vitest-environment node
// @vitest-environment node
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { classifyModelError, describeModelFailure } from '../../../llm/errors';
import { serveTemplates, withScriptedPeer, type ScriptedPeer } from '../../../pipeline/testSupport';
import type { AdaptiveParagraphItem } from '../heuristics/records';
import { CodeComprehension, askParagraphFollowUp, builtinComprehensionPrompt, followUpPrompts } from './comprehension';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

vi.mock('../../../llm/settings', async (original) => ({
  ...(await original<typeof import('../../../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

let seen: string[] = [];

const paragraph: AdaptiveParagraphItem = {
  id: 'p1',
  index: 1,
  title: '第 1 段 · 入口',
  dimension: 'function',
  content: '段'.repeat(5000),
  keyFiles: [],
  keySymbols: ['main'],
  factAnchors: [],
};

describe('comprehension and follow-ups against the scripted peer', () => {
  const scripted = withScriptedPeer();
  let peer: ScriptedPeer;
  beforeEach(() => {
    peer = scripted();
  });

  it('a snippet under five characters fails before any request', async () => {
    await expect(CodeComprehension({ codeSnippet: '  abcd  ', mode: 'summary' })).rejects.toThrow('至少5个字符');
    expect(peer.requests).toHaveLength(0);
  });

  it.each([
    ['summary', 0.2, '### ⚡ 核心目的是什么？'],
    ['flow_map', 0.1, 'mermaid'],
    ['unknown', 0.2, '### ⚠️ 事实检出风险 (Findings)'],
  ])('mode %s: its temperature, its prompt, the snippet fenced whole and no placeholder left', async (mode, temperature, systemHas) => {
    const chunks: string[] = [];
    const answer = await CodeComprehension({
      codeSnippet: 'function add(a, b) { return a + b; } // {{topicTitle}}',
      language: 'javascript',
      mode,
      styleRefinement: 'plain',
      lengthRefinement: 'detail',
      onChunk: (chunk) => chunks.push(chunk),
    });
    const [request] = peer.requestsOf('comprehension');
    expect(request.body.temperature).toBe(temperature);
    expect(request.body.stream).toBe(true);
    expect(request.system).toContain(systemHas);
    expect(request.system).toContain('【篇幅控制 - 展开详析】');
    expect(request.user).toContain('```javascript\nfunction add(a, b) { return a + b; } // {{topicTitle}}\n```');
    expect(`${request.system}${request.user.replace('{{topicTitle}}', '')}`).not.toMatch(/\{\{\w+\}\}/);
    expect(chunks.join('')).toBe(answer);
  });

  it('with the prompt files missing every mode still answers from the built-in prompts', async () => {
    const real = globalThis.fetch;
    vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) =>
      String(input).startsWith('/prompts/') ? Promise.resolve(new Response('', { status: 404 })) : real(input, init),
    );
    for (const mode of ['summary', 'topic_guide', 'flow_map', 'audit']) {
      expect(await CodeComprehension({ codeSnippet: 'const x = 1;', mode, topicTitle: '调度' })).toContain('脚本模型');
    }
    const sent = peer.requestsOf('comprehension');
    expect(sent).toHaveLength(4);
    expect(sent[1].user).toContain('【调度】');
    expect(builtinComprehensionPrompt('topic_guide')).toContain('## System Prompt');
    vi.unstubAllGlobals();
    serveTemplates();
  });

  it('a follow-up says "无" for missing key files and sends only the first 1,200 units of the paragraph', () => {
    const { system, user } = followUpPrompts(paragraph, '锁在哪里？', 'ledger');
    expect(system.split('\n')[0]).toBe('你是一位首席代码架构师。你正在带领工程师研读项目《ledger》中关于「第 1 段 · 入口」的核心实现。');
    expect(user).toContain('- 关联源码: 无\n- 核心符号: main');
    expect(user).toContain(`${'段'.repeat(1200)}\n\n---`);
    expect(user).not.toContain('段'.repeat(1201));
  });

  it.each([
    ['an overview', 'comprehension', () => CodeComprehension({ codeSnippet: 'func main() {}', mode: 'summary', onChunk: (_c, whole) => seen.push(whole) })],
    ['a follow-up', 'followUp', () => askParagraphFollowUp({ paragraph, question: '锁？', projectName: 'ledger', onChunk: (_c, whole) => seen.push(whole) })],
  ] as const)('%s cut off at the output limit shows what came and fails as cut off', async (_name, kind, ask) => {
    seen = [];
    peer.fault({ kind, fault: { truncate: true } });
    const failure = await ask().catch((error: unknown) => error);
    expect(seen.length).toBeGreaterThan(0);
    expect(classifyModelError(failure).kind).toBe('cutOff');
    expect(describeModelFailure(failure)).toBe('回复在达到输出上限时被截断，没有写完。');
  });

  it('a follow-up streams its answer, and one cancelled mid-way stops the request and hands on nothing more', async () => {
    peer.fault({ kind: 'followUp', fault: { chunks: ['第一段，', '第二段，', '第三段。'], gate: true } });
    const controller = new AbortController();
    const seen: string[] = [];
    const asked = askParagraphFollowUp({
      paragraph,
      question: '锁在哪里？',
      projectName: 'ledger',
      signal: controller.signal,
      onChunk: (_chunk, whole) => {
        seen.push(whole);
        if (seen.length === 1) controller.abort();
      },
    });
    await asked.catch(() => undefined);
    peer.release();
    const [request] = peer.requestsOf('followUp');
    // Once the peer has seen the connection go, nothing more can arrive (the
    // bound is the one the DOM tests' waits get).
    await vi.waitFor(() => expect(request.aborted).toBe(true), { timeout: 30_000 });
    expect(seen).toEqual(['第一段，']);
    expect(request.body.temperature).toBe(0.3);

    const whole = await askParagraphFollowUp({ paragraph, question: '再问一次', projectName: 'ledger' });
    expect(whole).toBe('**追问解答**：脚本模型沿着源码回答了这个问题。');
  });
});
