// Where a window is, kept with the shell: a window whose page's web process
// ended is loaded again by the shell with the marks "reloaded" and "place" in
// its address, and goes back where it was.
import { shellInternals } from '../shell/core';

export interface ReloadedPage {
  /** The place the page last kept, when it kept one. */
  place: Record<string, unknown> | null;
}

let reloaded: ReloadedPage | null | undefined;

/**
 * Whether the shell loaded this page again after its process ended, with the
 * place the page had kept. Read once: the address then loses the marks, so
 * that a later load by hand is no such load.
 */
export function reloadedPage(): ReloadedPage | null {
  if (reloaded !== undefined) return reloaded;
  reloaded = null;
  if (typeof window === 'undefined') return null;
  let url: URL;
  try {
    url = new URL(window.location.href);
  } catch {
    return null;
  }
  if (url.searchParams.get('reloaded') !== '1') return null;
  let place: Record<string, unknown> | null = null;
  try {
    const parsed: unknown = JSON.parse(url.searchParams.get('place') ?? 'null');
    if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) place = parsed as Record<string, unknown>;
  } catch {
    // A place that does not parse is no place.
  }
  reloaded = { place };
  url.searchParams.delete('reloaded');
  url.searchParams.delete('place');
  try {
    window.history.replaceState(window.history.state, '', url.href);
  } catch {
    // The marks stay in the address; the page still knows it was loaded again.
  }
  return reloaded;
}

let kept = '';

/** Tells the shell where this window is now (what it shows); the same place twice is told once. */
export function keepWindowPlace(place: Record<string, unknown>): void {
  const text = JSON.stringify(place);
  if (text === kept) return;
  kept = text;
  shellInternals()?.keepPlace?.(text);
}

/** For tests: forgets what was read and kept. */
export function resetWindowPlace(): void {
  reloaded = undefined;
  kept = '';
}
