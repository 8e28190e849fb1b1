import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../api/commands';
import type { ProjectScanResult } from '../api/types';
import * as planner from '../pipeline/outlinePlanner';
import * as topicPlanner from '../pipeline/topicPlanner';
import { estimateOutline } from '../pipeline/profiles';
import type { GenerationSettings } from './generationSettings';
import i18n from './i18n';
import { noticeText, type NoticeData } from './notices';
import { useOutlineFlow } from './useOutlineFlow';

vi.mock('../api/telemetry', () => ({ trackEvent: vi.fn() }));
vi.mock('../api/commands', async (original) => ({
  ...(await original<typeof import('../api/commands')>()),
  getApiKeyStatus: vi.fn(),
  saveBookOutline: vi.fn(),
}));
vi.mock('../pipeline/outlinePlanner', () => ({ planArchitectureOutline: vi.fn() }));
vi.mock('../pipeline/topicPlanner', () => ({ planTopicOutline: vi.fn() }));

const scan = { projectName: 'demo', sourcePath: '/work/demo', sourceHash: 'h', techStack: ['Go'] } as ProjectScanResult;
const settings: GenerationSettings = {
  depthMode: 'deep',
  readerProfile: 'maintainer',
  tokenStrategy: 'economical',
  bookLanguage: 'ja-JP',
  setDepthMode: vi.fn(),
  setReaderProfile: vi.fn(),
  setTokenStrategy: vi.fn(),
  setBookLanguage: vi.fn(),
};
const planned = {
  outline: estimateOutline(
    { bookTitle: 'Planned', summary: 's', chapters: [1, 2].map((n) => ({ id: `c${n}`, order: n, title: `t${n}`, summary: '', keyFiles: [] })) },
    'deep',
  ),
  glossary: { terms: [] },
  modelId: 'my-model',
  promptVersion: 'architecture-v2',
  droppedChapters: 0,
};

function setup() {
  const context = {
    scan,
    settings,
    reloadBooks: vi.fn(async () => []),
    notices: { show: vi.fn<(notice: NoticeData) => void>(), clear: vi.fn() },
    setActiveBook: vi.fn(),
    runFullBook: vi.fn(async () => undefined),
  };
  const hook = renderHook(() => useOutlineFlow(context));
  /** The last notice the flow raised, as shown now. */
  const lastSaid = () => {
    const notice = context.notices.show.mock.lastCall?.[0];
    return notice && { concern: notice.concern, kind: notice.kind, text: noticeText(notice.message) };
  };
  const saidErrors = () => context.notices.show.mock.calls.filter(([notice]) => notice.kind === 'error');
  return { ...context, hook, lastSaid, saidErrors };
}

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  vi.mocked(commands.getApiKeyStatus).mockResolvedValue({ configured: true } as never);
});

