// The highlighting worker: tokenises whole files off the page's thread, so a
// very large file is coloured without ever holding the page up.
import { ShikiStartError, tokenizeLines, type HighlightTheme } from './shikiEngine';

export interface HighlightRequest {
  id: number;
  lines: string[];
  language: string;
  theme: HighlightTheme;
}

export type HighlightReply =
  | { id: number; ok: true; lines: string[] }
  | { id: number; ok: false; start: boolean; message: string };

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null;
  postMessage(reply: HighlightReply): void;
};

scope.onmessage = async (event) => {
  const { id, lines, language, theme } = event.data;
  try {
    scope.postMessage({ id, ok: true, lines: await tokenizeLines(lines, language, theme) });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    scope.postMessage({ id, ok: false, start: error instanceof ShikiStartError, message });
  }
};
