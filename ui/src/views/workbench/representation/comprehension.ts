// Explanations streamed from the model on demand: a piece of code explained
// in one of four modes (from the shipped prompt files, or built-in prompts
// when a file cannot be loaded), and a free question about one paragraph of
// the paragraphs tier. Both hand every chunk to the caller as it arrives.
import { KeyedError } from '../../../app/notices';
import type { LanguageModel } from 'ai';
import { MODEL_ROLES, ModelRequestError, classifyModelError, createLanguageModel, isAbortError } from '../../../llm';
import { checkProseReply } from '../../../llm/proseReply';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from '../../../pipeline/prompts';
import { inAnswerLanguage } from '../../../explain/answerLanguage';
import type { AdaptiveParagraphItem } from '../heuristics/records';

export type ComprehensionMode = 'summary' | 'topic_guide' | 'flow_map' | 'audit';

export interface ComprehensionRequest {
  codeSnippet?: string;
  language?: string;
  mode: ComprehensionMode | string;
  topicTitle?: string;
  styleRefinement?: 'arch' | 'plain';
  lengthRefinement?: 'brief' | 'detail';
  signal?: AbortSignal;
  onChunk?: (chunk: string, whole: string) => void;
}

const MODES: Record<ComprehensionMode, { file: string; temperature: number }> = {
  summary: { file: 'comprehension-summary', temperature: 0.2 },
  topic_guide: { file: 'comprehension-topic-guide', temperature: 0.2 },
  flow_map: { file: 'comprehension-flow', temperature: 0.1 },
  audit: { file: 'comprehension-audit', temperature: 0.2 },
};

const modeOf = (mode: string): ComprehensionMode => (mode in MODES ? (mode as ComprehensionMode) : 'audit');

const FENCE = '```';

function promptFile(system: string, user: string): string {
  return `## System Prompt\n\n${FENCE}markdown\n${system}\n${FENCE}\n\n## User Prompt\n\n${FENCE}markdown\n${user}\n${FENCE}\n`;
}

const snippetLines = (ask: string) =>
  [ask, '【语言环境】：{{language}}', '【代码片段】：', `${FENCE}{{language}}`, '{{codeSnippet}}', FENCE].join('\n');

/** The built-in prompt of a mode, in the prompt files' layout, used when its file cannot be loaded. */
export function builtinComprehensionPrompt(mode: string): string {
  switch (modeOf(mode)) {
    case 'summary':
      return promptFile(
        '你是一位接地气的代码向导。请用大白话在 30 秒内讲清这段代码，严格控制在 250 到 350 字，按以下结构输出：\n\n### ⚡ 核心目的是什么？\n\n### 📥 输入、输出与关键副作用\n\n### 🚀 谁在什么时候会触发它？',
        snippetLines('请用 30 秒大白话速览这段代码。'),
      );
    case 'topic_guide':
      return promptFile(
        '你是一位资深架构师。请为这段代码写一份三章的主题概述：【第1章 核心机制与痛点】、【第2章 执行时序与真实Mermaid图】、【第3章 边界安全与避坑】。',
        snippetLines('请为【{{topicTitle}}】写出 3 章的时序概述，包含一张合法的 Mermaid sequenceDiagram，并标注真实的行号锚点。'),
      );
    case 'flow_map':
      return promptFile(
        '你是一位严谨的执行流分析师。只用代码中真实存在的函数、类、服务、依赖或事件作节点，不得虚构。先输出一个合法的 mermaid 代码块，再用约 100 字说明主干调用脉络。',
        snippetLines('请画出这段代码真实的调用流程与时序。'),
      );
    case 'audit':
      return promptFile(
        '你是一位代码安全审查员。请对代码做客观的事实核查，禁止编造百分比评分，指出具体位置与后果，按以下小节输出：\n\n### ⚠️ 事实检出风险 (Findings)\n\n### 🛡️ 已确认安全与健壮项 (Good Practices)\n\n### 💡 后续扩展与接管指引',
        snippetLines('请对这段代码做事实核查。'),
      );
  }
}

const STYLE_TEXTS = {
  arch: '【视角度要求 - 架构师视角】：请站在资深系统架构师视角，重点解析设计模式、并发安全、时序状态边界与模块边界。',
  plain: '【视角度要求 - 通俗大白话】：请采用通俗易懂的大白话讲解，深入浅出，杜绝无意义黑话堆砌。',
} as const;
const LENGTH_TEXTS = {
  brief: '【篇幅控制 - 精炼要点】：请保持精炼，300字以内提炼最核心要点，拒绝废话。',
  detail: '【篇幅控制 - 展开详析】：请深入展开技术细节，详细剖析每个分支、异常处理与调用影响。',
} as const;

/**
 * Streams one completion, handing each chunk on; reading stops once the
 * signal is aborted. An answer that stopped at the output limit, or whose
 * stream closed before the service marked its end, fails once streamed, so
 * the view marks the text it shows as unfinished; one of JSON data or
 * citation markers alone fails as no answer. A failure says how many requests
 * were sent.
 */