describe('the outline flow', () => {
  it('cancelled while planning leaves a notice and no draft, and saves nothing', async () => {
    vi.mocked(planner.planArchitectureOutline).mockImplementation(
      ({ signal }) => new Promise((_, reject) => signal!.addEventListener('abort', () => reject(new Error('aborted')))),
    );
    const { hook, lastSaid, saidErrors } = setup();
    let planning!: Promise<void>;
    act(() => {
      planning = hook.result.current.startOutlineGeneration();
    });
    await waitFor(() => expect(planner.planArchitectureOutline).toHaveBeenCalled());
    expect(hook.result.current.generating).toBe(true);
    await act(async () => {
      hook.result.current.cancelOutlineGeneration();
      await planning;
    });
    expect(lastSaid()).toEqual({ concern: 'outline', kind: 'success', text: '已取消大纲生成' });
    expect(saidErrors()).toEqual([]);
    expect(hook.result.current.draft).toBeNull();
    expect(commands.saveBookOutline).not.toHaveBeenCalled();
  });

  it('refuses without a configured key', async () => {
    vi.mocked(commands.getApiKeyStatus).mockResolvedValue({ configured: false } as never);
    const { hook, lastSaid } = setup();
    await act(() => hook.result.current.startOutlineGeneration());
    expect(lastSaid()).toEqual({ concern: 'outline', kind: 'error', text: '请先在设置页配置 DeepSeek API Key。' });
    expect(hook.result.current.phase).toBe('failed');
  });

  it('holds the plan as a draft and saves the edited title and chapter count on confirmation', async () => {
    vi.mocked(planner.planArchitectureOutline).mockResolvedValue(planned);
    vi.mocked(commands.saveBookOutline).mockResolvedValue({ bookId: 'new', bookPath: '/books/p/new', projectId: 'p' });
    const { hook, setActiveBook, lastSaid } = setup();
    await act(() => hook.result.current.startOutlineGeneration());
    const draft = hook.result.current.draft!;
    expect(draft.meta).toMatchObject({ modelId: 'my-model', depthMode: 'deep', tokenStrategy: 'economical', bookLanguage: 'ja-JP', status: 'draft' });
    const edited = { ...draft, outline: { ...draft.outline, bookTitle: 'Edited', chapters: draft.outline.chapters.slice(0, 1) } };
    let summary: unknown;
    await act(async () => {
      summary = await hook.result.current.confirmOutline(edited);
    });
    const [sourcePath, meta] = vi.mocked(commands.saveBookOutline).mock.calls[0];
    expect([sourcePath, meta.title, meta.chapterCount]).toEqual(['/work/demo', 'Edited', 1]);
    expect(summary).toMatchObject({ id: 'new', bookPath: '/books/p/new', title: 'Edited', chapterCount: 1, bookLanguage: 'ja-JP', status: 'draft' });
    expect(setActiveBook).toHaveBeenCalledWith(summary);
    expect(lastSaid()).toEqual({ concern: 'outline', kind: 'success', text: '大纲已保存：《Edited》' });
    expect(hook.result.current.draft).toBeNull();
  });

  it('keeps the draft when the save fails', async () => {
    vi.mocked(planner.planArchitectureOutline).mockResolvedValue(planned);
    vi.mocked(commands.saveBookOutline).mockRejectedValue(new Error('disk full'));
    const { hook, lastSaid } = setup();
    await act(() => hook.result.current.startOutlineGeneration());
    await act(async () => {
      await expect(hook.result.current.confirmOutline()).rejects.toThrow('disk full');
    });
    expect(lastSaid()).toEqual({ concern: 'outline', kind: 'error', text: 'disk full' });
    expect(hook.result.current.draft).not.toBeNull();
    expect(hook.result.current.savingOutline).toBe(false);
  });
});

