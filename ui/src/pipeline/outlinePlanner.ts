// The architecture outline planner: one structured model call that plans a
// whole-project book from a scan, then repairs that make every key file a
// real path of the project, number the chapters and tie each glossary term to
// a chapter, then the estimates.
import type { LanguageModel } from 'ai';
import i18next from 'i18next';
import { z } from 'zod';
import { validateKeyFiles } from '../api/commands';
import type { BookGlossary, GlossaryTerm, OutlineChapter, ProjectScanResult } from '../api/types';
import { MODEL_ROLES, PROMPT_VERSIONS, createLanguageModel, generateStructured } from '../llm';
import { getLanguagePack, normalizeBookLanguage } from './languagePacks';
import {
  buildDepthModeOutlineGuide,
  buildReaderProfileOutlineGuide,
  estimateOutline,
  maxChaptersForDepth,
  type EstimatedOutline,
} from './profiles';
import { loadPromptPair } from './prompts';
import { asList, asOrder, optionalText, requiredText, textList } from './replyCoercion';
import { matchScanSourcePath } from './scanPaths';

// ------------------------------------------------------------ reply coercion

function asGlossary(value: unknown): unknown {
  if (value == null) return { terms: [] };
  if (Array.isArray(value)) return { terms: value };
  if (typeof value === 'object') {
    const terms = (value as { terms?: unknown }).terms;
    return Array.isArray(terms) ? value : { terms: Object.values(value) };
  }
  return { terms: [] };
}

export const outlineChapterReplySchema = z.object({
  id: requiredText,
  order: z.preprocess(asOrder, z.number().int().min(1)),
  title: requiredText,
  summary: requiredText,
  keyFiles: textList,
  dependsOn: textList,
});

export const glossaryTermReplySchema = z.object({
  term: requiredText,
  definition: requiredText,
  plainExplanation: optionalText,
  firstChapterId: optionalText,
  aliases: textList,
});

/** The model's outline reply, with the coercions that make a loosely typed reply usable. */
export const outlineReplySchema = z.object({
  bookTitle: requiredText,
  summary: requiredText,
  chapters: z.preprocess(asList, z.array(outlineChapterReplySchema).min(1)),
  glossary: z.preprocess(
    asGlossary,
    z.object({ terms: z.preprocess(asList, z.array(glossaryTermReplySchema)) }),
  ),
});

export type OutlineReply = z.infer<typeof outlineReplySchema>;

// ------------------------------------------------------------------- repairs

const SOURCE_EXTENSIONS = new Set(
  'ts tsx js jsx mjs cjs vue svelte rs py go java cs csx kt kts swift php rb dart scala sc m mm lua zig cc cpp cxx c h hpp hxx hh cu'.split(
    ' ',
  ),
);

/** Three source-code files of the scan chosen by the chapter's position (fewer once the list runs out). */
export function fallbackKeyFiles(sourceFiles: readonly string[], position: number): string[] {
  const code = sourceFiles.filter((file) => {
    const dot = file.lastIndexOf('.');
    return dot >= 0 && SOURCE_EXTENSIONS.has(file.slice(dot + 1).toLowerCase());
  });
  return code.slice(3 * position, 3 * position + 3);
}

export interface RepairOptions {
  /** Replaces a chapter's empty key-file list; the whole-project planner picks source files by position. */
  fallback?: (position: number) => string[];
}

/**
 * A chapter id no earlier chapter has: the model's own, or, when an earlier
 * chapter took it, that id followed by the chapter's position. Every chapter
 * of an outline must be told apart: its file, its status and its page in the
 * reader go by it.
 */
export function uniqueChapterId(id: string, position: number, taken: Set<string>): string {
  let candidate = id;
  for (let n = 1; taken.has(candidate); n++) candidate = n === 1 ? `${id}-${position + 1}` : `${id}-${position + 1}-${n}`;
  taken.add(candidate);
  return candidate;
}

/**
 * Makes every key file a real path (accepted by the host or matched in the
 * scan), numbers the chapters from 1 and ties each glossary term to a chapter.
 */
export async function repairOutlineReply(
  reply: OutlineReply,
  sourcePath: string,
  sourceFiles: readonly string[],
  options: RepairOptions = {},
): Promise<OutlineReply> {
  const all = reply.chapters.flatMap((chapter) => chapter.keyFiles);
  const validation = await validateKeyFiles(sourcePath, all);
  const accepted = new Set(validation.valid);
  for (const invalid of validation.invalid) {
    const match = matchScanSourcePath(sourceFiles, invalid);
    if (match) accepted.add(match);
  }
  const fallback = options.fallback ?? ((position: number) => fallbackKeyFiles(sourceFiles, position));

  const ids = new Set<string>();
  const chapters = reply.chapters.map((chapter, position) => {
    const keyFiles: string[] = [];
    for (const file of chapter.keyFiles) {
      const real = accepted.has(file) ? file : matchScanSourcePath(sourceFiles, file);
      if (real && !keyFiles.includes(real)) keyFiles.push(real);
    }
    const id = uniqueChapterId(chapter.id, position, ids);
    return { ...chapter, id, order: position + 1, keyFiles: keyFiles.length > 0 ? keyFiles : fallback(position) };
  });

  const terms = reply.glossary.terms.map((term) => {
    let firstChapterId = term.firstChapterId;
    const byOrder = chapters.find((chapter) => String(chapter.order) === firstChapterId);
    if (byOrder) firstChapterId = byOrder.id;
    else if (!chapters.some((chapter) => chapter.id === firstChapterId) && chapters.length > 0) {
      firstChapterId = chapters[0].id;
    }
    const plain = term.plainExplanation.trim();
    return { ...term, firstChapterId, plainExplanation: plain || term.definition };
  });
  return { ...reply, chapters, glossary: { terms } };
}

