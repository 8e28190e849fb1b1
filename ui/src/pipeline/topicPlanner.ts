// The topic-book planner: a short monograph on one concept or mechanism of
// the project. The topic is broken into match terms, what the project map, an
// existing book's knowledge index and the scan know about them is gathered
// into the prompt, one structured model call plans the outline, and the reply
// is repaired like a whole-project outline, preferring the gathered files.
import { searchUnifiedKnowledge } from '../api/commands';
import type { BookGlossary, BookSummary, ProjectMap, ProjectScanResult } from '../api/types';
import { MODEL_ROLES, createLanguageModel, generateStructured } from '../llm';
import { getLanguagePack } from './languagePacks';
import {
  capOutlineChapters,
  fallbackKeyFiles,
  glossaryFromReply,
  modelIdOf,
  outlineReplySchema,
  outlineFromReply,
  repairOutlineReply,
  type PlannedOutline,
} from './outlinePlanner';
import { buildReaderProfileOutlineGuide } from './profiles';
import { loadPromptPair } from './prompts';

export const TOPIC_PROMPT_VERSION = 'topic-book-v1';

export const TOPIC_STOP_WORDS = new Set(
  (
    '的 了 与 和 及 在 中 之 于 从 到 把 将 对 对于 关于 深入 理解 分析 解析 详解 探讨 剖析 实现 原理 机制 架构 系统 流程 如何 怎样 ' +
    'the and of in to a is for with'
  ).split(' '),
);

export interface TopicKnowledge {
  topic: string;
  matchedModules: { id: string; title: string; coreFocus: string; keyFiles: string[] }[];
  matchedConcepts: { term: string; definition: string; plainExplanation: string }[];
  matchedSymbols: { name: string; kind: string; filePath: string; startLine?: number }[];
  matchedFacts: { filePath: string; startLine: number; endLine: number; contextSnippet?: string }[];
  matchedFiles: string[];
  architectureSummary: string;
}

/** The topic's match terms, lower case, in the order found, each once. */
export function extractTopicTerms(topic: string): string[] {
  const terms: string[] = [];
  const add = (text: string) => {
    const lower = text.toLowerCase();
    if (!terms.includes(lower)) terms.push(lower);
  };
  const text = topic.trim();
  if (!text) return terms;
  const whole = text.replace(/^[【「《[]+/, '').replace(/[】」》\]]+$/, '').trim();
  if (whole.length >= 2) add(whole);
  for (const word of text.match(/[A-Za-z0-9_-]+/g) ?? []) {
    if (word.length >= 2 && !TOPIC_STOP_WORDS.has(word.toLowerCase())) add(word);
  }
  for (const raw of text.split(/[，,、\s/|\\+&_—\-:：]+/)) {
    const piece = raw.trim();
    if (piece.length < 2 || TOPIC_STOP_WORDS.has(piece.toLowerCase())) continue;
    add(piece);
    if (piece.length > 4) {
      const longest = Math.min(4, piece.length - 1);
      for (let size = 2; size <= longest; size += 1) {
        for (let at = 0; at + size <= piece.length; at += 1) {
          const part = piece.slice(at, at + size);
          if (!TOPIC_STOP_WORDS.has(part.toLowerCase())) add(part);
        }
      }
    }
  }
  return terms;
}

