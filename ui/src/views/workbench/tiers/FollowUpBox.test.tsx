import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { APICallError } from 'ai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { GENERAL_SCAN } from '../heuristics/testScans';
import { generateAdaptiveParagraphs } from '../heuristics/paragraphs';
import { askParagraphFollowUp } from '../representation/comprehension';
import { AdaptiveParagraphsTier } from './AdaptiveParagraphsTier';

vi.mock('../representation/comprehension', () => ({ askParagraphFollowUp: vi.fn() }));

const paragraphs = generateAdaptiveParagraphs(GENERAL_SCAN);

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  vi.mocked(askParagraphFollowUp).mockReset();
});
afterEach(cleanup);

describe('follow-up questions in the paragraphs panel', () => {
  it('a preset asks at once and the answer grows chunk by chunk; the pager keeps it, the outline clears it', async () => {
    vi.mocked(askParagraphFollowUp).mockImplementation(async ({ onChunk }) => {
      onChunk?.('第一句', '第一句');
      onChunk?.('<b>第二句</b>', '第一句<b>第二句</b>');
      return '第一句<b>第二句</b>';
    });
    render(<AdaptiveParagraphsTier paragraphs={paragraphs} onNavigateToFile={() => undefined} projectName="ledger" sourcePath="/p" />);
    fireEvent.click(screen.getByRole('button', { name: '🛡️ 极端并发或异常时系统如何防御？' }));
    await waitFor(() => expect(document.querySelector('.tier-follow-up-answer')?.textContent).toBe('第一句第二句'));
    expect(vi.mocked(askParagraphFollowUp).mock.calls[0][0]).toMatchObject({
      question: '🛡️ 极端并发或异常时系统如何防御？',
      projectName: 'ledger',
      paragraph: paragraphs[0],
    });

    fireEvent.click(screen.getByRole('button', { name: '下一个维度' }));
    expect(document.querySelector('.tier-follow-up-answer')).not.toBeNull();
    fireEvent.click(document.querySelectorAll('.tier-outline-item')[0]);
    expect(document.querySelector('.tier-follow-up-answer')).toBeNull();
  });

  it('a blank question sends nothing; a failure is said in our words with the service\'s status and message', async () => {
    const refused = new APICallError({ message: 'Unauthorized', url: 'u', requestBodyValues: {}, statusCode: 401, responseBody: '{"error":{"message":"invalid api key"}}' });
    vi.mocked(askParagraphFollowUp).mockRejectedValue(refused);
    render(<AdaptiveParagraphsTier paragraphs={paragraphs} onNavigateToFile={() => undefined} />);
    const field = screen.getByPlaceholderText('输入你想深挖的问题，按 Enter 发送...');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(askParagraphFollowUp).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '状态在哪里变？' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(await screen.findByText('⚠️ 模型服务拒绝了 API Key（HTTP 401）：invalid api key。请在「系统设置 -> AI 模型配置」中检查 API Key。')).toBeTruthy();
    expect(vi.mocked(askParagraphFollowUp).mock.calls[0][0].projectName).toBe('项目代码');
  });
});
