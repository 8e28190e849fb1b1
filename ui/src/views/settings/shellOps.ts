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
