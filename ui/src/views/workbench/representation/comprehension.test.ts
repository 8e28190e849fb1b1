// @vitest-environment node
// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { createAnthropic } from '@ai-sdk/anthropic';
import { createOpenAI } from '@ai-sdk/openai';
import { startAnthropicPeer, startOpenAiPeer } from '../../../../../tests/peers/index.mjs';
import { boundedModelFetch } from '../../../llm/fetch';
import { createLanguageModel } from '../../../llm/settings';
import { classifyModelError, describeAnswerError, describeModelFailure } from '../../../llm/errors';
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

describe('a streamed answer in either wire format, held to its end and to being prose', () => {
  let openai: Awaited<ReturnType<typeof startOpenAiPeer>>;
  let anthropic: Awaited<ReturnType<typeof startAnthropicPeer>>;
  beforeAll(async () => {
    [openai, anthropic] = await Promise.all([startOpenAiPeer(), startAnthropicPeer()]);
    serveTemplates();
    await i18n.changeLanguage('en-US');
  });
  afterAll(async () => {
    await Promise.all([openai.close(), anthropic.close()]);
    await i18n.changeLanguage('zh-CN');
  });

  // Through the same bounds as the application's requests.
  const fetch = boundedModelFetch((input, init) => globalThis.fetch(input, init));
  const wires = {
    'OpenAI-compatible': () => ({ peer: openai, model: createOpenAI({ apiKey: 'k', baseURL: `${openai.url}/v1`, fetch }).chat('gpt-4o') }),
    Anthropic: () => ({ peer: anthropic, model: createAnthropic({ apiKey: 'k', baseURL: `${anthropic.url}/v1`, fetch }).messages('claude-3-7-sonnet-20250219') }),
  };
  const prose = ['The entry point reads the settings, ', 'starts the loop and hands the result to the caller. F'];

  it.each([
    ['OpenAI-compatible', 'closed without its end', { chunks: prose, end: false }, 'unfinished', 'The reply broke off before its end: the service closed the stream without finishing it (1 request sent). Try again'],
    ['Anthropic', 'closed without its end', { chunks: prose, end: false }, 'unfinished', 'The reply broke off before its end'],
    ['OpenAI-compatible', 'cut off at the output limit', { chunks: prose, finishReason: 'length' }, 'cutOff', 'The reply was cut off at the output limit before it was finished (1 request sent). Try again; if it keeps happening, choose a model with a larger output limit.'],
    ['Anthropic', 'cut off at the output limit', { chunks: prose, stopReason: 'max_tokens' }, 'cutOff', 'The reply was cut off at the output limit'],
    ['OpenAI-compatible', 'of citation markers alone', { chunks: ['### Purpose\n', '[FACT:x.py:1-2]'] }, 'noProse', 'The reply held only citation markers or headings, no prose (1 request sent). Try again'],
    ['Anthropic', 'of JSON of another form', { chunks: ['{"summary": "the loop", ', '"files": ["x.py"]}'] }, 'json', 'The reply was JSON data instead of the text asked for (1 request sent). Try again'],
    ['OpenAI-compatible', 'whole', { chunks: prose }, null, ''],
    ['Anthropic', 'whole', { chunks: prose }, null, ''],
  ] as const)('%s, a reply %s', async (wire, _name, reply, kind, said) => {
    const { peer, model } = wires[wire]();
    peer.script.push({ ...reply, chunks: [...reply.chunks] });
    vi.mocked(createLanguageModel).mockResolvedValue(() => model);
    const seen: string[] = [];
    const asked = CodeComprehension({ codeSnippet: 'func main() {}', mode: 'summary', onChunk: (_chunk, whole) => seen.push(whole) });
    if (kind === null) {
      expect(await asked).toBe(prose.join(''));
      return;
    }
    const failure = await asked.catch((error: unknown) => error);
    expect(seen.at(-1)).toBe(reply.chunks.join(''));
    expect(classifyModelError(failure).kind).toBe(kind);
    expect(describeAnswerError(failure)).toContain(said);
  });
});
