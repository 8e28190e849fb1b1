// @vitest-environment node
// @vitest-environment node
import i18next from 'i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../api/commands';
import type { BookOutline, BookSummary } from '../api/types';
import { MESSAGE_TABLES } from '../locales/all';
import { MODEL_IDLE_TIMEOUTS } from '../llm/idleTimeout';
import { MODEL_RETRY } from '../llm/retry';
import {
  findPendingChapters,
  normalizeGenerationState,
  registerProjectMapRefresher,
  runFullBookPipeline,
  runIncrementalPipeline,
  type PipelineProgress,
} from './runner';
import { MAX_FAILURE_REASON, boundedReason } from './generationState';
import { readingView } from './bookFeed';
import { FakeBookStore, fakeScan, fakeSlice, fakeValidate, withScriptedPeer, type ScriptedPeer, type FakeProject } from './testSupport';

vi.mock('../api/commands', () => ({
  loadBook: vi.fn(),
  saveChapter: vi.fn(),
  updateGenerationState: vi.fn(),
  mergeFullBook: vi.fn(),
  saveBookOutline: vi.fn(),
  recordBookSourceHash: vi.fn(),
  recordBookSourceNow: vi.fn(),
  rebuildKnowledgeIndex: vi.fn(),
  scanProject: vi.fn(),
  sliceChapterSources: vi.fn(),
  validateChapterFacts: vi.fn(),
  beginBookRun: vi.fn(),
  bookRunStep: vi.fn(),
  endBookRun: vi.fn(),
}));
vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const project: FakeProject = {
  sourcePath: '/project',
  files: {
    'src/main.ts': Array.from({ length: 20 }, (_, i) => `main line ${i + 1}`).join('\n'),
    'src/loop.ts': Array.from({ length: 20 }, (_, i) => `loop line ${i + 1}`).join('\n'),
  },
};

const outlineOf = (count: number): BookOutline => ({
  bookTitle: '测试书',
  summary: '一本测试书',
  chapters: Array.from({ length: count }, (_, i) => ({
    id: `c${i + 1}`,
    order: i + 1,
    title: `章${i + 1}`,
    summary: `摘要${i + 1}`,
    keyFiles: [i % 2 === 0 ? 'src/main.ts' : 'src/loop.ts'],
  })),
});

const summaryOf = (store: FakeBookStore): BookSummary => ({
  id: 'b1',
  title: '测试书',
  projectName: 'fixture',
  sourcePath: project.sourcePath,
  status: 'draft',
  chapterCount: store.outline.chapters.length,
  completedChapterCount: 0,
  updatedAt: '',
  bookPath: store.bookPath,
});

const saved = (id: string, order: number, length = 200) => ({
  id,
  order,
  title: `章${order}`,
  fileName: `${order}.md`,
  content: `已保存的第 ${order} 章。`.padEnd(length, '文'),
});

const scripted = withScriptedPeer();
let peer: ScriptedPeer;
let store: FakeBookStore;

beforeAll(async () => {
  await i18next.init({ lng: 'zh-CN', resources: MESSAGE_TABLES, interpolation: { escapeValue: false } });
  MODEL_RETRY.baseMs = 50;
});
beforeEach(() => {
  peer = scripted();
  store = new FakeBookStore(outlineOf(3), { bookLanguage: 'en-US', sourceHash: 'h0', techStack: ['TypeScript'] });
  const c = vi.mocked(commands);
  c.loadBook.mockImplementation(store.loadBook);
  c.saveChapter.mockImplementation(store.saveChapter);
  c.updateGenerationState.mockImplementation(store.updateGenerationState);
  c.mergeFullBook.mockImplementation(store.mergeFullBook);
  c.saveBookOutline.mockImplementation(store.saveBookOutline);
  c.recordBookSourceHash.mockImplementation(store.recordBookSourceHash);
  c.beginBookRun.mockImplementation(store.beginBookRun);
  c.bookRunStep.mockImplementation(store.bookRunStep);
  c.endBookRun.mockImplementation(store.endBookRun);
  c.recordBookSourceNow.mockImplementation(store.recordBookSourceNow);
  c.rebuildKnowledgeIndex.mockResolvedValue({} as never);
  c.scanProject.mockImplementation(async () => fakeScan(project));
  c.sliceChapterSources.mockImplementation(async (_s, keyFiles) => fakeSlice(project, keyFiles));
  c.validateChapterFacts.mockImplementation(async (_s, md) => fakeValidate(project, md));
});
afterEach(() => registerProjectMapRefresher(null));

function run(controller = new AbortController()) {
  const progress: PipelineProgress[] = [];
  const promise = runFullBookPipeline({ bookSummary: summaryOf(store), signal: controller.signal, onProgress: (p) => progress.push(p) });
  return { promise, progress, controller };
}

