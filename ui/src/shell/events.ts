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
