import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookChapterEntry, BookSummary, IncrementalChangeReport, LoadedBook } from '../../api/types';
import type { BookPipelineValue } from '../../app/BookPipelineProvider';
import type { PipelineProgress } from '../../pipeline/runner';
import i18n from '../../app/i18n';
import { writeChapter } from '../../pipeline/chapterWriter';
import { installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { BookWorkspace } from './BookWorkspace';

vi.mock('../../api/telemetry', () => ({ trackEvent: vi.fn() }));
const openCodeWindow = vi.hoisted(() => vi.fn(async () => undefined));
vi.mock('../../app/windows', async (original) => ({
  ...(await original<typeof import('../../app/windows')>()),
  openCodeWindow,
}));
vi.mock('../../pipeline/chapterWriter', async (original) => ({
  ...(await original<typeof import('../../pipeline/chapterWriter')>()),
  writeChapter: vi.fn(),
}));
// The settings summary draws with every render of the workspace around it: its draws count those.
const workspaceDraws = vi.hoisted(() => ({ count: 0 }));
vi.mock('./GenerationSettingsSummary', async (original) => {
  const { GenerationSettingsSummary } = await original<typeof import('./GenerationSettingsSummary')>();
  return {
    GenerationSettingsSummary: (props: Parameters<typeof GenerationSettingsSummary>[0]) => {
      workspaceDraws.count += 1;
      return GenerationSettingsSummary(props);
    },
  };
});
const pipeline = vi.hoisted(() => ({ value: null as unknown as BookPipelineValue }));
vi.mock('../../app/BookPipelineProvider', () => ({ useBookPipeline: () => pipeline.value }));

const summary: BookSummary = {
  id: 'b1',
  title: 'The Book',
  projectName: 'demo',
  sourcePath: '/p',
  status: 'draft',
  chapterCount: 3,
  completedChapterCount: 0,
  updatedAt: '2026-12-01T00:00:00Z',
  bookPath: '/books/p/b1',
};

const text = (n: number) => `# Chapter ${n}\n\n${'word '.repeat(40)}`;
const saved = (n: number): BookChapterEntry => ({ id: `c${n}`, order: n, title: `T${n}`, fileName: `0${n}.md`, content: text(n) });
/** What the writer gives for chapter 2. */
const chapter2Draft = () => ({
  chapterId: 'c2',
  order: 2,
  title: 'T2',
  content: text(2),
  factValidation: { valid: [], invalid: [], inferences: [] } as never,
});

function bookWith(savedCount: number, over: Partial<LoadedBook> = {}): LoadedBook {
  return {
    bookPath: summary.bookPath,
    meta: { id: 'b1', status: savedCount === 3 ? 'completed' : 'draft' },
    outline: {
      bookTitle: 'The Book',
      summary: '',
      chapters: [1, 2, 3].map((n) => ({ id: `c${n}`, order: n, title: `T${n}`, summary: '', keyFiles: [] })),
    },
    glossary: { terms: [] },
    state: {},
    chapters: Array.from({ length: savedCount }, (_, i) => saved(i + 1)),
    fullBookContent: savedCount === 3 ? 'merged' : null,
    ...over,
  };
}

function pipelineOf(over: Partial<BookPipelineValue> = {}): BookPipelineValue {
  return {
    activeRun: null,
    isRunning: false,
    isRunningForBook: () => false,
    lastNotice: null,
    clearLastNotice: vi.fn(),
    lastFailure: null,
    failureFor: () => null,
    runFullBook: vi.fn(async () => ({ fullBookPath: '', completedCount: 0, cancelled: false as const })),
    runIncremental: vi.fn(async () => ({ fullBookPath: '', completedCount: 0, cancelled: false as const })),
    cancel: vi.fn(),
    ...over,
  };
}

/**
 * The book as the host answers what is asked: for the workspace, the latest
 * chapter's text alone with every chapter measured; for one chapter, its text alone.
 */
function answer(book: LoadedBook, args: Record<string, unknown>): LoadedBook {
  if (args.latestChapterOnly) {
    const top = Math.max(...book.chapters.map((c) => c.order));
    const latest = book.chapters.findIndex((c) => c.order === top);
    const chapters = book.chapters.map((c, i) => ({ ...c, content: i === latest ? c.content : '', textLength: c.content.trim().length }));
    return { ...book, chapters, fullBookContent: null, partial: true, fullBookMerged: Boolean(book.fullBookContent) };
  }
  if (typeof args.firstScreenChapterId === 'string') {
    const shown = book.chapters.find((c) => c.id === args.firstScreenChapterId) ?? book.chapters[0];
    return { ...book, chapters: book.chapters.map((c) => ({ ...c, content: c === shown ? c.content : '' })), fullBookContent: null, partial: true };
  }
  return book;
}

let shell: FakeShell;
/** The project's tree hash as the host reads it now ('' for none). */
let fingerprint = '';
const SOURCE = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`).join('\n');

function open(book: LoadedBook | (() => LoadedBook), report?: IncrementalChangeReport, onRunFailureShown?: (reason: string | null) => void) {
  shell = installFakeShell({
    search_unified_knowledge_command: ({ query }) => ({
      query,
      total: 1,
      items: [{ id: 's1', category: 'symbol', title: 'parse', filePath: 'src/a.ts', startLine: 4, endLine: 6 }],
    }),
    list_project_files_command: () => ({ files: ['src/a.ts'], fileCount: 1, truncated: false, entryFiles: [], warning: null }),
    read_source_file_command: ({ filePath }) => ({ path: filePath, content: SOURCE, totalLines: 12, language: 'typescript', symbols: [] }),
    ensure_knowledge_index_command: () => ({}),
    load_four_layer_explains_command: () => [],
    query_file_knowledge_command: () => ({ facts: [], links: [], referencedRanges: [] }),
    load_book_command: (args) => answer(typeof book === 'function' ? book() : book, args),
    load_project_map_command: () => null,
    get_api_key_status: () => ({ configured: true }),
    detect_incremental_changes_command: () => report,
    save_chapter_command: () => ({ chapterFile: 'x.md', chapterId: 'c2' }),
    source_fingerprint_command: () => ({ sourcePath: '/p', sourceHash: fingerprint }),
  });
  const onUpdated = vi.fn();
  const element = () => <BookWorkspace bookSummary={summary} onBackToHome={vi.fn()} onUpdated={onUpdated} onRunFailureShown={onRunFailureShown} />;
  const view = render(element());
  return { onUpdated, unmount: view.unmount, rerender: () => view.rerender(element()) };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  pipeline.value = pipelineOf();
  fingerprint = '';
});
afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe('the book workspace', () => {
  it.each([
    ['nothing written', bookWith(0), '▶ 继续生成全书', false, '仅撰写第 1 章（预览）', '本书共规划 3 章，尚未生成任何章节。'],
    ['one written', bookWith(1), '▶ 继续生成全书', false, '仅撰写第 2 章（预览）', '已完成 1 / 3 章，可继续生成剩余章节。'],
    ['all written and merged, not completed', bookWith(3, { meta: { id: 'b1', status: 'draft' } }), '⚡ 生成全书', true, null, null],
    ['all written, never merged', bookWith(3, { meta: { id: 'b1', status: 'draft' }, fullBookContent: null }), '⚡ 生成全书', false, null, null],
  ])('%s: whole-book and next-chapter buttons', async (_, book, label, disabled, next, notice) => {
    open(book);
    await screen.findByText(label);
    expect(button(label).disabled).toBe(disabled);
    expect(button(label).title).toBe(disabled ? '所有章节均已写好，全书也已组装，没有需要生成的内容。' : '');
    if (next) expect(button(next).disabled).toBe(false);
    else expect(screen.queryByRole('button', { name: /仅撰写第/ })).toBeNull();
    if (notice) expect(screen.getByText(notice)).toBeTruthy();
  });

  it('loads the book with the latest chapter\'s text alone: a short chapter left out still counts as unwritten, a merged book as merged', async () => {
    const short = { ...saved(2), content: 'too short' };
    open(bookWith(3, { chapters: [saved(1), short, saved(3)] }));
    await screen.findByText('▶ 继续生成全书');
    expect(shell.callsOf('load_book_command')[0]).toEqual({ bookPath: summary.bookPath, latestChapterOnly: true });
    expect(button('仅撰写第 2 章（预览）').disabled).toBe(false);
    await waitFor(() => expect(document.querySelector('.chapter-preview h2')?.textContent).toContain('T3'));
    expect(document.querySelector('.chapter-preview-text')?.textContent).toContain('Chapter 3');
    cleanup();
    open(bookWith(3));
    await screen.findByText('全书已完成，可在阅读窗口中边读边看源码。');
    expect(screen.queryByText('⚡ 生成全书')).toBeNull();
  });

  it('writing the next chapter asks for the text of the chapter before it when the book was loaded without it', async () => {
    vi.mocked(writeChapter).mockResolvedValue(chapter2Draft());
    open(bookWith(3, { chapters: [saved(1), saved(3)], fullBookContent: null }));
    fireEvent.click(await screen.findByRole('button', { name: '仅撰写第 2 章（预览）' }));
    await screen.findByText(/第 2 章草稿尚未保存/);
    expect(shell.callsOf('load_book_command').at(-1)).toEqual({ bookPath: summary.bookPath, firstScreenChapterId: 'c1' });
    expect(vi.mocked(writeChapter).mock.calls[0][0]).toMatchObject({ previousChapterContent: text(1) });
  });

  it('the window buttons carry their own texts, not the finished-book tip on an unfinished book', async () => {
    open(bookWith(1));
    await screen.findByText('▶ 继续生成全书');
    expect(button('💻 代码窗口').title).toBe('在独立窗口中浏览工程源码与符号，并让 AI 解释选中的代码');
    for (const reader of screen.getAllByRole('button', { name: '📖 在阅读窗口打开' })) {
      expect(reader.title).not.toBe('全书已完成，可在阅读窗口中边读边看源码。');
    }
    expect(screen.getAllByTitle('在阅读窗口中对照源码阅读本书')).not.toHaveLength(0);
  });

  it('its reader buttons tell the shell a reader window will likely open once the pointer or the focus comes onto them', async () => {
    open(bookWith(3));
    await screen.findByText('全书已完成，可在阅读窗口中边读边看源码。');
    const expectWindow = vi.fn();
    window.__QUORVELANT_INTERNALS__!.expectWindow = expectWindow;
    const [first, second] = screen.getAllByRole('button', { name: '📖 在阅读窗口打开' });
    fireEvent.pointerEnter(first);
    fireEvent.focus(second);
    expect(expectWindow.mock.calls).toEqual([['reader'], ['reader']]);
  });

  it('a failed run of this book, wherever started: the failed chapter, the reason and a resume button', async () => {
    const failure = { id: 1, bookId: 'b1', kind: 'full' as const, message: '第 2 章（T2）撰写失败：HTTP 500: boom（共发送 3 次模型请求）' };
    pipeline.value = pipelineOf({ lastFailure: failure, failureFor: (id) => (id === 'b1' ? failure : null) });
    // The page around the workspace is told the reason while it shows here, and no longer once it does not.
    const shown = vi.fn();
    const { unmount } = open(bookWith(1, { meta: { id: 'b1', status: 'failed' }, state: { phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'] } }), undefined, shown);
    const panel = await screen.findByTestId('run-failed');
    expect(panel.textContent).toContain('生成在第 2 章（T2）失败');
    expect(panel.textContent).toContain('HTTP 500: boom');
    expect(shown).toHaveBeenLastCalledWith(failure.message);
    expect(document.querySelector('[data-chapter-id="c2"] .badge')?.textContent).toBe('失败');
    fireEvent.click(button('从第 2 章继续生成'));
    await waitFor(() => expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary }));
    fireEvent.click(screen.getByRole('tab', { name: /学习路径/ }));
    expect(screen.queryByTestId('run-failed')).toBeNull();
    expect(shown).toHaveBeenLastCalledWith(null);
    fireEvent.click(screen.getByRole('tab', { name: /撰写与进度/ }));
    expect(shown).toHaveBeenLastCalledWith(failure.message);
    unmount();
    expect(shown).toHaveBeenLastCalledWith(null);
  });

  it.each([
    [
      'an update of changed chapters',
      { chapterIds: ['c2', 'c3'], newSourceHash: 'h1' },
      '变更章节的更新失败，本书仍可阅读。还有 2 个章节待更新。',
      '继续更新',
      () => expect(pipeline.value.runIncremental).toHaveBeenCalledWith({ bookSummary: summary, affectedChapterIds: ['c2', 'c3'], newSourceHash: 'h1' }),
    ],
    [
      'a regeneration of the whole book',
      { chapterIds: ['c2', 'c3'], newSourceHash: 'h1', wholeBook: true },
      '全书重新生成失败，本书仍可阅读，源码仍标记为已变更。还有 2 个章节待重写。',
      '继续重新生成',
      () =>
        expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary, rewriteAll: true, newSourceHash: 'h1', chapterIds: ['c2', 'c3'] }),
    ],
  ])('a failed %s: the book stays complete, the failure and its reason show, and it resumes with what was left', async (_, incrementalUpdate, notice, resume, resumed) => {
    const failure = { id: 1, bookId: 'b1', kind: 'incremental' as const, message: '第 2 章（T2）撰写失败：HTTP 500: boom（共发送 3 次模型请求）' };
    pipeline.value = pipelineOf({ lastFailure: failure, failureFor: (id) => (id === 'b1' ? failure : null) });
    open(bookWith(3, { state: { phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'], incrementalUpdate } }));
    const panel = await screen.findByTestId('run-failed');
    expect(panel.querySelector('strong')?.textContent).toBe(notice);
    expect(panel.textContent).toContain('HTTP 500: boom');
    expect(screen.queryByTestId('update-stopped')).toBeNull();
    expect(document.querySelector('.workspace-chapters-head .status-done')?.textContent).toBe('已完成');
    expect(document.querySelector('[data-chapter-id="c2"] .badge')?.textContent).toBe('已完成');
    expect(panel.textContent).not.toContain('停在第 2 章');
    fireEvent.click(button(resume));
    await waitFor(resumed);
    // Read from the state alone (the run failed in an earlier session): the reason stored with
    // the failure, or the chapter for a state stored before reasons were.
    const stored = { phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'], incrementalUpdate };
    cleanup();
    pipeline.value = pipelineOf();
    open(bookWith(3, { state: { ...stored, failureReason: failure.message } }));
    expect((await screen.findByTestId('run-failed')).textContent).toBe(`${notice}${failure.message}${resume}`);
    cleanup();
    open(bookWith(3, { state: stored }));
    expect((await screen.findByTestId('run-failed')).textContent).toBe(`${notice}停在第 2 章（T2）。${resume}`);
  });

  it('after a restart, a failed run of a new book says where and why it failed, as stored', async () => {
    const reason = '第 2 章（T2）撰写失败：HTTP 500: boom（共发送 3 次模型请求）';
    open(bookWith(1, { meta: { id: 'b1', status: 'failed' }, state: { phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'], failureReason: reason } }));
    const panel = await screen.findByTestId('run-failed');
    expect(panel.textContent).toBe(`生成在第 2 章（T2）失败，已完成的章节已保留。${reason}从第 2 章继续生成`);
    // A reason is only said with a failure: a later state that is not one keeps it quiet.
    cleanup();
    open(bookWith(1, { meta: { id: 'b1', status: 'draft' }, state: { phase: 'writing', failureReason: reason } }));
    await screen.findByText('▶ 继续生成全书');
    expect(screen.queryByTestId('run-failed')).toBeNull();
    expect(screen.queryByText(reason)).toBeNull();
  });

  it('a cancelled run of this book: stopped, with a resume button from the next chapter, not shown while it runs again', async () => {
    open(bookWith(1, { meta: { id: 'b1', status: 'cancelled' }, state: { phase: 'cancelled', currentChapterId: 'c2', cancelled: true } }));
    const panel = await screen.findByTestId('run-stopped');
    expect(panel.textContent).toContain('已取消全书生成，已完成章节已保留。');
    expect(screen.queryByTestId('run-failed')).toBeNull();
    fireEvent.click(button('从第 2 章继续生成'));
    await waitFor(() => expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary }));
    cleanup();
    pipeline.value = pipelineOf({ isRunning: true, isRunningForBook: () => true });
    open(bookWith(1, { state: { phase: 'cancelled' } }));
    await screen.findByText('全书生成中...');
    expect(screen.queryByTestId('run-stopped')).toBeNull();
  });

  it.each([
    [
      'update of changed chapters',
      { chapterIds: ['c3'], newSourceHash: 'h1' },
      '变更章节的更新已取消，本书仍可阅读。还有 1 个章节待更新。',
      '继续更新',
      () => expect(pipeline.value.runIncremental).toHaveBeenCalledWith({ bookSummary: summary, affectedChapterIds: ['c3'], newSourceHash: 'h1' }),
    ],
    [
      'regeneration of the whole book',
      { chapterIds: ['c2', 'c3'], newSourceHash: 'h1', wholeBook: true },
      '全书重新生成已取消，本书仍可阅读，源码仍标记为已变更。还有 2 个章节待重写。',
      '继续重新生成',
      () =>
        expect(pipeline.value.runFullBook).toHaveBeenCalledWith({
          bookSummary: summary,
          rewriteAll: true,
          newSourceHash: 'h1',
          chapterIds: ['c2', 'c3'],
        }),
    ],
  ])('a cancelled %s: the book stays complete, and resumes with what was left', async (_, incrementalUpdate, notice, resume, resumed) => {
    open(bookWith(3, { state: { phase: 'cancelled', cancelled: true, incrementalUpdate } }));
    const panel = await screen.findByTestId('update-stopped');
    expect(panel.textContent).toContain(notice);
    expect(screen.queryByTestId('run-stopped')).toBeNull();
    expect(document.querySelector('.workspace-chapters-head .status-done')?.textContent).toBe('已完成');
    fireEvent.click(button(resume));
    await waitFor(resumed);
  });

  const assembling = '所有章节均已重写，还需组装全书（前言、附录与合并）。';
  const unmergedBook = (state: LoadedBook['state']) => bookWith(3, { meta: { id: 'b1', status: 'draft' }, fullBookContent: null, state });
  it.each([
    [
      'a failed update',
      bookWith(3, { state: { phase: 'failed', failedChapterIds: [], incrementalUpdate: { chapterIds: [], newSourceHash: 'h1' } } }),
      'run-failed',
      `变更章节的更新失败，本书仍可阅读。${assembling}`,
      '继续更新',
      () => expect(pipeline.value.runIncremental).toHaveBeenCalledWith({ bookSummary: summary, affectedChapterIds: [], newSourceHash: 'h1' }),
    ],
    [
      'a cancelled regeneration',
      bookWith(3, { state: { phase: 'cancelled', cancelled: true, incrementalUpdate: { chapterIds: [], newSourceHash: 'h1', wholeBook: true } } }),
      'update-stopped',
      `全书重新生成已取消，本书仍可阅读，源码仍标记为已变更。${assembling}`,
      '继续重新生成',
      () =>
        expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary, rewriteAll: true, newSourceHash: 'h1', chapterIds: [] }),
    ],
    [
      'a failed run of a new book',
      unmergedBook({ phase: 'failed', failedChapterIds: [] }),
      'run-failed',
      '组装全书（前言、附录与合并）时生成失败，所有章节均已写好并保留。',
      '▶ 继续生成全书',
      () => expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary }),
    ],
    [
      'a failed run over an older assembly',
      bookWith(3, { meta: { id: 'b1', status: 'failed' }, state: { phase: 'failed', failedChapterIds: [] } }),
      'run-failed',
      '组装全书（前言、附录与合并）时生成失败，所有章节均已写好并保留。',
      '▶ 继续生成全书',
      () => expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary }),
    ],
    [
      'a cancelled run of a new book',
      unmergedBook({ phase: 'cancelled', cancelled: true }),
      'run-stopped',
      '已取消全书生成，所有章节均已写好并保留，还需组装全书（前言、附录与合并）。',
      '▶ 继续生成全书',
      () => expect(pipeline.value.runFullBook).toHaveBeenCalledWith({ bookSummary: summary }),
    ],
  ])('%s with every chapter written: only the assembly is said to be left, and resuming does it', async (_, book, testId, notice, resume, resumed) => {
    open(book);
    const panel = await screen.findByTestId(testId);
    expect(panel.textContent).toBe(`${notice}${resume}`);
    fireEvent.click(within(panel).getByRole('button', { name: resume }));
    await waitFor(resumed);
  });

  it('an update the application ended mid-way: one way on, the banner\'s resume, and no whole-book run with nothing to write', async () => {
    const incrementalUpdate = { chapterIds: ['c3'], newSourceHash: 'h1' };
    open(bookWith(3, { meta: { id: 'b1', status: 'generating' }, liveRun: null, state: { phase: 'writing', currentChapterId: 'c3', incrementalUpdate } }));
    const panel = await screen.findByTestId('run-interrupted');
    expect(panel.textContent).toContain('变更章节的更新已中断（应用或其窗口已关闭），本书仍可阅读。还有 1 个章节待更新。');
    expect(screen.queryByRole('button', { name: /生成全书/ })).toBeNull();
    expect(screen.getAllByRole('button', { name: '继续更新' })).toHaveLength(1);
    fireEvent.click(within(panel).getByRole('button', { name: '继续更新' }));
    await waitFor(() => expect(pipeline.value.runIncremental).toHaveBeenCalledWith({ bookSummary: summary, affectedChapterIds: ['c3'], newSourceHash: 'h1' }));
  });

  it('an update resumed with only the assembly left says the book is assembled, not that no chapter was rewritten', async () => {
    open(bookWith(3, { state: { phase: 'cancelled', cancelled: true, incrementalUpdate: { chapterIds: [], newSourceHash: 'h1' } } }));
    fireEvent.click(within(await screen.findByTestId('update-stopped')).getByRole('button', { name: '继续更新' }));
    expect((await screen.findByText(/增量更新完成/)).textContent).toBe('⚡ 增量更新完成：已用重写后的章节重新组装全书。');
  });

  it('while this book runs: progress, the chapter being written, busy buttons, no preview, reloads', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const progress = { phase: 'writing' as const, completedCount: 1, totalCount: 3, currentChapterOrder: 2, currentChapterTitle: 'T2', message: '' };
      pipeline.value = pipelineOf({
        isRunningForBook: (id) => id === 'b1',
        activeRun: { bookSummary: summary, kind: 'full', progress },
      });
      open(bookWith(1));
      await screen.findByText('全书生成中...');
      expect(button('全书生成中...').disabled).toBe(true);
      expect(button('仅撰写第 2 章（预览）').disabled).toBe(true);
      expect(document.querySelector('li.current')?.getAttribute('data-chapter-id')).toBe('c2');
      expect(document.querySelector('.generation-progress-line')?.textContent).toBe('1/3 章 · 33% · 每章约 4000-6000 字');
      expect(document.querySelector('.workspace-preview')).toBeNull();
      const loads = shell.callsOf('load_book_command').length;
      await act(() => vi.advanceTimersByTimeAsync(3100));
      expect(shell.callsOf('load_book_command').length).toBeGreaterThan(loads);
    } finally {
      vi.useRealTimers();
    }
  });

  it('each chapter shows done once the run says it is saved, and the book as it stands once a run started elsewhere ends', async () => {
    let book = bookWith(0);
    const running = (progress: Partial<PipelineProgress>) =>
      pipelineOf({
        isRunningForBook: (id) => id === 'b1',
        activeRun: { bookSummary: summary, kind: 'full', progress: { phase: 'writing', completedCount: 0, totalCount: 3, message: '', ...progress } },
      });
    const status = (id: string) => document.querySelector(`li[data-chapter-id="${id}"] .badge`)?.getAttribute('data-status');
    // No timed reload: only the run's word that a chapter is saved, or its end, reads the book again.
    vi.spyOn(window, 'setInterval').mockImplementation(() => 0);
    pipeline.value = running({ currentChapterOrder: 1, currentChapterTitle: 'T1' });
    const view = open(() => book);
    await waitFor(() => expect(status('c1')).toBe('current'));

    // Saved: done, and no longer the one being written.
    book = bookWith(1);
    pipeline.value = running({ currentChapterOrder: 1, currentChapterTitle: 'T1', completedCount: 1, savedChapterId: 'c1' });
    view.rerender();
    await waitFor(() => expect(status('c1')).toBe('done'));
    expect([status('c2'), status('c3')]).toEqual(['pending', 'pending']);

    // The run (asked for by the reader window) ends: the book as it stands.
    book = bookWith(3);
    pipeline.value = pipelineOf();
    view.rerender();
    await waitFor(() => expect(screen.getByText('已完成', { selector: '.status-done' })).toBeTruthy());
    expect([status('c2'), status('c3')]).toEqual(['done', 'done']);
    expect(document.querySelector('[data-testid="run-failed"]')).toBeNull();
  });

  it("a long book's chapter list shows its first rows at once, then the rest in parts, and keeps them all when the book is read again", async () => {
    const chapters = Array.from({ length: 120 }, (_, i) => ({ id: `c${i + 1}`, order: i + 1, title: `T${i + 1}`, summary: '', keyFiles: [] }));
    const long = () => bookWith(1, { outline: { bookTitle: 'The Book', summary: '', chapters } });
    const rows = () => document.querySelectorAll('.workspace-chapter-list li');
    const firstRows = vi.fn();
    pipeline.value = pipelineOf({ isRunningForBook: (id) => id === 'b1', activeRun: { bookSummary: summary, kind: 'full', progress: { phase: 'writing', completedCount: 1, totalCount: 120, message: '', currentChapterOrder: 2 } } });
    const counts = new Set<number>();
    const watch = new MutationObserver(() => counts.add(rows().length));
    watch.observe(document.body, { childList: true, subtree: true });
    const view = open(long);
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    firstRows(rows().length);
    await waitFor(() => expect(rows().length).toBe(120));
    watch.disconnect();
    const first = firstRows.mock.calls[0][0] as number;
    expect(first).toBeLessThan(120);
    // No part adds all the rows left at once.
    expect([...counts].some((count) => count > first && count < 120)).toBe(true);
    expect(rows()[119].getAttribute('data-chapter-id')).toBe('c120');

    // The run ends: the book is read again, and no row goes away meanwhile.
    const loads = shell.callsOf('load_book_command').length;
    pipeline.value = pipelineOf();
    view.rerender();
    await waitFor(() => expect(shell.callsOf('load_book_command').length).toBeGreaterThan(loads));
    for (let i = 0; i < 5; i++) {
      await act(() => new Promise((resolve) => setTimeout(resolve)));
      expect(rows().length).toBe(120);
    }
  });

  it("a long book's chapter list grows without drawing the workspace again, in order, with each row's status", async () => {
    const count = 600;
    const chapters = Array.from({ length: count }, (_, i) => ({ id: `c${i + 1}`, order: i + 1, title: `T${i + 1}`, summary: '', keyFiles: [] }));
    const rows = () => [...document.querySelectorAll('.workspace-chapter-list li')];
    open(bookWith(2, { outline: { bookTitle: 'The Book', summary: '', chapters } }));
    // Once the workspace has settled around the first parts, the rest add only rows.
    await waitFor(() => expect(rows().length).toBeGreaterThanOrEqual(200), { timeout: 10000 });
    const drawsBefore = workspaceDraws.count;
    await waitFor(() => expect(rows().length).toBe(count), { timeout: 10000 });
    // Parts of 40 rows: drawing the workspace for each would draw it ten times more.
    expect(workspaceDraws.count - drawsBefore).toBeLessThan(5);
    expect(rows().map((row) => row.getAttribute('data-chapter-id'))).toEqual(chapters.map((chapter) => chapter.id));
    const statuses = rows().map((row) => row.querySelector('.badge')?.getAttribute('data-status'));
    expect(statuses.slice(0, 3)).toEqual(['done', 'done', 'pending']);
    expect(statuses.at(-1)).toBe('pending');
  });

  it('the error of its own failed run goes once another run of the book begins, wherever it was started', async () => {
    pipeline.value = pipelineOf({ runFullBook: vi.fn(async () => Promise.reject(new Error('第 2 章撰写失败'))) });
    const view = open(bookWith(1));
    fireEvent.click(await screen.findByText('▶ 继续生成全书'));
    await waitFor(() => expect(document.querySelector('.notice.error-banner')?.textContent).toBe('第 2 章撰写失败'));
    pipeline.value = pipelineOf({
      isRunningForBook: (id) => id === 'b1',
      activeRun: { bookSummary: summary, kind: 'full', progress: null },
    });
    view.rerender();
    await waitFor(() => expect(document.querySelector('.notice.error-banner')).toBeNull());
  });

  it('a complete book offers detection; ticking chapters drives the incremental run', async () => {
    const report: IncrementalChangeReport = {
      bookId: 'b1',
      oldSourceHash: 'a',
      newSourceHash: 'b',
      changedFiles: ['src/x.rs'],
      affectedChapterIds: ['c1', 'c3'],
      affectedChapterTitles: ['第 1 章 · T1', '第 3 章 · T3'],
      totalChapters: 3,
      canIncremental: true,
      recommendation: '检测到变更波及 2/3 个章节（≥50%）。',
    };
    open(bookWith(3), report);
    fireEvent.click(await screen.findByRole('button', { name: '🔍 检测源码变更' }));
    const dialog = await screen.findByRole('dialog');
    const boxes = () => Array.from(dialog.querySelectorAll('input[type=checkbox]')) as HTMLInputElement[];
    expect(boxes().map((b) => b.checked)).toEqual([true, true]);
    expect(dialog.textContent).toContain('📄 src/x.rs');
    boxes().forEach((b) => fireEvent.click(b));
    expect(button('⚡ 重写选中的 0 个章节').disabled).toBe(true);
    fireEvent.click(boxes()[1]);
    fireEvent.click(button('⚡ 重写选中的 1 个章节'));
    await waitFor(() =>
      expect(pipeline.value.runIncremental).toHaveBeenCalledWith({ bookSummary: summary, affectedChapterIds: ['c3'], newSourceHash: 'b' }),
    );
    await screen.findByText('⚡ 增量更新成功完成！已更新并润色 1 个受影响章节。');
  });

  const regenerateReport: IncrementalChangeReport = {
    bookId: 'b1',
    oldSourceHash: 'a',
    newSourceHash: 'b',
    changedFiles: ['src/x.rs'],
    affectedChapterIds: ['c2'],
    affectedChapterTitles: ['第 2 章 · T2'],
    totalChapters: 3,
    canIncremental: true,
    recommendation: '',
  };
  it.each([
    ['continuing an unfinished book writes what is missing', bookWith(1), [], '▶ 继续生成全书', { bookSummary: summary }],
    [
      'regenerating a finished book rewrites every chapter and records the new source',
      bookWith(3),
      ['🔍 检测源码变更'],
      '全量重新生成',
      { bookSummary: summary, rewriteAll: true, newSourceHash: 'b' },
    ],
  ])('%s', async (_, book, steps, action, request) => {
    open(book, regenerateReport);
    for (const step of steps) fireEvent.click(await screen.findByRole('button', { name: step }));
    fireEvent.click(await screen.findByRole('button', { name: action }));
    await waitFor(() => expect(pipeline.value.runFullBook).toHaveBeenCalledWith(request));
    expect(pipeline.value.runIncremental).not.toHaveBeenCalled();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says "Source Changed" while the source differs from the hash the book stores, until a regeneration records the new one', async () => {
    fingerprint = 'b';
    const before = bookWith(3, { meta: { id: 'b1', status: 'completed', sourceHash: 'a' } });
    open(before, regenerateReport);
    expect((await screen.findByTestId('source-changed-badge')).textContent).toBe('源码已变更');
    pipeline.value.runFullBook = vi.fn(async () => {
      shell.handlers.load_book_command = () => ({ ...before, meta: { ...before.meta, sourceHash: 'b' } });
      return { fullBookPath: '', completedCount: 3, cancelled: false as const };
    });
    fireEvent.click(await screen.findByRole('button', { name: '🔍 检测源码变更' }));
    fireEvent.click(await screen.findByRole('button', { name: '全量重新生成' }));
    await waitFor(() => expect(screen.queryByTestId('source-changed-badge')).toBeNull());
    expect(screen.getByTestId('book-workspace')).toBeTruthy();
  });

  it("a learning step's code link opens the workspace's own code tab at its lines, as a search hit does", async () => {
    open(bookWith(3));
    shell.handlers.load_project_map_command = () => ({
      learningPath: [{ id: 's1', title: 'Parse', kind: 'module', reason: 'r', filePath: 'src/a.ts', startLine: 4, endLine: 6 }],
    });
    fireEvent.click(await screen.findByRole('tab', { name: /学习路径/ }));
    const windowsOpened = openCodeWindow.mock.calls.length;
    fireEvent.click(await screen.findByRole('button', { name: '💻 在源码工作台中查看' }));
    await waitFor(() => expect(document.querySelector('.book-workspace-code .source-line[data-line="12"]')).toBeTruthy());
    expect([...document.querySelectorAll<HTMLElement>('.source-line.highlighted')].map((row) => Number(row.dataset.line))).toEqual([4, 5, 6]);
    expect(screen.getByRole('tab', { name: '💻 源码浏览' }).getAttribute('aria-selected')).toBe('true');
    expect(openCodeWindow.mock.calls.length).toBe(windowsOpened);
  });

  it('Ctrl+K opens the knowledge search and a second Ctrl+K closes it', async () => {
    open(bookWith(3));
    await screen.findByTestId('book-workspace');
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    expect(document.querySelector('.knowledge-search')).not.toBeNull();
    fireEvent.keyDown(window, { key: 'K', ctrlKey: true });
    expect(document.querySelector('.knowledge-search')).toBeNull();
  });

  it('opens a search hit in its own code tab, goes back and pops the code out into a window', async () => {
    open(bookWith(3));
    await screen.findByTestId('book-workspace');
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'parse' } });
    fireEvent.click(await screen.findByRole('button', { name: '💻 跳转源码' }));
    expect(document.querySelector('.knowledge-search')).toBeNull();
    await waitFor(() => expect(document.querySelector('.book-workspace-code .source-line[data-line="12"]')).toBeTruthy());
    const marked = [...document.querySelectorAll<HTMLElement>('.source-line.highlighted')].map((row) => Number(row.dataset.line));
    expect(marked).toEqual([4, 5, 6]);
    expect(screen.getByRole('tab', { name: '💻 源码浏览' }).getAttribute('aria-selected')).toBe('true');

    fireEvent.click(button('↗ 弹出独立窗口'));
    expect(openCodeWindow).toHaveBeenCalledWith(
      expect.objectContaining({ bookId: 'b1', sourcePath: '/p', filePath: 'src/a.ts', startLine: 4, endLine: 6 }),
    );

    fireEvent.click(button('← 返回'));
    expect(document.querySelector('.book-workspace-code')).toBeNull();
    expect(screen.getByRole('tab', { name: '✍️ 撰写与进度' }).getAttribute('aria-selected')).toBe('true');
  });

  it('a report without affected chapters offers only confirmation', async () => {
    const report = {
      bookId: 'b1',
      oldSourceHash: 'a',
      newSourceHash: 'a',
      changedFiles: [],
      affectedChapterIds: [],
      affectedChapterTitles: [],
      totalChapters: 3,
      canIncremental: true,
      recommendation: '当前源码与书籍版本完全一致，无需更新。',
    };
    open(bookWith(3), report);
    fireEvent.click(await screen.findByRole('button', { name: '🔍 检测源码变更' }));
    const dialog = await screen.findByRole('dialog');
    expect(Array.from(dialog.querySelectorAll('footer button')).map((b) => b.textContent)).toEqual(['取消', '确认']);
  });

  it('writes the next chapter as a draft, keeps it when saving fails, saves it on retry', async () => {
    vi.mocked(writeChapter).mockResolvedValue(chapter2Draft());
    const { onUpdated } = open(bookWith(1));
    fireEvent.click(await screen.findByRole('button', { name: '仅撰写第 2 章（预览）' }));
    await screen.findByText(/第 2 章草稿尚未保存/);
    expect(vi.mocked(writeChapter).mock.calls[0][0]).toMatchObject({ previousChapterContent: text(1), depthMode: 'standard' });
    shell.handlers.save_chapter_command = () => {
      throw 'disk full';
    };
    fireEvent.click(button('💾 保存本章'));
    await screen.findByText('disk full');
    expect(screen.getByText(/第 2 章草稿尚未保存/)).toBeTruthy();
    shell.handlers.save_chapter_command = () => ({ chapterFile: 'x.md', chapterId: 'c2' });
    fireEvent.click(button('💾 保存本章'));
    await screen.findByText('第 2 章已保存。');
    expect(shell.callsOf('save_chapter_command').at(-1)).toMatchObject({ chapterId: 'c2', order: 2, title: 'T2' });
    expect(onUpdated).toHaveBeenCalled();
  });
});
