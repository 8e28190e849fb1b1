// The highlighting worker: tokenises whole files off the page's thread, so a
// very large file is coloured without ever holding the page up.
import { prepareHighlighter, ShikiStartError, tokenizeLines, TokenizeStopped, type HighlightTheme, type TokenizeSteps } from './shikiEngine';

/** Lines `start` (0-based) up to `end` (exclusive). */
export interface LineWindow {
  start: number;
  end: number;
}

export interface HighlightRequest {
  id: number;
  lines: string[];
  language: string;
  theme: HighlightTheme;
  /** Lines the viewer shows first: coloured on their own and sent ahead of the whole file. */
  first?: LineWindow;
}

/** Loads Shiki, and a language's grammar when one is named, before a file asks for them. */
export interface PrepareRequest {
  prepare: string | null;
}

/** The page no longer waits for a request's lines: it stops, with no reply. */
export interface CancelRequest {
  cancel: number;
}

export type HighlightReply =
  /** The file's lines from `from` on (those before came in chunks): the last reply. */
  | { id: number; ok: true; from: number; lines: string[] }
  /** The first lines' window, coloured on its own. */
  | { id: number; ok: true; part: { start: number; lines: string[] } }
  /** Lines of the file from `start`, in their final colours. */
  | { id: number; ok: true; chunk: { start: number; lines: string[] } }
  | { id: number; ok: false; start: boolean; message: string };

/**
 * Coloured lines go to the page in chunks of at least this many while the
 * rest are tokenised, so it shows them early and takes them in small tasks.
 * The first chunk is the first screen's window when it starts at the top.
 */
const CHUNK_LINES = 2000;

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<HighlightRequest | PrepareRequest | CancelRequest>) => void) | null;
  postMessage(reply: HighlightReply): void;
};

/**
 * How long a request is tokenised before the worker takes its messages, so a
 * request the page gave up (another file opened) stops instead of holding up
 * the next one.
 */
const MESSAGES_EVERY_MS = 50;
const running = new Set<number>();
const cancelled = new Set<number>();

// Lets the worker's own messages in: a message through a channel of its own
// comes back after those already waiting (a timer would add its minimum delay).
const turns: (() => void)[] = [];
const channel = typeof MessageChannel === 'undefined' ? null : new MessageChannel();
if (channel) channel.port1.onmessage = () => turns.shift()?.();
function takeMessages(): Promise<void> {
  return new Promise((resolve) => {
    if (!channel) {
      setTimeout(resolve, 0);
      return;
    }
    turns.push(resolve);
    channel.port2.postMessage(null);
  });
}

/** Steps of a request: it takes the worker's messages now and then, and stops once cancelled. */
function requestSteps(id: number): TokenizeSteps {
  let since = performance.now();
  return {
    pause: () => {
      if (performance.now() - since < MESSAGES_EVERY_MS) return undefined;
      return takeMessages().then(() => {
        since = performance.now();
      });
    },
    stopped: () => cancelled.has(id),
  };
}

// Shiki loads while the first request is on its way.
prepareHighlighter();

scope.onmessage = async (event) => {
  if ('prepare' in event.data) {
    prepareHighlighter(event.data.prepare ?? undefined);
    return;
  }
  if ('cancel' in event.data) {
    if (running.has(event.data.cancel)) cancelled.add(event.data.cancel);
    return;
  }
  const { id, lines, language, theme, first } = event.data;
  const steps = requestSteps(id);
  running.add(id);
  try {
    // A window lower in the file is coloured on its own first; one at the top
    // is the start of the whole file's pass.
    if (first && first.start > 0) {
      const part = await tokenizeLines(lines.slice(first.start, first.end), language, theme, steps);
      scope.postMessage({ id, ok: true, part: { start: first.start, lines: part } });
    }
    const firstChunk = first && first.start === 0 ? Math.max(1, first.end) : CHUNK_LINES;
    let done: readonly string[] = [];
    let sent = 0;
    const all = await tokenizeLines(lines, language, theme, {
      ...steps,
      progress: (now) => {
        if (now !== done) [done, sent] = [now, 0];
        if (now.length - sent < (sent === 0 ? firstChunk : CHUNK_LINES) || now.length === lines.length) return;
        scope.postMessage({ id, ok: true, chunk: { start: sent, lines: now.slice(sent) } });
        sent = now.length;
      },
    });
    if (all !== done) sent = 0;
    scope.postMessage({ id, ok: true, from: sent, lines: sent > 0 ? all.slice(sent) : all });
  } catch (error) {
    if (error instanceof TokenizeStopped) return;
    const message = error instanceof Error ? error.message : String(error);
    scope.postMessage({ id, ok: false, start: error instanceof ShikiStartError, message });
  } finally {
    running.delete(id);
    cancelled.delete(id);
  }
};
