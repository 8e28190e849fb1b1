// Hands addresses and files to the system's handlers. Only web, mail and
// phone addresses may be opened, and only paths inside the data directory or
// the export folders.
import { invoke } from './core';

export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url });
}

export function openPath(path: string): Promise<void> {
  return invoke('plugin:opener|open_path', { path });
}

/** Shows a file in the system's file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke('plugin:opener|reveal_item_in_dir', { path });
}
