// The model-built project map: the most telling source files of a scan are
// sliced for the model, which answers one structured "cognitive map"; the
// reply is repaired against the real project (key files, layers, concepts,
// key functions, step files), its key functions located in the source, its
// learning steps tied to the book's chapters, its diagrams drawn here, and
// the map stored in the project's folder (and the book's, when given).
import i18next from 'i18next';
import { z } from 'zod';
import {
  buildProjectMapFromScan,
  loadProjectMapForSource,
  readSourceFile,
  saveProjectMap,
  sliceChapterSources,
  validateKeyFiles,
} from '../api/commands';
import { isSampleBook, isSampleProject, sampleProjectMap } from '../api/sample';
import type {
  BookGlossary,
  BookOutline,
  KeyFunctionEntry,
  ProjectMap,
  ProjectMapLearningStep,
  ProjectMapModule,
  ProjectScanResult,
  SourceSymbol,
} from '../api/types';
import {
  MODEL_ROLES,
  PROMPT_VERSIONS,
  classifyModelError,
  createLanguageModel,
  describeFailureDetails,
  describeFailureRecord,
  describeModelFailure,
  generateStructured,
  modelFailureDetails,
  resolveLlmSettings,
} from '../llm';
import { failureScope, forgetModelFailure, recallModelFailure, rememberModelFailure, settingsFingerprint } from '../llm/failureMemory';
import { linkStepsToChapters } from './chapterMatching';
import { getLanguagePack, normalizeBookLanguage, type BookLanguage } from './languagePacks';
import { buildMapDiagrams, isDegenerateRange } from './mapDiagrams';
import { scanPromptValues } from './outlinePlanner';
import { matchScanSourcePath } from './scanPaths';
import { maxChaptersForDepth } from './profiles';
import { loadPromptPair } from './prompts';
import { asList, asOptionalInt, asOrder, optionalText, requiredText, textList } from './replyCoercion';

export const MAP_SLICE_BUDGET = 100_000;
const MAX_PICKED_FILES = 12;
const MAX_MODULE_KEY_FILES = 8;
const MAX_LOCATED_FUNCTIONS = 30;
const MAX_RANGE_LINES = 80;

// ------------------------------------------------------------- reply schema

const optionalInt = (rule: z.ZodNumber) => z.preprocess(asOptionalInt, rule.optional()).optional();

const quizSchema = z.object({ question: requiredText, answer: requiredText, options: textList.optional() });

const moduleSchema = z.object({
  id: requiredText,
  title: requiredText,
  summary: requiredText,
  whyExists: requiredText,
  keyTakeaway: requiredText,
  coreFocus: requiredText,
  order: z.preprocess(asOrder, z.number().int().min(1)),
  keyFiles: textList,
  dependsOn: textList,
});

const stepSchema = z.object({
  id: requiredText,
  title: requiredText,
  kind: requiredText,
  whyFirst: optionalText.optional(),
  afterReading: optionalText.optional(),
  skipIf: optionalText.optional(),
  chapterId: optionalText.optional(),
  reason: optionalText.optional(),
  filePath: optionalText.optional(),
  nextPreview: optionalText.optional(),
  estimatedMinutes: optionalInt(z.number().int().min(1).max(180)),
  startLine: optionalInt(z.number().int().min(1)),
  endLine: optionalInt(z.number().int().min(1)),
  codeSnippet: z.string().optional(),
  goals: textList.optional(),
  explanations: textList.optional(),
  keyConcepts: textList.optional(),
  quiz: z.preprocess(asList, z.array(quizSchema)).optional(),
});

const listOf = <T extends z.ZodType>(item: T, min = 0) => z.preprocess(asList, z.array(item).min(min));

/** What the model must answer: lenient coercions first, then strict checks; one failure refuses it all. */
export const ProjectMapReplySchema = z.object({
  overview: z.object({ oneLiner: requiredText, problemSolved: requiredText, summary: optionalText.optional() }),
  layers: listOf(z.object({ id: requiredText, name: requiredText, description: requiredText, moduleIds: textList }), 1),
  modules: listOf(moduleSchema, 1),
  learningPath: listOf(stepSchema, 1),
  concepts: listOf(z.object({ term: requiredText, moduleId: requiredText, explanation: requiredText })),
  keyFunctions: listOf(z.object({ name: requiredText, kind: requiredText, filePath: requiredText, significance: requiredText })),
  diagrams: z
    .object({ architectureLayers: z.string().min(1), moduleDependencies: z.string().min(1), dataFlow: z.string().min(1) })
    .optional(),
});

