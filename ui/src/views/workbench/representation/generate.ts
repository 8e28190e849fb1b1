// The model-built tiers of a scanned project: the brief, the paragraphs and
// the topics, each asked of the analysis model in one structured call, the
// three at once. A tier whose call fails keeps its heuristic form and says
// so; the outcome is cached under the project's path and content hash.
import i18next from 'i18next';
import type { LanguageModel } from 'ai';
import { z } from 'zod';
import { isSampleBook, isSampleProject } from '../../../api/sample';
import type { ProjectMap, ProjectScanResult } from '../../../api/types';
import { MODEL_ROLES, classifyModelError, createLanguageModel, generateStructured, type ModelFailure } from '../../../llm';
import { hasText, replyWithContent, type ReplyPath } from '../../../llm/replyContent';
import { getLanguagePack, normalizeBookLanguage } from '../../../pipeline/languagePacks';
import { resolveScanPath } from '../../../pipeline/scanPaths';
import { extractProjectBrief } from '../heuristics/brief';
import { generateAdaptiveParagraphs } from '../heuristics/paragraphs';
import { generateProjectTopics } from '../heuristics/topics';
import {
  PARAGRAPH_DIMENSIONS,
  type AdaptiveParagraphItem,
  type RepresentationBrief,
  type RepresentationTopic,
} from '../heuristics/records';
import { isModelTier, writeRepresentationCache, type RepresentationSet, type RepresentationTier } from './cache';
import { gatherRepresentationSources } from './sources';

// ------------------------------------------------------------------ replies

const text = z.string().default('');
const texts = z.array(z.string()).default([]);

const briefReplyFields = z.object({
  title: text,
  headline: text,
  analogy: text,
  problemSolved: text,
  functionalSummary: text,
  structuralSummary: text,
  techBase: text,
  coreFunctions: z
    .array(
      z.object({
        name: z.string(),
        description: z.string(),
        whyNeeded: z.string().optional(),
        keyFiles: z.array(z.string()).optional(),
      }),
    )
    .default([]),
  codebaseModules: z
    .array(
      z.object({
        id: z.string().optional(),
        name: z.string(),
        description: z.string(),
        whyNeeded: z.string().optional(),
        keyFiles: z.array(z.string()).optional(),
        keySymbols: z.array(z.string()).optional(),
      }),
    )
    .default([]),
  workflowSteps: z.array(z.object({ step: z.number(), title: z.string(), description: z.string() })).default([]),
  keyFeatures: texts,
  architectureLayers: texts,
  domainPurpose: z.string().optional(),
  targetAudience: z.string().optional(),
  usageForm: z.string().optional(),
  boundarySafeguards: z.array(z.string()).optional(),
});

// A brief without any of its opening texts says nothing of the project, whatever else it holds.
export const representationBriefReplySchema = replyWithContent(
  briefReplyFields,
  ['headline', 'functionalSummary', 'coreFunctions'],
  (reply) =>
    [reply.headline, reply.analogy, reply.problemSolved, reply.functionalSummary].some(hasText)
      ? []
      : [['headline'], ['functionalSummary']],
);

const paragraphsReplyFields = z.object({
  paragraphs: z
    .array(
      z.object({
        id: z.string(),
        index: z.number(),
        title: z.string(),
        dimension: z.enum(PARAGRAPH_DIMENSIONS as [string, ...string[]]),
        content: z.string(),
        keyFiles: texts,
        keySymbols: texts,
        factAnchors: z
          .array(
            z.object({
              path: z.string(),
              startLine: z.number().default(1),
              endLine: z.number().default(35),
              label: z.string().optional(),
            }),
          )
          .optional(),
      }),
    )
    .min(3)
    .max(5),
});

export const representationParagraphsReplySchema = replyWithContent(paragraphsReplyFields, ['paragraphs'], (reply) =>
  reply.paragraphs.flatMap((item, i): ReplyPath[] => (hasText(item.content) ? [] : [['paragraphs', i, 'content']])),
);

