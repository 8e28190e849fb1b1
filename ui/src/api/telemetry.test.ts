import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StatEvent } from './types';

const host = vi.hoisted(() => ({
  stats: vi.fn(async (_events: unknown[]) => ({ ok: true })),
  crash: vi.fn(async (_report: unknown) => ({ ok: true })),
}));
vi.mock('./commands', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./commands')>()),
  accountReportStats: (events: unknown[]) => host.stats(events),
  // A promise of its own: the mock function's answer is always observed by the mock itself.
  accountReportCrash: (report: unknown) => host.crash(report).then((reply) => reply),
}));

// Every test gets a fresh module, so a fresh queue; the window listeners that
// initTelemetry adds are taken off again afterwards.
type Telemetry = typeof import('./telemetry');
let telemetry: Telemetry;
const added: [string, EventListenerOrEventListenerObject][] = [];

beforeEach(async () => {
  vi.resetModules();
  host.stats.mockReset().mockResolvedValue({ ok: true });
  host.crash.mockReset().mockResolvedValue({ ok: true });
  const original = window.addEventListener.bind(window);
  vi.spyOn(window, 'addEventListener').mockImplementation((type, listener, options) => {
    if (listener) added.push([type, listener]);
    original(type, listener, options);
  });
  telemetry = await import('./telemetry');
});

afterEach(() => {
  for (const [type, listener] of added.splice(0)) window.removeEventListener(type, listener);
  vi.clearAllTimers();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete window.__QUORVELANT_API_BASE__;
});

/** Lets every pending promise chain run to its end. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const names = (events: unknown) => (events as StatEvent[]).map((e) => e.event_name);
const track = (from: number, to: number) => {
  for (let i = from; i < to; i += 1) telemetry.trackEvent(`e${i}`, { i });
};
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => `e${from + k}`);

describe('statistics queue', () => {
  it('holds nine events and sends all ten in one batch when the tenth arrives', async () => {
    vi.setSystemTime(new Date('2024-03-01T08:09:10.123Z'));
    track(0, 9);
    await settle();
    expect(host.stats).not.toHaveBeenCalled();
    track(9, 10);
    await settle();
    expect(host.stats).toHaveBeenCalledTimes(1);
    const batch = host.stats.mock.calls[0][0] as StatEvent[];
    expect(names(batch)).toEqual(range(0, 10));
    expect(batch[3]).toEqual({ event_name: 'e3', properties: { i: 3 }, timestamp: '2024-03-01T08:09:10.123Z' });
  });

  it('an instant event sends the queue at once, even alone', async () => {
    telemetry.trackEvent('project_scan_success', { projectName: 'p' }, { instant: true });
    await settle();
    expect(names(host.stats.mock.calls[0][0])).toEqual(['project_scan_success']);
  });

  it('a failed host call falls back to a direct keep-alive request; any answer, even 500, delivers the batch', async () => {
    host.stats.mockRejectedValue(new Error('host down'));
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response('', { status: 500 }));
    vi.stubGlobal('fetch', fetch);
    telemetry.trackEvent('a', {}, { instant: true });
    await settle();
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('https://api.quorvelant.app/v1/stat/batch');
    expect(init).toMatchObject({ method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' } });
    expect(names(JSON.parse(init.body as string).events)).toEqual(['a']);

    // Nothing was kept: the next flush sends only what is new.
    window.__QUORVELANT_API_BASE__ = 'http://127.0.0.1:9000';
    telemetry.trackEvent('b', {}, { instant: true });
    await settle();
    expect(fetch.mock.calls[1][0]).toBe('http://127.0.0.1:9000/v1/stat/batch');
    expect(names(JSON.parse(fetch.mock.calls[1][1].body as string).events)).toEqual(['b']);
  });

  // Host calls that wait until the test fails them, in any order it likes.
  function holdHostCalls(): (() => void)[] {
    const fail: (() => void)[] = [];
    host.stats.mockImplementation(
      () => new Promise((_, reject) => fail.push(() => reject(new Error('host down')))),
    );
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    return fail;
  }
  /** Fails the held calls newest first, so their remainders line up oldest first. */
  async function failNewestFirst(fail: (() => void)[]) {
    for (const reject of fail.splice(0).reverse()) {
      reject();
      await settle();
    }
  }
  async function queued(): Promise<string[]> {
    host.stats.mockReset().mockResolvedValue({ ok: true });
    await telemetry.flushEvents();
    return host.stats.mock.calls.length ? names(host.stats.mock.calls[0][0]) : [];
  }

  it('when both requests fail for a batch of 40 while 5 were queued, it keeps the batch\'s last 30, then the 5', async () => {
    const fail = holdHostCalls();
    track(0, 40);
    await failNewestFirst(fail);
    void telemetry.flushEvents();
    expect(names(host.stats.mock.lastCall?.[0])).toEqual(range(0, 40));
    track(40, 45);
    await failNewestFirst(fail);
    expect(await queued()).toEqual([...range(10, 40), ...range(40, 45)]);
  });

  it('failed batches put back more than 50 events keep only the newest 50', async () => {
    const fail = holdHostCalls();
    track(0, 60);
    expect(fail).toHaveLength(6);
    await failNewestFirst(fail);
    expect(await queued()).toEqual(range(10, 60));
  });

  it('without a fetch facility a failed batch is kept', async () => {
    host.stats.mockRejectedValueOnce(new Error('host down'));
    vi.stubGlobal('fetch', undefined);
    telemetry.trackEvent('a', {}, { instant: true });
    await settle();
    await telemetry.flushEvents();
    expect(names(host.stats.mock.calls[1][0])).toEqual(['a']);
  });
});