describe('pending chapters', () => {
  it('count a saved chapter by id or by order once it has 100 characters', () => {
    const book = { chapters: [saved('c1', 1), saved('other', 2), saved('c3', 3, 99)] };
    expect(findPendingChapters(outlineOf(4), book).map((c) => c.id)).toEqual(['c3', 'c4']);
  });

  it('tell chapters that share an id apart by their order', () => {
    const outline = outlineOf(3);
    outline.chapters = outline.chapters.map((chapter) => ({ ...chapter, id: 'c1' }));
    expect(findPendingChapters(outline, { chapters: [saved('c1', 1)] }).map((c) => c.order)).toEqual([2, 3]);
  });

  it('normalise a state as loaded', () => {
    expect(
      normalizeGenerationState({ phase: 3, completedChapterIds: ['a', 1], failedChapterIds: [7], cancelled: 'yes', failureReason: 5 }, 'b9'),
    ).toEqual({
      bookId: 'b9',
      phase: 'writing',
      currentChapterId: null,
      completedChapterIds: ['a'],
      failedChapterIds: [7],
      cancelled: true,
    });
    expect(normalizeGenerationState({ phase: 'failed', failureReason: 'HTTP 500: boom' }, 'b9').failureReason).toBe('HTTP 500: boom');
    // A reason stored whole by an older version is shown cut, never split inside a character.
    const shown = normalizeGenerationState({ phase: 'failed', failureReason: '错'.repeat(5_000_000) }, 'b9').failureReason!;
    expect(shown).toBe(`${'错'.repeat(MAX_FAILURE_REASON)}…`);
    expect(boundedReason('😀'.repeat(MAX_FAILURE_REASON))).toBe('😀'.repeat(MAX_FAILURE_REASON));
    expect(boundedReason('😀'.repeat(MAX_FAILURE_REASON + 1))).toBe(`${'😀'.repeat(MAX_FAILURE_REASON)}…`);
  });
});

