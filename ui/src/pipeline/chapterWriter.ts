// The chapter writer: slices a chapter's sources within the budget, makes one
// model call with the chapter template, checks every fact marker against the
// real source and, for books written without a token limit, asks the model
// once to correct the markers that failed. It returns a draft; it saves nothing.
import type { LanguageModel } from 'ai';
import i18next from 'i18next';
import { sliceChapterSources, validateChapterFacts } from '../api/commands';
import type { BookGlossary, BookOutline, FactValidation, OutlineChapter } from '../api/types';
import { MODEL_ROLES, ModelRequestError, PROMPT_VERSIONS, createLanguageModel } from '../llm';
import { checkProseReply } from '../llm/proseReply';
import { parseFactMarkers } from '../markdown/factMarkers';
import { MIN_PROSE_LETTERS, hasChapterProse } from '../markdown/prose';
import { MIN_CHAPTER_CHARS } from './generationState';
import { getLanguagePack } from './languagePacks';
import {
  buildDepthModeGuide,
  buildReaderProfileGuide,
  chapterMaxOutputTokens,
  chapterSourceBudget,
  targetWordRange,
} from './profiles';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from './prompts';

/** A chapter's validation, with the citations of files the project lacks that were kept as plain text. */
export interface ChapterFactValidation extends FactValidation {
  unverified?: string[];
}

export interface ChapterDraft {
  chapterId: string;
  order: number;
  title: string;
  content: string;
  factValidation: ChapterFactValidation;
}

export interface WriteChapterInput {
  sourcePath: string;
  outline: BookOutline;
  glossary?: BookGlossary | null;
  chapter: OutlineChapter;
  depthMode: string;
  readerProfile: string;
  tokenStrategy?: string;
  bookLanguage?: string;
  previousChapterContent?: string | null;
  signal?: AbortSignal;
  /**
   * Retries of a failed request inside the model client; a caller that owns
   * the attempts itself passes 0. Absent: the client's default.
   */
  maxRetries?: number;
  /** Called before every model request the writer sends. */
  onRequest?: () => void;
}

const PREVIOUS_TAIL_CHARS = 900;
/**
 * Characters a chapter reply may hold per output token asked for. A token is
 * one to four characters of prose; the bound leaves room for a service that
 * raises the limit (DeepSeek V4 doubles it) and refuses a reply that is many
 * times what was asked, before it is checked, polished or saved.
 */
const MAX_CHARS_PER_TOKEN = 16;
const REPAIR_SOURCE_CHARS = 80000;
const REPAIR_MIN_CHARS = 500;

/** What the chapter prompt says of the chapter before: its summary and the tail of its text. */
export function buildPreviousChapterContext(
  previous: Pick<OutlineChapter, 'summary'> | null | undefined,
  previousContent?: string | null,
): string {
  if (!previous && !previousContent) return '（本章为第一章，无上一章）';
  const parts: string[] = [];
  if (previous?.summary) parts.push(previous.summary);
  if (previousContent) parts.push(`上一章结尾内容摘要：\n${previousContent.slice(-PREVIOUS_TAIL_CHARS)}`);
  return parts.join('\n\n');
}

/** Whether a cited path points outside the project (absolute, or climbing out with ".."). */
function namesOutsideProject(reference: string): boolean {
  const path = reference.replace(/:\d+(-\d+)?$/, '').trim().replace(/\\/g, '/');
  return path.startsWith('/') || /^[A-Za-z]:\//.test(path) || path.split('/').includes('..');
}

/**
 * What the check of a written chapter found, in the interface language: the
 * valid and pending citations, then how many were kept as unverified text
 * because they named a file outside the project, and how many for another
 * reason (a file the project does not have, lines past its end).
 */
export function formatFactValidationSummary(validation: ChapterFactValidation): string {
  const valid = validation.valid.length;
  const invalid = validation.invalid.length;
  const sentences = [
    invalid === 0
      ? i18next.t('pipeline.factCheckPassed', { count: valid })
      : i18next.t('pipeline.factCheckPending', { valid, invalid, count: valid }),
  ];
  const unverified = validation.unverified ?? [];
  const outside = unverified.filter(namesOutsideProject).length;
  const unchecked = unverified.length - outside;
  if (outside > 0) sentences.push(i18next.t('pipeline.outsideReferences', { count: outside }));
  if (unchecked > 0) sentences.push(i18next.t('pipeline.unverifiedReferences', { count: unchecked }));
  return sentences.reduce((first, next) => i18next.t('common.sentenceJoin', { first, next }));
}

