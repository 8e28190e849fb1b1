// One book as a window knows it, and what every window shows of it.
//
// The host numbers each change to a book (a revision) and tells every window
// of it; each reading of a book says the revision it read. A window keeps the
// newest reading it has, what it has heard changed since (a chapter saved, a
// run's phase) and the latest change report; a reading older than the one it
// holds is dropped. Every view of a book (the shelf, the project's list, the
// workspace, the reader, the code and map windows) derives its statuses from
// that with bookView, so whatever order readings and changes arrive in, the
// views agree and no status goes back.
import type { IncrementalChangeReport, IncrementalUpdateLeft, LoadedBook, OutlineChapter } from '../api/types';
import { findPendingChapters, hasMergedText, normalizeGenerationState, type StoppedRun } from './generationState';
import { runStepOf, stepChapterOrder, type RunStep } from './runStep';

/** The window event by which the host says a book changed. */
export const BOOK_CHANGED_EVENT = 'quorvelant:book-changed';

/**
 * `files`: another process changed the book's files (seen by the host's watch of its folder).
 * `source`: the book is now written from another state of its source (a change report made before is out of date).
 * `run`: a window's run of the book began, came to another step, or ended (its page went with it); nothing on disk changed.
 */
export type BookChangeKind = 'outline' | 'chapter' | 'state' | 'merged' | 'deleted' | 'changes' | 'files' | 'source' | 'run';

export interface BookChange {
  bookId: string;
  bookPath: string;
  revision: number;
  change: BookChangeKind;
  /** A chapter saved: which one. */
  chapterId?: string;
  order?: number;
  /** A run's state stored: its phase. */
  phase?: string;
  /** Changes of the source found: the report. */
  report?: IncrementalChangeReport;
  /** A run's life: whether it lives now, and the step it came to. */
  live?: boolean;
  step?: RunStep;
}

const KINDS: readonly string[] = ['outline', 'chapter', 'state', 'merged', 'deleted', 'changes', 'files', 'source', 'run'];

/** The change an event carries, or null for anything else. */
export function bookChangeOf(value: unknown): BookChange | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (typeof v.bookId !== 'string' || typeof v.revision !== 'number' || !KINDS.includes(v.change as string)) return null;
  const change: BookChange = {
    bookId: v.bookId,
    bookPath: typeof v.bookPath === 'string' ? v.bookPath : '',
    revision: v.revision,
    change: v.change as BookChangeKind,
  };
  if (typeof v.chapterId === 'string') change.chapterId = v.chapterId;
  if (typeof v.order === 'number') change.order = v.order;
  if (typeof v.phase === 'string') change.phase = v.phase;
  if (v.report !== null && typeof v.report === 'object' && Array.isArray((v.report as IncrementalChangeReport).affectedChapterIds)) {
    change.report = v.report as IncrementalChangeReport;
  }
  if (typeof v.live === 'boolean') change.live = v.live;
  const step = runStepOf(v.step);
  if (step) change.step = step;
  return change;
}

export interface BookFeed {
  book: LoadedBook | null;
  /** The revision of `book`. */
  revision: number;
  /** The highest revision heard of: above `revision`, the book is to be read again. */
  heard: number;
  /** Chapters heard saved after `book` was read. */
  saved: { revision: number; chapterId: string; order: number }[];
  /** A run's phase heard stored after `book` was read. */
  phase: { revision: number; phase: string } | null;
  /** The latest change report, with the revision it came with. */
  report: { revision: number; report: IncrementalChangeReport } | null;
  /** The book's run as the host told it after `book` was read. */
  run: { revision: number } & HostRun | null;
  deleted: boolean;
}

/** A book's run as the host knows it: whether a window writes the book now, and its step. */
export interface HostRun {
  live: boolean;
  step: RunStep | null;
}

export const EMPTY_FEED: BookFeed = { book: null, revision: 0, heard: 0, saved: [], phase: null, report: null, run: null, deleted: false };

/** The run a reading says the host knew of; null when the reading does not say (no host follows runs). */
export function hostRunOf(book: Pick<LoadedBook, 'liveRun'>): HostRun | null {
  if (book.liveRun === undefined) return null;
  if (book.liveRun === null || typeof book.liveRun !== 'object') return { live: false, step: null };
  return { live: true, step: runStepOf(book.liveRun.step) };
}

export type FeedInput =
  | { kind: 'loaded'; book: LoadedBook }
  | { kind: 'changed'; change: BookChange }
  /** A change report this window asked for; it is the newest one known. */
  | { kind: 'detected'; report: IncrementalChangeReport };

const revisionOf = (book: LoadedBook) => (typeof book.revision === 'number' ? book.revision : 0);