describe('the topic flows', () => {
  const request = { topic: '调度器', depthMode: 'quick', readerProfile: 'experienced', bookLanguage: 'en-US' };
  beforeEach(() => {
    vi.mocked(commands.saveBookOutline).mockReset();
  });

  it('a cancelled one-click topic book saves nothing and starts no run', async () => {
    vi.mocked(topicPlanner.planTopicOutline).mockImplementation(
      ({ signal }) => new Promise((_, reject) => signal!.addEventListener('abort', () => reject(new Error('aborted')))),
    );
    const { hook, runFullBook, setActiveBook, lastSaid } = setup();
    let planning!: Promise<unknown>;
    act(() => {
      planning = hook.result.current.startTopicFullBook(request);
    });
    await waitFor(() => expect(topicPlanner.planTopicOutline).toHaveBeenCalled());
    await act(async () => {
      hook.result.current.cancelOutlineGeneration();
      expect(await planning).toBeUndefined();
    });
    expect(commands.saveBookOutline).not.toHaveBeenCalled();
    expect(runFullBook).not.toHaveBeenCalled();
    expect(setActiveBook).not.toHaveBeenCalled();
    expect(lastSaid()?.text).toBe('已取消大纲生成');
  });

  it('a plan that finishes after the cancel is dropped as well', async () => {
    let finish!: (value: typeof planned) => void;
    vi.mocked(topicPlanner.planTopicOutline).mockImplementation(() => new Promise((resolve) => (finish = resolve)));
    const { hook, runFullBook } = setup();
    let planning!: Promise<unknown>;
    act(() => {
      planning = hook.result.current.startTopicFullBook(request);
    });
    await waitFor(() => expect(topicPlanner.planTopicOutline).toHaveBeenCalled());
    await act(async () => {
      hook.result.current.cancelOutlineGeneration();
      finish(planned);
      await planning;
    });
    expect(commands.saveBookOutline).not.toHaveBeenCalled();
    expect(runFullBook).not.toHaveBeenCalled();
  });

  it('a cancel while the outline is being saved keeps the saved outline and starts no run', async () => {
    vi.mocked(topicPlanner.planTopicOutline).mockResolvedValue(planned);
    let saveDone!: (value: { bookId: string; bookPath: string; projectId: string }) => void;
    vi.mocked(commands.saveBookOutline).mockImplementation(() => new Promise((resolve) => (saveDone = resolve)));
    const { hook, runFullBook, setActiveBook, lastSaid, reloadBooks } = setup();
    let flow!: Promise<unknown>;
    act(() => {
      flow = hook.result.current.startTopicFullBook(request);
    });
    await waitFor(() => expect(commands.saveBookOutline).toHaveBeenCalled());
    await act(async () => {
      hook.result.current.cancelOutlineGeneration();
      saveDone({ bookId: 'tb', bookPath: '/books/p/tb', projectId: 'p' });
      expect(await flow).toBeUndefined();
    });
    expect(runFullBook).not.toHaveBeenCalled();
    expect(setActiveBook).not.toHaveBeenCalled();
    expect(reloadBooks).toHaveBeenCalled();
    expect(lastSaid()?.text).toBe('专题大纲已保存：《Planned》');
  });

  it.each([
    ['zh-CN', '专题大纲已规划完毕，请预览并在大纲编辑器中微调确认。'],
    ['en-US', 'The topic outline is planned. Preview it and fine-tune it in the outline editor before you confirm it.'],
    ['ru-RU', 'Тематический план готов. Просмотрите его, доработайте в редакторе плана и подтвердите.'],
  ])('a planned topic outline is announced in %s without a placeholder', async (language, text) => {
    await i18n.changeLanguage(language);
    vi.mocked(topicPlanner.planTopicOutline).mockResolvedValue(planned);
    const { hook, lastSaid } = setup();
    await act(() => hook.result.current.startTopicOutlineGeneration(request));
    expect(lastSaid()?.text).toBe(text);
  });

  it.each([
    ['the architecture outline', (flow: ReturnType<typeof useOutlineFlow>) => flow.startOutlineGeneration(), 'Outline generated. Please preview and confirm before saving. '],
    ['the topic outline', (flow: ReturnType<typeof useOutlineFlow>) => flow.startTopicOutlineGeneration(request), 'The topic outline is planned. '],
    ['the one-click topic book', (flow: ReturnType<typeof useOutlineFlow>) => flow.startTopicFullBook(request), ''],
  ])('%s says that a plan over the chapter cap was cut', async (_, start, lead) => {
    await i18n.changeLanguage('en-US');
    const cut = { ...planned, droppedChapters: 198 };
    vi.mocked(planner.planArchitectureOutline).mockResolvedValue(cut);
    vi.mocked(topicPlanner.planTopicOutline).mockResolvedValue(cut);
    vi.mocked(commands.saveBookOutline).mockResolvedValue({ bookId: 'tb', bookPath: '/books/p/tb', projectId: 'p' });
    const { hook, lastSaid } = setup();
    await act(async () => {
      await start(hook.result.current);
    });
    const notice = String(lastSaid()?.text);
    expect(notice.startsWith(lead)).toBe(true);
    expect(notice).toMatch(/planned 200 chapters, more than this depth allows; the first 2 are kept\.$/);
  });

  it('one click plans, saves a topic book and starts its run; the outline flow keeps a topic draft', async () => {
    vi.mocked(topicPlanner.planTopicOutline).mockResolvedValue({ ...planned, promptVersion: 'topic-book-v1' });
    vi.mocked(commands.saveBookOutline).mockResolvedValue({ bookId: 'tb', bookPath: '/books/p/tb', projectId: 'p' });
    const { hook, runFullBook, setActiveBook } = setup();
    let book: unknown;
    await act(async () => {
      book = await hook.result.current.startTopicFullBook(request);
    });
    const [, meta] = vi.mocked(commands.saveBookOutline).mock.calls[0];
    expect(meta).toMatchObject({ topic: '调度器', bookType: 'topic', depthMode: 'quick', bookLanguage: 'en-US', promptVersion: 'topic-book-v1' });
    expect(book).toMatchObject({ id: 'tb', topic: '调度器', bookType: 'topic', sourceHash: 'h' });
    expect(runFullBook).toHaveBeenCalledWith({ bookSummary: book });
    expect(setActiveBook).toHaveBeenCalledWith(book);

    vi.mocked(commands.saveBookOutline).mockClear();
    await act(() => hook.result.current.startTopicOutlineGeneration(request));
    expect(hook.result.current.draft).toMatchObject({ topic: '调度器', bookType: 'topic' });
    expect(commands.saveBookOutline).not.toHaveBeenCalled();
  });
});