describe('a full run', () => {
  it('writes, polishes and saves every chapter, records the state, merges and refreshes the map', async () => {
    const refresher = vi.fn(async () => undefined);
    registerProjectMapRefresher(refresher);
    const { promise, progress } = run();
    const result = await promise;

    expect(result).toEqual({ fullBookPath: `${store.bookPath}/full-book.md`, completedCount: 3, cancelled: false, unverifiedCount: 0 });
    expect(store.chapters.map((c) => c.order)).toEqual([1, 2, 3]);
    expect(store.chapters[1].content).toContain('（承上）');
    expect(store.merged?.readingPath).toEqual(['c1', 'c2', 'c3']);
    expect(store.stateWrites().map((s) => [s.phase, s.currentChapterId, s.completedChapterIds])).toEqual([
      ['writing', 'c1', []],
      ['writing', null, ['c1']],
      ['writing', 'c2', ['c1']],
      ['writing', null, ['c1', 'c2']],
      ['writing', 'c3', ['c1', 'c2']],
      ['writing', null, ['c1', 'c2', 'c3']],
      ['bookPolish', null, ['c1', 'c2', 'c3']],
      ['done', null, ['c1', 'c2', 'c3']],
    ]);
    expect(store.stateWrites().every((s) => typeof s.updatedAt === 'string')).toBe(true);
    expect(progress[0]).toMatchObject({ phase: 'writing', completedCount: 0, totalCount: 3, message: '开始逐章撰写...' });
    expect(progress.map((p) => p.message)).toContain('第 2 章已完成');
    expect(progress.at(-1)).toMatchObject({ phase: 'done', completedCount: 3, message: `全书生成完成：${store.bookPath}/full-book.md` });

    // The chapter prompt of chapter 2 carries the saved text of chapter 1.
    const second = peer.requestsOf('chapter')[1].user;
    expect(second).toContain(`上一章结尾内容摘要：\n${store.chapters[0].content.slice(-900)}`);
    // Before its first chapter, the book is based on the source as it is
    // now, not on the older scan it was planned from (h0); the front matter
    // gets that hash and the technology list.
    const calls = store.calls.map((c) => c.name);
    expect(calls.indexOf('sourceNow')).toBeGreaterThan(-1);
    expect(calls.indexOf('sourceNow')).toBeLessThan(calls.indexOf('saveChapter'));
    expect(store.meta.sourceHash).toBe('h-now');
    expect(peer.requestsOf('frontmatter')[0].user).toContain('技术栈：TypeScript\n源码快照：h-now');
    // The summary carries no language: the refreshed map follows the book's.
    expect(refresher).toHaveBeenCalledWith(expect.objectContaining({ targetLanguage: 'en-US', bookPath: store.bookPath, silent: true }));
  });

  it('resumes where the chapter files stop, and finishes a book whose chapters are all written', async () => {
    store = Object.assign(store, { outline: outlineOf(4) });
    store.chapters = [saved('c1', 1), saved('renamed', 2), saved('c3', 3, 99)];
    const first = run();
    await first.promise;
    expect(store.calls.filter((c) => c.name === 'saveChapter').map((c) => c.arg)).toEqual([3, 4]);
    // Its first chapters were written from the source it was based on then.
    expect(store.calls.some((c) => c.name === 'sourceNow')).toBe(false);
    expect(store.meta.sourceHash).toBe('h0');
    expect(first.progress[0]).toMatchObject({ completedCount: 2, totalCount: 4 });

    store.calls = [];
    store.merged = null;
    const again = run();
    await again.promise;
    expect(again.progress[0]).toMatchObject({ completedCount: 4, totalCount: 4, message: '章节已完成，进入全书编排...' });
    expect(store.calls.some((c) => c.name === 'saveChapter')).toBe(false);
    expect(store.merged).not.toBeNull();
    expect(store.state.phase).toBe('done');
  });

  it('retries a chapter up to three times and fails with the last error', async () => {
    peer.fault(
      { kind: 'chapter', match: '章节：Chapter 2: 章2', fault: { short: true } },
      { kind: 'chapter', match: '章节：Chapter 2: 章2', skip: 1, fault: { status: 500, message: 'second attempt refused' } },
      { kind: 'chapter', match: '章节：Chapter 2: 章2', skip: 2, fault: { text: '又太短。' } },
    );
    const { promise, progress } = run();
    const reason = '第 2 章（章2）撰写失败：模型服务返回 HTTP 500：second attempt refused（共发送 3 次模型请求）。服务当前不可用或负载过高，请稍后重试。';
    await expect(promise).rejects.toThrow(reason);
    expect(progress.map((p) => p.message)).toEqual(
      expect.arrayContaining(['第 2 章正文异常或为空，正在进行第 1 次重试...', '第 2 章的模型请求失败，将在 1 秒 后进行第 2 次重试...']),
    );
    // Once the wait is over the banner says the request now waited for, not the wait.
    const waited = progress.findIndex((p) => p.waitMs);
    expect(progress[waited + 1]).toMatchObject({ message: '已重新发送第 2 章的请求（第 2 次重试），正在等待模型回复...', currentChapterOrder: 2 });
    expect(progress[waited + 1].waitMs).toBeUndefined();
    expect(store.chapters.map((c) => c.order)).toEqual([1]);
    // Stored with its reason, which a later session shows.
    expect(store.state).toMatchObject({
      phase: 'failed',
      currentChapterId: 'c2',
      failedChapterIds: ['c2'],
      failureReason: reason,
    });
    expect(store.meta.status).toBe('failed');
  });

  it('demotes a marker past the end of its file when the repair was cut off, and counts it', async () => {
    const body = '本章从入口讲起，说明主循环如何启动，并沿着调用链往下看每一步的职责与顺序。'.repeat(3);
    peer.setScenario({
      chapters: { '2': `${body}\n\n入口在这里 [FACT:src/main.ts:1-3]，结尾越界 [FACT:src/main.ts:9000-9010]。\n\n## Review\n\n${body}` },
    });
    peer.fault({ kind: 'repair', fault: { truncate: true } });
    const result = await run().promise;
    expect(peer.requestsOf('repair')).toHaveLength(1);
    const second = store.chapters.find((c) => c.order === 2)!.content;
    expect(second).toContain('[FACT:src/main.ts:1-3]');
    expect(second).not.toContain('[FACT:src/main.ts:9000-9010]');
    expect(second).toContain('(unverified reference: src/main.ts:9000-9010)');
    expect(result.unverifiedCount).toBe(1);
  });

  it('writes every chapter of an outline whose chapters share one id', async () => {
    store.outline = { ...store.outline, chapters: store.outline.chapters.map((chapter) => ({ ...chapter, id: 'c1' })) };
    store.chapters = [saved('c1', 1)];
    await run().promise;
    expect(store.calls.filter((c) => c.name === 'saveChapter').map((c) => c.arg)).toEqual([2, 3]);
    expect(store.meta.status).toBe('completed');
  });

  it('never assembles a book while a chapter of its outline has no file', async () => {
    // A save that reports success and keeps nothing.
    vi.mocked(commands.saveChapter).mockImplementation(async (...args) =>
      args[2] === 3 ? { chapterFile: '3.md', chapterId: 'c3' } : store.saveChapter(...args),
    );
    await expect(run().promise).rejects.toThrow('大纲中的第 3 章还没有正文');
    expect(store.merged).toBeNull();
    expect(store.state).toMatchObject({ phase: 'failed' });
    expect(store.meta.status).not.toBe('completed');
  });

  it('goes on after one failed attempt', async () => {
    peer.fault({ kind: 'chapter', match: '章节：Chapter 3: 章3', fault: { status: 503 } });
    await run().promise;
    expect(store.chapters).toHaveLength(3);
    expect(peer.requestsOf('chapter')).toHaveLength(4);
  });

  describe('against a misbehaving model', () => {
    const chapter2 = '章节：Chapter 2: 章2';
    const markersOnly = Array.from({ length: 30 }, (_, i) => `[FACT:src/main.ts:${i + 1}-${i + 2}]`).join(' ');
    const fails = async () => {
      const started = performance.now();
      const error = (await run().promise.catch((e: Error) => e)) as Error;
      const requests = peer.requestsOf('chapter').filter((r) => r.user.includes(chapter2));
      return { error, requests, elapsed: performance.now() - started };
    };

    it.each([
      ['a steady 500', { status: 500, message: 'upstream exploded' }, '模型服务返回 HTTP 500：upstream exploded'],
      ['a body cut off on every attempt', { cut: true }, '回复传输途中连接中断'],
      ['a reset on every attempt', { reset: true }, '服务“DeepSeek (深度求索)”未作任何应答就关闭了连接（共发送 3 次模型请求）。请在「系统设置 -> AI 模型配置」中检查 API 地址'],
    ] as const)('%s: one request per attempt, each retried after the backoff, the chapter recorded as failed', async (_name, fault, reason) => {
      peer.fault({ kind: 'chapter', match: chapter2, times: 99, fault });
      const { error, requests } = await fails();
      expect(error.message).toContain('第 2 章（章2）撰写失败：');
      expect(error.message).toContain(reason);
      expect(error.message).toContain('（共发送 3 次模型请求）');
      expect(requests).toHaveLength(3);
      expect(requests[1].receivedAt - requests[0].receivedAt).toBeGreaterThanOrEqual(45);
      expect(requests[2].receivedAt - requests[1].receivedAt).toBeGreaterThanOrEqual(95);
      expect(store.chapters.map((c) => c.order)).toEqual([1]);
      expect(store.state).toMatchObject({ phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'] });
    });

    it('waits what a 429 asks for in Retry-After, and says so while it waits', async () => {
      peer.fault({ kind: 'chapter', match: chapter2, times: 99, fault: { status: 429, retryAfter: 1, message: 'slow down' } });
      const progress: PipelineProgress[] = [];
      const started = runFullBookPipeline({ bookSummary: summaryOf(store), signal: new AbortController().signal, onProgress: (p) => progress.push(p) });
      const error = (await started.catch((e: Error) => e)) as Error;
      const requests = peer.requestsOf('chapter').filter((r) => r.user.includes(chapter2));
      expect(error.message).toContain('模型服务正在限制请求（HTTP 429），要求等待 1 秒：slow down（共发送 3 次模型请求）');
      expect(requests).toHaveLength(3);
      expect(requests[1].receivedAt - requests[0].receivedAt).toBeGreaterThanOrEqual(950);
      expect(progress).toContainEqual(
        expect.objectContaining({ message: '模型服务正在限制请求，将在 1 秒 后进行第 2 章的第 1 次重试...', waitMs: 1000 }),
      );
    });

    it.each([
      ['a Retry-After past the longest wait', { status: 429, retryAfter: 86400, message: 'quota' }, '要求等待 24 小时，超过了 Quorvelant 最多等待的 60 秒：quota（共发送 1 次模型请求）'],
      ['a refused key', { status: 401, message: 'invalid key' }, '模型服务拒绝了 API Key（HTTP 401）：invalid key（共发送 1 次模型请求）'],
    ] as const)('ends at once, without a second request, on %s', async (_name, fault, reason) => {
      peer.fault({ kind: 'chapter', match: chapter2, times: 99, fault });
      const { error, requests, elapsed } = await fails();
      expect(error.message).toContain(reason);
      expect(requests).toHaveLength(1);
      expect(elapsed).toBeLessThan(30_000);
      expect(store.state).toMatchObject({ phase: 'failed', failedChapterIds: ['c2'] });
    });

    it('gives a service that never answers one first-byte wait, not one per attempt', async () => {
      const saved = { ...MODEL_IDLE_TIMEOUTS };
      MODEL_IDLE_TIMEOUTS.firstByteMs = 1000;
      try {
        peer.fault({ kind: 'chapter', match: chapter2, times: 99, fault: { stall: true } });
        const { error, requests } = await fails();
        expect(error.message).toContain('模型在 1 秒内没有任何响应');
        expect(requests).toHaveLength(1);
      } finally {
        Object.assign(MODEL_IDLE_TIMEOUTS, saved);
      }
    });

    it.each([
      ['cut off at the output limit', { finishReason: 'length' }, '回复在达到输出上限时被截断，没有写完'],
      ['far longer than asked', { oversize: 200_000 }, '回复远超所要求的长度'],
      ['empty', { empty: true }, '撰写失败：回复为空（共发送 3 次模型请求）'],
      ['as JSON of another shape', { text: '{"name":"ledger","items":"none"}' }, '回复是 JSON 数据，而不是要求的正文（共发送 3 次模型请求）。请重试；如果反复出现'],
      ['too short', { short: true }, '回复太短，无法使用（4 个字符）（共发送 3 次模型请求）。请重试'],
      ['as citation markers alone', { text: `# 第 2 章\n\n${markersOnly}\n\n## 自测\n\n- ${markersOnly}` }, '回复只有引用标记或标题，没有正文'],
    ] as const)('fails a chapter whose every reply came back %s, and saves none of it', async (_name, fault, reason) => {
      peer.fault({ kind: 'chapter', match: chapter2, times: 99, fault });
      const { error, requests } = await fails();
      expect(error.message).toContain(reason);
      expect(requests).toHaveLength(3);
      expect(store.chapters.map((c) => c.order)).toEqual([1]);
      expect(store.meta.status).toBe('failed');
    });

    it('takes a reply that names no finish reason as a whole one', async () => {
      peer.fault({ kind: 'chapter', times: 99, fault: { finishReason: null } });
      await expect(run().promise).resolves.toMatchObject({ completedCount: 3 });
      expect(peer.requestsOf('chapter')).toHaveLength(3);
    });

    it.each([
      ['disk full', 'disk full'],
      // An endpoint's error of any length is kept to what a view can show.
      ['x'.repeat(10 << 20), `${'x'.repeat(MAX_FAILURE_REASON)}…`],
    ])('leaves the state failed when the merge fails after every chapter (%#)', async (message, stored) => {
      vi.mocked(commands.mergeFullBook).mockRejectedValueOnce(new Error(message));
      await expect(run().promise).rejects.toThrow(message.slice(0, 20));
      expect(store.state).toMatchObject({ phase: 'failed', failedChapterIds: [], failureReason: stored });
      expect(store.meta.status).toBe('failed');
    });

    it('resumes a failed book: only the missing chapters are written and the failure is cleared', async () => {
      peer.fault({ kind: 'chapter', match: chapter2, times: 3, fault: { status: 500 } });
      await expect(run().promise).rejects.toThrow('第 2 章');
      peer.reset();
      expect(store.state.failureReason).toMatch(/^第 2 章（章2）撰写失败：.*500/);
      const writes = store.stateWrites().length;
      await run().promise;
      expect(peer.requestsOf('chapter').map((r) => r.user.match(/章节：Chapter (\d)/)?.[1])).toEqual(['2', '3']);
      expect(store.state).toMatchObject({ phase: 'done', failedChapterIds: [] });
      // The resumed run no longer carries the old reason, from its first write on.
      expect(store.stateWrites().slice(writes).map((state) => state.failureReason)).toEqual(store.stateWrites().slice(writes).map(() => undefined));
    });
  });

  it('cancelled while it resumes a failed book, ends cancelled: the earlier failure comes back nowhere', async () => {
    peer.fault({ kind: 'chapter', match: '章节：Chapter 2: 章2', times: 3, fault: { status: 500 } });
    await expect(run().promise).rejects.toThrow('第 2 章');
    expect(store.state).toMatchObject({ phase: 'failed', failedChapterIds: ['c2'] });
    peer.reset();
    peer.fault({ kind: 'chapter', match: '章节：Chapter 2: 章2', fault: { hold: true } });
    const controller = new AbortController();
    const { promise } = run(controller);
    await peer.waitFor('chapter', 1);
    controller.abort();
    await expect(promise).rejects.toThrow('Pipeline cancelled');
    peer.release();
    // Neither the resumed run's writes nor its end carry the earlier failure.
    expect(store.state).toMatchObject({ phase: 'cancelled', failedChapterIds: [], currentChapterId: 'c2' });
    expect(store.state.failureReason).toBeUndefined();
    const writes = store.stateWrites();
    expect(writes.slice(writes.findIndex((w) => w.phase === 'failed') + 1).every((w) => (w.failedChapterIds ?? []).length === 0)).toBe(true);
    const view = readingView({ ...(await store.loadBook()), liveRun: null })!;
    expect([view.run, view.failureReason, view.chapters.map((c) => c.status)]).toEqual(['cancelled', null, ['done', 'pending', 'pending']]);
  });

  it('stops between chapters with the cancel error and the state between chapters', async () => {
    const controller = new AbortController();
    const { promise } = run(controller);
    await peer.waitFor('polish', 1);
    controller.abort();
    const error = (await promise.catch((e: Error) => e)) as Error;
    expect([error.name, error.message]).toEqual(['AbortError', 'Pipeline cancelled']);
    // The polish was cut short: the unpolished chapter is saved, then the run stops.
    expect(store.chapters.map((c) => c.order)).toEqual([1]);
    expect(store.state).toMatchObject({ phase: 'cancelled', currentChapterId: null, cancelled: true });
    expect(store.meta.status).toBe('cancelled');
    expect(store.merged).toBeNull();
  });

  it('stops during a chapter with that chapter recorded', async () => {
    peer.fault({ kind: 'chapter', match: '章节：Chapter 2: 章2', fault: { hold: true } });
    const controller = new AbortController();
    const { promise } = run(controller);
    await peer.waitFor('chapter', 2);
    controller.abort();
    await expect(promise).rejects.toThrow('Pipeline cancelled');
    peer.release();
    expect(store.state).toMatchObject({ phase: 'cancelled', currentChapterId: 'c2', cancelled: true, failedChapterIds: [] });
    expect(store.meta.status).toBe('cancelled');
    expect(peer.requestsOf('chapter')).toHaveLength(2);
    // The next run resumes at the interrupted chapter and clears the mark.
    peer.reset();
    await run().promise;
    expect(peer.requestsOf('chapter').map((r) => r.user.match(/章节：Chapter (\d)/)?.[1])).toEqual(['2', '3']);
    expect(store.state).toMatchObject({ phase: 'done', cancelled: false });
    expect(store.meta.status).toBe('completed');
  });

  it('is no longer stopped once the book is being assembled', async () => {
    peer.fault({ kind: 'frontmatter', fault: { hold: true } });
    const controller = new AbortController();
    const { promise } = run(controller);
    await peer.waitFor('frontmatter');
    controller.abort();
    peer.release();
    await expect(promise).resolves.toMatchObject({ completedCount: 3 });
    expect(store.merged?.readingPath).toEqual(['c1', 'c2', 'c3']);
    expect(store.state.phase).toBe('done');
  });
});

describe('an incremental run', () => {
  beforeEach(() => {
    store.outline = outlineOf(10);
    store.chapters = store.outline.chapters.map((c) => saved(c.id, c.order));
    store.state = { ...store.state, phase: 'done', completedChapterIds: store.outline.chapters.map((c) => c.id) };
  });

  const incremental = (affectedChapterIds: string[], newSourceHash?: string) =>
    runIncrementalPipeline({ bookSummary: summaryOf(store), signal: new AbortController().signal, affectedChapterIds, newSourceHash });

  it('rewrites only the known affected chapters, stores the new hash and leaves the book done', async () => {
    const result = await incremental(['c3', 'missing'], 'h1');
    expect(result.completedCount).toBe(1);
    expect(store.calls.filter((c) => c.name === 'saveChapter').map((c) => c.arg)).toEqual([3]);
    expect(peer.requestsOf('chapter')[0].user).toContain(`上一章结尾内容摘要：\n${saved('c2', 2).content.slice(-900)}`);
    expect(store.stateWrites()[0].completedChapterIds).not.toContain('c3');
    expect(store.meta).toMatchObject({ sourceHash: 'h1', status: 'completed' });
    expect(typeof store.meta.lastIncrementalAt).toBe('string');
    expect(peer.requestsOf('frontmatter')[0].user).toContain('源码快照：h1');
    expect(store.state).toMatchObject({ phase: 'done' });
    expect(store.state.completedChapterIds).toHaveLength(10);
    expect(vi.mocked(commands.rebuildKnowledgeIndex)).toHaveBeenCalledWith(store.bookPath, project.sourcePath);
  });

  it('cancelled, keeps the book complete and records what is left, which a resumed update finishes', async () => {
    store.meta = { ...store.meta, status: 'completed' };
    peer.fault({ kind: 'chapter', match: '章节：Chapter 5: 章5', fault: { hold: true } });
    const controller = new AbortController();
    const promise = runIncrementalPipeline({
      bookSummary: summaryOf(store),
      signal: controller.signal,
      affectedChapterIds: ['c7', 'c3', 'c5'],
      newSourceHash: 'h1',
    });
    await peer.waitFor('chapter', 2);
    expect(store.meta.status).toBe('generating');
    controller.abort();
    await expect(promise).rejects.toThrow('Pipeline cancelled');
    peer.release();
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h0' });
    expect(store.state).toMatchObject({
      phase: 'cancelled',
      cancelled: true,
      currentChapterId: 'c5',
      incrementalUpdate: { chapterIds: ['c5', 'c7'], newSourceHash: 'h1' },
    });
    expect(store.chapters).toHaveLength(10);

    peer.reset();
    const left = normalizeGenerationState(store.state, 'b1').incrementalUpdate!;
    await incremental(left.chapterIds, left.newSourceHash ?? undefined);
    expect(store.calls.filter((c) => c.name === 'saveChapter').map((c) => c.arg)).toEqual([3, 5, 7]);
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h1' });
    expect(store.state.incrementalUpdate).toBeUndefined();
    expect(store.stateWrites().slice(-1)[0]).toMatchObject({ phase: 'done' });
    expect(store.stateWrites().slice(-1)[0].incrementalUpdate).toBeUndefined();
  });

  it.each([
    ['an update of changed chapters', () => incremental(['c3', 'c5', 'c7'], 'h1'), ['c5', 'c7'], {}],
    [
      'a regeneration of the whole book',
      () => runFullBookPipeline({ bookSummary: summaryOf(store), rewriteAll: true, newSourceHash: 'h1', signal: new AbortController().signal }),
      ['c5', 'c6', 'c7', 'c8', 'c9', 'c10'],
      { wholeBook: true },
    ],
  ])('failing, %s keeps the book complete and records the failed chapter and what is left', async (_, start, left, kind) => {
    store.meta = { ...store.meta, status: 'completed' };
    peer.fault({ kind: 'chapter', match: '章节：Chapter 5: 章5', times: 99, fault: { status: 400, message: 'refused' } });
    await expect(start()).rejects.toThrow('第 5 章（章5）撰写失败：模型服务返回 HTTP 400：refused');
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h0' });
    expect(store.state).toMatchObject({
      phase: 'failed',
      failedChapterIds: ['c5'],
      incrementalUpdate: { chapterIds: left, newSourceHash: 'h1', ...kind },
      failureReason: '第 5 章（章5）撰写失败：模型服务返回 HTTP 400：refused（共发送 1 次模型请求）。请在「系统设置 -> AI 模型配置」中检查模型名称与 API 地址。',
    });
    expect(store.chapters).toHaveLength(10);
  });

  it.each([
    ['an update of changed chapters', () => incremental(['c3', 'c5'], 'h1'), {}],
    [
      'a regeneration of the whole book',
      () => runFullBookPipeline({ bookSummary: summaryOf(store), rewriteAll: true, newSourceHash: 'h1', signal: new AbortController().signal }),
      { wholeBook: true },
    ],
  ])('failing after every chapter is rewritten, %s leaves only the assembly, which resuming does', async (_, start, kind) => {
    store.meta = { ...store.meta, status: 'completed' };
    vi.mocked(commands.mergeFullBook).mockRejectedValueOnce(new Error('disk full'));
    await expect(start()).rejects.toThrow('disk full');
    expect(store.merged).toBeNull();
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h0' });
    expect(store.state).toMatchObject({
      phase: 'failed',
      failedChapterIds: [],
      incrementalUpdate: { chapterIds: [], newSourceHash: 'h1', ...kind },
      failureReason: 'disk full',
    });

    peer.reset();
    const saves = store.calls.filter((c) => c.name === 'saveChapter').length;
    const left = normalizeGenerationState(store.state, 'b1').incrementalUpdate!;
    const progress: PipelineProgress[] = [];
    const resume = {
      bookSummary: summaryOf(store),
      newSourceHash: left.newSourceHash,
      signal: new AbortController().signal,
      onProgress: (p: PipelineProgress) => progress.push(p),
    };
    if (left.wholeBook) await runFullBookPipeline({ ...resume, rewriteAll: true, chapterIds: left.chapterIds });
    else await runIncrementalPipeline({ ...resume, affectedChapterIds: left.chapterIds });
    expect(progress[0].message).toBe('章节已完成，进入全书编排...');
    expect(peer.requestsOf('chapter')).toHaveLength(0);
    expect(store.calls.filter((c) => c.name === 'saveChapter')).toHaveLength(saves);
    expect(store.merged?.readingPath).toHaveLength(10);
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h1' });
    expect(store.state).toMatchObject({ phase: 'done' });
    expect(store.state.incrementalUpdate).toBeUndefined();
  });

  it.each([
    ['an update of changed chapters', () => incremental(['c3', 'c5'], 'h1'), {}],
    [
      'a regeneration of the whole book',
      () => runFullBookPipeline({ bookSummary: summaryOf(store), rewriteAll: true, newSourceHash: 'h1', chapterIds: ['c3', 'c5'], signal: new AbortController().signal }),
      { wholeBook: true },
    ],
  ])('%s is recorded as it begins, with what it has left after each chapter, and forgotten once done', async (_, start, kind) => {
    store.meta = { ...store.meta, status: 'completed' };
    await start();
    // What the state said the update had left at each write, up to the book's assembly.
    const left = store.stateWrites().map((state) => [state.phase, state.incrementalUpdate ?? null]);
    const record = (chapterIds: string[]) => ({ chapterIds, newSourceHash: 'h1', ...kind });
    expect(left).toEqual([
      ['writing', record(['c3', 'c5'])],
      ['writing', record(['c3', 'c5'])],
      ['writing', record(['c5'])],
      ['writing', record(['c5'])],
      ['writing', record([])],
      ['bookPolish', record([])],
      ['done', null],
    ]);
    // The host held the run from its start to its end, told its steps, and let it go.
    expect(store.runLive).toBe(false);
    expect(store.calls.map((c) => c.name).filter((name) => name === 'beginRun' || name === 'endRun')).toEqual(['beginRun', 'endRun']);
    expect(store.steps().map((step) => `${step.kind}${step.order ?? ''}${step.incremental ? '+' : ''}`)).toEqual(
      'wholeBook' in kind
        ? ['writing3', 'polishing3', 'writing5', 'polishing5', 'assembling']
        : ['writing3+', 'polishing3+', 'writing5+', 'polishing5+', 'assembling+'],
    );
  });

  it('leaves the outline and meta alone without a new hash', async () => {
    await incremental(['c1']);
    expect(store.calls.some((c) => c.name === 'saveOutline' || c.name === 'sourceHash')).toBe(false);
    expect(store.meta.sourceHash).toBe('h0');
  });
});

describe('regenerating a finished book', () => {
  beforeEach(() => {
    store.chapters = store.outline.chapters.map((c) => saved(c.id, c.order));
    store.state = { ...store.state, phase: 'done', completedChapterIds: ['c1', 'c2', 'c3'] };
    store.meta = { ...store.meta, status: 'completed' };
  });

  const regenerate = (controller = new AbortController(), chapterIds?: string[]) => {
    const progress: PipelineProgress[] = [];
    const promise = runFullBookPipeline({
      bookSummary: summaryOf(store),
      rewriteAll: true,
      newSourceHash: 'h1',
      chapterIds,
      signal: controller.signal,
      onProgress: (p) => progress.push(p),
    });
    return { promise, progress };
  };

  /** A regeneration cancelled while chapter 2 is being written (the book marked as generating meanwhile). */
  const cancelledInChapter2 = async () => {
    peer.fault({ kind: 'chapter', match: '章节：Chapter 2: 章2', fault: { hold: true } });
    const controller = new AbortController();
    const { promise } = regenerate(controller);
    await peer.waitFor('chapter', 2);
    expect(store.meta.status).toBe('generating');
    controller.abort();
    await expect(promise).rejects.toThrow('Pipeline cancelled');
    peer.release();
  };

  it('rewrites every chapter from the current source and records its hash', async () => {
    const { promise, progress } = regenerate();
    await promise;
    expect(store.calls.filter((c) => c.name === 'saveChapter').map((c) => c.arg)).toEqual([1, 2, 3]);
    expect(store.chapters.every((c) => !c.content.startsWith('已保存的'))).toBe(true);
    expect(progress[0]).toMatchObject({ completedCount: 0, totalCount: 3, message: '开始逐章撰写...' });
    expect(store.meta).toMatchObject({ sourceHash: 'h1', status: 'completed' });
    expect(store.meta.lastIncrementalAt).toBeUndefined();
    expect(peer.requestsOf('frontmatter')[0].user).toContain('源码快照：h1');
    expect(store.state).toMatchObject({ phase: 'done', completedChapterIds: ['c1', 'c2', 'c3'] });
  });

  it('cancelled part-way, keeps the book complete and the old hash, and resumes with the chapters left', async () => {
    await cancelledInChapter2();
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h0' });
    expect(store.state).toMatchObject({
      phase: 'cancelled',
      incrementalUpdate: { chapterIds: ['c2', 'c3'], newSourceHash: 'h1', wholeBook: true },
    });

    peer.reset();
    const left = normalizeGenerationState(store.state, 'b1').incrementalUpdate!;
    const { promise: resumed, progress } = regenerate(new AbortController(), left.chapterIds);
    await resumed;
    expect(store.calls.filter((c) => c.name === 'saveChapter').map((c) => c.arg)).toEqual([1, 2, 3]);
    expect(progress[0]).toMatchObject({ completedCount: 1, totalCount: 3 });
    expect(store.meta).toMatchObject({ status: 'completed', sourceHash: 'h1' });
    expect(store.state).toMatchObject({ phase: 'done', completedChapterIds: ['c1', 'c2', 'c3'] });
    expect(store.state.incrementalUpdate).toBeUndefined();
  });

  it('of a book with chapters missing, a cancel leaves it as unfinished as it was', async () => {
    store.chapters = store.chapters.slice(0, 2);
    store.meta = { ...store.meta, status: 'draft' };
    await cancelledInChapter2();
    expect(store.meta.status).toBe('cancelled');
    expect(store.state.incrementalUpdate).toBeUndefined();
  });
});