const topicsReplyFields = z.object({
  topics: z
    .array(
      z.object({
        id: z.string(),
        title: z.string(),
        tag: z.string(),
        architectureRole: z.string(),
        description: z.string(),
        sourceFiles: texts,
        complexityScore: z.number().int().min(1).max(5).default(4),
        entrySymbol: z.string().optional(),
        minChaptersNeeded: z.number().int().min(3).max(10).optional(),
      }),
    )
    .min(3)
    .max(8),
});

export const representationTopicsReplySchema = replyWithContent(topicsReplyFields, ['topics'], (reply) =>
  reply.topics.flatMap((item, i): ReplyPath[] =>
    (['title', 'description'] as const).filter((field) => !hasText(item[field])).map((field) => ['topics', i, field]),
  ),
);

// ------------------------------------------------------------------ prompts

const JSON_LINE = '严格输出符合结构的 JSON 对象。';

const BRIEF_SYSTEM = `你是一位首席系统架构师，也是出版级的技术作家。请根据项目报告与真实源码片段，提炼「【表现 01 · 精简描述】」。
必须直击代码的实质，而不是复述目录结构；信息密度要尽可能高。各字段要求如下：
- headline：一句专业的定位语。
- analogy：30 到 60 字的通俗类比。
- problemSolved：80 到 150 字，说明没有这个系统时开发者会遭遇什么困境。
- functionalSummary：200 到 300 字的功能综述。
- structuralSummary：200 到 300 字的结构综述。
- coreFunctions：4 到 6 项，每项含 name、description、whyNeeded、keyFiles（真实文件路径）。
- codebaseModules：4 到 6 项，每项含 name、description、whyNeeded、keyFiles、keySymbols（真实符号名）。
- workflowSteps：3 到 5 步，每步含 step（序号）、title、description。
- keyFeatures：5 到 8 句简短的特性描述。
- architectureLayers：3 到 5 个分层名称。
- techBase：技术底座的简短描述。
- boundarySafeguards：3 到 5 条边界防护措施。`;

const PARAGRAPHS_SYSTEM = `你是一位系统架构大师，请撰写「【表现 02 · 3~5段透视】」，每一段都是出版级的专题短文。
必须恰好输出 5 段，维度依次为：
1. function：入口拓扑与核心功能——系统为什么必不可少；
2. workflow：运行时数据流转与调用时序；
3. structure：分层架构与模块协作；
4. boundary：系统边界、容错与防御设计；
5. primitive：底层算法、原语与数据模型。
每段 content 必须且只能使用以下四个 Markdown 小节：
### 🎯 一、概念本质与前置背景（为什么需要？）
### 🔍 二、核心功能与机制全景
### 🌐 三、运行时时序与关键代码调用
### 💡 四、架构设计精髓与权衡
每段给出 2 到 4 个真实存在的 keyFiles、2 到 4 个 keySymbols，以及 1 到 2 个真实的 factAnchors（path、startLine、endLine、label）。`;

const TOPICS_SYSTEM = `你是一位领域建模专家，请提炼「【表现 03 · 包含主题】」：讲透这个项目所需的最少核心主题（4 到 7 个）。每个主题包含：
- id：依次为 "topic-1"、"topic-2" ……
- title：中文名称，后接括号中的英文名称；
- tag：例如 核心基石、核心引擎、通信中枢、底层原语、异步调度、状态动力、安全边界；
- architectureRole：一句话说明其架构角色；
- complexityScore：1 到 5（1~2 为简单工具或常量，3 为聚焦的原语或守卫，4 为子系统或状态管线，5 为核心并发或算法引擎）；
- minChaptersNeeded：3 到 9，必须随复杂度变化：复杂度 1~3 约 3~4 章，3~4 约 4~6 章，4~5 约 7~9 章，不得所有主题都相同；
- sourceFiles：2 到 5 个真实文件；
- entrySymbol：入口符号；
- description：Markdown，且只使用以下三个小节：
### 🎯 一、业务使命与核心定位
### ⚙️ 二、核心架构与运行机理
### 💡 三、关键设计精髓`;

function systemText(role: string, outputLanguage: string): string {
  return `${role}\n\n${getLanguagePack(outputLanguage).languageDirective}\n${JSON_LINE}`;
}

