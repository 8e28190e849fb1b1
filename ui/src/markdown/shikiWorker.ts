// The highlighting worker: tokenises whole files off the page's thread, so a
// very large file is coloured without ever holding the page up.
import { prepareHighlighter, ShikiStartError, tokenizeLines, type HighlightTheme } from './shikiEngine';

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
 */
const CHUNK_LINES = 2000;

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null;
  postMessage(reply: HighlightReply): void;
};

// Shiki loads while the first request is on its way.
prepareHighlighter();

scope.onmessage = async (event) => {
  const { id, lines, language, theme, first } = event.data;
  try {
    if (first) {
      const part = await tokenizeLines(lines.slice(first.start, first.end), language, theme);
      scope.postMessage({ id, ok: true, part: { start: first.start, lines: part } });
    }
    let done: readonly string[] = [];
    let sent = 0;
    const all = await tokenizeLines(lines, language, theme, {
      progress: (now) => {
        if (now !== done) [done, sent] = [now, 0];
        if (now.length - sent < CHUNK_LINES) return;
        scope.postMessage({ id, ok: true, chunk: { start: sent, lines: now.slice(sent) } });
        sent = now.length;
      },
    });
    if (all !== done) sent = 0;
    scope.postMessage({ id, ok: true, from: sent, lines: sent > 0 ? all.slice(sent) : all });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    scope.postMessage({ id, ok: false, start: error instanceof ShikiStartError, message });
  }
};