export async function gatherTopicKnowledge(
  topic: string,
  scan: ProjectScanResult,
  projectMap: ProjectMap | null | undefined,
  books: readonly BookSummary[],
): Promise<TopicKnowledge> {
  const terms = extractTopicTerms(topic);
  const matches = (text: string | null | undefined) => {
    if (!text) return false;
    const lower = text.toLowerCase();
    return terms.some((term) => lower.includes(term));
  };
  const files: string[] = [];
  const addFile = (path: string | undefined) => {
    if (path && !files.includes(path)) files.push(path);
  };
  const knowledge: TopicKnowledge = {
    topic,
    matchedModules: [],
    matchedConcepts: [],
    matchedSymbols: [],
    matchedFacts: [],
    matchedFiles: [],
    architectureSummary: '',
  };
  const hasConcept = (term: string) => knowledge.matchedConcepts.some((c) => c.term === term);

  for (const module of projectMap?.modules ?? []) {
    const hit =
      [module.title, module.summary, module.coreFocus, module.whyExists].some(matches) || module.keyFiles.some(matches);
    if (!hit) continue;
    knowledge.matchedModules.push({
      id: module.id,
      title: module.title,
      coreFocus: module.coreFocus || module.summary,
      keyFiles: module.keyFiles,
    });
    module.keyFiles.forEach(addFile);
  }
  for (const step of projectMap?.learningPath ?? []) {
    const concepts = step.keyConcepts ?? [];
    if (!(matches(step.title) || matches(step.reason) || concepts.some(matches))) continue;
    addFile(step.filePath);
    for (const concept of concepts) {
      if (!matches(concept) || hasConcept(concept)) continue;
      knowledge.matchedConcepts.push({
        term: concept,
        definition: step.reason || step.title,
        plainExplanation: step.explanations?.[0] ?? '',
      });
    }
  }
  for (const fn of projectMap?.keyFunctions ?? []) {
    if (!(matches(fn.name) || matches(fn.significance) || matches(fn.filePath))) continue;
    knowledge.matchedSymbols.push({ name: fn.name, kind: fn.kind, filePath: fn.filePath, startLine: fn.startLine });
    addFile(fn.filePath);
  }

  const indexed = books.find((b) => b.status === 'completed' || b.chapterCount > 0);
  if (indexed) {
    try {
      for (const term of terms.slice(0, 3)) {
        const result = await searchUnifiedKnowledge(indexed.bookPath, term, 'all');
        for (const item of result.items) {
          if (item.category === 'concept' && !hasConcept(item.title)) {
            knowledge.matchedConcepts.push({
              term: item.title,
              definition: item.snippet || item.subtitle || item.title,
              plainExplanation: item.subtitle ?? '',
            });
          } else if (item.category === 'symbol' && item.filePath) {
            addFile(item.filePath);
            const known = knowledge.matchedSymbols.some((s) => s.name === item.title && s.filePath === item.filePath);
            if (!known) {
              knowledge.matchedSymbols.push({
                name: item.title,
                kind: item.badge || 'symbol',
                filePath: item.filePath,
                startLine: item.startLine,
              });
            }
          } else if (item.category === 'fact' && item.filePath && item.startLine != null && item.endLine != null) {
            addFile(item.filePath);
            if (knowledge.matchedFacts.length < 8) {
              knowledge.matchedFacts.push({
                filePath: item.filePath,
                startLine: item.startLine,
                endLine: item.endLine,
                contextSnippet: item.snippet,
              });
            }
          }
        }
      }
    } catch (error) {
      console.warn('Failed to query unified knowledge for topic:', error);
    }
  }

  const entries = new Set(scan.entryFiles ?? []);
  const scored = (scan.sourceFiles ?? [])
    .map((path, index) => {
      const lower = path.toLowerCase();
      const score = terms.filter((term) => lower.includes(term)).length * 10 + (entries.has(path) ? 5 : 0);
      return { path, index, score };
    })
    .filter((entry) => entry.score > 0)
    .sort((a, b) => b.score - a.score || a.index - b.index);
  scored.slice(0, 10).forEach((entry) => addFile(entry.path));
  if (files.length === 0) {
    (scan.entryFiles ?? []).slice(0, 5).forEach(addFile);
    (scan.coreFileSummaries ?? []).slice(0, 5).forEach((summary) => addFile(summary.path));
  }

  knowledge.matchedFiles = files.slice(0, 15);
  const overview = projectMap?.overview?.summary;
  knowledge.architectureSummary = overview
    ? `项目背景概述：${overview}`
    : `技术栈：${(scan.techStack ?? []).join(', ')}；核心模块：${(scan.coreModules ?? []).join(', ')}`;
  knowledge.matchedModules = knowledge.matchedModules.slice(0, 5);
  knowledge.matchedConcepts = knowledge.matchedConcepts.slice(0, 8);
  knowledge.matchedSymbols = knowledge.matchedSymbols.slice(0, 10);
  knowledge.matchedFacts = knowledge.matchedFacts.slice(0, 6);
  return knowledge;
}