/**
 * Turns every marker that still fails the check (a file the project does not
 * have, or lines past the end of the file, after the repair or without one)
 * into plain text, so the saved chapter holds no citation that cannot be
 * opened; the text of the reference stays, marked as unverified in the book
 * language.
 */
export function demoteInvalidMarkers(
  content: string,
  validation: FactValidation,
  bookLanguage: string,
): { content: string; validation: ChapterFactValidation } {
  const failing = new Set(validation.invalid.map((issue) => markerText(issue.marker)));
  if (failing.size === 0) return { content, validation };
  const pack = getLanguagePack(bookLanguage);
  const unverified: string[] = [];
  let out = content;
  for (const marker of parseFactMarkers(content).reverse()) {
    if (!failing.has(marker.raw)) continue;
    const reference = marker.raw.slice('[FACT:'.length, -1).trim();
    unverified.unshift(reference);
    out = out.slice(0, marker.index) + pack.unverifiedReference(reference) + out.slice(marker.index + marker.raw.length);
  }
  return {
    content: out,
    validation: {
      valid: validation.valid,
      invalid: validation.invalid.filter((issue) => !failing.has(markerText(issue.marker))),
      unverified,
    },
  };
}

/** The level-two and level-three headings of a chapter outside code blocks, in order. */
function sectionHeadings(markdown: string): string[] {
  const out: string[] = [];
  let fence: string | null = null;
  for (const line of markdown.split('\n')) {
    const mark = /^\s{0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (mark && mark[1][0] === fence[0] && line.trim() === mark[1]) fence = null;
    } else if (mark) {
      fence = mark[1];
    } else if (/^#{2,3}\s/.test(line)) {
      out.push(line.trim());
    }
  }
  return out;
}

/** Whether `repaired` still holds every section heading of `original`, in the same order. */
function keepsSections(original: string, repaired: string): boolean {
  const wanted = sectionHeadings(original);
  const found = sectionHeadings(repaired);
  let at = 0;
  for (const heading of found) if (at < wanted.length && heading === wanted[at]) at++;
  return at === wanted.length;
}

function markerText(marker: FactValidation['invalid'][number]['marker']): string {
  if (typeof marker === 'string') return marker;
  return marker.raw ?? `[FACT:${marker.path}:${marker.startLine}-${marker.endLine}]`;
}

/**
 * One model call that corrects the failed markers. The content comes back
 * unchanged when the answer is too short, was cut off before the model
 * finished, or lost a section of the chapter.
 */
export async function repairChapterFacts(
  content: string,
  issues: FactValidation['invalid'],
  slicedSource: string,
  model: LanguageModel,
  signal?: AbortSignal,
  options: Pick<WriteChapterInput, 'maxRetries'> = {},
): Promise<string> {
  const prompt = [
    '你是一位极其严谨的开源代码技术图书校对专家。',
    '上一轮生成的章节正文中，检测到以下 [FACT] 标记存在行号偏差或路径未对齐：',
    issues.map((issue) => `- 标记: \`${markerText(issue.marker)}\` (原因: ${issue.reason})`).join('\n'),
    '',
    '【真实源码材料（每行附带绝对行号 L{num}: ）】：',
    slicedSource.slice(0, REPAIR_SOURCE_CHARS),
    '',
    '【修正要求】：',
    '1. 对照源码材料中的「L{num}: 」行号前缀，把每个校验失败的 [FACT:path:start-end] 标记改为真实的行号。',
    '2. 若某个陈述在源码切片中无法直接看到（属于设计意图或概括性结论），把该 [FACT:...] 替换为 [INFERENCE]。',
    '3. 保持全部结构、段落、观点、代码块与 Mermaid 图不变，只修正错误的 FACT 与 INFERENCE 标记。',
    '4. 直接输出修正后的完整 Markdown 正文，不要寒暄，也不要解释。',
    '',
    '【待修正的正文全文】：',
    content,
  ].join('\n');
  const { generateText } = await import('ai');
  const answer = await generateText({ model, prompt, temperature: 0.1, abortSignal: signal, maxRetries: options.maxRetries });
  const text = answer.text.trim();
  // Only a reply cut at the output limit is known to be incomplete; a service may name no reason at all.
  if (answer.finishReason === 'length') {
    console.warn('Fact repair was cut off at the output limit, keeping the first text.');
    return content;
  }
  if (text.length > content.length * 2 + 2000) {
    console.warn('Fact repair came back far longer than the chapter, keeping the first text.');
    return content;
  }
  if (!keepsSections(content, text)) {
    console.warn('Fact repair lost a section of the chapter, keeping the first text.');
    return content;
  }
  return text.length > REPAIR_MIN_CHARS ? text : content;
}