export type ProjectMapReply = z.infer<typeof ProjectMapReplySchema>;
type ReplyStep = ProjectMapReply['learningPath'][number];

// ------------------------------------------------------------------ request

export interface ProjectMapBookContext {
  outline: BookOutline;
  glossary: BookGlossary;
}

export interface ProjectMapBuildRequest {
  scan: ProjectScanResult;
  bookPath?: string | null;
  bookContext?: ProjectMapBookContext | null;
  targetLanguage?: string | null;
  bookLanguage?: string | null;
  depthMode?: string;
  readerProfile?: string;
  /** Accepted for the callers that pass it; it changes nothing. */
  silent?: boolean;
}

/** The map language: the first given of the target and book languages, else the interface's. */
export function mapLanguageOf(request: Pick<ProjectMapBuildRequest, 'targetLanguage' | 'bookLanguage'>): BookLanguage {
  return normalizeBookLanguage(request.targetLanguage || request.bookLanguage || i18next.language);
}

const isChinese = (language: string) => language === 'zh-CN' || language === 'zh-TW';

const TITLE_FORMS: Partial<Record<BookLanguage, (name: string) => string>> = {
  'zh-CN': (name) => `${name} 项目地图`,
  'zh-TW': (name) => `${name} 項目地圖`,
  'ja-JP': (name) => `${name} プロジェクトマップ`,
  'ko-KR': (name) => `${name} 프로젝트 맵`,
  'es-ES': (name) => `Mapa del Proyecto ${name}`,
  'fr-FR': (name) => `Carte du Projet ${name}`,
  'de-DE': (name) => `Projekt-Architekturkarte ${name}`,
  'pt-BR': (name) => `Mapa do Projeto ${name}`,
  'ru-RU': (name) => `Карта архитектуры ${name}`,
};

/** The map's title for a project name in a language. */
export function projectMapTitle(projectName: string, language: string): string {
  const form = TITLE_FORMS[normalizeBookLanguage(language)];
  return form ? form(projectName) : `${projectName} Project Map`;
}

// ---------------------------------------------------------------- the prompt

/** Up to 12 paths: entry files, core-file summaries, then the files of the first four core modules. */
export function pickProjectMapFiles(scan: ProjectScanResult): string[] {
  const picked = new Set<string>();
  for (const path of scan.entryFiles ?? []) picked.add(path);
  for (const summary of scan.coreFileSummaries ?? []) picked.add(summary.path);
  for (const name of (scan.coreModules ?? []).slice(0, 4)) {
    const module = name.replace(/\\/g, '/');
    for (const file of scan.sourceFiles ?? []) {
      if (picked.size >= MAX_PICKED_FILES) break;
      if (file === module || file.startsWith(`${module}/`)) picked.add(file);
    }
  }
  return [...picked].slice(0, MAX_PICKED_FILES);
}

const MAP_DEPTH_LABELS: Partial<Record<BookLanguage, Record<string, string>>> = {
  'zh-CN': { quick: '快速概览', standard: '标准深度', deep: '完全深度架构' },
  'zh-TW': { quick: '快速概覽', standard: '標準深度', deep: '完全深度架構' },
  'ja-JP': { quick: 'クイック概要', standard: '標準深層', deep: '完全深層アーキテクチャ' },
  'ko-KR': { quick: '빠른 개요', standard: '표준 심층', deep: '완전 심층 아키텍처' },
  'en-US': { quick: 'Quick Overview', standard: 'Standard In-Depth', deep: 'Full Deep Architecture' },
};

function depthLabel(depthMode: string, language: BookLanguage): string {
  const labels = MAP_DEPTH_LABELS[language] ?? MAP_DEPTH_LABELS['en-US'];
  return labels?.[depthMode] ?? depthMode;
}

