// Usage statistics and crash reports of one window, and the account-changed
// broadcast. Every window runs its own queue: events are sent in batches
// through the host; when the host call fails the batch goes straight to the
// account service with the page's own fetch, and when that fails too a
// bounded backlog is kept for the next attempt.
import { emit } from '../shell/events';
import { ACCOUNT_CHANGED_EVENT, accountReportCrash, accountReportStats } from './commands';
import type { StatEvent } from './types';
import { PUBLIC_ACCOUNT_API_BASE } from './update';

declare global {
  interface Window {
    /** An account service address for the direct statistics request; nothing in the application sets it. */
    __QUORVELANT_API_BASE__?: string;
  }
}

const BATCH_SIZE = 10;
const FLUSH_INTERVAL_MS = 60_000;
/** After a batch could not be delivered at all, its last events go back in the queue... */
const REQUEUE_KEEP = 30;
/** ...and the queue keeps only its newest events. */
const QUEUE_CAP = 50;

export interface TrackOptions {
  /** Send the queue at once instead of waiting for a full batch or the timer. */
  instant?: boolean;
}

export interface CrashReport {
  error_type: 'uncaught_exception' | 'unhandled_rejection';
  error_message: string;
  stack_trace?: string;
  created_at: string;
}

let queue: StatEvent[] = [];
let started = false;

/** A quoted path may hold spaces; its quotes stay. */
const QUOTED_PATH = /(["'“「])((?:~|[A-Za-z]:)?[\\/][^"'”」\n]*)(["'”」])/g;
/**
 * A bare absolute path (Unix, home-relative, Windows or a file URL) after a
 * space, an opening mark, "=" or a colon; never the "//" of a web address.
 */
const BARE_PATH = /(^|[\s([{=,：:])((?:file:\/\/)?(?:~|[A-Za-z]:)?[\\/](?![\\/])[^\s"'()[\]{},:：]+)/g;

function lastComponent(path: string): string {
  const parts = path.replace(/^file:\/\//, '').split(/[\\/]/).filter((part) => part !== '' && part !== '~');
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

/**
 * Statistics and crash reports never carry where files are on this computer:
 * each local path in a text is reduced to its last component, so a project
 * keeps its name and a file its own.
 */
export function withoutLocalPaths(text: string): string {
  return text
    .replace(QUOTED_PATH, (_, open: string, path: string, close: string) => `${open}${lastComponent(path)}${close}`)
    .replace(BARE_PATH, (_, before: string, path: string) => `${before}${lastComponent(path)}`);
}

/** Every text inside event properties, however deep, without local paths. */
function scrubbed(value: unknown): unknown {
  if (typeof value === 'string') return withoutLocalPaths(value);
  if (Array.isArray(value)) return value.map(scrubbed);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, scrubbed(inner)]));
  }
  return value;
}

/** Queues one usage event; a full batch or an instant event sends the queue. */
export function trackEvent(name: string, properties: Record<string, unknown> = {}, options: TrackOptions = {}): void {
  queue.push({
    event_name: name,
    properties: scrubbed(properties) as Record<string, unknown>,
    timestamp: new Date().toISOString(),
  });
  if (options.instant || queue.length >= BATCH_SIZE) void flushEvents();
}

async function postDirectly(batch: StatEvent[]): Promise<void> {
  if (typeof window === 'undefined' || typeof window.fetch !== 'function') throw new Error('no fetch');
  const base = window.__QUORVELANT_API_BASE__ || PUBLIC_ACCOUNT_API_BASE;
  // Any answer, whatever its status, counts as delivered.
  await window.fetch(`${base}/v1/stat/batch`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ events: batch }),
    keepalive: true,
  });
}

/** Sends everything queued; never fails. */
export async function flushEvents(): Promise<void> {
  if (queue.length === 0) return;
  const batch = queue;
  queue = [];
  try {
    await accountReportStats(batch);
    return;
  } catch {
    // falls back to the direct request
  }
  try {
    await postDirectly(batch);
  } catch {
    // Events queued while this batch was under way stay behind its remainder.
    queue = [...batch.slice(-REQUEUE_KEEP), ...queue].slice(-QUEUE_CAP);
  }
}

function stackOf(error: unknown): string | undefined {
  if (error === null || typeof error !== 'object') return undefined;
  const stack = (error as { stack?: unknown }).stack;
  return typeof stack === 'string' && stack !== '' ? stack : undefined;
}

/** Sent once; a failed report is dropped and never reported itself. */
function reportCrash(report: CrashReport): void {
  const clean: CrashReport = { ...report, error_message: withoutLocalPaths(report.error_message) };
  if (report.stack_trace !== undefined) clean.stack_trace = withoutLocalPaths(report.stack_trace);
  try {
    accountReportCrash(clean).catch(() => undefined);
  } catch {
    // dropped
  }
}

function onWindowError(event: ErrorEvent): void {
  const stack =
    stackOf(event.error) ?? `${event.filename || 'unknown'}:${event.lineno || 0}:${event.colno || 0}`;
  reportCrash({
    error_type: 'uncaught_exception',
    error_message: event.message || 'Unknown error',
    stack_trace: stack,
    created_at: new Date().toISOString(),
  });
}

function onUnhandledRejection(event: PromiseRejectionEvent): void {
  const reason: unknown = event.reason;
  const report: CrashReport = {
    error_type: 'unhandled_rejection',
    error_message:
      reason instanceof Error ? reason.message : reason ? String(reason) : 'Unhandled promise rejection',
    created_at: new Date().toISOString(),
  };
  const stack = reason instanceof Error ? stackOf(reason) : undefined;
  if (stack !== undefined) report.stack_trace = stack;
  reportCrash(report);
}

/** Starts this window's statistics timer, unload flush and crash reporting; later calls do nothing. */
export function initTelemetry(): void {
  if (started || typeof window === 'undefined') return;
  started = true;
  setInterval(() => void flushEvents(), FLUSH_INTERVAL_MS);
  window.addEventListener('beforeunload', () => void flushEvents());
  window.addEventListener('error', onWindowError);
  window.addEventListener('unhandledrejection', onUnhandledRejection);
  trackEvent('app_launch', {
    referrer: document.referrer || '',
    screen_width: window.innerWidth,
    screen_height: window.innerHeight,
  });
}

/** Tells every view in every window that the account state may have changed. */
export async function notifyAccountChanged(): Promise<void> {
  window.dispatchEvent(new Event(ACCOUNT_CHANGED_EVENT));
  try {
    await emit(ACCOUNT_CHANGED_EVENT);
  } catch {
    // other windows simply are not told
  }
}
