// The page's syntax highlighter: Shiki (TextMate grammars; see shikiEngine),
// one HTML string per line. Shiki runs in a worker when the page can start
// one, and otherwise on the page's thread in slices that yield to it, so a
// very large file never freezes the page either way. The library is loaded
// only on first use, so pages without code never pay for it.
import { escapeHtml, escapedLines, shikiLanguage } from './codeText';
import { ShikiStartError, tokenizeLines, TokenizeStopped, type HighlightTheme } from './shikiEngine';
import type { CancelRequest, HighlightReply, HighlightRequest, LineWindow, PrepareRequest, ViewRequest } from './shikiWorker';

export type CodeTheme = HighlightTheme;
export { escapeHtml, shikiLanguage };

/** Time after which highlighting on the page's thread yields to it. */
const SLICE_MS = 40;

type FinalReply = Exclude<HighlightReply, { part: unknown } | { chunk: unknown }>;
type PartHandler = (start: number, lines: string[]) => void;

interface Waiter {
  resolve: (reply: FinalReply) => void;
  reject: (error: Error) => void;
  onPart?: PartHandler;
  /** The file's lines from the chunks so far, by position. */
  lines: string[];
}

interface WorkerClient {
  worker: Worker;
  next: number;
  waiting: Map<number, Waiter>;
  /** Languages the worker was asked to prepare. */
  prepared: Set<string>;
}

function place(into: string[], start: number, lines: readonly string[]): void {
  lines.forEach((line, i) => (into[start + i] = line));
}

let client: WorkerClient | null = null;
let workerBroken = typeof Worker === 'undefined';

function workerClient(): WorkerClient | null {
  if (workerBroken) return null;
  if (client) return client;
  try {
    const worker = new Worker(new URL('./shikiWorker.ts', import.meta.url), { type: 'module' });
    const created: WorkerClient = { worker, next: 1, waiting: new Map(), prepared: new Set() };
    worker.onmessage = (event: MessageEvent<HighlightReply>) => {
      const reply = event.data;
      const waiter = created.waiting.get(reply.id);
      if (!waiter) return;
      if ('part' in reply) {
        waiter.onPart?.(reply.part.start, reply.part.lines);
        return;
      }
      if ('chunk' in reply) {
        place(waiter.lines, reply.chunk.start, reply.chunk.lines);
        waiter.onPart?.(reply.chunk.start, reply.chunk.lines);
        return;
      }
      created.waiting.delete(reply.id);
      if (reply.ok) {
        waiter.lines.length = reply.from;
        place(waiter.lines, reply.from, reply.lines);
        waiter.resolve({ ...reply, from: 0, lines: waiter.lines });
      } else {
        waiter.resolve(reply);
      }
    };
    // A worker that cannot load its script is given up for the page's thread.
    worker.onerror = (event) => {
      event.preventDefault?.();
      workerBroken = true;
      client = null;
      worker.terminate();
      for (const waiter of created.waiting.values()) waiter.reject(new Error('highlighting worker failed'));
      created.waiting.clear();
    };
    client = created;
    return created;
  } catch {
    workerBroken = true;
    return null;
  }
}

/**
 * Starts the highlighting worker and Shiki before any file is shown (a source
 * pane is opening), and with a file's path or language also that language's
 * grammar (the file's name is known while its text is still being read), so
 * the file's first screen is coloured without waiting for them. Without a
 * worker nothing is loaded ahead.
 */
export function prepareHighlighting(filePath?: string | null, language?: string | null): void {
  const active = workerClient();
  if (!active) return;
  const lang = filePath || language ? shikiLanguage(language, filePath) : '';
  const key = lang === 'text' ? '' : lang;
  if (active.prepared.has(key)) return;
  active.prepared.add(key);
  const request: PrepareRequest = { prepare: key || null };
  active.worker.postMessage(request);
}

/**
 * Whether highlighting runs in the worker (off the page's thread), so a
 * request costs the page only the posting of its lines.
 */
export function highlightsOffThread(): boolean {
  return workerClient() !== null;
}

