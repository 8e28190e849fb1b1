import { isInsideApp } from '../shell/core';
import { openUrl } from '../shell/opener';

function openInBrowserTab(url: string): void {
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** Opens an address in the system's browser; falls back to a new browser tab. */
export async function openExternalUrl(url: string): Promise<void> {
  if (!isInsideApp()) {
    openInBrowserTab(url);
    return;
  }
  try {
    await openUrl(url);
  } catch (error) {
    console.warn('Opening in the system browser failed:', error);
    openInBrowserTab(url);
  }
}