// ------------------------------------------------------------------ planning

export interface PlannedOutline {
  outline: EstimatedOutline;
  glossary: BookGlossary;
  modelId: string;
  promptVersion: string;
  /** How many chapters the model planned beyond the cap; they were left out. */
  droppedChapters: number;
}

/** The reply with at most `max` chapters (the first ones) and how many it lost. */
export function capOutlineChapters<T extends { chapters: unknown[] }>(reply: T, max: number): { reply: T; dropped: number } {
  if (reply.chapters.length <= max) return { reply, dropped: 0 };
  return { reply: { ...reply, chapters: reply.chapters.slice(0, max) }, dropped: reply.chapters.length - max };
}

export interface OutlinePlanInput {
  scan: ProjectScanResult;
  depthMode: string;
  readerProfile: string;
  tokenStrategy?: string;
  bookLanguage?: string | null;
  signal?: AbortSignal;
}

function isChinese(language: string): boolean {
  return language === 'zh-CN' || language === 'zh-TW';
}

/** The scan's facts as the outline prompts state them, worded for the book language. */
export function scanPromptValues(scan: ProjectScanResult, bookLanguage: string): Record<string, string> {
  const zh = isChinese(bookLanguage);
  const sourceCount = scan.sourceFilesTotal ?? scan.sourceFiles.length;
  const truncated = scan.sourceFilesTruncated
    ? zh
      ? '（路径列表已截断，校验走磁盘）'
      : ' (path list truncated, validating against disk)'
    : '';
  const fileStats = zh
    ? [`文件数: ${scan.fileCount}`, `总行数: ${scan.totalLines}`, `源码文件数: ${sourceCount}${truncated}`]
    : [`Files: ${scan.fileCount}`, `Total Lines: ${scan.totalLines}`, `Source Files: ${sourceCount}${truncated}`];
  const summaries = (scan.coreFileSummaries ?? [])
    .map((file) => `### ${file.path} (${file.lineCount} lines)\n${file.preview}`)
    .join('\n\n');
  return {
    projectName: scan.projectName,
    techStack: scan.techStack.length > 0 ? scan.techStack.join(', ') : zh ? '未知' : 'Unknown',
    fileStats: fileStats.join('\n'),
    dependencySummary: scan.dependencySummary || (zh ? '无' : 'None'),
    directoryTree: scan.directoryTree,
    coreFileSummaries: summaries || (zh ? '无' : 'None'),
  };
}

/** Builds the outline of a planned reply: the model's chapters in order, status "pending", with estimates. */
export function outlineFromReply(reply: OutlineReply, depthMode: string, tokenStrategy: string): EstimatedOutline {
  const chapters: OutlineChapter[] = reply.chapters.map((chapter, position) => ({
    id: chapter.id,
    order: position + 1,
    title: chapter.title,
    summary: chapter.summary,
    keyFiles: chapter.keyFiles,
    dependsOn: chapter.dependsOn,
    status: 'pending',
  }));
  return estimateOutline({ bookTitle: reply.bookTitle, summary: reply.summary, chapters }, depthMode, tokenStrategy);
}

export function glossaryFromReply(reply: OutlineReply): BookGlossary {
  return { terms: reply.glossary.terms as GlossaryTerm[] };
}

/** The id of the model that actually answers (the configured one), not the role's default name. */
export function modelIdOf(model: LanguageModel): string {
  return typeof model === 'string' ? model : model.modelId;
}

export async function planArchitectureOutline(input: OutlinePlanInput): Promise<PlannedOutline> {
  const { scan, depthMode, readerProfile, signal } = input;
  const tokenStrategy = input.tokenStrategy ?? 'unlimited';
  const bookLanguage = normalizeBookLanguage(input.bookLanguage || i18next.language);
  const pack = getLanguagePack(bookLanguage);
  const select = await createLanguageModel();
  const model = select(MODEL_ROLES.analysis);
  const prompts = await loadPromptPair(
    'architecture-analysis',
    { languageDirective: pack.languageDirective, outputLanguageName: pack.outputLanguageName },
    {
      ...scanPromptValues(scan, bookLanguage),
      maxChapters: String(maxChaptersForDepth(depthMode)),
      outputLanguageName: pack.outputLanguageName,
      depthModeOutlineGuide: buildDepthModeOutlineGuide(depthMode, tokenStrategy),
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
  // The prompt asks for at most this many chapters; a reply with more keeps the first ones.
  const capped = capOutlineChapters(reply, maxChaptersForDepth(depthMode));
  if (capped.dropped > 0) console.warn(`The outline planned ${reply.chapters.length} chapters; the first ${maxChaptersForDepth(depthMode)} are kept.`);
  const repaired = await repairOutlineReply(capped.reply, scan.sourcePath, scan.sourceFiles);
  return {
    outline: outlineFromReply(repaired, depthMode, tokenStrategy),
    glossary: glossaryFromReply(repaired),
    modelId: modelIdOf(model),
    promptVersion: PROMPT_VERSIONS.architecture,
    droppedChapters: capped.dropped,
  };
}