/** The worker's reply, or null when the caller gave the request up (the worker then stops on it). */
function inWorker(
  active: WorkerClient,
  request: Omit<HighlightRequest, 'id'>,
  firstLines?: FirstLines,
  signal?: AbortSignal,
): Promise<FinalReply | null> {
  const id = active.next++;
  return new Promise((resolve, reject) => {
    active.waiting.set(id, { resolve, reject, onPart: firstLines?.onPart, lines: [] });
    active.worker.postMessage({ id, ...request });
    firstLines?.connect?.((lines) => {
      if (!active.waiting.has(id)) return;
      const view: ViewRequest = { view: id, lines };
      active.worker.postMessage(view);
    });
    signal?.addEventListener(
      'abort',
      () => {
        if (!active.waiting.delete(id)) return;
        const cancel: CancelRequest = { cancel: id };
        active.worker.postMessage(cancel);
        resolve(null);
      },
      { once: true },
    );
  });
}

function inPage(lines: string[], language: string, theme: HighlightTheme, signal?: AbortSignal): Promise<string[]> {
  let sliceStart = performance.now();
  const pause = () => {
    if (performance.now() - sliceStart < SLICE_MS) return undefined;
    return new Promise<void>((resolve) =>
      setTimeout(() => {
        sliceStart = performance.now();
        resolve();
      }, 0),
    );
  };
  return tokenizeLines(lines, language, theme, { pause, stopped: () => signal?.aborted === true });
}

function reportStartFailure(error: unknown): null {
  console.warn('[Shiki] Failed to initialize highlighter, falling back to Prism:', error);
  return null;
}

function reportHighlightFailure(error: unknown): null {
  console.warn('[Shiki] Highlighting error, falling back to Prism:', error);
  return null;
}

export interface FirstLines {
  /** The lines shown first; they are coloured on their own and handed to `onPart` before the whole file. */
  first: LineWindow;
  /** The first window's lines, then (from the worker) the file's lines in order, in parts. */
  onPart: PartHandler;
  /**
   * Handed, once the worker has the request, a function that tells it the
   * lines now in view: those its pass has not reached are coloured on their
   * own and handed to `onPart` ahead of the pass (without a worker it is
   * never handed).
   */
  connect?: (showing: (lines: LineWindow) => void) => void;
}

/**
 * One HTML string per line of `code` (split at "\n"), or null when Shiki
 * failed (the caller keeps its plain or Prism rendering). "text", and a
 * language whose grammar cannot be loaded, give the lines escaped, an empty
 * line as one space. With `firstLines`, the lines of its window arrive first
 * (coloured without the lines above them, so a construct opened above the
 * window may show in other colours until the whole file is there). Once
 * `signal` aborts, highlighting stops and the answer is null.
 */
export async function highlightCodeLines(
  code: string,
  language: string | null | undefined,
  filePath: string | null | undefined,
  theme: CodeTheme = 'dark',
  firstLines?: FirstLines,
  signal?: AbortSignal,
): Promise<string[] | null> {
  if (code === '') return [];
  if (signal?.aborted) return null;
  const lang = shikiLanguage(language, filePath);
  if (lang === 'text') return escapedLines(code.split('\n'));

  const active = workerClient();
  if (active) {
    try {
      const first = firstLines?.first;
      const reply = await inWorker(
        active,
        { text: code, language: lang, theme, ...(first ? { first } : {}) },
        firstLines,
        signal,
      );
      if (!reply) return null;
      if (reply.ok) return reply.lines;
      const failure = new Error(reply.message);
      return reply.start ? reportStartFailure(failure) : reportHighlightFailure(failure);
    } catch {
      // The worker could not run at all: highlight on the page instead.
    }
  }
  const lines = code.split('\n');
  try {
    if (firstLines) {
      const { start, end } = firstLines.first;
      firstLines.onPart(start, await inPage(lines.slice(start, end), lang, theme, signal));
    }
    return await inPage(lines, lang, theme, signal);
  } catch (error) {
    if (error instanceof TokenizeStopped) return null;
    return error instanceof ShikiStartError ? reportStartFailure(error) : reportHighlightFailure(error);
  }
}