const BOOK_BLOCK_TEXTS = {
  zh: {
    heading: '## 书籍关联（仅用于 learningPath.chapterId 跳转，禁止照抄为模块划分）',
    rule: '模块与学习路径必须按源码架构独立归纳；chapterId 仅在某一步确实对应该章时填写下方 id。',
    chapters: '章节 id 列表（勿用作 modules 模板）：',
    terms: '术语（理解源码时可参考，不必全部写入 modules）：',
    none: '（暂无书籍大纲，请完全基于源码与扫描报告构建语义化项目地图。）',
    noSlice: '（未提供源码切片）',
  },
  en: {
    heading: '## Book Associations (Only for learningPath.chapterId links, do NOT copy as module boundaries)',
    rule: 'Modules and learning paths must be independently synthesized from code architecture; only set chapterId if a step directly corresponds to that chapter.',
    chapters: 'Chapter ID list (do not use as modules template):',
    terms: 'Glossary terms (for comprehension reference, do not copy verbatim into modules):',
    none: '(No book outline available; build semantic project map entirely based on source code and scan results.)',
    noSlice: '(No source code slice provided)',
  },
} as const;

function bookContextBlock(context: ProjectMapBookContext | null | undefined, zh: boolean): string {
  const texts = zh ? BOOK_BLOCK_TEXTS.zh : BOOK_BLOCK_TEXTS.en;
  if (!context) return texts.none;
  const chapters = (context.outline?.chapters ?? []).map(
    (chapter) => `- ${chapter.id} · keyFiles=${(chapter.keyFiles ?? []).slice(0, 4).join(', ')}`,
  );
  const terms = (context.glossary?.terms ?? []).slice(0, 8).map((term) => `- ${term.term}`);
  return [texts.heading, texts.rule, texts.chapters, ...chapters, '', texts.terms, ...terms].join('\n');
}

/** The template's values, worded for the map language. */
export function buildProjectMapPromptData(input: {
  scan: ProjectScanResult;
  language: BookLanguage;
  depthMode: string;
  readerProfile: string;
  slicedSource: string;
  bookContext?: ProjectMapBookContext | null;
}): Record<string, string> {
  const { scan, language, depthMode, readerProfile } = input;
  const zh = isChinese(language);
  const pack = getLanguagePack(language);
  const sourceCount = scan.sourceFilesTotal ?? scan.sourceFiles.length;
  const fileStats = zh
    ? [`文件数: ${scan.fileCount}`, `总行数: ${scan.totalLines}`, `源码文件数: ${sourceCount}`]
    : [`Files: ${scan.fileCount}`, `Total Lines: ${scan.totalLines}`, `Source Files: ${sourceCount}`];
  const texts = zh ? BOOK_BLOCK_TEXTS.zh : BOOK_BLOCK_TEXTS.en;
  return {
    ...scanPromptValues(scan, language),
    fileStats: fileStats.join('\n'),
    slicedSourceCode: input.slicedSource || texts.noSlice,
    bookContextBlock: bookContextBlock(input.bookContext, zh),
    readerProfile: pack.readerProfileLabel(readerProfile),
    depthMode: depthLabel(depthMode, language),
    maxChapters: String(maxChaptersForDepth(depthMode)),
    outputLanguageName: pack.outputLanguageName,
    languageDirective: pack.languageDirective,
  };
}

// ------------------------------------------------------------------ fix-ups

/** A project-relative path that cannot leave the project: no root, drive, or ".." piece. */
function isProjectRelative(path: string): boolean {
  const normalized = path.replace(/\\/g, '/');
  if (normalized === '' || normalized.startsWith('/') || /^[A-Za-z]:/.test(normalized)) return false;
  return !normalized.split('/').includes('..');
}

/**
 * Makes the reply's file references real: key files accepted by the host or
 * matched in the scan (a module whose files are all made up keeps none: the
 * files of other modules would be shown as its own), layers and concepts that
 * name existing modules, key functions and step files in the project.
 */