export async function writeChapter(input: WriteChapterInput): Promise<ChapterDraft> {
  const { sourcePath, outline, chapter, depthMode, readerProfile, signal } = input;
  const strategy = input.tokenStrategy || 'unlimited';
  const pack = getLanguagePack(input.bookLanguage || 'zh-CN');

  const slice = await sliceChapterSources(sourcePath, chapter.keyFiles ?? [], chapterSourceBudget(depthMode, strategy));

  const chapters = outline.chapters ?? [];
  const at = chapters.findIndex((c) => c.id === chapter.id);
  const previous = at > 0 ? chapters[at - 1] : null;
  const next = at >= 0 && at + 1 < chapters.length ? chapters[at + 1] : null;

  const select = await createLanguageModel();
  const model = select(MODEL_ROLES.chapter);
  const template = await loadPromptTemplate('chapter-write');

  const system =
    fillTemplate(extractPromptSection(template, 'System Prompt'), {
      languageDirective: pack.languageDirective,
      reviewSectionHeader: pack.reviewSectionHeader,
    }) + `\n\n${PROMPT_VERSIONS.chapter}`;
  // The order matters: a value may hold the placeholder of a key filled after it.
  const user = fillTemplate(extractPromptSection(template, 'User Prompt'), {
    bookTitle: outline.bookTitle,
    chapterOrder: String(chapter.order),
    chapterTitle: chapter.title,
    currentChapterLabel: pack.chapterLabel(chapter.order, chapter.title),
    chapterSummary: chapter.summary,
    previousChapterSummary: buildPreviousChapterContext(previous, input.previousChapterContent),
    nextChapterTitle: next ? pack.chapterLabel(next.order, next.title) : pack.finalChapterNote,
    outputLanguageName: pack.outputLanguageName,
    glossaryJson: JSON.stringify(input.glossary ?? null, null, 2),
    slicedSourceCode: `${slice.coverageNote}\n\n${slice.content}`,
    targetWordCount: targetWordRange(depthMode, strategy),
    readerProfileGuide: buildReaderProfileGuide(readerProfile),
    depthModeGuide: buildDepthModeGuide(depthMode, strategy),
    coverageNote: slice.coverageNote,
  });

  input.onRequest?.();
  const maxOutputTokens = chapterMaxOutputTokens(depthMode, strategy);
  const { generateText } = await import('ai');
  const answer = await generateText({
    model,
    system,
    prompt: user,
    temperature: depthMode === 'deep' ? 0.35 : 0.4,
    maxOutputTokens,
    abortSignal: signal,
    maxRetries: input.maxRetries,
  });
  // A reply that stopped at the output limit ends mid-sentence, without its self-test: not a chapter.
  if (answer.finishReason === 'length') throw new ModelRequestError({ kind: 'cutOff' });
  let content = answer.text.trim();
  if (content.length > maxOutputTokens * MAX_CHARS_PER_TOKEN) {
    throw new ModelRequestError({ kind: 'tooLarge', size: content.length });
  }
  // JSON data is no chapter; neither are citation markers and headings alone, however long the reply
  // (a short one is the caller's to judge).
  checkProseReply(content, content.length >= MIN_CHAPTER_CHARS ? MIN_PROSE_LETTERS : 0);
  let factValidation: ChapterFactValidation = await validateChapterFacts(sourcePath, content);

  const repairs =
    strategy === 'unlimited' && factValidation.invalid.length > 0 && depthMode !== 'quick' && !signal?.aborted;
  if (repairs) {
    try {
      input.onRequest?.();
      const repaired = await repairChapterFacts(content, factValidation.invalid, slice.content, model, signal, input);
      const second = repaired === content ? factValidation : await validateChapterFacts(sourcePath, repaired);
      if (second.invalid.length < factValidation.invalid.length && hasChapterProse(repaired)) {
        content = repaired;
        factValidation = second;
      }
    } catch (error) {
      console.warn('Fact repair failed, keeping the first text:', error);
    }
  }
  ({ content, validation: factValidation } = demoteInvalidMarkers(content, factValidation, input.bookLanguage || 'zh-CN'));
  return { chapterId: chapter.id, order: chapter.order, title: chapter.title, content, factValidation };
}