function projectLines(scan: ProjectScanResult): string[] {
  return [`- 工程名称：${scan.projectName}`, `- 技术栈底座：${(scan.techStack ?? []).join(', ')}`];
}

function excerptSection(excerpts: string): string[] {
  return ['## 真实核心源文件代码片段（多模块完整源码切片）', excerpts];
}

export function briefUserText(scan: ProjectScanResult, excerpts: string): string {
  return [
    '请深度研读以下项目信息与真实源码片段，提炼精简描述：',
    '',
    '## 项目基本信息',
    ...projectLines(scan),
    `- 规模统计：文件数 ${scan.fileCount}，总行数 ${scan.totalLines}`,
    '',
    '## 依赖与核心模块',
    scan.dependencySummary || '无',
    '',
    '## 目录结构',
    scan.directoryTree,
    '',
    ...excerptSection(excerpts),
    '',
    '请输出高质量的 JSON 对象。',
  ].join('\n');
}

function tierUserText(scan: ProjectScanResult, excerpts: string, first: string, last: string): string {
  return [
    first,
    '',
    '## 项目基本信息',
    ...projectLines(scan),
    '- 目录结构：',
    scan.directoryTree,
    '',
    ...excerptSection(excerpts),
    '',
    last,
  ].join('\n');
}

// -------------------------------------------------------------------- calls

/** The model and its id, for one tier call. */
export interface TierModel {
  model: LanguageModel;
  signal?: AbortSignal;
}

const resolveAll = (scan: ProjectScanResult, paths: readonly string[] | undefined) =>
  (paths ?? []).map((path) => resolveScanPath(scan.sourceFiles ?? [], path)).filter((path): path is string => !!path);

export async function generateRepresentationBrief(
  scan: ProjectScanResult,
  excerpts: string,
  outputLanguage: string,
  { model, signal }: TierModel,
): Promise<RepresentationBrief> {
  const reply = await generateStructured({
    model,
    schema: representationBriefReplySchema,
    system: systemText(BRIEF_SYSTEM, outputLanguage),
    prompt: briefUserText(scan, excerpts),
    temperature: 0.2,
    abortSignal: signal,
  });
  const brief: RepresentationBrief = {
    title: reply.title || scan.projectName,
    headline: reply.headline,
    functionalSummary: reply.functionalSummary,
    analogy: reply.analogy,
    problemSolved: reply.problemSolved,
    structuralSummary: reply.structuralSummary,
    coreFunctions: reply.coreFunctions.map((item) => ({
      name: item.name,
      description: item.description,
      whyNeeded: item.whyNeeded ?? '',
      ...(item.keyFiles ? { keyFiles: resolveAll(scan, item.keyFiles) } : {}),
    })),
    codebaseModules: reply.codebaseModules.map((item, i) => ({
      id: item.id || `mod-${i + 1}`,
      name: item.name,
      description: item.description,
      whyNeeded: item.whyNeeded ?? '',
      keyFiles: resolveAll(scan, item.keyFiles),
      ...(item.keySymbols ? { keySymbols: item.keySymbols } : {}),
    })),
    workflowSteps: reply.workflowSteps,
    keyFeatures: reply.keyFeatures,
    architectureLayers: reply.architectureLayers,
    techBase: reply.techBase || (scan.techStack ?? []).join(' + '),
    metrics: {
      totalFiles: scan.sourceFilesTotal ?? scan.sourceFiles?.length ?? 0,
      totalLines: scan.totalLines,
      primaryLanguage: scan.languages?.[0]?.language ?? 'Unknown',
    },
  };
  if (reply.domainPurpose !== undefined) brief.domainPurpose = reply.domainPurpose;
  if (reply.targetAudience !== undefined) brief.targetAudience = reply.targetAudience;
  if (reply.usageForm !== undefined) brief.usageForm = reply.usageForm;
  if (reply.boundarySafeguards !== undefined) brief.boundarySafeguards = reply.boundarySafeguards;
  return brief;
}

