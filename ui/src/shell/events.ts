// Window events: broadcast to every window of the application (the sender
// included) or sent to one window by label.
import { invoke, shellInternals, type ShellEvent } from './core';

export type { ShellEvent };

/** Sends an event to every window. Does nothing outside the application. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  if (!shellInternals()) return;
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

/** Sends an event to the window with this label only. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  if (!shellInternals()) return;
  await invoke('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
}

/**
 * Subscribes to an event; resolves to the function that ends the
 * subscription. Outside the application nothing ever arrives.
 */
export async function listen<T>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<() => void> {
  const shell = shellInternals();
  if (!shell) return () => {};
  return shell.listen(event, (e) => handler(e as ShellEvent<T>));
}

/**
 * Follows a request that arrives both as a DOM event on this window (its
 * detail) and as a shell event from any window (its payload); returns the
 * function that ends both subscriptions at once.
 */
export function listenInWindowAndShell(
  event: string,
  handler: (value: unknown, from: 'window' | 'shell') => void,
): () => void {
  const onDomEvent = (e: Event) => handler((e as CustomEvent).detail, 'window');
  window.addEventListener(event, onDomEvent);
  let unlisten: (() => void) | null = null;
  let disposed = false;
  listen(event, (e) => handler(e.payload, 'shell'))
    .then((stop) => {
      if (disposed) stop();
      else unlisten = stop;
    })
    .catch(() => undefined);
  return () => {
    disposed = true;
    window.removeEventListener(event, onDomEvent);
    unlisten?.();
  };
}