export function formatTopicKnowledgeContext(k: TopicKnowledge): string {
  const sections = [`### 1. 架构定位\n${k.architectureSummary}`];
  if (k.matchedModules.length > 0) {
    const lines = k.matchedModules.map((m) => `- **${m.title}**（重点：${m.coreFocus}）\n  关键文件：${m.keyFiles.join(', ')}`);
    sections.push(`### 2. 关联的架构模块\n${lines.join('\n')}`);
  }
  if (k.matchedConcepts.length > 0) {
    const lines = k.matchedConcepts.map(
      (c) => `- **${c.term}**：${c.definition}${c.plainExplanation ? `（通俗释义：${c.plainExplanation}）` : ''}`,
    );
    sections.push(`### 3. 本地知识库相关概念与术语\n${lines.join('\n')}`);
  }
  if (k.matchedSymbols.length > 0) {
    const lines = k.matchedSymbols.map(
      (s) => `- \`${s.name}\` (${s.kind}) -> ${s.filePath}${s.startLine != null ? `:${s.startLine}` : ''}`,
    );
    sections.push(`### 4. 关键代码符号与核心定义\n${lines.join('\n')}`);
  }
  if (k.matchedFacts.length > 0) {
    const lines = k.matchedFacts.map(
      (f) => `- [FACT] \`${f.filePath}:${f.startLine}-${f.endLine}\`${f.contextSnippet ? `：${f.contextSnippet}` : ''}`,
    );
    sections.push(`### 5. 源码事实引用（FACT）\n${lines.join('\n')}`);
  }
  if (k.matchedFiles.length > 0) {
    const lines = k.matchedFiles.map((f) => `- \`${f}\``);
    sections.push(`### 6. 重点推荐分析的源码真实路径（编写各章 keyFiles 请优先从以下路径选取）\n${lines.join('\n')}`);
  }
  return sections.join('\n\n');
}

export function topicMaxChapters(depthMode: string, tokenStrategy: string): number {
  const caps: Record<string, [number, number]> = { quick: [4, 5], standard: [6, 8], deep: [8, 10] };
  const [economical, unlimited] = caps[depthMode] ?? caps.standard;
  return tokenStrategy === 'economical' ? economical : unlimited;
}

export function buildTopicDepthGuide(depthMode: string, tokenStrategy: string, suggestedChapters?: number | null): string {
  const max = topicMaxChapters(depthMode, tokenStrategy);
  const head = '【单行本专著章节规划原则】';
  let guide: string;
  if (depthMode === 'quick') {
    guide = `${head}以讲清主题所需的最少章节为准，通常 3~5 章；不要凑数，直奔核心心智模型、主链路与代码证据。`;
  } else if (depthMode === 'deep' && tokenStrategy === 'economical') {
    guide = `${head}通常 6~8 章，逐层深入底层机制、源码走读与极端边界踩坑。`;
  } else if (depthMode === 'deep') {
    guide =
      `${head}按奥卡姆剃刀原则，用最少章节覆盖设计动机、数据模型、核心算法、并发与 I/O 时序以及源码级边界，` +
      `通常 6~10 章，最多 ${max} 章；禁止空洞的凑数章节。`;
  } else {
    guide = `${head}以覆盖机制核心闭环所需的最少章节为准，通常 4~7 章，依次讲清设计动机、核心模型、端到端链路与关键原语。`;
  }
  if (suggestedChapters) {
    guide +=
      `\n【主题自适应章节指导】：建议规划约 ${suggestedChapters} 章，且不超过 ${max} 章；` +
      '用最少的章节把主题讲透，不要凑数。';
  }
  return guide;
}

