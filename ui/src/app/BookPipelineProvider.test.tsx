import { act, cleanup, render, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import i18next from 'i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { BookSummary } from '../api/types';
import * as runner from '../pipeline/runner';
import { BookPipelineProvider, FULL_RUN_BUSY, useBookPipeline } from './BookPipelineProvider';
import { noticeText } from './notices';
import { installFakeShell, removeFakeShell } from '../views/settings/testShell';
import './i18n';

// The notices are checked in the Chinese of their message table.
beforeAll(() => i18next.changeLanguage('zh-CN'));

vi.mock('../api/telemetry', () => ({ trackEvent: vi.fn() }));
vi.mock('../pipeline/runner', async (original) => ({
  ...(await original<typeof import('../pipeline/runner')>()),
  runFullBookPipeline: vi.fn(),
  runIncrementalPipeline: vi.fn(),
}));
// The stopped update book r's own state holds, where a test gives it one.
const stored = vi.hoisted(() => ({ update: undefined as unknown }));
// The books of the data folder, as the host loads them: "/books/<id>" for the ids a, b and r.
vi.mock('../api/commands', async (original) => ({
  ...(await original<typeof import('../api/commands')>()),
  loadBook: vi.fn(async (bookPath: string) => {
    const id = /^\/books\/([abr])$/.exec(bookPath)?.[1];
    if (!id) throw new Error(`Book path not found: ${bookPath}`);
    return {
      bookPath,
      meta: { id, sourcePath: `/src/${id}`, projectName: id },
      outline: { bookTitle: id, chapters: [{ id: 'c1' }, { id: 'c2' }] },
      glossary: {},
      state: id === 'r' && stored.update !== undefined ? { incrementalUpdate: stored.update } : {},
      chapters: [],
      fullBookContent: null,
    };
  }),
}));

const book = (id: string) => ({ id, title: id, bookPath: `/books/${id}`, chapterCount: 2 }) as BookSummary;
/** A source tree's hash, as a change report gives it. */
const HASH = 'a'.repeat(64);
const wrapper = ({ children }: { children?: ReactNode }) => <BookPipelineProvider>{children}</BookPipelineProvider>;

/** A run that waits until the test lets it end, reporting progress through the given callback. */
function controllableRun() {
  let finish!: (value: runner.PipelineResult) => void;
  let fail!: (error: unknown) => void;
  let report!: (progress: runner.PipelineProgress) => void;
  let signal!: AbortSignal;
  vi.mocked(runner.runFullBookPipeline).mockImplementation((input) => {
    report = input.onProgress!;
    signal = input.signal;
    return new Promise((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
  });
  return { finish: (v: runner.PipelineResult) => finish(v), fail: (e: unknown) => fail(e), report: (p: runner.PipelineProgress) => report(p), signal: () => signal };
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => undefined));
afterEach(cleanup);

describe('BookPipelineProvider', () => {
  it('runs one book at a time, follows its progress and leaves a notice', async () => {
    const run = controllableRun();
    const { result } = renderHook(() => useBookPipeline(), { wrapper });
    let first!: Promise<runner.PipelineResult>;
    act(() => {
      first = result.current.runFullBook({ bookSummary: book('a') });
    });
    expect(result.current.isRunningForBook('a')).toBe(true);
    await expect(result.current.runFullBook({ bookSummary: book('b') })).rejects.toThrow(i18next.t(FULL_RUN_BUSY));
    act(() => run.report({ phase: 'writing', completedCount: 1, totalCount: 2, message: 'm' }));
    expect(result.current.activeRun).toMatchObject({ kind: 'full', bookSummary: { id: 'a' }, progress: { completedCount: 1 } });
    await act(async () => {
      run.finish({ fullBookPath: '/books/a/full-book.md', completedCount: 2, cancelled: false });
      await first;
    });
    expect(result.current.activeRun).toBeNull();
    expect(noticeText(result.current.lastNotice)).toBe('全书已生成：《a》');
    act(() => result.current.clearLastNotice());
    expect(result.current.lastNotice).toBeNull();
  });

  it('cancels through the signal and keeps the cancel error for the caller', async () => {
    const run = controllableRun();
    const { result } = renderHook(() => useBookPipeline(), { wrapper });
    let promise!: Promise<runner.PipelineResult>;
    act(() => {
      promise = result.current.runFullBook({ bookSummary: book('a') });
    });
    act(() => result.current.cancel());
    expect(run.signal().aborted).toBe(true);
    await act(async () => {
      run.fail(runner.pipelineCancelledError());
      await promise.catch(() => undefined);
    });
    await expect(promise).rejects.toThrow('Pipeline cancelled');
    expect(noticeText(result.current.lastNotice)).toBe('已取消全书生成，已完成章节已保留。');
    expect(result.current.isRunning).toBe(false);
  });

  it('starts a run on a request event of this window, for the book as it is stored', async () => {
    controllableRun();
    const { result } = renderHook(() => useBookPipeline(), { wrapper });
    // Whatever project the request claims, the run works on the book's own.
    await act(() => runner.requestRunFullBook({ ...book('r'), sourcePath: '/elsewhere', projectName: 'other' }));
    await vi.waitFor(() => expect(result.current.activeRun?.bookSummary).toMatchObject({ id: 'r', sourcePath: '/src/r', projectName: 'r' }));
  });

  it.each([
    ['an update of changed chapters', { chapterIds: ['c2', 'not-of-this-book'], newSourceHash: HASH }, 'incremental'],
    ['a regeneration of the whole book', { chapterIds: ['c2'], newSourceHash: HASH, wholeBook: true }, 'full'],
  ])('a request that resumes %s goes on with what was left, the way it began', async (_, update, kind) => {
    // The book holds the run that stopped; the request names it.
    stored.update = { chapterIds: ['c2'], newSourceHash: HASH, ...(kind === 'full' ? { wholeBook: true } : {}) };
    onTestFinished(() => {
      stored.update = undefined;
    });
    vi.mocked(runner.runFullBookPipeline).mockClear().mockResolvedValue({ fullBookPath: '', completedCount: 2, cancelled: false });
    vi.mocked(runner.runIncrementalPipeline).mockClear().mockResolvedValue({ fullBookPath: '', completedCount: 1, cancelled: false });
    renderHook(() => useBookPipeline(), { wrapper });
    await act(() => runner.requestRunFullBook(book('r'), update));
    const bookSummary = expect.objectContaining({ id: 'r', bookPath: '/books/r' });
    if (kind === 'incremental') {
      await vi.waitFor(() =>
        expect(runner.runIncrementalPipeline).toHaveBeenCalledWith(
          expect.objectContaining({ bookSummary, affectedChapterIds: ['c2'], newSourceHash: HASH }),
        ),
      );
      expect(runner.runFullBookPipeline).not.toHaveBeenCalled();
    } else {
      await vi.waitFor(() =>
        expect(runner.runFullBookPipeline).toHaveBeenCalledWith(
          expect.objectContaining({ bookSummary, rewriteAll: true, chapterIds: ['c2'], newSourceHash: HASH }),
        ),
      );
      expect(runner.runIncrementalPipeline).not.toHaveBeenCalled();
    }
  });

  it.each([
    ['a book path outside the data folder', { ...book('r'), bookPath: '/tmp/r' }, undefined],
    ['an id that is not the book\'s', { ...book('r'), id: 'a' }, undefined],
    ['a source hash that is no tree hash', book('r'), { chapterIds: ['c2'], newSourceHash: '../../x' }],
  ])('refuses a request with %s', async (_, summary, update) => {
    vi.mocked(runner.runFullBookPipeline).mockClear();
    vi.mocked(runner.runIncrementalPipeline).mockClear();
    renderHook(() => useBookPipeline(), { wrapper });
    await act(() => runner.requestRunFullBook(summary, update));
    await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith('Refused a run request that names no book of this data folder:', expect.anything()));
    expect(runner.runFullBookPipeline).not.toHaveBeenCalled();
    expect(runner.runIncrementalPipeline).not.toHaveBeenCalled();
  });

  it('an update resumed with only the assembly left says the book is assembled', async () => {
    vi.mocked(runner.runIncrementalPipeline).mockResolvedValue({ fullBookPath: '', completedCount: 0, cancelled: false });
    const { result } = renderHook(() => useBookPipeline(), { wrapper });
    await act(() => result.current.runIncremental({ bookSummary: book('r'), affectedChapterIds: [], newSourceHash: 'h1' }));
    expect(noticeText(result.current.lastNotice)).toBe('⚡ 增量更新完成：已用重写后的章节重新组装全书。');
  });

  it('says a failed run started by a request event, tells the book list, and forgets it when the book runs again', async () => {
    const run = controllableRun();
    const changed = vi.fn();
    window.addEventListener(runner.BOOKS_CHANGED_EVENT, changed);
    const { result } = renderHook(() => useBookPipeline(), { wrapper });
    await act(() => runner.requestRunFullBook(book('r')));
    await vi.waitFor(() => expect(result.current.isRunning).toBe(true));
    changed.mockClear();
    await act(async () => {
      run.fail(new Error('第 2 章（T2）撰写失败：HTTP 500: upstream exploded（共发送 3 次模型请求）'));
    });
    expect(result.current.isRunning).toBe(false);
    expect(result.current.lastFailure).toMatchObject({ bookId: 'r', kind: 'full', message: expect.stringContaining('HTTP 500') });
    expect(result.current.failureFor('r')).toBe(result.current.lastFailure);
    expect(result.current.failureFor('other')).toBeNull();
    expect(result.current.lastNotice).toBeNull();
    expect(changed).toHaveBeenCalled();
    window.removeEventListener(runner.BOOKS_CHANGED_EVENT, changed);

    act(() => {
      result.current.runFullBook({ bookSummary: book('r') }).catch(() => undefined);
    });
    expect(result.current.failureFor('r')).toBeNull();
  });

  it('tells the asking window why a requested run failed or was refused, but not of a cancel', async () => {
    const shell = installFakeShell({ 'plugin:event|emit': () => null });
    try {
      const run = controllableRun();
      const { result } = renderHook(() => useBookPipeline(), { wrapper });
      await act(() => runner.requestRunFullBook(book('a')));
      await vi.waitFor(() => expect(result.current.isRunning).toBe(true));
      await act(() => runner.requestRunFullBook(book('b')));
      const failures = () => shell.callsOf('plugin:event|emit').filter((call) => call.event === runner.RUN_FAILED_EVENT);
      await waitFor(() => expect(failures()).toHaveLength(1));
      // The refusal goes with its key too, so a reader shows it in the language on screen.
      expect(failures()[0].payload).toEqual({ bookId: 'b', message: i18next.t(FULL_RUN_BUSY), words: { key: FULL_RUN_BUSY } });
      await act(async () => run.fail(new Error('HTTP 500: boom')));
      await waitFor(() => expect(failures()).toHaveLength(2));
      expect(failures()[1].payload).toEqual({ bookId: 'a', message: 'HTTP 500: boom' });
      await act(() => runner.requestRunFullBook(book('a')));
      await vi.waitFor(() => expect(result.current.isRunning).toBe(true));
      act(() => result.current.cancel());
      await act(async () => run.fail(runner.pipelineCancelledError()));
      expect(failures()).toHaveLength(2);
    } finally {
      removeFakeShell();
    }
  });

  it('refuses a use outside the provider', () => {
    expect(() => render(<Probe />)).toThrow('useBookPipeline must be used within BookPipelineProvider');
  });
});

function Probe() {
  useBookPipeline();
  return null;
}
