// Files handed to the user through the web view's own download: the host
// saves them in the downloads folder, under the next free name when the one
// asked for is taken, and tells the page that started the download how it
// ended.
import { hostErrorText } from '../api/hostErrors';
import { shellInternals } from '../shell/core';
import { keyed, worded, type KeyedText } from './notices';

/** The host's word on a download this page started. */
export const DOWNLOAD_ENDED_EVENT = 'quorvelant:download-ended';

/**
 * How a download ended:
 * - saved: the name the file took (which may be numbered) in `folder`;
 * - failed: why nothing was saved (the host's text), and the folder it was meant for;
 * - handed: outside the application, where the browser saves it and nobody says where.
 */
export type DownloadOutcome =
  | { status: 'saved'; file: string; folder: string }
  | { status: 'failed'; reason: string; folder: string }
  | { status: 'handed'; file: string };

interface DownloadEndedPayload {
  url?: unknown;
  status?: unknown;
  file?: unknown;
  folder?: unknown;
  reason?: unknown;
}

const str = (value: unknown): string => (typeof value === 'string' ? value : '');

function outcomeOf(payload: DownloadEndedPayload, fileName: string): DownloadOutcome {
  if (payload.status === 'saved') return { status: 'saved', file: str(payload.file) || fileName, folder: str(payload.folder) };
  return { status: 'failed', reason: str(payload.reason), folder: str(payload.folder) };
}

/**
 * What no suggested file name keeps: control characters (a line break makes
 * the web view take the name for no name at all, and the link for a page to
 * go to), the marks that turn text around (which can make "x.md" read as
 * another name), and separators and the characters that file names cannot
 * hold on some systems.
 */
const UNSAFE_IN_NAME = /[\p{Cc}\u061c\u200e\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069/\\?%*:|"<>]/gu;
/** The most UTF-8 bytes of a name's stem: a file system holds 255 bytes a name, and a taken name gets " (n)" added. */
const MAX_STEM_BYTES = 200;
const utf8 = new TextEncoder();

/**
 * The file name `stem` + "." + `extension` as a download keeps it: each
 * character of UNSAFE_IN_NAME becomes "_", white space and dots at either end
 * of the stem go (no hidden file, no name that ends in a dot), and a long
 * stem is cut at a whole character; a stem with nothing left is `fallback`.
 */
export function downloadFileName(stem: string, extension: string, fallback = 'download'): string {
  const trim = (text: string) => text.replace(/^[\s.]+|[\s.]+$/gu, '');
  let kept = '';
  let bytes = 0;
  for (const char of trim(stem.replace(UNSAFE_IN_NAME, '_'))) {
    bytes += utf8.encode(char).length;
    if (bytes > MAX_STEM_BYTES) break;
    kept += char;
  }
  kept = trim(kept);
  return `${kept || fallback}.${extension}`;
}

/**
 * Offers `text` as a download named `fileName` (made by downloadFileName; no
 * character of UNSAFE_IN_NAME is offered whatever it is given); resolves to
 * how it ended once the host has said so.
 */
export function downloadText(fileName: string, text: string, type = 'text/markdown;charset=utf-8'): Promise<DownloadOutcome> {
  fileName = fileName.replace(UNSAFE_IN_NAME, '_');
  const url = URL.createObjectURL(new Blob([text], { type }));
  const shell = shellInternals();
  const ended = new Promise<DownloadOutcome>((resolve) => {
    if (!shell) {
      resolve({ status: 'handed', file: fileName });
      return;
    }
    // Heard before the click, so an answer can never come first; the
    // address tells this download from any other the page has started.
    const stop = shell.listen(DOWNLOAD_ENDED_EVENT, (event) => {
      const payload = (event.payload ?? {}) as DownloadEndedPayload;
      if (payload.url !== url) return;
      stop();
      resolve(outcomeOf(payload, fileName));
    });
  });
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has started from the link's click; the address can go.
  window.setTimeout(() => URL.revokeObjectURL(url), 1000);
  return ended;
}

/** The words `key` for a download that was not saved: the folder it was meant for and why. */
export function notSavedText(key: string, outcome: { folder: string; reason: string }): KeyedText {
  return keyed(key, {
    folder: outcome.folder,
    error: outcome.reason ? worded(() => hostErrorText(outcome.reason)) : '',
  });
}
