import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { HostError } from '../api/hostErrors';
import { ModelRequestError, describeModelFailure } from '../llm/errors';
import i18n from './i18n';
import { NoticeBoardProvider, NoticeList, useNoticeBoard, useViewNotices } from './Notice';
import { KeyedError, failureText, keyed, noticeText, type NoticeData, type NoticeText } from './notices';

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
});
afterEach(cleanup);

/** Raises one notice and shows the board the way a window does. */
function Shown({ notice }: { notice: NoticeData }) {
  const { board } = useViewNotices();
  return (
    <>
      <button type="button" onClick={() => board.show(notice)}>
        raise
      </button>
      <NoticeList notices={board.notices} onClose={board.clear} />
    </>
  );
}

describe('a notice on screen', () => {
  const stopped = '仓库文件过多，扫描在 5000 个文件处停止。建议在项目根添加排除目录或使用更小的源码子目录。';
  it.each<[string, NoticeText, string, string]>([
    [
      'the finished book',
      keyed('messages.notices.fullBookDone', { title: 'T' }),
      '全书已生成：《T》',
      'The book is complete: T',
    ],
    [
      'the scan, cut short, with its map',
      [failureText(new HostError(stopped)), keyed('app.scanDoneWithMap', { mapNote: keyed('app.mapReadyOpenFirst') })],
      `${stopped} 项目扫描完成。AI 项目地图已就绪，建议先打开地图再生成大纲。`,
      'The repository has too many files: the scan stopped after 5000 files. Exclude folders at the project root or open a smaller source folder. ' +
        'Project scan completed. AI project map is ready! We recommend exploring the map before generating an outline.',
    ],
    [
      'the outline cut to the chapter cap',
      keyed('app.outlineChaptersCut', { total: 200, count: 2 }),
      '模型规划了 200 章，超出本深度的上限，已保留前 2 章。',
      'The model planned 200 chapters, more than this depth allows; the first 2 are kept.',
    ],
    ['the reader’s export', keyed('bookReader.exportSuccess', { format: 'PDF' }), '全书 PDF 已成功导出！', 'The book was exported as PDF.'],
    [
      'an explanation the model failed',
      failureText(new ModelRequestError({ kind: 'status', status: 503, providerMessage: 'busy' }), describeModelFailure),
      '模型服务返回 HTTP 503：busy。',
      'The model service answered HTTP 503: busy.',
    ],
    [
      'an explanation asked without a model',
      failureText(new KeyedError('codeWorkspace.apiKeyRequired'), describeModelFailure),
      '请先在设置中配置 DeepSeek API Key。',
      'Please configure your DeepSeek API Key in settings first.',
    ],
    [
      'a host failure',
      failureText(new HostError('PDF 导出超时：文档未能完成加载。')),
      'PDF 导出超时：文档未能完成加载。',
      'PDF export timed out: the document did not finish loading.',
    ],
  ])('%s follows a language switch', async (_, message, chinese, english) => {
    render(<Shown notice={{ concern: 'any', kind: 'success', message }} />);
    fireEvent.click(screen.getByText('raise'));
    const text = () => document.querySelector('.notice-text')?.textContent;
    expect(text()).toBe(chinese);
    await act(() => i18n.changeLanguage('en-US'));
    expect(text()).toBe(english);
  });

  it('the failures the explanation services raise themselves follow the switch', async () => {
    const { explainReaderSelection, explainCodeSelection } = await import('../explain/services');
    const caught = await Promise.all([
      explainReaderSelection({ bookTitle: 'B', sectionLabel: '1', sectionTitle: 'S', selectedText: 'short' }).catch((e: unknown) => e),
      explainCodeSelection({ projectName: 'P', filePath: 'a.ts', language: 'ts', selectedText: '  ', surroundingContext: '', fileContext: '' }).catch((e: unknown) => e),
    ]);
    const texts = caught.map((error) => failureText(error, describeModelFailure));
    expect(texts.map((text) => noticeText(text))).toEqual(['选中的文字太短，请至少选择一句话或一个术语。', '请先在源码中选中要解读的内容。']);
    await i18n.changeLanguage('de-DE');
    expect(texts.map((text) => noticeText(text))).toEqual([
      'Der ausgewählte Text ist zu kurz. Wählen Sie mindestens einen Satz oder einen Begriff aus.',
      'Wählen Sie zuerst im Quelltext aus, was erklärt werden soll.',
    ]);
  });

  it('a raw provider text stays as it is, inside a sentence that follows the switch', async () => {
    const message = keyed('app.mapNotGenerated', { detail: failureText(new Error('disk full')) });
    expect(noticeText(message)).toBe('项目地图未生成：disk full');
    await i18n.changeLanguage('en-US');
    expect(noticeText(message)).toBe('Project map not generated: disk full');
  });
});

describe('the notice board', () => {
  const wrapper = ({ children }: { children?: ReactNode }) => <NoticeBoardProvider>{children}</NoticeBoardProvider>;
  const board = () => renderHook(() => useNoticeBoard(), { wrapper }).result;
  const listed = (notices: readonly NoticeData[]) => notices.map((n) => `${n.concern}:${n.kind}:${noticeText(n.message)}`);

  it('holds one notice per concern, the newest in place of the older', () => {
    const result = board();
    act(() => result.current!.show({ concern: 'outline', kind: 'error', message: 'first' }));
    act(() => result.current!.show({ concern: 'run', kind: 'warning', message: 'run' }));
    act(() => result.current!.show({ concern: 'outline', kind: 'error', message: 'second' }));
    expect(listed(result.current!.notices)).toEqual(['run:warning:run', 'outline:error:second']);
  });

  it('lets a later step or failure supersede every success said before, and keeps other failures', () => {
    const result = board();
    act(() => result.current!.show({ concern: 'project', kind: 'success', message: 'map ready' }));
    act(() => result.current!.show({ concern: 'run', kind: 'error', message: 'run failed' }));
    act(() => result.current!.show({ concern: 'outline', kind: 'success', message: 'outline saved' }));
    expect(listed(result.current!.notices)).toEqual(['run:error:run failed', 'outline:success:outline saved']);
    act(() => result.current!.show({ concern: 'outline', kind: 'error', message: 'planning failed' }));
    expect(listed(result.current!.notices)).toEqual(['run:error:run failed', 'outline:error:planning failed']);
  });

  it('clears by concern and kind', () => {
    const result = board();
    act(() => result.current!.show({ concern: 'run', kind: 'error', message: 'a' }));
    act(() => result.current!.show({ concern: 'changes', kind: 'warning', message: 'b' }));
    act(() => result.current!.show({ concern: 'chapter', kind: 'error', message: 'c' }));
    act(() => result.current!.clear({ concern: ['run', 'changes', 'chapter'], kind: 'error' }));
    expect(listed(result.current!.notices)).toEqual(['changes:warning:b']);
    act(() => result.current!.clear());
    expect(result.current!.notices).toEqual([]);
  });
});
