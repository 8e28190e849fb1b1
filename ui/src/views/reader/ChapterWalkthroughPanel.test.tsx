import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import { installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { ChapterWalkthroughPanel } from './ChapterWalkthroughPanel';

class FakeUtterance {
  lang = '';
  rate = 1;
  onend: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly text: string) {}
}

let spoken: FakeUtterance[];
let shell: FakeShell;
const synth = { speak: vi.fn((u: FakeUtterance) => spoken.push(u)), cancel: vi.fn() };

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  spoken = [];
  synth.speak.mockClear();
  synth.cancel.mockClear();
  vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance);
  Object.defineProperty(window, 'speechSynthesis', { value: synth, configurable: true });
  shell = installFakeShell({
    read_source_snippet_command: (args) => ({ path: args.filePath, startLine: 1, endLine: 2, content: 'const a = 1;', language: 'text' }),
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.unstubAllGlobals();
  delete (window as { speechSynthesis?: unknown }).speechSynthesis;
});

const CONTENT = 'An opening line that is long enough to be spoken first.\n\nThe loader [FACT:src/load.ts:1-2] reads it.';

describe('ChapterWalkthroughPanel', () => {
  it('speaks cue after cue, restarts on next, and stops after the last or when closed', async () => {
    const onClose = vi.fn();
    render(<ChapterWalkthroughPanel isOpen chapterTitle="Loading" chapterContent={CONTENT} sourcePath="/p" onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: '▶️ 播放讲解' }));
    expect(spoken.map((u) => [u.lang, u.rate])).toEqual([['zh-CN', 1]]);
    expect(spoken[0].text).toContain('《Loading》');

    // Next while playing speaks the next cue at once.
    fireEvent.click(screen.getByRole('button', { name: '下一幕 ⏭️' }));
    expect(spoken).toHaveLength(2);
    expect(spoken[1].text).toContain('src/load.ts 第 1 到 2 行');
    await waitFor(() => expect(document.querySelector('.walkthrough-code')?.textContent).toContain('const a = 1;'));

    // The end of a cue moves on; the end of the last stops playing.
    act(() => spoken[1].onend?.());
    expect(spoken).toHaveLength(3);
    act(() => spoken[2].onend?.());
    expect(spoken).toHaveLength(3);
    expect(screen.getByRole('button', { name: '▶️ 播放讲解' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '关闭演播厅' }));
    expect(synth.cancel).toHaveBeenCalled();
    expect(onClose).toHaveBeenCalled();
  });

  it('offers only exports that make a file: the script is downloaded, said to be only once the host saved it', async () => {
    const created: string[] = [];
    vi.stubGlobal('URL', { ...URL, createObjectURL: () => `blob:script-${created.length + 1}`, revokeObjectURL: () => undefined });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      created.push(this.download);
    });
    const tellEnd = (payload: Record<string, unknown>) => act(() => shell.tell('quorvelant:download-ended', payload));
    try {
      render(<ChapterWalkthroughPanel isOpen chapterTitle="Loading" chapterContent={CONTENT} sourcePath="/p" onClose={vi.fn()} />);
      const actions = [...document.querySelectorAll('.walkthrough-header-actions button')].map((b) => b.textContent);
      expect(actions).toEqual(['🎙️ 导出讲解剧本', '✕']);
      const exportButton = () => screen.getByRole('button', { name: /导出讲解剧本|已复制剧本/ });
      fireEvent.click(exportButton());
      expect(created).toEqual(['讲解剧本_Loading.md']);
      expect(document.querySelector('.walkthrough-toast')).toBeNull();
      tellEnd({ url: 'blob:script-1', status: 'saved', file: '讲解剧本_Loading (2).md', folder: '/home/u/Downloads' });
      await waitFor(() => expect(screen.getByRole('status').textContent).toBe('✅ 剧本 Markdown 已下载并已复制到剪贴板！'));

      fireEvent.click(exportButton());
      expect(document.querySelector('.walkthrough-toast')).toBeNull();
      tellEnd({ url: 'blob:script-2', status: 'failed', reason: 'IO error: Not a directory (os error 20)', folder: '/home/u/Downloads' });
      await waitFor(() => expect(screen.getByRole('status').textContent).toBe('❌ 剧本未能保存到 /home/u/Downloads：IO error: Not a directory (os error 20)'));
      expect(screen.getByRole('status').className).toBe('walkthrough-toast error');
      await act(() => i18n.changeLanguage('en-US'));
      expect(screen.getByRole('status').textContent).toBe('❌ The script was not saved in /home/u/Downloads: IO error: Not a directory (os error 20)');

      // A title with line breaks and other control characters is offered under a name a download keeps.
      cleanup();
      render(<ChapterWalkthroughPanel isOpen chapterTitle={'Two\r\nlines\u0007/here'} chapterContent={CONTENT} sourcePath="/p" onClose={vi.fn()} />);
      fireEvent.click(document.querySelector<HTMLButtonElement>('.walkthrough-header-actions button')!);
      expect(created.at(-1)).toBe('Walkthrough script_Two__lines__here.md');
    } finally {
      click.mockRestore();
    }
  });
});
