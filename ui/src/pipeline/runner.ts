// The generation runner: turns a book whose outline is saved into a finished
// book (full run), or rewrites the chapters a source change affected
// (incremental run). Every step is awaited before the next and every file is
// written by a host command, so a run stopped anywhere leaves every chapter
// whose save finished, and the next full run picks up from the chapter files.
import i18next from 'i18next';
import {
  beginBookRun,
  bookRunStep,
  endBookRun,
  loadBook,
  mergeFullBook,
  rebuildKnowledgeIndex,
  recordBookSourceHash,
  recordBookSourceNow,
  saveChapter,
  scanProject,
  updateGenerationState,
} from '../api/commands';
import type {
  BookChapterEntry,
  BookOutline,
  BookSummary,
  GenerationState,
  IncrementalUpdateLeft,
  LoadedBook,
  OutlineChapter,
  ProjectScanResult,
  RunStep,
} from '../api/types';
import { KeyedError, keyed } from '../app/notices';
import { ModelRequestError, classifyModelError, modelFailureAdviceKey } from '../llm/errors';
import { runStepText } from './runStep';
import { failureWordsOf, modelClause } from './failureWords';
import { MODEL_RETRY, pause, planRetry } from '../llm/retry';
import { writeChapter } from './chapterWriter';
import { getLanguagePack } from './languagePacks';
import { polishAdjacentTransitions } from './polisher';
import {
  BOOKS_CHANGED_EVENT,
  boundedReason,
  findPendingChapters,
  MIN_CHAPTER_CHARS,
  normalizeGenerationState,
  type NormalizedGenerationState,
} from './generationState';
import { DEFAULT_GENERATION_SETTINGS, bookSettingsOf } from './profiles';

export { REQUEST_RUN_FULL_BOOK_EVENT, RUN_FAILED_EVENT, requestRunFullBook } from './runRequest';
export {
  BOOKS_CHANGED_EVENT,
  findPendingChapters,
  normalizeGenerationState,
  type NormalizedGenerationState,
} from './generationState';

export type PipelinePhase = 'scan' | 'architecture' | 'writing' | 'adjacentPolish' | 'bookPolish' | 'done' | 'failed' | 'cancelled';

export interface PipelineProgress {
  phase: PipelinePhase;
  completedCount: number;
  totalCount: number;
  currentChapterOrder?: number;
  currentChapterTitle?: string;
  message: string;
  /** The run waits this long before its next request (the service asked for it): the message says why. */
  waitMs?: number;
  /** The chapter just saved, when the report is about one. */
  savedChapterId?: string;
  /** The step the run has come to, which every window says in the same words (see pipeline/runStep). */
  step?: RunStep;
}

export interface PipelineResult {
  fullBookPath: string;
  completedCount: number;
  cancelled: false;
  /** Citations of the chapters this run wrote that failed the check and were kept as unverified references. */
  unverifiedCount?: number;
}


export interface RunInput {
  bookSummary: BookSummary;
  signal: AbortSignal;
  onProgress?: (progress: PipelineProgress) => void;
}

export interface FullRunInput extends RunInput {
  /** Rewrites every chapter from the current source, written or not (regenerating the whole book). */
  rewriteAll?: boolean;
  /** The source hash to record as the book's once the run is done. */
  newSourceHash?: string | null;
  /** With `rewriteAll`, rewrites only these chapters (what a stopped regeneration had left). */
  chapterIds?: string[];
}

export interface IncrementalRunInput extends RunInput {
  affectedChapterIds: string[];
  newSourceHash?: string | null;
}

/** What refreshes the project map at the end of a full run (the model-built map builder). */
export interface ProjectMapRefreshRequest {
  scan: ProjectScanResult;
  depthMode: string;
  readerProfile: string;
  bookPath: string;
  silent: true;
  targetLanguage?: string;
  bookContext: { outline: BookOutline; glossary: LoadedBook['glossary'] };
}
export type ProjectMapRefresher = (request: ProjectMapRefreshRequest) => Promise<unknown>;

let projectMapRefresher: ProjectMapRefresher | null = null;

/** Installs the builder that refreshes the project map after a full run (or removes it with null). */
export function registerProjectMapRefresher(refresher: ProjectMapRefresher | null): void {
  projectMapRefresher = refresher;
}


// ------------------------------------------------------------------- helpers



export function pipelineCancelledError(): Error {
  const error = new Error('Pipeline cancelled');
  error.name = 'AbortError';
  return error;
}

