// The chapter writer: slices a chapter's sources within the budget, makes one
// model call with the chapter template, checks every fact marker against the
// real source and, for books written without a token limit, asks the model
// once to correct the markers that failed. It returns a draft; it saves nothing.
import { generateText, type LanguageModel } from 'ai';
import { sliceChapterSources, validateChapterFacts } from '../api/commands';
import type { BookGlossary, BookOutline, FactValidation, OutlineChapter } from '../api/types';
import { MODEL_ROLES, PROMPT_VERSIONS, createLanguageModel } from '../llm';
import { getLanguagePack } from './languagePacks';
import {
  buildDepthModeGuide,
  buildReaderProfileGuide,
  chapterMaxOutputTokens,
  chapterSourceBudget,
  targetWordRange,
} from './profiles';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from './prompts';

export interface ChapterDraft {
  chapterId: string;
  order: number;
  title: string;
  content: string;
  factValidation: FactValidation;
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
}

const PREVIOUS_TAIL_CHARS = 900;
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

export function formatFactValidationSummary(validation: FactValidation): string {
  const valid = validation.valid.length;
  const invalid = validation.invalid.length;
  return invalid === 0 ? `FACT 校验通过：${valid} 处引用有效。` : `FACT 校验：${valid} 处有效，${invalid} 处待修正。`;
}

function markerText(marker: FactValidation['invalid'][number]['marker']): string {
  if (typeof marker === 'string') return marker;
  return marker.raw ?? `[FACT:${marker.path}:${marker.startLine}-${marker.endLine}]`;
}

/** One model call that corrects the failed markers; the content unchanged when the answer is too short. */
export async function repairChapterFacts(
  content: string,
  issues: FactValidation['invalid'],
  slicedSource: string,
  model: LanguageModel,
  signal?: AbortSignal,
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
  const answer = await generateText({ model, prompt, temperature: 0.1, abortSignal: signal });
  const text = answer.text.trim();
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

  const answer = await generateText({
    model,
    system,
    prompt: user,
    temperature: depthMode === 'deep' ? 0.35 : 0.4,
    maxOutputTokens: chapterMaxOutputTokens(depthMode, strategy),
    abortSignal: signal,
  });
  let content = answer.text.trim();
  let factValidation = await validateChapterFacts(sourcePath, content);

  const repairs =
    strategy === 'unlimited' && factValidation.invalid.length > 0 && depthMode !== 'quick' && !signal?.aborted;
  if (repairs) {
    try {
      const repaired = await repairChapterFacts(content, factValidation.invalid, slice.content, model, signal);
      const second = await validateChapterFacts(sourcePath, repaired);
      if (second.invalid.length < factValidation.invalid.length) {
        content = repaired;
        factValidation = second;
      }
    } catch (error) {
      console.warn('Fact repair failed, keeping the first text:', error);
    }
  }
  return { chapterId: chapter.id, order: chapter.order, title: chapter.title, content, factValidation };
}
