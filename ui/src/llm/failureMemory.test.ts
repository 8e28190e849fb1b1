// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { ModelFailure } from './errors';
import { failureScope, recallModelFailure, rememberModelFailure } from './failureMemory';

const STORAGE_KEY = 'quorvelant_failed_model_requests_v1';
const scope = failureScope('map', '/work/ledger', 'h1');

/** Moves every remembered failure back to an earlier run of the application. */
function restart(): void {
  const entries = JSON.parse(window.localStorage.getItem(STORAGE_KEY) ?? '{}') as Record<string, { session?: string }>;
  for (const entry of Object.values(entries)) if (entry.session) entry.session = 'an-earlier-run';
  window.localStorage.setItem(STORAGE_KEY, JSON.stringify(entries));
}

describe('remembered failures of requests a view sends by itself', () => {
  beforeEach(() => window.localStorage.clear());

  it.each<[string, ModelFailure, boolean]>([
    ['no connection', { kind: 'network', transport: 'refused' }, false],
    ['a 5xx', { kind: 'status', status: 503 }, false],
    ['a time-out', { kind: 'timeout', seconds: 600, firstByte: true }, false],
    ['a limit with a long wait', { kind: 'waitTooLong', retryAfterMs: 86_400_000, maxWaitMs: 60_000 }, false],
    ['a refused key', { kind: 'status', status: 401 }, true],
    ['a reply of another shape', { kind: 'wrongShape', fields: ['overview'] }, true],
    ['a reply with nothing in it', { kind: 'blank', fields: ['headline'] }, true],
  ])('%s is said again in this run, and after a restart only when it will come back', (_name, failure, kept) => {
    rememberModelFailure(scope, 'settings-a', failure);
    expect(recallModelFailure(scope, 'settings-a')).toEqual(failure);
    expect(recallModelFailure(scope, 'settings-b')).toBeNull();
    restart();
    expect(recallModelFailure(scope, 'settings-a')).toEqual(kept ? failure : null);
  });
});
