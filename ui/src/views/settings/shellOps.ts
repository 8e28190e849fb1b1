// The shell operations the settings views use: the folder dialog, the
// confirmation box, and the opener's path and address operations.
import { openDialog } from '../../shell/dialog';
import { openPath, openUrl } from '../../shell/opener';
export { errorText } from '../../api/invoke';

/** Opens the native folder picker; null when the user chose nothing. */
export function pickFolder(title: string): Promise<string | string[] | null> {
  return openDialog({ directory: true, multiple: false, title });
}

/**
 * Asks a yes/no question with the page's confirm box; inside the application
 * it is the native confirmation box and answers through a promise.
 */
export async function confirmBox(message: string): Promise<boolean> {
  const answer = window.confirm(message) as boolean | Promise<boolean>;
  return Boolean(await answer);
}

export const openPathWithOpener = openPath;
export const openUrlWithOpener = openUrl;

/** Tells the main window that the book list may have changed. */
export function announceBooksChanged(): void {
  window.dispatchEvent(new Event('quorvelant-books-changed'));
}

/**
 * Puts a text on the clipboard: through the asynchronous clipboard where the
 * page has it, else through the document's copy command (the shell lets a
 * click's script use it). Whether either worked.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // falls back to the copy command
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0;';
  document.body.appendChild(area);
  try {
    area.select();
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}