/** The feed after one more input; the same feed when the input is older than what it holds. */
export function feedStep(feed: BookFeed, input: FeedInput): BookFeed {
  if (input.kind === 'loaded') {
    const revision = revisionOf(input.book);
    if (feed.book && revision < feed.revision) return feed;
    // A first screen's reading does not replace a whole one of the same revision.
    if (feed.book && revision === feed.revision && input.book.partial && !feed.book.partial) return feed;
    return {
      ...feed,
      book: input.book,
      revision,
      heard: Math.max(feed.heard, revision),
      saved: feed.saved.filter((s) => s.revision > revision),
      phase: feed.phase && feed.phase.revision > revision ? feed.phase : null,
      run: feed.run && feed.run.revision > revision ? feed.run : null,
      deleted: false,
    };
  }
  if (input.kind === 'detected') {
    return { ...feed, report: { revision: Math.max(feed.heard, feed.report?.revision ?? 0), report: input.report } };
  }
  const { change } = input;
  // The report held, found again (a check at each return to a window):
  // nothing to draw again. The host tells changes in the order of their
  // revisions, so no older report can follow this one.
  if (change.change === 'changes' && change.report && feed.report && sameReport(feed.report.report, change.report)) return feed;
  const next: BookFeed = { ...feed, heard: Math.max(feed.heard, change.revision) };
  const newer = change.revision > feed.revision;
  if (change.change === 'chapter' && newer && change.chapterId !== undefined && change.order !== undefined) {
    if (!feed.saved.some((s) => s.chapterId === change.chapterId && s.order === change.order)) {
      next.saved = [...feed.saved, { revision: change.revision, chapterId: change.chapterId, order: change.order }];
    }
  } else if (change.change === 'state' && newer && change.phase && (!feed.phase || change.revision > feed.phase.revision)) {
    next.phase = { revision: change.revision, phase: change.phase };
  } else if (change.change === 'run' && newer && change.live !== undefined && (!feed.run || change.revision > feed.run.revision)) {
    next.run = { revision: change.revision, live: change.live, step: change.live ? (change.step ?? null) : null };
  } else if (change.change === 'changes' && change.report && (!feed.report || change.revision >= feed.report.revision)) {
    next.report = { revision: change.revision, report: change.report };
  } else if (change.change === 'deleted') {
    next.deleted = true;
  }
  return next;
}

/** Whether two change reports say the same (a command's answer and the host's event may list their fields in other orders). */
export function sameReport(a: IncrementalChangeReport | null, b: IncrementalChangeReport | null): boolean {
  return a === b || (a !== null && b !== null && canonical(a) === canonical(b));
}

function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const entries = Object.entries(value as Record<string, unknown>).sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0));
    return `{${entries.map(([key, item]) => `${JSON.stringify(key)}:${canonical(item)}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

/** Whether the feed has heard of a change its reading does not hold yet. */
export const feedBehind = (feed: BookFeed) => feed.heard > feed.revision;

export type ChapterStatus = 'done' | 'writing' | 'failed' | 'pending';

/**
 * Where the book's last run stands: going on (writing chapters or assembling
 * the book) or how it ended. Interrupted: the book's state says a run writes
 * it, but none lives (the window that ran it, or the application, ended).
 */
export type RunStatus = 'none' | 'writing' | 'assembling' | 'completed' | 'cancelled' | 'failed' | 'interrupted';

/** What the main window knows of a run of this book that it runs itself. */
export interface LiveRun {
  phase: string;
  currentChapterOrder?: number;
  /** The step it reported last. */
  step?: RunStep | null;
  /** The run's own failure text, when it failed in this session. */
  failure?: string | null;
}

export interface BookView {
  chapters: { chapter: OutlineChapter; status: ChapterStatus }[];
  doneCount: number;
  total: number;
  run: RunStatus;
  /** What the run does now, while one lives and has said it. */
  step: RunStep | null;
  /** Why the last run failed, when it failed. */
  failureReason: string | null;
  /** The chapters not written, in outline order. */
  pending: OutlineChapter[];
  /** How the last run stopped and what it left, when it stopped (cancelled, failed or interrupted). */
  stopped: StoppedRun | null;
  /** The chapters the latest change report says the source changed under, while it holds for the book as stored. */
  affectedChapterIds: string[];
  report: IncrementalChangeReport | null;
  complete: boolean;
}

function runOf(phase: string | null, generating: boolean): RunStatus {
  switch (phase) {
    case 'scan':
    case 'architecture':
    case 'writing':
    case 'adjacentPolish':
      // A chapter's polish is a step of writing it: the chapter is written until it is saved.
      return generating ? 'writing' : 'none';
    case 'bookPolish':
      return 'assembling';
    case 'done':
      return 'completed';
    case 'cancelled':
      return 'cancelled';
    case 'failed':
      return 'failed';
    default:
      return 'none';
  }
}

/**
 * The chapters a change report still names as written from an older source:
 * an update to the report's very source that began (it runs, or it stopped)
 * has rewritten those it has not left.
 */