async function streamAnswer(
  model: LanguageModel,
  system: string,
  prompt: string,
  temperature: number,
  signal: AbortSignal | undefined,
  onChunk: ((chunk: string, whole: string) => void) | undefined,
): Promise<string> {
  const { streamText } = await import('ai');
  try {
    const result = streamText({ model, system, prompt, temperature, abortSignal: signal, onError: () => undefined });
    let whole = '';
    let cutOff = false;
    for await (const part of result.fullStream) {
      if (signal?.aborted) break;
      if (part.type === 'text-delta') {
        whole += part.text;
        onChunk?.(part.text, whole);
      } else if (part.type === 'finish') {
        cutOff = part.finishReason === 'length';
      } else if (part.type === 'error') {
        throw part.error instanceof Error ? part.error : new Error(String(part.error));
      }
    }
    if (signal?.aborted) return whole;
    if (cutOff) throw new ModelRequestError({ kind: 'cutOff' });
    if (whole.trim()) checkProseReply(whole, 1);
    return whole;
  } catch (error) {
    if (signal?.aborted || isAbortError(error)) throw error;
    const failure = classifyModelError(error);
    throw new ModelRequestError({ ...failure, requests: failure.requests ?? 1 });
  }
}

/** A piece of code explained in one of the four modes, streamed. */
export async function CodeComprehension(request: ComprehensionRequest): Promise<string> {
  const snippet = (request.codeSnippet ?? '').trim();
  if (snippet.length < 5) throw new KeyedError('messages.representation.snippetTooShort');
  const mode = modeOf(request.mode);
  const { file, temperature } = MODES[mode];
  let template: string;
  try {
    template = await loadPromptTemplate(file);
  } catch (error) {
    console.warn(`[CodeComprehension] Failed to load prompt file for ${file}, using built-in prompt:`, error);
    template = builtinComprehensionPrompt(mode);
  }
  const language = request.language ?? 'typescript';
  const topicTitle = request.topicTitle ?? '核心业务逻辑与状态流转';
  // The snippet goes in last, so text inside it that looks like a placeholder stays as written.
  const values = new Map([
    ['language', language],
    ['topicTitle', topicTitle],
    ['codeSnippet', snippet],
  ]);
  // The system text names the topic too; it is filled so no placeholder reaches the model.
  let system = fillTemplate(extractPromptSection(template, 'System Prompt'), { topicTitle });
  const user = fillTemplate(extractPromptSection(template, 'User Prompt'), values);
  if (request.styleRefinement) system += `\n\n${STYLE_TEXTS[request.styleRefinement]}`;
  if (request.lengthRefinement) system += `\n\n${LENGTH_TEXTS[request.lengthRefinement]}`;
  const model = (await createLanguageModel())(MODEL_ROLES.chapter);
  return streamAnswer(model, inAnswerLanguage(system), user, temperature, request.signal, request.onChunk);
}

export interface FollowUpRequest {
  paragraph: AdaptiveParagraphItem;
  question: string;
  projectName: string;
  sourcePath?: string;
  signal?: AbortSignal;
  onChunk?: (chunk: string, whole: string) => void;
}

export function followUpPrompts(paragraph: AdaptiveParagraphItem, question: string, projectName: string) {
  const system = [
    `你是一位首席代码架构师。你正在带领工程师研读项目《${projectName}》中关于「${paragraph.title}」的核心实现。`,
    '【要求】：',
    '1. 风格高度专业、言简意赅，直击本质，不说空话套话；',
    '2. 围绕源码中的函数、时序、状态流转与边界防御展开解释；',
    '3. 使用清晰、简洁的 Markdown 排版。',
  ].join('\n');
  return { system: inAnswerLanguage(system), user: followUpUser(paragraph, question) };
}

function followUpUser(paragraph: AdaptiveParagraphItem, question: string): string {
  return [
    '### 当前透视维度',
    `- 标题: ${paragraph.title}`,
    `- 关联源码: ${paragraph.keyFiles.length > 0 ? paragraph.keyFiles.join(', ') : '无'}`,
    `- 核心符号: ${paragraph.keySymbols.length > 0 ? paragraph.keySymbols.join(', ') : '无'}`,
    '',
    '### 该维度已提炼内容概要',
    paragraph.content.slice(0, 1200),
    '',
    '---',
    '',
    '### 工程师深度追问',
    question,
    '',
    '请根据工程实际情况，进行穿透底层源码的精简专业解答：',
  ].join('\n');
}

/** A free question about one paragraph, answered in a stream. */
export async function askParagraphFollowUp(request: FollowUpRequest): Promise<string> {
  const model = (await createLanguageModel())(MODEL_ROLES.analysis);
  const { system, user } = followUpPrompts(request.paragraph, request.question, request.projectName);
  return streamAnswer(model, system, user, 0.3, request.signal, request.onChunk);
}
