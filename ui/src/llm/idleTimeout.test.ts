// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from 'vitest';
import i18n from '../app/i18n';
import { describeModelFailure } from './errors';
import { MODEL_IDLE_TIMEOUTS, ModelIdleTimeoutError, ModelReplyTooSlowError, longestModelWaitMs, slowModelReply, withIdleTimeout } from './idleTimeout';
import { planRetry } from './retry';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

const encoder = new TextEncoder();

/** A service that sends its head at once and then the given pieces, each after its delay; then never ends. */
function service(pieces: [delayMs: number, text: string][]) {
  let cancelled: unknown = null;
  const send = async () => {
    const body = new ReadableStream<Uint8Array>({
      async start(stream) {
        for (const [delay, text] of pieces) {
          await new Promise((resolve) => setTimeout(resolve, delay));
          stream.enqueue(encoder.encode(text));
        }
      },
      cancel(reason) {
        cancelled = reason;
      },
    });
    return new Response(body, { status: 200 });
  };
  return { send, cancelled: () => cancelled };
}

async function readAll(response: Response): Promise<string> {
  return response.text();
}

describe('model request idle time-outs', () => {
  const timeouts = { firstByteMs: 200, betweenChunksMs: 60 };

  it('waits longer for the first byte than between pieces', async () => {
    const slowFirst = service([[120, 'a'], [30, 'b']]);
    const stalled = withIdleTimeout(slowFirst.send, timeouts);
    const reading = readAll(await stalled('http://model'));
    // The first piece after 120 ms is within the first-byte bound; the body then never ends.
    const error = await reading.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ModelIdleTimeoutError);
    expect((error as Error).message).toContain('响应中断');
    expect(slowFirst.cancelled()).toBeInstanceOf(ModelIdleTimeoutError);
  });

  it('gives up a request whose head never comes, and a caller cancel still cancels', async () => {
    const never = withIdleTimeout((_input, init) => new Promise<Response>((_resolve, reject) => {
      init?.signal?.addEventListener('abort', () => reject(init.signal?.reason));
    }), timeouts);
    const started = Date.now();
    await expect(never('http://model')).rejects.toThrow('秒内没有收到模型的任何响应');
    expect(Date.now() - started).toBeGreaterThanOrEqual(190);

    const controller = new AbortController();
    const pending = never('http://model', { signal: controller.signal });
    expect(longestModelWaitMs()).toBeGreaterThanOrEqual(0);
    controller.abort(new Error('stopped by the user'));
    await expect(pending).rejects.toThrow('stopped by the user');
    expect(longestModelWaitMs()).toBe(0);
  });

  it('passes a reply that keeps coming through unchanged', async () => {
    const steady = withIdleTimeout(service([[10, 'a'], [40, 'b'], [40, 'c']]).send, timeouts);
    const response = await steady('http://model');
    const reader = response.body!.getReader();
    let text = '';
    for (let i = 0; i < 3; i++) text += new TextDecoder().decode((await reader.read()).value);
    expect(text).toBe('abc');
    await reader.cancel();
  });
});

describe('the bound on a reply’s size', () => {
  const bounds = { firstByteMs: 5000, betweenChunksMs: 5000, maxBodyBytes: 1024 * 1024 };
  const piece = 'x'.repeat(600 * 1024);

  it('says the size the head declared, else that the reply went past the bound', async () => {
    await i18n.changeLanguage('en-US');
    const declared = withIdleTimeout(
      async () => new Response(piece, { status: 200, headers: { 'content-length': String(20 * 1024 * 1024) } }),
      bounds,
    );
    const streamed = withIdleTimeout(service([[1, piece], [1, piece]]).send, bounds);
    const failures = await Promise.all(
      [declared, streamed].map(async (send) => (await send('http://model')).text().catch((error: unknown) => error)),
    );
    expect(failures.map((failure) => describeModelFailure(failure))).toEqual([
      'The reply was far longer than asked (20 MB) and was refused.',
      'The reply was far longer than asked (more than 1 MB) and was refused.',
    ]);
    await i18n.changeLanguage('zh-CN');
  });
});

describe('a reply that trickles', () => {
  const bounds = { firstByteMs: 5000, betweenChunksMs: 5000, trickleWindowMs: 150, trickleBytes: 64, wholeReplyMs: 60_000 };
  const trickle = (pieces: number, every: number, text = 'x') => service(Array.from({ length: pieces }, () => [every, text]));

  it.each([
    // A byte every 5 ms is far below 64 bytes in 150 ms: given up once a window has passed.
    ['a byte at a time', trickle(400, 5), bounds, 'the reply came too slowly', /^The reply came too slowly \(\d+ bytes in the last 0 s\)/],
    ['a steady reply past the bound of a whole request', trickle(400, 5, 'y'.repeat(200)), { ...bounds, wholeReplyMs: 1000 }, 'was not finished', /^The reply was not finished after 1 s and was given up/],
  ] as const)('%s is given up and said as such', async (_name, source, limits, _what, said) => {
    await i18n.changeLanguage('en-US');
    try {
      const failure = await (await withIdleTimeout(source.send, limits)('http://model')).text().catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(ModelReplyTooSlowError);
      expect(describeModelFailure(failure)).toMatch(said);
      expect(source.cancelled()).toBeInstanceOf(ModelReplyTooSlowError);
      expect(planRetry(failure, 1)).toMatchObject({ retry: true });
    } finally {
      await i18n.changeLanguage('zh-CN');
    }
  });

  it('is shown as coming slowly while it comes, and a pause in a fast reply is no trickle', async () => {
    const saved = { ...MODEL_IDLE_TIMEOUTS };
    Object.assign(MODEL_IDLE_TIMEOUTS, { slowWindowMs: 100, slowBytes: 64 });
    try {
      const response = await withIdleTimeout(trickle(200, 5).send, { ...bounds, trickleWindowMs: 60_000 })('http://model');
      const reader = response.body!.getReader();
      await vi.waitFor(async () => {
        await reader.read();
        expect(slowModelReply()).toMatchObject({ seconds: 0 });
      }, { timeout: 30_000, interval: 1 });
      expect(slowModelReply()!.bytes).toBeLessThan(64);
      await reader.cancel();
      expect(slowModelReply()).toBeNull();

      // Two bursts with a pause longer than the window between them: a pause, not a trickle.
      const paused = service([[1, 'a'.repeat(100)], [300, 'b'.repeat(100)], [1, 'c']]);
      const text = withIdleTimeout(paused.send, bounds)('http://model').then((r) => r.body!.getReader()).then(async (r) => {
        let all = '';
        for (let i = 0; i < 3; i++) all += new TextDecoder().decode((await r.read()).value);
        await r.cancel();
        return all;
      });
      await expect(text).resolves.toBe(`${'a'.repeat(100)}${'b'.repeat(100)}c`);
    } finally {
      Object.assign(MODEL_IDLE_TIMEOUTS, saved);
    }
  });
});