export async function fixUpMapReply(reply: ProjectMapReply, scan: ProjectScanResult): Promise<ProjectMapReply> {
  const sourceFiles = scan.sourceFiles ?? [];
  const match = (path: string) => matchScanSourcePath(sourceFiles, path);
  const validation = await validateKeyFiles(
    scan.sourcePath,
    reply.modules.flatMap((module) => module.keyFiles),
  );
  const known = new Set(validation.valid);
  for (const invalid of validation.invalid) {
    const matched = match(invalid);
    if (matched) known.add(matched);
  }
  const modules = reply.modules.map((module) => {
    const keyFiles: string[] = [];
    for (const file of module.keyFiles) {
      const real = known.has(file) ? file : match(file);
      if (real && !keyFiles.includes(real)) keyFiles.push(real);
    }
    return { ...module, keyFiles: keyFiles.slice(0, MAX_MODULE_KEY_FILES) };
  });
  const moduleIds = new Set(modules.map((module) => module.id));
  const layers = reply.layers
    .map((layer) => ({ ...layer, moduleIds: layer.moduleIds.filter((id) => moduleIds.has(id)) }))
    .filter((layer) => layer.moduleIds.length > 0);
  const concepts = reply.concepts.filter((concept) => moduleIds.has(concept.moduleId));
  const keyFunctions = reply.keyFunctions
    .map((fn) => ({ ...fn, filePath: match(fn.filePath) ?? fn.filePath }))
    .filter((fn) => sourceFiles.includes(fn.filePath));
  const learningPath = reply.learningPath.map((step) => {
    if (step.filePath === undefined || step.filePath === '') return step;
    const real = match(step.filePath) ?? (isProjectRelative(step.filePath) ? step.filePath : undefined);
    return { ...step, filePath: real };
  });
  return { ...reply, modules, layers, concepts, keyFunctions, learningPath };
}

// ---------------------------------------------------------- key functions

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const RANGE_STOP = /^(?:[}\];)]|(?:public|private|protected|class|struct|fn|func|def)\b)/;

function symbolRange(name: string, symbols: readonly SourceSymbol[]): [number, number] | null {
  const exact = symbols.find((symbol) => symbol.name === name);
  const short = name.includes('::') ? name.slice(name.lastIndexOf('::') + 2) : name;
  const found =
    exact ??
    symbols.find(
      (symbol) => symbol.name === short || symbol.name.endsWith(`::${short}`) || symbol.name.endsWith(`::${name}`),
    );
  return found ? [found.startLine, found.endLine] : null;
}

function textRange(content: string, name: string): [number, number] | null {
  const key = escapeRegExp(name.includes('::') ? name.slice(name.lastIndexOf('::') + 2) : name);
  const patterns = [
    new RegExp(`\\b${key}\\s*\\(`),
    new RegExp(`\\b(?:fn|func|def|class|struct|enum|interface|type)\\s+${key}\\b`),
    new RegExp(`\\b(?:void|int|auto|static|inline|extern|template|public|private|protected)\\s+[\\w:<>,\\s*&]*\\b${key}\\s*\\(`),
    new RegExp(`\\b${key}\\s*[=:{]`),
  ];
  const lines = content.split('\n');
  const at = lines.findIndex((line) => patterns.some((pattern) => pattern.test(line)));
  if (at < 0) return null;
  let last = at;
  for (let i = at + 1; i < lines.length && i < at + MAX_RANGE_LINES; i++) {
    const trimmed = lines[i].trim();
    if (RANGE_STOP.test(trimmed)) break;
    last = i;
    if (trimmed === '' && i >= at + 3) break;
  }
  return [at + 1, last + 1];
}

/**
 * The 1-based lines of a named symbol: from the file's symbol list, else
 * from the first line that declares or calls it, grown until the next
 * closing or declaring line, a blank line three lines on, or 80 lines.
 */
export function locateSymbolLines(
  content: string,
  name: string,
  symbols: readonly SourceSymbol[] = [],
): { startLine: number; endLine: number } | null {
  const range = (symbols.length > 0 ? symbolRange(name, symbols) : null) ?? textRange(content, name);
  return range ? { startLine: range[0], endLine: range[1] } : null;
}

