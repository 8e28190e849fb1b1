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
 * Offers `text` as a download named `fileName`; resolves to how it ended once
 * the host has said so.
 */
export function downloadText(fileName: string, text: string, type = 'text/markdown;charset=utf-8'): Promise<DownloadOutcome> {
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
