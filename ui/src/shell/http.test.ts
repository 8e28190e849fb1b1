import { afterEach, describe, expect, it, vi } from 'vitest';
import { base64ToBytes, bytesToBase64, fetch } from './http';

/** A stand-in for the host side of the HTTP extension, driven by the test. */
function fakeHost() {
  const channels = new Map<number, (m: unknown) => void>();
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let nextChannel = 1;
  let finishBody: ((error?: string) => void) | undefined;
  const host = {
    refusal: undefined as string | undefined,
    sendError: undefined as string | undefined,
    head: { status: 200, statusText: 'OK', url: 'http://127.0.0.1:1/final', headers: [['content-type', 'text/event-stream']], rid: 7 },
    calls,
    push(text: string) {
      for (const cb of channels.values()) cb(bytesToBase64(new TextEncoder().encode(text)));
    },
    end(error?: string) {
      finishBody?.(error);
    },
  };
  window.__QUORVELANT_INTERNALS__ = {
    windowLabel: 'main',
    listen: vi.fn(),
    channel: (cb) => {
      channels.set(nextChannel, cb);
      return nextChannel++;
    },
    dropChannel: (id) => void channels.delete(id),
    invoke: async (cmd, args) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      switch (cmd) {
        case 'plugin:http|fetch':
          if (host.refusal) throw host.refusal;
          return 7;
        case 'plugin:http|fetch_send':
          if (host.sendError) throw host.sendError;
          return host.head;
        case 'plugin:http|fetch_read_body':
          return new Promise((resolve, reject) => {
            finishBody = (error) => (error ? reject(error) : resolve(null));
          });
        default:
          return null;
      }
    },
  };
  return host;
}

afterEach(() => {
  delete window.__QUORVELANT_INTERNALS__;
});

describe('shell fetch', () => {
  it('hands method, headers and body to the host and streams the reply as it arrives', async () => {
    const host = fakeHost();
    const response = await fetch('http://127.0.0.1:1/v1/chat', {
      method: 'POST',
      headers: { Authorization: 'Bearer k', 'X-Custom': 'v' },
      body: '{"a":"中"}',
    });
    const config = host.calls[0].args.clientConfig as {
      method: string; url: string; headers: string[][]; body: string; maxRedirects: number;
    };
    expect([config.method, config.maxRedirects]).toEqual(['POST', 20]);
    expect(config.url).toBe('http://127.0.0.1:1/v1/chat');
    // Compared without printing: credentials never appear in test output.
    expect(config.headers.some(([n, v]) => n === 'authorization' && v === 'Bearer k')).toBe(true);
    expect(config.headers).toEqual(
      expect.arrayContaining([['x-custom', 'v'], ['content-type', 'text/plain;charset=UTF-8']]),
    );
    expect(new TextDecoder().decode(base64ToBytes(config.body))).toBe('{"a":"中"}');
    expect([response.status, response.statusText, response.url, response.headers.get('content-type')]).toEqual([
      200, 'OK', 'http://127.0.0.1:1/final', 'text/event-stream',
    ]);

    const reader = response.body!.pipeThrough(new TextDecoderStream()).getReader();
    host.push('data: one\n\n');
    expect((await reader.read()).value).toBe('data: one\n\n');
    host.push('data: two\n\n');
    expect((await reader.read()).value).toBe('data: two\n\n');
    host.end();
    expect((await reader.read()).done).toBe(true);
  });

  it('rejects refusals with the host text and network failures as the standard fetch does', async () => {
    const host = fakeHost();
    host.refusal = 'scheme ftp not supported';
    await expect(fetch('ftp://example.org/x')).rejects.toThrow(new TypeError('scheme ftp not supported'));
    host.refusal = undefined;
    host.sendError = 'error sending request for url (http://127.0.0.1:1/): Connection refused';
    await expect(fetch('http://127.0.0.1:1/')).rejects.toThrow(
      new TypeError('Failed to fetch: error sending request for url (http://127.0.0.1:1/): Connection refused'),
    );

    // redirect: 'error' asks the host not to follow, and refuses the redirect it gets.
    host.sendError = undefined;
    host.head = { ...host.head, status: 302, statusText: 'Found', headers: [['Location', '/elsewhere']] };
    await expect(fetch('http://127.0.0.1:1/old', { redirect: 'error' })).rejects.toThrow(
      new TypeError('Failed to fetch: redirect to /elsewhere refused'),
    );
    const last = host.calls.filter((c) => c.cmd === 'plugin:http|fetch').at(-1)!;
    expect((last.args.clientConfig as { maxRedirects: number }).maxRedirects).toBe(0);
    expect(host.calls.at(-1)!.cmd).toBe('plugin:http|fetch_cancel');
  });

  it('an abort mid-stream errors the body and cancels the request on the host', async () => {
    const host = fakeHost();
    const controller = new AbortController();
    const response = await fetch('http://127.0.0.1:1/stream', { signal: controller.signal });
    const reader = response.body!.getReader();
    host.push('data: one\n\n');
    await reader.read();
    controller.abort();
    await expect(reader.read()).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls.map((c) => c.cmd)).toContain('plugin:http|fetch_cancel');

    const early = new AbortController();
    early.abort();
    await expect(fetch('http://127.0.0.1:1/', { signal: early.signal })).rejects.toMatchObject({ name: 'AbortError' });
  });
});
