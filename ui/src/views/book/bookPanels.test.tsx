import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookSummary, ProjectMap, ProjectMapLearningStep, ProjectScanResult } from '../../api/types';
import i18n from '../../app/i18n';
import { BOOKS_CHANGED_EVENT } from '../../pipeline/generationState';
import { installFakeShell, removeFakeShell } from '../settings/testShell';
import { LearningPathPanel } from './LearningPathPanel';
import { learningProgressKey, loadLearningProgress } from './learningProgress';
import { ProjectBookList } from './ProjectBookList';
import { TopicBookPanel } from './TopicBookPanel';

vi.mock('../../api/telemetry', () => ({ trackEvent: vi.fn() }));
vi.mock('../changes/ChangeRadarDialog', () => ({
  ChangeRadarDialog: (props: { topic: string; bookPath?: string }) => (
    <div data-testid="radar">{`${props.topic}|${props.bookPath ?? 'none'}`}</div>
  ),
}));

const scan = { projectName: 'demo', sourcePath: '/p', sourceHash: 'now', sourceFiles: [], coreModules: [] } as unknown as ProjectScanResult;

const book = (id: string, over: Partial<BookSummary> = {}): BookSummary => ({
  id,
  title: `Book ${id}`,
  projectName: 'demo',
  sourcePath: '/p',
  status: 'draft',
  chapterCount: 4,
  completedChapterCount: 1,
  updatedAt: '2026-12-01T10:00:00Z',
  bookPath: `/books/p/${id}`,
  ...over,
});

let fingerprint = 'now';

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  window.localStorage.clear();
  fingerprint = 'now';
  installFakeShell({ source_fingerprint_command: (args) => ({ sourcePath: args.sourcePath, sourceHash: fingerprint }) });
});
afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('the project book list', () => {
  const rowOf = (id: string) => document.querySelector(`[data-book-id="${id}"]`) as HTMLElement;

  it('shows filter tabs only once a topic book exists, and the topic filter keeps topic books', () => {
    const general = [book('a'), book('b')];
    const { rerender } = render(<ProjectBookList books={general} onContinue={vi.fn()} />);
    expect(screen.queryByRole('tab')).toBeNull();
    const mixed = [...general, book('t1', { topic: '调度' }), book('t2', { bookType: 'topic' })];
    rerender(<ProjectBookList books={mixed} onContinue={vi.fn()} />);
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['全部 (4)', '项目全书 (2)', '主题专著 (2)']);
    fireEvent.click(screen.getByRole('tab', { name: '主题专著 (2)' }));
    expect(Array.from(document.querySelectorAll('[data-book-id]')).map((e) => e.getAttribute('data-book-id'))).toEqual(['t1', 't2']);
  });

  it('marks only a book whose stored hash differs from the source as it is now, and shows outline counts and version tags', async () => {
    const books = [
      book('stale', { sourceHash: 'old' }),
      book('same', { sourceHash: 'now', version: 2 }),
      book('unknown', { chapterCount: 0 }),
    ];
    const onDelete = vi.fn();
    render(<ProjectBookList books={books} onContinue={vi.fn()} onDelete={onDelete} />);
    expect((await within(rowOf('stale')).findByTestId('source-changed-badge')).textContent).toBe('源码已变更');
    expect(rowOf('stale').textContent).toContain('1 / 4 章 · 源码已变更，建议确认后决定是否重新生成');
    expect(within(rowOf('same')).queryByTestId('source-changed-badge')).toBeNull();
    expect(rowOf('same').querySelector('.book-data-version-tag')).not.toBeNull();
    expect(rowOf('stale').querySelector('.book-data-version-tag')).toBeNull();
    expect(within(rowOf('unknown')).queryByTestId('source-changed-badge')).toBeNull();
    expect(rowOf('unknown').textContent).toContain('0 章大纲 · 使用本地 outline.json');
    fireEvent.click(within(rowOf('same')).getByRole('button', { name: '删除' }));
    expect(onDelete).toHaveBeenCalledWith(books[1]);
  });

  it('follows the source: a change made while the project is open, and a rewrite that records the new hash', async () => {
    const books = [book('a', { sourceHash: 'now' })];
    const { rerender } = render(<ProjectBookList books={books} onContinue={vi.fn()} />);
    const badge = () => within(rowOf('a')).queryByTestId('source-changed-badge');
    await waitFor(() => expect(badge()).toBeNull());
    // Changed and committed elsewhere: the window regains the focus.
    fingerprint = 'changed';
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(badge()).not.toBeNull());
    // "Regenerate everything" stores the new hash, and the books are told.
    rerender(<ProjectBookList books={[book('a', { sourceHash: 'changed' })]} onContinue={vi.fn()} />);
    act(() => {
      window.dispatchEvent(new Event(BOOKS_CHANGED_EVENT));
    });
    await waitFor(() => expect(badge()).toBeNull());
  });
});