export function isPipelineCancelled(error: unknown): boolean {
  return error instanceof Error && error.name === 'AbortError' && error.message === 'Pipeline cancelled';
}

export function throwIfCancelled(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw pipelineCancelledError();
}

export async function saveGenerationState(bookPath: string, state: GenerationState): Promise<void> {
  await updateGenerationState(bookPath, { ...state, updatedAt: new Date().toISOString() });
}

export function notifyBooksChanged(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(BOOKS_CHANGED_EVENT));
}


// --------------------------------------------------------------- chapter step

interface RunContext {
  bookSummary: BookSummary;
  bookPath: string;
  /** The run as the host holds it for this window's page. */
  runId: number;
  signal: AbortSignal;
  book: LoadedBook;
  state: NormalizedGenerationState;
  settings: ReturnType<typeof bookSettingsOf>;
  incremental: boolean;
  /** The chapters, in outline order, that an update of a whole book rewrites, and the source hash it records. */
  update?: IncrementalUpdateLeft;
  count: number;
  total: number;
  /** Citations of the chapters written so far that were kept as unverified references. */
  unverified: number;
  report: (progress: Omit<PipelineProgress, 'completedCount' | 'totalCount'> & { completedCount?: number }) => void;
}

const STEP_PHASES: Record<RunStep['kind'], PipelinePhase> = {
  writing: 'writing',
  retrying: 'writing',
  waiting: 'writing',
  polishing: 'adjacentPolish',
  assembling: 'bookPolish',
};

/**
 * Says the step the run has come to: in this window's progress and, through
 * the host, in every window, worded alike by runStepText.
 */
function reportStep(ctx: RunContext, step: RunStep, chapter?: OutlineChapter): void {
  const told: RunStep = ctx.incremental ? { ...step, incremental: true } : step;
  ctx.report({
    phase: STEP_PHASES[step.kind],
    ...(chapter ? { currentChapterOrder: chapter.order, currentChapterTitle: chapter.title } : {}),
    message: runStepText(told, i18next.t),
    ...(told.waitMs ? { waitMs: told.waitMs } : {}),
    step: told,
  });
  bookRunStep(ctx.bookPath, ctx.runId, told).catch((error) => console.warn('Failed to tell the run step:', error));
}

function messageKeys(incremental: boolean) {
  return { done: incremental ? 'pipeline.incrementalChapterDone' : 'pipeline.chapterFinished' };
}

function previousContent(book: LoadedBook, order: number): string | null {
  let best: BookChapterEntry | null = null;
  for (const chapter of book.chapters ?? []) {
    if (chapter.order < order && (!best || chapter.order > best.order)) best = chapter;
  }
  return best ? best.content : null;
}

/**
 * Up to MODEL_RETRY.attempts attempts at a chapter. A short draft or a reply of
 * the wrong form is tried again at once; a failed request after the wait the
 * one retry rule gives (what the service asked for in Retry-After, else a
 * doubling backoff), and not at all when the rule says stop (a refusal, a
 * service that stayed silent, a wait longer than a run does). The runner is
 * the only layer that retries a chapter request.
 */
