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
  /** The file's text (one string posts far faster than its lines). */
  text: string;
  language: string;
  theme: HighlightTheme;
  /** Lines the viewer shows first: coloured on their own and sent ahead of the whole file. */
  first?: LineWindow;
}

/** Loads Shiki, and a language's grammar when one is named, before a file asks for them. */
export interface PrepareRequest {
  prepare: string | null;
}

/**
 * The lines now in the page's view: while the request's pass has not reached
 * them, they are coloured on their own and sent ahead (only the latest view
 * of a request counts).
 */
export interface ViewRequest {
  view: number;
  lines: LineWindow;
}

/** The page no longer waits for a request's lines: it stops, with no reply. */
export interface CancelRequest {
  cancel: number;
}

export type HighlightReply =
  /** The file's lines from `from` on (those before came in chunks): the last reply. */
  | { id: number; ok: true; from: number; lines: string[] }
  /** The first lines' window, or the lines in view, coloured on their own. */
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
  onmessage: ((event: MessageEvent<HighlightRequest | PrepareRequest | CancelRequest | ViewRequest>) => void) | null;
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
/** The latest view of each running request not taken yet. */
const views = new Map<number, LineWindow>();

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

/**
 * Steps of a request: it takes the worker's messages now and then (and does
 * what they ask, `between`), and stops once cancelled.
 */
function requestSteps(id: number, between: () => Promise<void>): TokenizeSteps {
  let since = performance.now();
  return {
    pause: () => {
      if (performance.now() - since < MESSAGES_EVERY_MS) return undefined;
      return takeMessages()
        .then(between)
        .then(() => {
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
  if ('view' in event.data) {
    if (running.has(event.data.view)) views.set(event.data.view, event.data.lines);
    return;
  }
  const { id, text, language, theme, first } = event.data;
  const lines = text.split('\n');
  // The pass's lines so far (a new list when it starts over on another
  // engine), and how many of them went to the page.
  let done: readonly string[] = [];
  let sent = 0;
  const sendDone = () => {
    scope.postMessage({ id, ok: true, chunk: { start: sent, lines: done.slice(sent) } });
    sent = done.length;
  };
  const steps = requestSteps(id, async () => {
    const view = views.get(id);
    views.delete(id);
    if (!view || view.end <= sent) return;
    // Lines of the view the pass has done go now; those past it are coloured on their own.
    if (view.start < done.length && sent < done.length) sendDone();
    if (view.end <= done.length) return;
    const start = Math.max(done.length, view.start);
    const part = await tokenizeLines(lines.slice(start, view.end), language, theme);
    scope.postMessage({ id, ok: true, part: { start, lines: part } });
  });
  running.add(id);
  try {
    // A window lower in the file is coloured on its own first; one at the top
    // is the start of the whole file's pass.
    if (first && first.start > 0) {
      const part = await tokenizeLines(lines.slice(first.start, first.end), language, theme, steps);
      scope.postMessage({ id, ok: true, part: { start: first.start, lines: part } });
    }
    const firstChunk = first && first.start === 0 ? Math.max(1, first.end) : CHUNK_LINES;
    const all = await tokenizeLines(lines, language, theme, {
      ...steps,
      progress: (now) => {
        if (now !== done) [done, sent] = [now, 0];
        if (now.length - sent < (sent === 0 ? firstChunk : CHUNK_LINES) || now.length === lines.length) return;
        sendDone();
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
    views.delete(id);
  }
};
