import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { APICallError } from 'ai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { ModelRequestError } from '../../../llm/errors';
import { extractProjectBrief } from '../heuristics/brief';
import { GENERAL_SCAN } from '../heuristics/testScans';
import { CodeComprehension } from '../representation/comprehension';
import { briefOverviewSnippet, techBeyondLanguage } from './briefOverview';
import { ProjectBriefTier } from './ProjectBriefTier';

vi.mock('../representation/comprehension', () => ({ CodeComprehension: vi.fn() }));

const brief = extractProjectBrief(GENERAL_SCAN);

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  vi.mocked(CodeComprehension).mockReset();
});
afterEach(cleanup);

describe('the brief panel in plain words', () => {
  it('a brief without steps and modules still sends the header lines and the three section headings', () => {
    const text = briefOverviewSnippet({ ...brief, coreFunctions: [], workflowSteps: [], codebaseModules: [], headline: '', problemSolved: '' }, '');
    const lines = text.split('\n');
    expect(lines[0]).toBe(`// ${'='.repeat(42)}`);
    expect(lines.at(-1)).toBe(lines[0]);
    expect(lines).toContain('// 核心功能点清单:');
    expect(lines).toContain('// 全链路运作机制:');
    expect(lines).toContain('// 源码工程模块:');
    expect(lines).toContain('// 解决痛点: 提升开发效率与运行性能');
    expect(text).not.toContain('// 源码目录');
  });

  it('streams the overview as plain text in the summary mode; a failure is said in our words and retries', async () => {
    // A reply whose body broke off: the SDK's own text and the transport's are not for the user, the reason is.
    const cut = new APICallError({ message: 'Failed to process successful response', url: 'u', requestBodyValues: {}, statusCode: 200, cause: new TypeError('Failed to fetch: Operation timed out after 90000 milliseconds') });
    vi.mocked(CodeComprehension)
      .mockRejectedValueOnce(cut)
      .mockImplementationOnce(async ({ onChunk }) => {
        onChunk?.('### 核心', '### 核心');
        onChunk?.('目的', '### 核心目的');
        return '### 核心目的';
      });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<ProjectBriefTier brief={brief} scanResult={GENERAL_SCAN} onNavigateToFile={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: '💬 大白话即时速览' }));
    const said = await screen.findByText(/回复传输途中连接中断（连接超时）/);
    expect(said.textContent).not.toMatch(/Failed to process|Operation timed out/);
    expect(vi.mocked(CodeComprehension).mock.calls[0][0]).toMatchObject({
      mode: 'summary',
      styleRefinement: 'plain',
      lengthRefinement: 'detail',
      topicTitle: `《${brief.title}》功能全景与本质深度剖析（通俗读懂版）`,
    });
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await waitFor(() => expect(document.querySelector('.brief-overview-text')?.textContent).toBe('### 核心目的'));
    fireEvent.click(screen.getByRole('button', { name: '📋 结构化提炼' }));
    expect(document.querySelector('.brief-overview-text')).toBeNull();
  });

  it.each([
    ['cut off at the output limit', { kind: 'cutOff' } as const, true, '回复在达到输出上限时被截断，没有写完（共发送 1 次请求）。请重试；如果反复出现，请换用输出上限更大的模型。'],
    ['closed without its end', { kind: 'unfinished' } as const, true, '回复没有结束就中断了：服务关闭了数据流，却没有给出结束标记（共发送 1 次请求）。请重试'],
    ['of markers only', { kind: 'noProse', raw: '[FACT:x.py:1-2]' } as const, false, '回复只有引用标记或标题，没有正文'],
    ['of JSON data', { kind: 'json', raw: '{"summary":"x"}' } as const, false, '回复是 JSON 数据，而不是要求的正文'],
  ])('an overview %s: kept on screen as far as it came when it is text, marked right after it, with a retry', async (_name, failure, kept, said) => {
    const text = failure.kind === 'noProse' || failure.kind === 'json' ? failure.raw : '### 核心目的\n它负责';
    vi.mocked(CodeComprehension).mockImplementationOnce(async ({ onChunk }) => {
      onChunk?.(text, text);
      throw new ModelRequestError({ ...failure, requests: 1 });
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<ProjectBriefTier brief={brief} scanResult={GENERAL_SCAN} onNavigateToFile={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: '💬 大白话即时速览' }));
    const mark = await screen.findByRole('alert');
    expect(mark.textContent).toContain(said);
    const shown = document.querySelector('.brief-overview-text');
    if (kept) {
      expect(shown!.textContent).toBe(text);
      expect(shown!.compareDocumentPosition(mark) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    } else {
      expect(shown).toBeNull();
    }
    expect(screen.getByRole('button', { name: '重试' })).toBeTruthy();
  });
});

describe('the meta line', () => {
  it.each([
    ['Python · Python', 'Python', ''],
    ['Python / Shell · Python + FastAPI', 'Python', 'Shell · FastAPI'],
    ['TypeScript · React + Vite + typescript', 'TypeScript', 'React + Vite'],
    ['Rust · 本地工程环境', 'Rust', '本地工程环境'],
    ['Go + gRPC', 'Go', 'gRPC'],
  ])('%s under %s names the language only once', (techBase, language, expected) => {
    expect(techBeyondLanguage(techBase, language)).toBe(expected);
  });

  it('shows the language once, and no dangling separator when nothing else is known', () => {
    const python = { ...brief, techBase: 'Python · Python', metrics: { ...brief.metrics, primaryLanguage: 'Python', totalFiles: 3, totalLines: 1200 } };
    render(<ProjectBriefTier brief={python} scanResult={GENERAL_SCAN} onNavigateToFile={() => undefined} />);
    expect(document.querySelector('.brief-meta')?.textContent).toBe('Python · 3 个源文件 · 1,200 行代码');
  });
});