async function writeWithAttempts(ctx: RunContext, chapter: OutlineChapter) {
  const { settings, signal } = ctx;
  let lastError: unknown = null;
  let shortReply: ModelRequestError | null = null;
  // The error of the attempt just before, which decides the wait; a short draft waits for nothing.
  let failed: unknown = null;
  let requests = 0;
  const previous = previousContent(ctx.book, chapter.order);
  const about = { order: chapter.order, title: chapter.title };
  for (let attempt = 0; attempt < MODEL_RETRY.attempts; attempt++) {
    throwIfCancelled(signal);
    if (attempt > 0) {
      const plan = failed ? planRetry(failed, attempt) : null;
      if (plan && !plan.retry) {
        lastError = plan.error;
        break;
      }
      const waitMs = plan?.waitMs ?? 0;
      // A wait is said as one, with its length and why: the service limited requests, or a request failed.
      reportStep(
        ctx,
        waitMs > 0
          ? { kind: 'waiting', ...about, attempt, waitMs, ...(plan?.failure.kind === 'rateLimited' ? { rateLimited: true } : {}) }
          : { kind: 'retrying', ...about, attempt },
        chapter,
      );
      await pause(waitMs, signal);
      throwIfCancelled(signal);
      // The wait is over: the banner says the request it now waits for, not the wait.
      if (waitMs > 0) reportStep(ctx, { kind: 'writing', ...about, attempt }, chapter);
    }
    try {
      const draft = await writeChapter({
        sourcePath: ctx.bookSummary.sourcePath,
        outline: ctx.book.outline,
        glossary: ctx.book.glossary,
        chapter,
        depthMode: settings.depthMode,
        readerProfile: settings.readerProfile,
        tokenStrategy: settings.tokenStrategy,
        bookLanguage: settings.bookLanguage,
        previousChapterContent: previous,
        signal,
        maxRetries: 0,
        onRequest: () => (requests += 1),
      });
      const size = draft.content.trim().length;
      if (size >= MIN_CHAPTER_CHARS) return draft;
      // Said as what it was, unless a request failed; a short draft waits for nothing before the next attempt.
      shortReply = new ModelRequestError(size > 0 ? { kind: 'tooShort', size } : { kind: 'empty' });
      failed = null;
      console.warn(`Chapter ${chapter.order} came back too short (${size} characters).`);
    } catch (error) {
      lastError = failed = error;
      console.warn(`Chapter ${chapter.order} attempt ${attempt + 1} failed:`, error);
    }
  }
  // A cancel during the last attempt is a cancel, not a failure of the chapter.
  throwIfCancelled(signal);
  lastError ??= shortReply;
  const reason = lastError ? modelClause(lastError) : keyed('messages.run.emptyReplies');
  const sent = keyed('pipeline.requestsSent', { count: requests });
  const values = { order: chapter.order, title: chapter.title, reason, detail: sent };
  // What to do about it follows what went wrong.
  const advice = lastError ? modelFailureAdviceKey(classifyModelError(lastError)) : null;
  if (!advice) throw new KeyedError('messages.run.chapterFailed', values);
  throw new KeyedError('messages.run.withAdvice', { failed: keyed('messages.run.chapterFailed', values), advice: keyed(advice) });
}

/**
 * One chapter, written, polished and saved. A chapter that fails is recorded
 * in the state's failed chapters (and leaves them once it is saved) with the
 * phase "failed", which marks the book failed, so every view can say where
 * the run stopped.
 */
async function runChapterStep(ctx: RunContext, chapter: OutlineChapter): Promise<void> {
  try {
    await writeChapterStep(ctx, chapter);
  } catch (error) {
    if (!isPipelineCancelled(error)) await recordFailedChapter(ctx, chapter, error);
    throw error;
  }
}

/** The text a failed run is told with, in every window and after a restart. */
const failureText = (error: unknown) => boundedReason(error instanceof Error ? error.message : String(error));

/** A state's record of why its run failed: the text, and what it says when that is known. */
function failureRecord(error: unknown): { failureReason: string; failureWords?: unknown } {
  // No words: none of an earlier failure stays beside this one's text.
  return { failureReason: failureText(error), failureWords: failureWordsOf(error) ?? undefined };
}

async function recordFailedChapter(ctx: RunContext, chapter: OutlineChapter, error: unknown): Promise<void> {
  const failed = ctx.state.failedChapterIds.filter((id) => id !== chapter.id);
  ctx.state = withUpdateLeft(ctx, {
    ...ctx.state,
    phase: 'failed',
    currentChapterId: chapter.id,
    failedChapterIds: [...failed, chapter.id],
    ...failureRecord(error),
  });
  try {
    await saveGenerationState(ctx.bookPath, ctx.state);
  } catch (error) {
    console.warn('Failed to record the failed chapter:', error);
  }
}

