// A stand-in for the desktop shell's bridge in the settings views' tests:
// each command or shell operation is answered by a handler, and every call is
// recorded.
import type { ShellInternals } from '../../shell/core';

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  calls: [string, Record<string, unknown>][];
  handlers: Record<string, Handler>;
  callsOf(name: string): Record<string, unknown>[];
  /** Delivers a shell event to this page's listeners of it. */
  tell(event: string, payload: unknown): void;
}

export function installFakeShell(handlers: Record<string, Handler>): FakeShell {
  const listeners = new Set<{ event: string; handler: Parameters<ShellInternals['listen']>[1] }>();
  const shell: FakeShell = {
    calls: [],
    handlers,
    callsOf: (name) => shell.calls.filter(([n]) => n === name).map(([, a]) => a),
    tell: (event, payload) => {
      for (const entry of [...listeners]) {
        if (entry.event === event) entry.handler({ event, payload, windowLabel: '' });
      }
    },
  };
  const internals: ShellInternals = {
    invoke: async (cmd, args) => {
      shell.calls.push([cmd, args]);
      const handler = shell.handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args);
    },
    channel: () => 1,
    dropChannel: () => {},
    listen: (event, handler) => {
      const entry = { event, handler };
      listeners.add(entry);
      return () => listeners.delete(entry);
    },
    windowLabel: 'main',
  };
  window.__QUORVELANT_INTERNALS__ = internals;
  return shell;
}

export function removeFakeShell(): void {
  delete window.__QUORVELANT_INTERNALS__;
}

/** A rejection the way the host words it: a plain string. */
export function fail(text: string): Handler {
  return () => {
    throw text;
  };
}
