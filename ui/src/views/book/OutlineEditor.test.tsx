import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import type { BookDraft, BookOutline } from '../../api/types';
import { withIdleTimeout } from '../../llm/idleTimeout';
import { estimateOutline } from '../../pipeline/profiles';
import { GenerationSettingsForm } from './GenerationSettingsForm';
import { OutlineEditor } from './OutlineEditor';
import { addCustomChapter, addKeyFile, deleteChapter, moveChapter, setBookLanguage, updateChapter } from './outlineEdits';

const outlineOf = (count: number): BookOutline =>
  estimateOutline(
    {
      bookTitle: '规划的书',
      summary: '简介',
      chapters: Array.from({ length: count }, (_, i) => ({
        id: `c${i + 1}`,
        order: i + 1,
        title: `第 ${i + 1} 章：标题`,
        summary: `摘要 ${i + 1}`,
        keyFiles: [`src/f${i + 1}.ts`],
      })),
    },
    'standard',
  );

const draftOf = (count: number): BookDraft => ({
  bookId: 'b',
  meta: { id: 'b', depthMode: 'standard', readerProfile: 'experienced', tokenStrategy: 'unlimited', bookLanguage: 'zh-CN' },
  outline: outlineOf(count),
  glossary: {
    terms: Array.from({ length: 10 }, (_, i) => ({ term: `T${i}`, definition: `D${i}`, plainExplanation: i === 0 ? 'P0' : '', firstChapterId: 'c1' })),
  },
  bookType: 'general',
});

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
});
afterEach(cleanup);

describe('outline edits', () => {
  it('move within bounds and renumber, never beyond either end', () => {
    const draft = draftOf(4);
    expect(moveChapter(draft, 3, 1)).toBe(draft);
    expect(moveChapter(draft, 0, -1)).toBe(draft);
    const moved = moveChapter(draft, 2, -1);
    expect(moved.outline.chapters.map((c) => [c.id, c.order])).toEqual([['c1', 1], ['c3', 2], ['c2', 3], ['c4', 4]]);
    expect(draft.outline.chapters[1].id).toBe('c2');
  });

  it('delete down to one chapter, then refuse', () => {
    let draft = draftOf(2);
    draft = deleteChapter(draft, 0);
    expect(draft.outline.chapters.map((c) => [c.id, c.order])).toEqual([['c2', 1]]);
    expect(deleteChapter(draft, 0)).toBe(draft);
  });

  it('add a typed key file trimmed and only once', () => {
    const once = addKeyFile(draftOf(1), 0, '  src/new.ts  ');
    expect(once.outline.chapters[0].keyFiles).toEqual(['src/f1.ts', 'src/new.ts']);
    expect(addKeyFile(once, 0, 'src/new.ts')).toBe(once);
    expect(addKeyFile(once, 0, '   ')).toBe(once);
  });

  it('append a custom chapter titled in the book language, with its estimates', () => {
    const added = addCustomChapter(draftOf(4), 1700000000000);
    expect(added.outline.chapters[4]).toEqual({
      id: `ch-custom-${(1700000000000).toString(36)}`,
      order: 5,
      title: '自定义章节',
      summary: '',
      keyFiles: [],
      dependsOn: [],
      estimatedInputTokens: 30000,
      estimatedOutputTokens: 5000,
      estimatedDurationMinutes: 4,
      status: 'pending',
    });
    // A switch of the book's language renames the chapters still unnamed, and only those.
    const named = updateChapter(addCustomChapter(added, 1700000000001), 5, { title: '我的章' });
    const traditional = setBookLanguage(named, 'zh-TW');
    expect(traditional.outline.chapters.slice(3).map((c) => c.title)).toEqual(['第 4 章：标题', '自訂章節', '我的章']);
    expect(setBookLanguage(traditional, 'ru-RU').outline.chapters[4].title).toBe('Дополнительная глава');
  });
});

function EditorHarness({ initial, onConfirm = vi.fn() }: { initial: BookDraft; onConfirm?: () => void }) {
  const [draft, setDraft] = useState(initial);
  return (
    <>
      <OutlineEditor draft={draft} onChange={setDraft} onConfirm={onConfirm} onDiscard={vi.fn()} />
      <output data-testid="state">{JSON.stringify({ lang: draft.meta.bookLanguage, title: draft.outline.bookTitle, files: draft.outline.chapters.map((c) => c.keyFiles) })}</output>
    </>
  );
}

