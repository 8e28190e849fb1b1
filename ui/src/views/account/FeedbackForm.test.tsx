import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { FeedbackForm } from './FeedbackForm';

let shell: FakeShell;

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  shell = installFakeShell({ feedback_submit: () => ({ ok: true }) });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

const titleField = () => screen.getByPlaceholderText('例如：导出 Markdown 格式在 Obsidian 中渲染异常') as HTMLInputElement;
const detailsField = () => document.getElementById('feedback-details') as HTMLTextAreaElement;
const button = () => document.querySelector('button[type="submit"]') as HTMLButtonElement;

async function send(title: string, details: string) {
  fireEvent.change(titleField(), { target: { value: title } });
  fireEvent.change(detailsField(), { target: { value: details } });
  await act(async () => {
    fireEvent.click(button());
  });
}

describe('FeedbackForm', () => {
  it.each([
    ['abc', '这里是十个字以上的详细描述', '反馈标题至少需要 4 个字，请简要说明问题。'],
    ['   abc   ', '这里是十个字以上的详细描述', '反馈标题至少需要 4 个字，请简要说明问题。'],
    ['导出异常', '  太短了  ', '问题详情至少需要 10 个字，以便工程师准确排查与复现。'],
  ])('refuses title %j / details %j before sending anything', async (title, details, message) => {
    render(<FeedbackForm />);
    await send(title, details);
    expect(document.querySelector('.error-banner')?.textContent).toBe(message);
    expect(shell.callsOf('feedback_submit')).toEqual([]);
  });

  it('sends trimmed texts, leaves out a blank contact, and counts in UTF-16 units', async () => {
    render(<FeedbackForm />);
    fireEvent.change(titleField(), { target: { value: '  𝒜𝒜  ' } });
    expect(screen.getByText('4 / 4').getAttribute('style')).toContain('rgb(16, 185, 129)');
    expect(screen.getByText('0 / 10').getAttribute('style')).toContain('rgb(148, 163, 184)');
    fireEvent.change(screen.getByPlaceholderText('手机号或邮箱，方便处理后向您同步进度'), { target: { value: '   ' } });
    await send('  abcd  ', ' 0123456789 ');
    expect(shell.callsOf('feedback_submit')).toEqual([
      { category: 'bug', title: 'abcd', body: '0123456789', attachLogs: false },
    ]);
  });

  it('after a success empties title and details, keeps the rest, and cools off for 60 seconds', async () => {
    vi.useFakeTimers();
    render(<FeedbackForm />);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'billing' } });
    fireEvent.change(screen.getByPlaceholderText('手机号或邮箱，方便处理后向您同步进度'), { target: { value: ' a@b.c ' } });
    fireEvent.click(screen.getByRole('checkbox'));
    await send('导出异常', '导出的 Markdown 在 Obsidian 里显示错乱');

    expect(shell.callsOf('feedback_submit')).toEqual([
      { category: 'billing', title: '导出异常', body: '导出的 Markdown 在 Obsidian 里显示错乱', contact: 'a@b.c', attachLogs: true },
    ]);
    expect(document.querySelector('.feedback-success-text')?.textContent).toBe(
      '✓ 问题反馈已成功提交！感谢您的宝贵建议，工程师将尽快跟进排查。',
    );
    expect([titleField().value, detailsField().value]).toEqual(['', '']);
    expect((screen.getByRole('combobox') as HTMLSelectElement).value).toBe('billing');
    expect((screen.getByRole('checkbox') as HTMLInputElement).checked).toBe(true);
    expect(button().textContent).toBe('提交反馈 (60s)');
    expect(button().disabled).toBe(true);

    for (let left = 59; left >= 1; left -= 1) {
      act(() => void vi.advanceTimersByTime(999));
      expect(button().textContent).toBe(`提交反馈 (${left + 1}s)`);
      act(() => void vi.advanceTimersByTime(1));
      expect(button().textContent).toBe(`提交反馈 (${left}s)`);
    }
    act(() => void vi.advanceTimersByTime(1000));
    expect(button().textContent).toBe('提交反馈');
    expect(button().disabled).toBe(false);
  });

  it.each([
    ['HTTP 429 https://api.quorvelant.app/v1/feedback：提交过于频繁，请等待 45 秒后再试（或 wait 9s）', '提交反馈 (45s)'],
    ['Too many requests, please WAIT 5s', '提交反馈 (5s)'],
    ['连不上账号服务，请稍后再试', '提交反馈'],
  ])('a refusal %j shows its text and sets the button to %j', async (refusal, label) => {
    shell.handlers.feedback_submit = fail(refusal);
    render(<FeedbackForm />);
    await send('导出异常', '导出的 Markdown 在 Obsidian 里显示错乱');
    expect(document.querySelector('.error-banner')?.textContent).toBe(refusal);
    expect(button().textContent).toBe(label);
    expect(titleField().value).toBe('导出异常');
  });
});