async function writeChapterStep(ctx: RunContext, chapter: OutlineChapter): Promise<void> {
  const { signal, bookPath } = ctx;
  const keys = messageKeys(ctx.incremental);
  const labels = { order: chapter.order, title: chapter.title };
  throwIfCancelled(signal);
  reportStep(ctx, { kind: 'writing', ...labels }, chapter);

  ctx.state = { ...ctx.state, phase: 'writing', currentChapterId: chapter.id, cancelled: false };
  await saveGenerationState(bookPath, ctx.state);

  const draft = await writeWithAttempts(ctx, chapter);

  throwIfCancelled(signal);
  reportStep(ctx, { kind: 'polishing', ...labels }, chapter);
  const pack = getLanguagePack(ctx.settings.bookLanguage);
  const chapters = ctx.book.outline.chapters ?? [];
  const at = chapters.findIndex((c) => c.id === chapter.id);
  const prev = at > 0 ? chapters[at - 1] : null;
  const next = at >= 0 && at + 1 < chapters.length ? chapters[at + 1] : null;
  const content = await polishAdjacentTransitions({
    chapterTitle: pack.chapterLabel(chapter.order, chapter.title),
    prevSummary: prev ? prev.summary : pack.firstChapterNote,
    currentChapterMd: draft.content,
    nextSummary: next ? pack.chapterLabel(next.order, `${next.title} - ${next.summary}`) : pack.finalChapterNote,
    bookLanguage: ctx.settings.bookLanguage,
    signal,
  });
  if (content.trim().length < MIN_CHAPTER_CHARS) {
    throw new KeyedError('messages.run.chapterEmpty', { order: chapter.order });
  }

  if (ctx.incremental) throwIfCancelled(signal);
  await saveChapter(bookPath, draft.chapterId, draft.order, draft.title, content);
  ctx.unverified += draft.factValidation.unverified?.length ?? 0;

  const completed = ctx.state.completedChapterIds.includes(chapter.id)
    ? ctx.state.completedChapterIds
    : [...ctx.state.completedChapterIds, chapter.id];
  ctx.book = await loadBook(bookPath);
  const stored = freshState(ctx.book.state, ctx.bookSummary.id);
  // What an update has still to rewrite stays recorded as each chapter is saved.
  ctx.state = withUpdateLeft(ctx, {
    ...stored,
    completedChapterIds: completed,
    failedChapterIds: ctx.state.failedChapterIds.filter((id) => id !== chapter.id),
    phase: 'writing',
    currentChapterId: null,
  });
  await saveGenerationState(bookPath, ctx.state);

  ctx.count += 1;
  ctx.report({
    phase: 'writing',
    currentChapterOrder: chapter.order,
    currentChapterTitle: chapter.title,
    message: i18next.t(keys.done, labels),
    savedChapterId: chapter.id,
  });
}

// -------------------------------------------------------------------- runs

/**
 * The stored state without what a stopped update left, or where and why a
 * run failed: a run records its own end, and an earlier failure is not
 * this run's (a cancel never brings it back).
 */
function freshState(state: unknown, bookId: string): NormalizedGenerationState {
  const normalized = normalizeGenerationState(state, bookId);
  delete normalized.incrementalUpdate;
  delete normalized.failureReason;
  delete normalized.failureWords;
  return { ...normalized, failedChapterIds: [] };
}

async function startRun(input: RunInput, incremental: boolean): Promise<RunContext> {
  const { bookSummary, signal, onProgress } = input;
  const bookPath = bookSummary.bookPath;
  const book = await loadBook(bookPath);
  // The host holds the run while this page lives: every window knows it goes on, and that it ended.
  const { runId } = await beginBookRun(bookPath);
  const ctx: RunContext = {
    bookSummary,
    bookPath,
    runId,
    signal,
    book,
    state: freshState(book.state, bookSummary.id),
    settings: bookSettingsOf(book.meta),
    incremental,
    count: 0,
    total: 0,
    unverified: 0,
    report: (progress) =>
      onProgress?.({ completedCount: ctx.count, totalCount: ctx.total, ...progress } as PipelineProgress),
  };
  return ctx;
}

/** Front matter, merge and the done state; once begun, a run is no longer stopped. */
async function finishBook(ctx: RunContext, sourceHash: string | undefined): Promise<string> {
  throwIfCancelled(ctx.signal);
  reportStep(ctx, { kind: 'assembling' });
  ctx.state = { ...ctx.state, phase: 'bookPolish', currentChapterId: null };
  await saveGenerationState(ctx.bookPath, ctx.state);

  const meta = ctx.book.meta ?? ({} as LoadedBook['meta']);
  const techStack = Array.isArray(meta.techStack) ? meta.techStack.filter((t): t is string => typeof t === 'string') : [];
  const { generateFrontMatter } = await import('./frontMatterWriter');
  const front = await generateFrontMatter({
    projectName: ctx.bookSummary.projectName,
    outline: ctx.book.outline,
    glossary: ctx.book.glossary,
    readerProfile: ctx.settings.readerProfile,
    bookLanguage: ctx.settings.bookLanguage,
    techStack,
    sourceHash,
    signal: ctx.signal,
  });
  const merged = await mergeFullBook(
    ctx.bookPath,
    front.prefaceMd,
    front.prerequisitesAppendixMd,
    front.glossaryAppendixMd,
    front.aboutProjectMd,
    front.readingPath,
  );
  // Done: nothing is left of an update.
  ctx.state = { ...ctx.state, phase: 'done', currentChapterId: null, cancelled: false };
  delete ctx.state.incrementalUpdate;
  await saveGenerationState(ctx.bookPath, ctx.state);
  return merged.fullBookPath;
}