describe('initTelemetry', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  it('runs once: queues app_launch and flushes every minute and before unload', async () => {
    telemetry.initTelemetry();
    telemetry.initTelemetry();
    expect(added.filter(([type]) => type === 'error')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(host.stats).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(host.stats).toHaveBeenCalledTimes(1);
    const [launch] = host.stats.mock.calls[0][0] as StatEvent[];
    expect(launch.event_name).toBe('app_launch');
    expect(launch.properties).toEqual({
      referrer: '',
      screen_width: window.innerWidth,
      screen_height: window.innerHeight,
    });

    telemetry.trackEvent('later', {});
    window.dispatchEvent(new Event('beforeunload'));
    await vi.advanceTimersByTimeAsync(0);
    expect(names(host.stats.mock.calls[1][0])).toEqual(['later']);
  });

  const rejection = (reason: unknown) => {
    const event = new Event('unhandledrejection') as PromiseRejectionEvent;
    Object.defineProperty(event, 'reason', { value: reason });
    return event;
  };
  const failure = new Error('boom');
  failure.stack = 'Error: boom\n    at f (a.js:1:2)';

  it.each([
    [
      'an error event with its error',
      new ErrorEvent('error', { message: 'Uncaught Error: boom', error: failure }),
      { error_type: 'uncaught_exception', error_message: 'Uncaught Error: boom', stack_trace: failure.stack },
    ],
    [
      'an error event without an error object or position',
      new ErrorEvent('error'),
      { error_type: 'uncaught_exception', error_message: 'Unknown error', stack_trace: 'unknown:0:0' },
    ],
    [
      'an error event with a position only',
      new ErrorEvent('error', { message: 'x', filename: 'app.js', lineno: 7, colno: 3 }),
      { error_type: 'uncaught_exception', error_message: 'x', stack_trace: 'app.js:7:3' },
    ],
    ['a rejection with an error', rejection(failure), { error_type: 'unhandled_rejection', error_message: 'boom', stack_trace: failure.stack }],
    ['a rejection with a text', rejection('quota exceeded'), { error_type: 'unhandled_rejection', error_message: 'quota exceeded' }],
    ['a rejection with zero', rejection(0), { error_type: 'unhandled_rejection', error_message: 'Unhandled promise rejection' }],
    ['a rejection without a reason', rejection(undefined), { error_type: 'unhandled_rejection', error_message: 'Unhandled promise rejection' }],
  ])('reports %s at once', async (_, event, expected) => {
    vi.setSystemTime(new Date('2024-03-01T08:09:10.005Z'));
    telemetry.initTelemetry();
    window.dispatchEvent(event);
    expect(host.crash).toHaveBeenCalledTimes(1);
    expect(host.crash.mock.calls[0][0]).toStrictEqual({ ...expected, created_at: '2024-03-01T08:09:10.005Z' });
    expect(host.stats).not.toHaveBeenCalled();
  });

  it('a crash report that fails is dropped without a further report', async () => {
    host.crash.mockRejectedValue(new Error('连不上账号服务'));
    telemetry.initTelemetry();
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom' }));
    // A report whose failure nobody handled would show up as an unhandled
    // rejection, which fails the run; give it the time to surface.
    vi.useRealTimers();
    await settle();
    expect(host.crash).toHaveBeenCalledTimes(1);
  });
});