/** Two gathered files per chapter by position (the start wraps, a pair does not), else the whole-project fallback. */
export function fallbackTopicKeyFiles(matchedFiles: readonly string[], sourceFiles: readonly string[], position: number): string[] {
  if (matchedFiles.length > 0) {
    const start = (2 * position) % matchedFiles.length;
    const picked = matchedFiles.slice(start, start + 2);
    if (picked.length > 0) return picked;
  }
  return fallbackKeyFiles(sourceFiles, position);
}

const TOPIC_TITLE_MARKS = ['【专题】', '【專題】', '【特集】'];

function topicTitle(title: string, prefix: string): string {
  const lower = title.toLowerCase();
  if (TOPIC_TITLE_MARKS.some((mark) => title.includes(mark)) || lower.includes('[topic]') || lower.includes('topic:')) {
    return title;
  }
  return `${prefix}${title}`;
}

export interface TopicPlanInput {
  topic: string;
  scan: ProjectScanResult;
  projectMap?: ProjectMap | null;
  books?: readonly BookSummary[];
  depthMode: string;
  readerProfile: string;
  tokenStrategy?: string;
  bookLanguage?: string;
  suggestedChapters?: number | null;
  signal?: AbortSignal;
}

export async function planTopicOutline(input: TopicPlanInput): Promise<PlannedOutline> {
  const { topic, scan, depthMode, readerProfile, signal } = input;
  const tokenStrategy = input.tokenStrategy ?? 'unlimited';
  const pack = getLanguagePack(input.bookLanguage ?? 'zh-CN');
  const knowledge = await gatherTopicKnowledge(topic, scan, input.projectMap, input.books ?? []);
  const select = await createLanguageModel();
  const model = select(MODEL_ROLES.analysis);
  const maxChapters = String(topicMaxChapters(depthMode, tokenStrategy));
  const summaries = (scan.coreFileSummaries ?? [])
    .map((file) => `- \`${file.path}\` (${file.lineCount}行):\n  ${file.preview}`)
    .join('\n\n');
  const prompts = await loadPromptPair(
    'topic-book-analysis',
    { languageDirective: pack.languageDirective, outputLanguageName: pack.outputLanguageName, maxChapters },
    {
      topic,
      projectName: scan.projectName,
      techStack: (scan.techStack ?? []).join(', '),
      localKnowledgeContext: formatTopicKnowledgeContext(knowledge),
      directoryTree: scan.directoryTree,
      coreFileSummaries: summaries,
      maxChapters,
      outputLanguageName: pack.outputLanguageName,
      depthModeOutlineGuide: buildTopicDepthGuide(depthMode, tokenStrategy, input.suggestedChapters),
      readerProfileOutlineGuide: buildReaderProfileOutlineGuide(readerProfile),
    },
  );
  const reply = await generateStructured({
    model,
    schema: outlineReplySchema,
    system: prompts.system,
    prompt: prompts.user,
    temperature: 0.3,
    abortSignal: signal,
  });
  const capped = capOutlineChapters(reply, Number(maxChapters));
  const repaired = await repairOutlineReply(capped.reply, scan.sourcePath, scan.sourceFiles, {
    fallback: (position) => fallbackTopicKeyFiles(knowledge.matchedFiles, scan.sourceFiles, position),
  });
  const titled = { ...repaired, bookTitle: topicTitle(repaired.bookTitle, pack.topicPrefix) };
  const glossary: BookGlossary = glossaryFromReply(titled);
  return {
    outline: outlineFromReply(titled, depthMode, tokenStrategy),
    glossary,
    // The model that actually answers, as the whole-project planner records it.
    modelId: modelIdOf(model),
    promptVersion: TOPIC_PROMPT_VERSION,
    droppedChapters: capped.dropped,
  };
}