/**
 * The state of an update of a whole book (changed chapters, or a regeneration)
 * that stopped, cancelled or failed: with the chapters it had left and its
 * source hash, so it can be resumed. The book keeps its old chapters and stays
 * as readable and complete as it was.
 */
function withUpdateLeft(ctx: RunContext, state: NormalizedGenerationState): NormalizedGenerationState {
  if (!ctx.update) return state;
  const done = new Set(state.completedChapterIds);
  const chapterIds = ctx.update.chapterIds.filter((id) => !done.has(id));
  return { ...state, incrementalUpdate: { ...ctx.update, chapterIds } };
}

/**
 * Runs `steps`; a run that ends early leaves its end in the state, so the book
 * is not shown as being generated by a run that has ended: a cancel writes the
 * phase "cancelled" (keeping the interrupted chapter's id), and a failure that
 * no chapter recorded (the front matter, the merge) the phase "failed" with
 * its reason.
 */
async function recordingFailure<T>(ctx: RunContext, steps: () => Promise<T>): Promise<T> {
  try {
    return await steps();
  } catch (error) {
    const cancelled = isPipelineCancelled(error);
    if (cancelled || ctx.state.phase !== 'failed') {
      ctx.state = withUpdateLeft(
        ctx,
        cancelled ? { ...ctx.state, phase: 'cancelled', cancelled: true } : { ...ctx.state, phase: 'failed', ...failureRecord(error) },
      );
      await saveGenerationState(ctx.bookPath, ctx.state).catch((e) => console.warn('Failed to record the end of the run:', e));
    }
    throw error;
  }
}

/** Runs `steps` of a run begun; the host lets the run go once they end, however they end. */
async function holdingRun<T>(ctx: RunContext, steps: () => Promise<T>): Promise<T> {
  try {
    return await recordingFailure(ctx, steps);
  } finally {
    await endBookRun(ctx.bookPath, ctx.runId).catch((error) => console.warn('Failed to end the run:', error));
  }
}

export async function runFullBookPipeline(input: FullRunInput): Promise<PipelineResult> {
  const ctx = await startRun(input, false);
  return holdingRun(ctx, () => fullRun(ctx, input));
}

async function fullRun(ctx: RunContext, input: FullRunInput): Promise<PipelineResult> {
  const chapters = ctx.book.outline.chapters ?? [];
  const missing = findPendingChapters(ctx.book.outline, ctx.book);
  const only = input.rewriteAll && input.chapterIds ? new Set(input.chapterIds) : null;
  const pending = input.rewriteAll ? chapters.filter((chapter) => !only || only.has(chapter.id)) : missing;
  ctx.total = chapters.length;
  ctx.count = ctx.total - pending.length;
  if (input.rewriteAll) {
    // Regenerating a book that has every chapter: until the run is done, the
    // old chapters stand in for those not yet rewritten, as in an update.
    const rewritten = new Set(pending.map((chapter) => chapter.id));
    if (missing.length === 0) {
      ctx.update = { chapterIds: [...rewritten], newSourceHash: input.newSourceHash || null, wholeBook: true };
    }
    const completedChapterIds = chapters.filter((chapter) => !rewritten.has(chapter.id)).map((chapter) => chapter.id);
    // Recorded as it begins: a run that does not end (its window or the application ended) is resumed with what it left.
    ctx.state = withUpdateLeft(ctx, { ...ctx.state, phase: 'writing', completedChapterIds });
    await saveGenerationState(ctx.bookPath, ctx.state);
  }
  // A book written from its first chapter is based on its source as it is
  // now, which may have changed since the scan it was planned from; a book
  // resumed stays based on the source its first chapters were written from.
  if (chapters.length > 0 && missing.length === chapters.length && !input.newSourceHash) await recordSourceBase(ctx);
  ctx.report({
    phase: 'writing',
    message: i18next.t(pending.length > 0 ? 'pipeline.startWritingChapters' : 'pipeline.chaptersDoneAssemble'),
  });

  for (const chapter of pending) await runChapterStep(ctx, chapter);

  // The book is assembled and called complete only with a file for every chapter of its outline.
  const unwritten = findPendingChapters(ctx.book.outline, ctx.book);
  if (unwritten.length > 0) {
    throw new KeyedError('messages.run.chaptersMissing', { chapters: unwritten.map((c) => c.order).join(', ') });
  }

  const meta = ctx.book.meta ?? {};
  const sourceHash = input.newSourceHash || (typeof meta.sourceHash === 'string' ? meta.sourceHash : undefined);
  const fullBookPath = await finishBook(ctx, sourceHash);
  if (input.newSourceHash) await recordSourceHash(ctx, { sourceHash: input.newSourceHash });

  ctx.count = ctx.total;
  ctx.report({ phase: 'done', message: i18next.t('pipeline.fullBookDoneSummary', { path: fullBookPath }) });
  await refreshProjectMap(ctx);
  return { fullBookPath, completedCount: ctx.total, cancelled: false, unverifiedCount: ctx.unverified };
}