export function stillChanged(report: IncrementalChangeReport, updateLeft: IncrementalUpdateLeft | null | undefined): string[] {
  if (!updateLeft || !updateLeft.newSourceHash || updateLeft.newSourceHash !== report.newSourceHash) return report.affectedChapterIds;
  const left = new Set(updateLeft.chapterIds);
  return report.affectedChapterIds.filter((id) => left.has(id));
}

/** What every view shows of the book (null until it is read). */
export function bookView(feed: BookFeed, live: LiveRun | null = null): BookView | null {
  const book = feed.book;
  if (!book) return null;
  const state = normalizeGenerationState(book.state, '');
  const storedPhase = feed.phase?.phase ?? (typeof (book.state as { phase?: unknown })?.phase === 'string' ? state.phase : null);
  // The run as the host knows it: told since the reading, else as read (unknown without a host).
  const host: HostRun | null = feed.run ?? hostRunOf(book);
  // A phase heard after the reading (a run begun) counts as the run's own.
  const generating = book.meta?.status === 'generating' || feed.phase !== null || host?.live === true;
  let run = live ? runOf(live.phase === 'done' ? 'bookPolish' : live.phase, true) : runOf(storedPhase, generating);
  // A run that is still going on in the main window is never said to have ended.
  if (live && (run === 'completed' || run === 'none')) run = 'assembling';
  // Stored as going on, with no run alive to go on with it.
  if (!live && (run === 'writing' || run === 'assembling') && host?.live === false) run = 'interrupted';
  const step = run === 'writing' || run === 'assembling' ? (live ? (live.step ?? null) : host?.live ? host.step : null) : null;

  const outline = book.outline?.chapters ?? [];
  const savedOrders = new Set(feed.saved.map((s) => s.order));
  const savedIds = new Set(feed.saved.map((s) => s.chapterId));
  const unwritten = new Set(book.outline ? findPendingChapters(book.outline, book) : []);
  const uses = new Map<string, number>();
  for (const chapter of outline) uses.set(chapter.id, (uses.get(chapter.id) ?? 0) + 1);
  const isDone = (chapter: OutlineChapter) =>
    !unwritten.has(chapter) || savedOrders.has(chapter.order) || (savedIds.has(chapter.id) && uses.get(chapter.id) === 1);
  const failedIds = new Set(state.failedChapterIds);
  // The chapter being written: the step's, else the one this window's run names, else the stored one.
  const currentOrder = stepChapterOrder(step) ?? live?.currentChapterOrder;
  const currentId = state.currentChapterId;
  const chapters = outline.map((chapter) => {
    let status: ChapterStatus = 'pending';
    if (isDone(chapter)) status = 'done';
    else if (run === 'writing' && (currentOrder != null ? chapter.order === currentOrder : chapter.id === currentId)) status = 'writing';
    else if (run === 'failed' && failedIds.has(chapter.id)) status = 'failed';
    return { chapter, status };
  });
  const pending = chapters.filter((c) => c.status !== 'done').map((c) => c.chapter);

  const updateLeft = state.incrementalUpdate ?? null;
  let stopped: StoppedRun | null = null;
  if (run === 'cancelled' || run === 'failed' || run === 'interrupted') {
    const assemblyLeft = !updateLeft && pending.length === 0 && (!hasMergedText(book) || book.meta?.status !== 'completed');
    // Nothing left: a stale stop is no stop.
    if (updateLeft || pending.length > 0 || assemblyLeft) {
      stopped = { failed: run === 'failed', pending, updateLeft, assemblyLeft, ...(run === 'interrupted' ? { interrupted: true } : {}) };
    }
  }
  const failureReason = run === 'failed' ? (live?.failure ?? state.failureReason ?? null) : null;

  // A report made against the hash the book stores still holds; one made
  // before a rewrite recorded another hash says nothing of the book now.
  const report = feed.report?.report ?? null;
  const holds = report !== null && report.affectedChapterIds.length > 0 && (!book.meta?.sourceHash || report.oldSourceHash === book.meta.sourceHash);
  const affectedChapterIds = holds ? stillChanged(report, updateLeft) : [];
  const doneCount = chapters.filter((c) => c.status === 'done').length;
  return {
    chapters,
    doneCount,
    total: chapters.length,
    run,
    step,
    failureReason,
    pending,
    stopped,
    affectedChapterIds,
    report: affectedChapterIds.length > 0 ? report : null,
    complete: pending.length === 0 && book.meta?.status === 'completed' && run !== 'writing' && run !== 'assembling',
  };
}

/** What every view shows of one reading of the book, with the run the host told of since (when newer). */
export function readingView(book: LoadedBook, run: BookFeed['run'] = null): BookView | null {
  const revision = book.revision ?? 0;
  return bookView({ ...EMPTY_FEED, book, revision, heard: revision, run: run && run.revision > revision ? run : null });
}