export async function generateRepresentationParagraphs(
  scan: ProjectScanResult,
  excerpts: string,
  outputLanguage: string,
  { model, signal }: TierModel,
): Promise<AdaptiveParagraphItem[]> {
  const reply = await generateStructured({
    model,
    schema: representationParagraphsReplySchema,
    system: systemText(PARAGRAPHS_SYSTEM, outputLanguage),
    prompt: tierUserText(
      scan,
      excerpts,
      '请深度研读以下项目信息与真实源码片段，撰写 5 段多维透视专文：',
      '请输出包含 5 个段落对象的 JSON。',
    ),
    temperature: 0.25,
    abortSignal: signal,
  });
  return reply.paragraphs.map((item, i) => ({
    id: item.id || `p${i + 1}`,
    index: item.index || i + 1,
    title: item.title || i18next.t('messages.representation.paragraphTitle', { index: i + 1 }),
    dimension: item.dimension as AdaptiveParagraphItem['dimension'],
    content: item.content,
    keyFiles: resolveAll(scan, item.keyFiles),
    keySymbols: item.keySymbols,
    factAnchors: (item.factAnchors ?? []).map((anchor) => ({
      path: resolveScanPath(scan.sourceFiles ?? [], anchor.path) ?? anchor.path,
      startLine: anchor.startLine || 1,
      endLine: anchor.endLine || 30,
      // A label the model left out and one it left empty read differently.
      label:
        anchor.label === undefined
          ? i18next.t('messages.representation.anchorLabel')
          : anchor.label || i18next.t('messages.representation.anchorLabelEmpty'),
    })),
  }));
}

/** Chapters a topic needs when the model named none that fits: more for a more complex topic. */
export function fallbackTopicChapters(complexity: number): number {
  if (complexity >= 5) return 7;
  if (complexity === 4) return 5;
  if (complexity === 3) return 4;
  return 3;
}

export async function generateRepresentationTopics(
  scan: ProjectScanResult,
  excerpts: string,
  outputLanguage: string,
  { model, signal }: TierModel,
): Promise<RepresentationTopic[]> {
  const reply = await generateStructured({
    model,
    schema: representationTopicsReplySchema,
    system: systemText(TOPICS_SYSTEM, outputLanguage),
    prompt: tierUserText(
      scan,
      excerpts,
      '请深度研读以下项目信息与真实源码片段，提炼核心领域主题：',
      '请输出包含 topics 数组的 JSON 对象。',
    ),
    temperature: 0.25,
    abortSignal: signal,
  });
  return reply.topics.map((item, i) => {
    const chapters = item.minChaptersNeeded;
    const topic: RepresentationTopic = {
      id: item.id || `topic-${i + 1}`,
      title: item.title,
      tag: item.tag,
      architectureRole: item.architectureRole,
      description: item.description,
      sourceFiles: resolveAll(scan, item.sourceFiles),
      complexityScore: item.complexityScore,
      minChaptersNeeded:
        chapters !== undefined && chapters >= 3 && chapters <= 10 ? chapters : fallbackTopicChapters(item.complexityScore),
    };
    if (item.entrySymbol !== undefined) topic.entrySymbol = item.entrySymbol;
    return topic;
  });
}

// ---------------------------------------------------------------- generator

/** The three steps of a generation, as message keys. */
export const REPRESENTATION_PROGRESS = {
  gathering: 'messages.progress.gathering',
  asking: 'messages.progress.asking',
  checking: 'messages.progress.checking',
} as const;

export interface RepresentationRequest {
  scan: ProjectScanResult;
  projectMap?: ProjectMap | null;
  signal?: AbortSignal;
  onProgress?: (status: string) => void;
  bookLanguage?: string;
  /** The tiers to ask the model for; all three when absent. */
  tiers?: readonly RepresentationTier[];
  /**
   * The set shown until now: a tier not asked for stays as it was in it, and
   * a tier whose call fails keeps the content the model wrote for it there.
   */
  earlier?: RepresentationSet | null;
}

export const REPRESENTATION_TIERS: readonly RepresentationTier[] = ['brief', 'paragraphs', 'topics'];

const modelName = (model: LanguageModel) => (typeof model === 'string' ? model : model.modelId);

