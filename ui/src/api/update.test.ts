// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkAppUpdate, isNewerVersion } from './update';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('isNewerVersion', () => {
  it.each<[string, string, boolean]>([
    ['v1.0.1', '1.0.0', true],
    ['1.0', '1.0.0', false],
    ['1.0.0.1', '1.0.0', true],
    ['2.x.1', '1.9', true],
    ['V2.0.0', '1.0.0', false],
    ['1.0.0', '1.0.0', false],
    ['1.3-beta.0', '1.2.9', true],
    ['0.9.9', '1.0.0', false],
  ])('%s against %s: %s', (candidate, current, expected) => {
    expect(isNewerVersion(candidate, current)).toBe(expected);
  });
});

describe('checkAppUpdate', () => {
  function serve(status: number, body: unknown) {
    const fetchMock = vi.fn(async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('asks the account service of the account state and copies the reply', async () => {
    const fetchMock = serve(200, {
      version: 'v1.2.0',
      is_force: true,
      min_version: '1.0.0',
      notes: 'line 1\nline 2',
      download_url: 'https://dl.example/setup.exe',
      pub_date: '2026-01-01',
    });
    await expect(checkAppUpdate()).resolves.toEqual({
      hasUpdate: true,
      isForce: true,
      version: 'v1.2.0',
      minVersion: '1.0.0',
      releaseNotes: 'line 1\nline 2',
      downloadUrl: 'https://dl.example/setup.exe',
      pubDate: '2026-01-01',
    });
    // The browser mock's account state names the local development service.
    expect(fetchMock).toHaveBeenCalledWith('http://127.0.0.1:8787/v1/updater/latest', {
      method: 'GET',
      headers: { Accept: 'application/json' },
    });
  });

  it.each<[string, number, unknown, boolean]>([
    ['a failing status', 404, { version: '9.0.0' }, true],
    ['an empty object', 200, {}, false],
    ['a list', 200, [1], true],
    ['a body that is not JSON', 200, 'not json', true],
  ])('%s means no update (unanswered: %s)', async (_name, status, body, unanswered) => {
    serve(status, body);
    const expected = unanswered ? { hasUpdate: false, isForce: false, unreachable: true } : { hasUpdate: false, isForce: false };
    await expect(checkAppUpdate()).resolves.toEqual(expected);
  });

  it('a network failure means nothing is known', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(checkAppUpdate()).resolves.toEqual({ hasUpdate: false, isForce: false, unreachable: true });
  });

  it('a forced reply for the current version has no update', async () => {
    serve(200, { version: '1.0.0', is_force: true });
    await expect(checkAppUpdate()).resolves.toEqual({ hasUpdate: false, isForce: true, version: '1.0.0' });
  });
});