/** The first 30 key functions with real line ranges, read one file after another. */
export async function locateKeyFunctions(
  sourcePath: string,
  functions: ProjectMapReply['keyFunctions'],
): Promise<KeyFunctionEntry[]> {
  const located: KeyFunctionEntry[] = [];
  for (const fn of functions.slice(0, MAX_LOCATED_FUNCTIONS)) {
    let lines: { startLine: number; endLine: number } | null;
    try {
      const file = await readSourceFile(sourcePath, fn.filePath);
      lines = locateSymbolLines(file.content ?? '', fn.name, file.symbols ?? []);
    } catch {
      continue;
    }
    if (!lines || isDegenerateRange(lines.startLine, lines.endLine)) continue;
    located.push({
      name: fn.name,
      kind: fn.kind,
      filePath: fn.filePath,
      startLine: lines.startLine,
      endLine: lines.endLine,
      chapterIds: [],
      factCount: 0,
      significance: fn.significance,
    });
  }
  return located;
}

// ---------------------------------------------------------------- assembly

/** The object without its undefined members, so a stored record leaves them out. */
export function definedMembers<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

function toModule(module: ProjectMapReply['modules'][number]): ProjectMapModule {
  return {
    id: module.id,
    title: module.title,
    summary: module.summary,
    coreFocus: module.coreFocus,
    whyExists: module.whyExists,
    keyTakeaway: module.keyTakeaway,
    keyFiles: module.keyFiles,
    dependsOn: module.dependsOn,
    order: module.order,
  };
}

function toStep(step: ReplyStep): ProjectMapLearningStep {
  return definedMembers({
    id: step.id,
    title: step.title,
    kind: step.kind,
    reason: step.reason ?? step.whyFirst ?? null,
    whyFirst: step.whyFirst,
    afterReading: step.afterReading,
    skipIf: step.skipIf,
    chapterId: step.chapterId,
    estimatedMinutes: step.estimatedMinutes,
    filePath: step.filePath,
    startLine: step.startLine,
    endLine: step.endLine,
    codeSnippet: step.codeSnippet,
    goals: step.goals,
    explanations: step.explanations,
    keyConcepts: step.keyConcepts,
    quiz: step.quiz?.map((entry) => definedMembers({ ...entry })),
    nextPreview: step.nextPreview,
  });
}

/** The stored record of a repaired reply; steps point at the outline's chapters when one is given. */
export function assembleAiProjectMap(input: {
  reply: ProjectMapReply;
  scan: ProjectScanResult;
  language: BookLanguage;
  outline?: BookOutline | null;
  keyFunctions: KeyFunctionEntry[];
}): ProjectMap {
  const { reply, scan, language, outline } = input;
  const modules = reply.modules.map(toModule);
  const mapped = reply.learningPath.map(toStep);
  const learningPath = outline ? linkStepsToChapters(mapped, outline, modules) : mapped;
  const layers = reply.layers.map((layer) => ({
    id: layer.id,
    name: layer.name,
    description: layer.description,
    moduleIds: layer.moduleIds,
  }));
  const titleOf = (moduleId: string) => modules.findLast((module) => module.id === moduleId)?.title ?? moduleId;
  return {
    version: 1,
    builtAt: new Date().toISOString(),
    mapSource: 'ai',
    promptVersion: PROMPT_VERSIONS.projectMap,
    language,
    overview: {
      projectName: scan.projectName,
      bookTitle: projectMapTitle(scan.projectName, language),
      summary: reply.overview.summary !== undefined ? reply.overview.summary : reply.overview.oneLiner,
      oneLiner: reply.overview.oneLiner,
      problemSolved: reply.overview.problemSolved,
      techStack: [...(scan.techStack ?? [])],
    },
    layers,
    modules,
    learningPath,
    conceptDistribution: reply.concepts.map((concept) => ({
      term: concept.term,
      chapterId: concept.moduleId,
      chapterTitle: titleOf(concept.moduleId),
    })),
    keyFunctions: input.keyFunctions,
    diagrams: buildMapDiagrams(layers, modules, learningPath),
  };
}

// ------------------------------------------------------------------- builds