/** The tiers built by the heuristics of the scan alone. */
function heuristicTiers(scan: ProjectScanResult, projectMap: ProjectMap | null | undefined) {
  return {
    brief: extractProjectBrief(scan, projectMap),
    paragraphs: generateAdaptiveParagraphs(scan),
    topics: generateProjectTopics(scan),
  };
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

/**
 * The tiers asked for, each from the model where its call succeeded. A tier
 * whose call failed keeps what the model wrote for it before (`earlier`), else
 * takes its heuristic form; either way its failure is kept in `fallbacks`, so
 * the view can say it for as long as the tier shows. Tiers not asked for stay
 * as they were. The set is cached, whatever came of the calls; a model that
 * cannot be created at all rejects, so the caller can say why, and a stopped
 * generation rejects without caching anything.
 */
export async function generateRepresentation(request: RepresentationRequest): Promise<RepresentationSet> {
  const { scan, projectMap, signal, onProgress, earlier } = request;
  if (isSampleProject(scan.sourcePath) || isSampleBook(scan.sourcePath)) {
    return {
      ...heuristicTiers(scan, projectMap),
      generatedAt: new Date().toISOString(),
      isAiGenerated: true,
      modelId: 'builtin-sample',
      modelTiers: [...REPRESENTATION_TIERS],
    };
  }
  const asked = new Set(request.tiers ?? REPRESENTATION_TIERS);
  const outputLanguage = normalizeBookLanguage(request.bookLanguage || i18next.language);
  const model = (await createLanguageModel())(MODEL_ROLES.analysis);

  onProgress?.(i18next.t(REPRESENTATION_PROGRESS.gathering));
  const excerpts = await gatherRepresentationSources(scan);

  onProgress?.(i18next.t(REPRESENTATION_PROGRESS.asking));
  const call = { model, signal };
  const skipped = Promise.reject(new Error('not asked'));
  skipped.catch(() => undefined);
  const [brief, paragraphs, topics] = await Promise.allSettled([
    asked.has('brief') ? generateRepresentationBrief(scan, excerpts, outputLanguage, call) : skipped,
    asked.has('paragraphs') ? generateRepresentationParagraphs(scan, excerpts, outputLanguage, call) : skipped,
    asked.has('topics') ? generateRepresentationTopics(scan, excerpts, outputLanguage, call) : skipped,
  ]);
  if (signal?.aborted) throw abortError(signal);

  onProgress?.(i18next.t(REPRESENTATION_PROGRESS.checking));
  const heuristic = heuristicTiers(scan, projectMap);
  const modelTiers: RepresentationTier[] = [];
  const fallbacks: Partial<Record<RepresentationTier, ModelFailure | string>> = {};
  function pick<T>(tier: RepresentationTier, outcome: PromiseSettledResult<T>, before: T | undefined, fallback: T): T {
    const wroteBefore = earlier != null && before !== undefined && isModelTier(earlier, tier);
    if (!asked.has(tier)) {
      if (wroteBefore) modelTiers.push(tier);
      const failure = earlier?.fallbacks?.[tier];
      if (failure) fallbacks[tier] = failure;
      return wroteBefore ? before : fallback;
    }
    if (outcome.status === 'fulfilled') {
      modelTiers.push(tier);
      return outcome.value;
    }
    console.warn(`[Representation] ${tier} fell back to the heuristic tier:`, outcome.reason);
    fallbacks[tier] = classifyModelError(outcome.reason);
    if (!wroteBefore) return fallback;
    modelTiers.push(tier);
    return before;
  }
  const set: RepresentationSet = {
    brief: pick('brief', brief, earlier?.brief, heuristic.brief),
    paragraphs: pick('paragraphs', paragraphs, earlier?.paragraphs, heuristic.paragraphs),
    topics: pick('topics', topics, earlier?.topics, heuristic.topics),
    generatedAt: new Date().toISOString(),
    isAiGenerated: modelTiers.length > 0,
    modelId: modelName(model),
    modelTiers,
    fallbacks,
  };
  writeRepresentationCache(scan.sourcePath, scan.sourceHash, set);
  return set;
}