describe('local paths', () => {
  it.each([
    ['/home/ana/work/ledger', 'ledger'],
    ['扫描失败：/home/ana/work/ledger/src/main.rs 无法读取', '扫描失败：main.rs 无法读取'],
    ["ENOENT: no such file, open '/home/ana/My Projects/ledger/a.ts'", "ENOENT: no such file, open 'a.ts'"],
    ['at load (file:///home/ana/app/x.js:10:4)', 'at load (x.js:10:4)'],
    ['path=~/code/ledger/', 'path=ledger'],
    ['C:\\Users\\ana\\ledger failed', 'ledger failed'],
    // Web addresses, relative paths and plain slashes stay.
    ['GET https://api.example.com/v1/models 401', 'GET https://api.example.com/v1/models 401'],
    ['at f (quorvelant://app/assets/index-3f.js:1:2)', 'at f (quorvelant://app/assets/index-3f.js:1:2)'],
    ['src/main.rs and 3 / 4 done', 'src/main.rs and 3 / 4 done'],
  ])('%s', (text, expected) => expect(telemetry.withoutLocalPaths(text)).toBe(expected));

  it('no queued event or crash report carries a path', async () => {
    telemetry.trackEvent('project_scan_fail', {
      path: '/home/ana/work/ledger',
      error: 'IO error: /home/ana/work/ledger/.git/index: Permission denied',
      nested: { files: ['/home/ana/work/ledger/a.ts'] },
      count: 3,
    }, { instant: true });
    await settle();
    const [event] = host.stats.mock.calls[0][0] as StatEvent[];
    expect(event.properties).toEqual({
      path: 'ledger',
      error: 'IO error: index: Permission denied',
      nested: { files: ['a.ts'] },
      count: 3,
    });

    telemetry.initTelemetry();
    const crash = new Error('cannot read /home/ana/work/ledger/book.md');
    crash.stack = 'Error: cannot read /home/ana/work/ledger/book.md\n    at r (quorvelant://app/assets/i.js:1:2)';
    window.dispatchEvent(new ErrorEvent('error', { message: crash.message, error: crash }));
    expect(JSON.stringify(host.crash.mock.calls[0][0])).not.toContain('/home/ana');
    expect(host.crash.mock.calls[0][0]).toMatchObject({ error_message: 'cannot read book.md' });
  });
});

describe('notifyAccountChanged', () => {
  it('tells this window and ignores a failing shell', async () => {
    const heard = vi.fn();
    window.addEventListener('quorvelant:account-changed', heard);
    window.__QUORVELANT_INTERNALS__ = {
      invoke: vi.fn(async () => Promise.reject(new Error('not allowed'))),
    } as unknown as NonNullable<Window['__QUORVELANT_INTERNALS__']>;
    try {
      await expect(telemetry.notifyAccountChanged()).resolves.toBeUndefined();
      expect(heard).toHaveBeenCalledTimes(1);
      expect(window.__QUORVELANT_INTERNALS__.invoke).toHaveBeenCalledWith('plugin:event|emit', {
        event: 'quorvelant:account-changed',
        payload: null,
      });
    } finally {
      delete window.__QUORVELANT_INTERNALS__;
      window.removeEventListener('quorvelant:account-changed', heard);
    }
  });
});