describe('OutlineEditor', () => {
  const state = () => JSON.parse(screen.getByTestId('state').textContent ?? '{}');

  it('edits title, language and key files through the inputs, and clears the key-file input', () => {
    render(<EditorHarness initial={draftOf(2)} />);
    fireEvent.change(screen.getByDisplayValue('规划的书'), { target: { value: '新书名 ' } });
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'en-US' } });
    const input = screen.getAllByPlaceholderText('输入项目内的相对路径，如 src/main.ts')[1];
    fireEvent.change(input, { target: { value: ' src/x.ts ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect((input as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getAllByRole('button', { name: '移除此文件' })[0]);
    expect(state()).toEqual({ lang: 'en-US', title: '新书名 ', files: [[], ['src/f2.ts', 'src/x.ts']] });
    // The chapter titles stay as planned when the language changes.
    expect(screen.getByDisplayValue('第 1 章：标题')).toBeTruthy();
  });

  it('disables the ends and the last delete, and previews eight terms', () => {
    render(<EditorHarness initial={draftOf(2)} />);
    expect((screen.getAllByRole('button', { name: '↑ 上移' })[0] as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getAllByRole('button', { name: '↓ 下移' })[1] as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getAllByRole('button', { name: '删除' })[0]);
    expect((screen.getByRole('button', { name: '删除' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('术语表 (10)')).toBeTruthy();
    expect(document.querySelectorAll('.outline-glossary li')).toHaveLength(8);
    // The estimate follows the chapter left: the outline call and one chapter's minutes.
    expect(document.querySelector('.generation-estimate-line')?.textContent).toMatch(/^预计 1 章 · 约 10 分钟/);
  });
});

describe('GenerationSettingsForm', () => {
  const form = (extra: Partial<Parameters<typeof GenerationSettingsForm>[0]> = {}) =>
    render(
      <GenerationSettingsForm
        depthMode="standard"
        readerProfile="experienced"
        onDepthModeChange={vi.fn()}
        onReaderProfileChange={vi.fn()}
        onBookLanguageChange={vi.fn()}
        onTokenStrategyChange={vi.fn()}
        onGenerate={vi.fn()}
        onCancel={vi.fn()}
        {...extra}
      />,
    );
  const line = () => document.querySelector('.generation-estimate-line')?.textContent;

  it('estimates the pending outline, else the default cap of the depth', () => {
    form({ pendingOutline: outlineOf(9) });
    expect(line()).toMatch(/^按当前深度与 Token 策略重算全书撰写：预计 9 章/);
    cleanup();
    form();
    expect(line()).toBe('按「标准」默认章节上限粗算：预计 14 章 · 约 101 分钟 · API 约 ¥3.4 · 每章约 4000-6000 字（含大纲一次调用）');
    expect(screen.getAllByRole('combobox')).toHaveLength(4);
  });

  it('joins the lead with ": " in English, and shows cancel only while planning', async () => {
    await i18n.changeLanguage('en-US');
    form({ generating: true, phase: 'architecture', hasExistingBooks: true });
    expect(line()).toMatch(/^Rough estimate for the default chapter cap of "Standard": Est\. 14 chapters/);
    expect((screen.getByRole('button', { name: 'Generating outline...' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(screen.getByText('Planning Outline')).toBeTruthy();
    cleanup();
    form({ hasExistingBooks: true });
    expect(screen.getByRole('button', { name: 'Regenerate Outline (New Book)' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
  });

  it('says how long a silent model has been waited for while the outline is planned', async () => {
    vi.useFakeTimers();
    const controller = new AbortController();
    try {
      // A request the service accepted and never answered.
      const silent = withIdleTimeout(
        (_input, init) => new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(new Error('aborted')))),
        { firstByteMs: 600_000, betweenChunksMs: 600_000 },
      );
      const request = silent('http://127.0.0.1/v1/chat/completions', { signal: controller.signal }).catch(() => null);
      form({ generating: true, phase: 'architecture' });
      act(() => void vi.advanceTimersByTime(3000));
      expect(screen.queryByTestId('model-waiting')).toBeNull();
      act(() => void vi.advanceTimersByTime(5000));
      expect(screen.getByTestId('model-waiting').textContent).toBe('正在等待模型响应（已 8 秒没有收到数据）');
      controller.abort();
      await request;
    } finally {
      vi.useRealTimers();
    }
  });
});
