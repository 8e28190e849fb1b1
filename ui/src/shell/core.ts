// The page side of the desktop shell's bridge.
//
// Inside the application every top-level page of the application's own origin
// gets `window.__QUORVELANT_INTERNALS__`, installed by the host before any page
// script runs. In a plain browser it is absent and `isInsideApp()` is false.
//
// invoke(name, args):
//   - a plain name ("list_books_command") runs one of the host's commands;
//   - "plugin:<extension>|<operation>" runs an operation of a shell extension
//     (windows, events, dialogs, opener, HTTP), when the calling window's
//     permissions grant it; otherwise it is rejected with
//     "Command <name> not allowed by ACL".
//   The promise rejects with the host's error value (a string).
//
// Channels: pass a `Channel` as an argument value to receive many messages
// for one call (e.g. a streamed response body). Messages arrive in the order
// the host sent them, and those sent before the call's answer arrive before it.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
  /** Label of the window that emitted the event. */
  windowLabel: string;
}

export interface ShellInternals {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Registers a channel callback; returns its id. */
  channel(onMessage: (message: unknown) => void): number;
  dropChannel(id: number): void;
  /** Subscribes to a shell event broadcast to this window; returns the unsubscribe function. */
  listen(event: string, handler: (event: ShellEvent) => void): () => void;
  /** Label of the window this page runs in. */
  readonly windowLabel: string;
  /**
   * A page made ahead of time: the book the host last named to it, once (null
   * when none was named, or it was taken already).
   */
  takePreparedBook?(): string | null;
  /**
   * Tells the shell a window of this view will likely open soon (the user
   * points at what opens it), so it can make its page ahead of time.
   * Nothing answers it.
   */
  expectWindow?(view: string): void;
  /**
   * Tells the shell where the page is (a short JSON text): a page loaded again
   * after its web process ended gets it back. Nothing answers it.
   */
  keepPlace?(place: string): void;
}

declare global {
  interface Window {
    __QUORVELANT_INTERNALS__?: ShellInternals;
  }
}

export function shellInternals(): ShellInternals | undefined {
  if (typeof window === 'undefined') return undefined;
  return window.__QUORVELANT_INTERNALS__;
}

/** True when the page runs inside the desktop application. */
export function isInsideApp(): boolean {
  return shellInternals() != null;
}

function requireShell(): ShellInternals {
  const shell = shellInternals();
  if (!shell) throw new Error('Desktop shell is not available');
  return shell;
}

let callsInFlight = 0;

/** How many calls to the host still wait for their answer (end-to-end tests wait for none). */
export function hostCallsInFlight(): number {
  return callsInFlight;
}

/** Calls a host command or a shell operation. Rejects outside the application. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = shellInternals();
  if (!shell) return Promise.reject(new Error('Desktop shell is not available'));
  callsInFlight += 1;
  const answer = shell.invoke(cmd, args) as Promise<T>;
  void answer.then(
    () => (callsInFlight -= 1),
    () => (callsInFlight -= 1),
  );
  return answer;
}

/** A stream of messages from the host for one call. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = requireShell().channel((message) => this.onmessage(message as T));
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    shellInternals()?.dropChannel(this.id);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

/** Label of the current window ("main" outside the application). */
export function currentWindowLabel(): string {
  return shellInternals()?.windowLabel ?? 'main';
}