/** Records the source the book is now written from, in its own meta (never another book folder). */
async function recordSourceHash(ctx: RunContext, changes: { sourceHash: string; lastIncrementalAt?: string }): Promise<void> {
  await recordBookSourceHash(ctx.bookPath, changes.sourceHash, changes.lastIncrementalAt);
  ctx.book = await loadBook(ctx.bookPath);
}

/** Records the source as it is now as the book's base; without it the book keeps the base it was planned with. */
async function recordSourceBase(ctx: RunContext): Promise<void> {
  try {
    await recordBookSourceNow(ctx.bookPath);
    ctx.book = await loadBook(ctx.bookPath);
  } catch (error) {
    console.warn('Failed to record the source the book is written from:', error);
  }
}

async function refreshProjectMap(ctx: RunContext): Promise<void> {
  try {
    const scan = await scanProject(ctx.bookSummary.sourcePath, [...DEFAULT_GENERATION_SETTINGS.excludedPaths]);
    if (!projectMapRefresher) return;
    await projectMapRefresher({
      scan,
      depthMode: ctx.settings.depthMode,
      readerProfile: ctx.settings.readerProfile,
      bookPath: ctx.bookPath,
      silent: true,
      // A summary built before the language was recorded falls back to the book's own.
      targetLanguage: ctx.bookSummary.bookLanguage || ctx.settings.bookLanguage,
      bookContext: { outline: ctx.book.outline, glossary: ctx.book.glossary },
    });
  } catch (error) {
    console.warn('Failed to refresh AI project map after book completion:', error);
  }
}

export async function runIncrementalPipeline(input: IncrementalRunInput): Promise<PipelineResult> {
  const ctx = await startRun(input, true);
  return holdingRun(ctx, () => incrementalRun(ctx, input));
}

async function incrementalRun(ctx: RunContext, input: IncrementalRunInput): Promise<PipelineResult> {
  const affected = new Set(input.affectedChapterIds);
  const chapters = (ctx.book.outline.chapters ?? []).filter((chapter) => affected.has(chapter.id));
  ctx.total = chapters.length;
  ctx.update = { chapterIds: chapters.map((chapter) => chapter.id), newSourceHash: input.newSourceHash || null };

  // Recorded as it begins: a run that does not end (its window or the application ended) is resumed with what it left.
  ctx.state = withUpdateLeft(ctx, {
    ...ctx.state,
    phase: 'writing',
    completedChapterIds: ctx.state.completedChapterIds.filter((id) => !affected.has(id)),
  });
  await saveGenerationState(ctx.bookPath, ctx.state);
  // Resumed with every chapter rewritten, only the book's assembly is left.
  const preparing =
    ctx.total > 0
      ? i18next.t('pipeline.incrementalPreparing', { total: ctx.total, count: ctx.total })
      : i18next.t('pipeline.chaptersDoneAssemble');
  ctx.report({ phase: 'writing', message: preparing });

  for (const chapter of chapters) await runChapterStep(ctx, chapter);

  const meta = ctx.book.meta ?? {};
  const sourceHash = input.newSourceHash || (typeof meta.sourceHash === 'string' ? meta.sourceHash : undefined);
  const fullBookPath = await finishBook(ctx, sourceHash);

  if (input.newSourceHash) {
    await recordSourceHash(ctx, { sourceHash: input.newSourceHash, lastIncrementalAt: new Date().toISOString() });
  }
  rebuildKnowledgeIndex(ctx.bookPath, ctx.bookSummary.sourcePath).catch((error) =>
    console.warn('Failed to rebuild knowledge index after incremental update:', error),
  );

  ctx.count = ctx.total;
  ctx.report({ phase: 'done', message: i18next.t('pipeline.incrementalCompleted', { count: ctx.total }) });
  return { fullBookPath, completedCount: ctx.total, cancelled: false, unverifiedCount: ctx.unverified };
}