describe('the topic panel', () => {
  const map = { conceptDistribution: [{ term: '事件循环', chapterId: 'c1', chapterTitle: '' }] } as unknown as ProjectMap;

  function renderPanel(books: BookSummary[] = []) {
    const outline = vi.fn(async () => undefined);
    const full = vi.fn(async () => undefined);
    render(
      <TopicBookPanel scan={scan} projectMap={map} books={books} generating={false} bookLanguage="zh-CN" onGenerateOutline={outline} onGenerateFullBook={full} />,
    );
    return { outline, full };
  }

  it('needs two characters before either action, and sends the trimmed topic with the panel settings', () => {
    const { outline } = renderPanel([book('x')]);
    const input = screen.getByRole('textbox');
    const outlineButton = screen.getByRole('button', { name: '生成专题大纲（预览并编辑）' });
    fireEvent.change(input, { target: { value: ' a ' } });
    expect(outlineButton).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: '一键直接生成专题全书（后台流水线）' })).toHaveProperty('disabled', true);
    fireEvent.change(input, { target: { value: ' ab ' } });
    fireEvent.click(outlineButton);
    expect(outline).toHaveBeenCalledWith('ab', 'standard', 'experienced', 'zh-CN');
  });

  it('offers the first book only to a project without books, as a quick book for experienced readers', () => {
    const { full } = renderPanel();
    fireEvent.click(screen.getByRole('button', { name: '⚡ 立即免配置生成首书 (3分钟体验)' }));
    expect(full).toHaveBeenCalledWith('事件循环', 'quick', 'experienced', 'zh-CN');
    cleanup();
    renderPanel([book('x')]);
    expect(screen.queryByTestId('first-book-card')).toBeNull();
  });

  it('opens the radar with the first book whose title holds the topic, or none', () => {
    renderPanel([book('n1', { title: 'Other' }), book('n2', { title: '深入事件循环' }), book('n3', { title: '事件循环二' })]);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '事件循环 ' } });
    fireEvent.click(screen.getByRole('button', { name: '⚡ 查看该主题近期变更影响' }));
    expect(screen.getByTestId('radar').textContent).toBe('事件循环|/books/p/n2');
    cleanup();
    renderPanel([book('n1', { title: 'Other' })]);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '事件循环' } });
    fireEvent.click(screen.getByRole('button', { name: '⚡ 查看该主题近期变更影响' }));
    expect(screen.getByTestId('radar').textContent).toBe('事件循环|none');
  });
});

describe('the learning path', () => {
  const step = (n: number, over: Partial<ProjectMapLearningStep> = {}): ProjectMapLearningStep => ({
    id: `s${n}`,
    title: `Step ${n}`,
    kind: 'module',
    reason: `reason ${n}`,
    ...over,
  });
  const mapOf = (steps: ProjectMapLearningStep[]) => ({ learningPath: steps }) as unknown as ProjectMap;
  const eight = Array.from({ length: 8 }, (_, i) => step(i + 1));
  const progressText = () => document.querySelector('.learning-progress-line')?.textContent;

  it('one of eight steps completed shows 13%, kept per book across showings', () => {
    const { unmount } = render(<LearningPathPanel bookId="b1" projectName="demo" projectMap={mapOf(eight)} />);
    expect(progressText()).toBe('已完成 0 / 8 步 0%');
    fireEvent.click(screen.getByRole('button', { name: '⬜ 标记为已完成' }));
    expect(progressText()).toBe('已完成 1 / 8 步 13%');
    unmount();
    render(<LearningPathPanel bookId="b1" projectName="demo" projectMap={mapOf(eight)} />);
    expect(progressText()).toBe('已完成 1 / 8 步 13%');
    expect(loadLearningProgress('b1').completedStepIds).toEqual(['s1']);
  });

  it('moving on marks the step and opens the next; the last step finishes; without a book nothing is stored', () => {
    render(<LearningPathPanel bookId="b2" projectName="demo" projectMap={mapOf([step(1), step(2)])} />);
    fireEvent.click(screen.getByRole('button', { name: '完成本步，进入下一步 →' }));
    expect(screen.getByRole('heading', { name: 'Step 2' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '🎉 恭喜完成全部学习步骤！' }));
    fireEvent.click(screen.getByRole('button', { name: '🎉 恭喜完成全部学习步骤！' }));
    expect(loadLearningProgress('b2')).toMatchObject({ completedStepIds: ['s1', 's2'], currentStepIndex: 1 });
    cleanup();
    render(<LearningPathPanel projectName="demo" projectMap={mapOf([step(1), step(2)])} />);
    fireEvent.click(screen.getByRole('button', { name: '完成本步，进入下一步 →' }));
    expect(screen.getByRole('heading', { name: 'Step 2' })).toBeTruthy();
    expect(progressText()).toBe('已完成 0 / 2 步 0%');
  });

  it('falls back on broken stored progress and an index past the path', () => {
    window.localStorage.setItem(learningProgressKey('b3'), '{"completedStepIds":"s1","currentStepIndex":7}');
    render(<LearningPathPanel bookId="b3" projectName="demo" projectMap={mapOf(eight.slice(0, 5))} />);
    expect(progressText()).toBe('已完成 0 / 5 步 0%');
    expect(screen.getByRole('heading', { name: 'Step 1' })).toBeTruthy();
    window.localStorage.setItem(learningProgressKey('b4'), 'not json');
    expect(loadLearningProgress('b4').completedStepIds).toEqual([]);
  });

  it('shows the line anchor, the fallback goals and an empty view with the map button', () => {
    const onOpenProjectMap = vi.fn();
    const steps = [step(1, { filePath: 'src/a.ts', startLine: 12, afterReading: 'after', whyFirst: 'why' }), step(2, { filePath: 'b.ts', startLine: 12, endLine: 40 })];
    render(<LearningPathPanel projectName="demo" projectMap={mapOf(steps)} />);
    expect(document.querySelector('.learning-anchor')?.textContent).toBe('L12');
    expect(screen.getByText('读完你能理解：').parentElement?.textContent).toBe('• 读完你能理解：after');
    expect(screen.getAllByText('5m')).toHaveLength(2);
    fireEvent.click(screen.getByRole('button', { name: /第 2 步: Step 2/ }));
    expect(document.querySelector('.learning-anchor')?.textContent).toBe('L12-L40');
    cleanup();
    render(<LearningPathPanel projectName="demo" projectMap={null} onOpenProjectMap={onOpenProjectMap} />);
    fireEvent.click(screen.getByRole('button', { name: '打开项目地图' }));
    expect(onOpenProjectMap).toHaveBeenCalled();
  });
});
