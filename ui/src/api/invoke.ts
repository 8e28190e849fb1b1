import { HostError } from './hostErrors';
import { invoke as shellInvoke, isInsideApp } from '../shell/core';

/** True inside the desktop application; false in a plain browser. */
export function isDesktopShell(): boolean {
  return isInsideApp();
}

/** Shown when a command failed without telling why. The same text in every language. */
export const INVOKE_FAILURE_HINT =
  '桌面未能调用账号命令。请完全退出 Quorvelant 后重新运行 bash scripts/run.sh，不要只刷新页面。';

function nonBlankText(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** The message of a caught error, or the thrown value as text. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Turns whatever a failed call produced into the one text the views show. */
export function formatInvokeError(value: unknown): string {
  if (nonBlankText(value)) return value;
  if (value instanceof Error && nonBlankText(value.message)) return value.message;
  if (value !== null && typeof value === 'object') {
    const record = value as Record<string, unknown>;
    for (const field of ['message', 'error', 'msg']) {
      if (nonBlankText(record[field])) return record[field];
    }
    try {
      const json = JSON.stringify(value);
      if (json !== undefined && json !== '{}' && json !== 'null') return json;
    } catch {
      // falls through to the hint
    }
  }
  return INVOKE_FAILURE_HINT;
}

/** Drops members whose value is undefined, so the host sees them as missing. */
export function compactArgs(args: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!args) return out;
  for (const [key, value] of Object.entries(args)) {
    if (value !== undefined) out[key] = value;
  }
  return out;
}

/**
 * Runs one host command: through the desktop shell inside the application,
 * answered by the browser mock everywhere else. A failure becomes an Error
 * whose message is the formatInvokeError text, a known host failure in the
 * interface language.
 */
export async function invokeCommand<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const payload = compactArgs(args);
  if (!isDesktopShell()) {
    // The browser mock loads only outside the application.
    const { mockInvoke } = await import('./mock');
    return (await mockInvoke(command, payload)) as T;
  }
  try {
    return (await shellInvoke(command, payload)) as T;
  } catch (rejection) {
    // Callers see the text (and the host's own words, for a notice that follows a
    // language switch); the raw rejection is not carried along.
    throw new HostError(formatInvokeError(rejection));
  }
}