/** Builds, stores and answers the model's map; fails with the first failing step's error, storing nothing. */
export async function buildAiProjectMap(request: ProjectMapBuildRequest): Promise<ProjectMap> {
  const { scan, bookPath, bookContext } = request;
  const language = mapLanguageOf(request);
  if (isSampleProject(scan.sourcePath) || isSampleBook(bookPath)) return sampleProjectMap(language);
  const depthMode = request.depthMode ?? 'standard';
  const readerProfile = request.readerProfile ?? 'experienced';

  const slice = await sliceChapterSources(scan.sourcePath, pickProjectMapFiles(scan), MAP_SLICE_BUDGET);
  const select = await createLanguageModel();
  const values = buildProjectMapPromptData({
    scan,
    language,
    depthMode,
    readerProfile,
    slicedSource: slice.content,
    bookContext,
  });
  const prompts = await loadPromptPair('project-map-analysis', values, values);
  const reply = await generateStructured({
    model: select(MODEL_ROLES.analysis),
    schema: ProjectMapReplySchema,
    system: prompts.system,
    prompt: prompts.user,
    temperature: 0.25,
    maxOutputTokens: 8192,
  });
  const fixed = await fixUpMapReply(reply, scan);
  const keyFunctions = await locateKeyFunctions(scan.sourcePath, fixed.keyFunctions);
  const map = assembleAiProjectMap({ reply: fixed, scan, language, outline: bookContext?.outline, keyFunctions });
  await saveProjectMap(scan.sourcePath, map, bookPath);
  // A map built (on the user's ask, or by a run) replaces a failure remembered for this scan.
  forgetModelFailure(failureScope('map', scan.sourcePath, scan.sourceHash));
  return map;
}

/** What a build with the model gave, and whether the model's build failed. */
export interface ProjectMapBuildOutcome {
  map: ProjectMap;
  /**
   * Why the model's build failed, in one sentence; `map` is then the
   * project's earlier stored model-built map, or the scan-heuristic map when
   * there is none. Null when `map` is the model's new map.
   */
  failure: string | null;
  /** The same failure worded in the interface language of the moment it is shown. */
  sayFailure?: () => string;
  /** The raw reply and validation errors of the failure, for a details toggle. */
  details?: string | null;
  /** The failure is the one met the last time, with the same model settings: nothing was sent now. */
  earlier?: boolean;
}

async function currentSettingsFingerprint(): Promise<string> {
  try {
    return settingsFingerprint(await resolveLlmSettings());
  } catch {
    return '';
  }
}

/**
 * The model's map, or, when its build fails for any reason, a map without
 * the model: the project's stored model-built map when there is one (a
 * heuristic map is never written over it), else the scan-heuristic map that
 * the host builds and stores. The failure is handed back with it, so that no
 * caller takes an earlier map for a new one. A build that failed for this scan
 * with the same model settings is not asked again: its failure is handed back
 * as it was. Only a failure of that last step reaches the caller as an error.
 */
export async function buildProjectMapWithAi(request: ProjectMapBuildRequest): Promise<ProjectMapBuildOutcome> {
  const scope = failureScope('map', request.scan.sourcePath, request.scan.sourceHash);
  const settings = await currentSettingsFingerprint();
  const recalled = recallModelFailure(scope, settings);
  let outcome: Omit<ProjectMapBuildOutcome, 'map'>;
  if (recalled) {
    outcome = {
      failure: describeFailureRecord(recalled),
      sayFailure: () => describeFailureRecord(recalled),
      details: describeFailureDetails(recalled),
      earlier: true,
    };
  } else {
    try {
      return { map: await buildAiProjectMap(request), failure: null };
    } catch (error) {
      console.warn('AI project map generation failed, falling back to scan heuristic:', error);
      outcome = {
        failure: describeModelFailure(error),
        sayFailure: () => describeModelFailure(error),
        details: modelFailureDetails(error),
      };
      rememberModelFailure(scope, settings, classifyModelError(error));
    }
  }
  const stored = await loadProjectMapForSource(request.scan.sourcePath).catch(() => null);
  if (stored?.mapSource === 'ai') return { map: stored, ...outcome };
  return { map: await buildProjectMapFromScan(request.scan), ...outcome };
}
