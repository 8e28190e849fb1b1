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
  | { id: number; ok: true; lines: string[] }
  | { id: number; ok: true; part: { start: number; lines: string[] } }
  | { id: number; ok: false; start: boolean; message: string };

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
    scope.postMessage({ id, ok: true, lines: await tokenizeLines(lines, language, theme) });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    scope.postMessage({ id, ok: false, start: error instanceof ShikiStartError, message });
  }
};
