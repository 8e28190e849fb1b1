// Windows of the application, each known by its label ("main", "reader-…").
import { currentWindowLabel, invoke, shellInternals } from './core';

export interface WindowOptions {
  /** A page of the application, relative to its root ("index.html?view=reader&…"). */
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
  resizable?: boolean;
  visible?: boolean;
  focus?: boolean;
}

export interface WindowSize {
  width: number;
  height: number;
}

/** A handle on one window; operations fail once the window has closed. */
export class AppWindowHandle {
  readonly label: string;

  constructor(label: string) {
    this.label = label;
  }

  show(): Promise<void> {
    return invoke('plugin:window|show', { label: this.label });
  }

  setFocus(): Promise<void> {
    return invoke('plugin:window|set_focus', { label: this.label });
  }

  title(): Promise<string> {
    return invoke('plugin:window|title', { label: this.label });
  }

  innerSize(): Promise<WindowSize> {
    return invoke('plugin:window|inner_size', { label: this.label });
  }

  isVisible(): Promise<boolean> {
    return invoke('plugin:window|is_visible', { label: this.label });
  }
}

/**
 * Creates a window with a web view. Rejects with the shell's text when the
 * label is already in use or the options are not acceptable.
 */
export async function createWindow(label: string, options: WindowOptions): Promise<AppWindowHandle> {
  const reply = await invoke<{ label: string }>('plugin:webview|create_webview_window', {
    label,
    options,
  });
  return new AppWindowHandle(reply.label);
}

/** Labels of every open window. */
export function allWindowLabels(): Promise<string[]> {
  return invoke<string[]>('plugin:window|get_all_windows');
}

/** The window with this label, or null when none is open. */
export async function getWindow(label: string): Promise<AppWindowHandle | null> {
  const labels = await allWindowLabels();
  return labels.includes(label) ? new AppWindowHandle(label) : null;
}

/** The window this page runs in. */
export function currentWindow(): AppWindowHandle {
  return new AppWindowHandle(currentWindowLabel());
}

/** Sent to a page made ahead of time once a new window has taken it over (its address and label are that window's). */
export const ADOPTED_EVENT = 'quorvelant:adopted';

/** Settles once `waiting()` is false: at once, or when the page is taken over. */
export function whenAdopted(waiting: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    const check = () => {
      if (waiting()) return;
      window.removeEventListener(ADOPTED_EVENT, check);
      resolve();
    };
    window.addEventListener(ADOPTED_EVENT, check);
    check();
  });
}

/**
 * The user points at a book on the shelf: its reader window will likely open
 * soon, and the shell makes that window's page ahead of time if it has none
 * (the reader button is enabled too soon after "Read" for a page made then).
 */
export function expectReaderWindow(): void {
  shellInternals()?.expectWindow?.('reader');
}
