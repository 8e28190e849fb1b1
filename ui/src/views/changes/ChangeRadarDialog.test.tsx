import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChangeImpactReport, TouchedFact } from '../../api/types';
import i18n from '../../app/i18n';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { ChangeRadarDialog } from './ChangeRadarDialog';

const HUNK_A = '@@ -17,7 +17,7 @@ fn run()\n-old\n+new\n';
const HUNK_B = '@@ -40,3 +40,4 @@\n+added\n';

const fact = (raw: string, chapterId: string, diffHunk: string): TouchedFact => ({
  raw,
  path: 'src/app.rs',
  startLine: 17,
  endLine: 18,
  chapterTitle: `Chapter ${chapterId}`,
  chapterId,
  status: 'modified',
  diffHunk,
});

const report = (over: Partial<ChangeImpactReport> = {}): ChangeImpactReport => ({
  topic: 'Scheduler',
  totalChangedFiles: 0,
  topicChangedFiles: [],
  modifiedSymbols: [],
  touchedFacts: [],
  diffSnippet: '',
  summary: 'host summary',
  hasGit: true,
  gitStatus: 'ok',
  diffScope: 'lastCommit',
  factsChecked: true,
  ...over,
});

const CHANGED = report({
  totalChangedFiles: 3,
  topicChangedFiles: ['src/app.rs', 'src/b.rs'],
  modifiedSymbols: [{ filePath: 'src/app.rs', symbolName: 'fn run()', changeType: 'modified', lineRange: '-17,7 +17,7' }],
  touchedFacts: [
    fact('[FACT:src/app.rs:17-18]', 'c1', HUNK_A),
    fact('[FACT:src/app.rs:40-41]', 'c1', HUNK_B),
    fact('[FACT:src/app.rs:17-18]', 'c2', HUNK_A),
  ],
  diffSnippet: `diff --git a/src/app.rs b/src/app.rs\n${HUNK_A}`,
  diffScope: 'workingTree',
});

let shell: FakeShell;
const answer = (value: ChangeImpactReport | ((args: Record<string, unknown>) => unknown)) => {
  shell = installFakeShell({ query_git_diff_impact_command: typeof value === 'function' ? value : () => value });
};

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
});
afterEach(() => {
  cleanup();
  removeFakeShell();
});

function open(props: Partial<Parameters<typeof ChangeRadarDialog>[0]> = {}) {
  const onClose = vi.fn();
  const view = render(<ChangeRadarDialog sourcePath="/p" topic="Scheduler" onClose={onClose} {...props} />);
  return { onClose, view };
}

const statValues = () => Array.from(document.querySelectorAll('.radar-stat-value')).map((e) => e.textContent);

describe('ChangeRadarDialog', () => {
  it('asks the host with the topic, an empty key-file list and no book by default', async () => {
    answer(report());
    open();
    expect(screen.getByRole('status').textContent).toContain('正在透视 Git 历史');
    expect(screen.getByText('完成查看')).toBeTruthy(); // the footer shows while the query runs
    await screen.findByText('影响分析概览');
    expect(shell.callsOf('query_git_diff_impact_command')).toEqual([
      { sourcePath: '/p', topic: 'Scheduler', keyFiles: [], bookPath: null },
    ]);
  });

  it('nothing changed: zero counts, the topic summary and the all-clear line', async () => {
    answer(report());
    open({ bookPath: '/books/g/b' });
    await screen.findByText('影响分析概览');
    expect(statValues()).toEqual(['0 个', '0 处', '0 处']);
    expect(screen.getByText('近期变更未波及「Scheduler」主题的设定关键文件，该主题知识内容依然完全有效。')).toBeTruthy();
    expect(document.querySelector('.radar-all-clear')?.textContent).toContain('✅ 极好！');
    expect(screen.getByText('分析范围：最近一次提交（工作区没有未提交的改动）。')).toBeTruthy();
    expect(screen.queryByText('📄 Git 差异详情预览')).toBeNull();
  });

  it('changes: counts, the first fact selected with its hunk, repeats highlighted together, actions close first', async () => {
    answer(CHANGED);
    const onNavigateToFact = vi.fn();
    const onTriggerIncremental = vi.fn();
    const { onClose } = open({ bookPath: '/books/g/b', onNavigateToFact, onTriggerIncremental });
    await screen.findByText('⚡ 触及的物理 FACT 锚点代码区');
    expect(statValues()).toEqual(['2 个', '1 处', '3 处']);
    expect(document.querySelector('.radar-stat-hot')).toBeTruthy();
    const selected = () => Array.from(document.querySelectorAll('.radar-fact.selected strong')).map((e) => e.textContent);
    expect(selected()).toEqual(['[FACT:src/app.rs:17-18]', '[FACT:src/app.rs:17-18]']);
    const hunk = () => document.querySelectorAll('.radar-pre')[0].textContent;
    expect(hunk()).toBe(HUNK_A);
    expect(screen.getByText('📄 Git 差异详情预览')).toBeTruthy();

    fireEvent.click(screen.getByText('[FACT:src/app.rs:40-41]'));
    expect(selected()).toEqual(['[FACT:src/app.rs:40-41]']);
    expect(hunk()).toBe(HUNK_B);

    fireEvent.click(screen.getAllByText('前往章节阅读 ↗')[2]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onNavigateToFact).toHaveBeenCalledWith(CHANGED.touchedFacts[2]);
    expect(selected()).toEqual(['[FACT:src/app.rs:40-41]']); // navigating does not select

    fireEvent.click(screen.getByText('⚡ 仅针对受波及章节做增量更新'));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onTriggerIncremental).toHaveBeenCalledTimes(1);
    expect(onClose.mock.invocationCallOrder[1]).toBeLessThan(onTriggerIncremental.mock.invocationCallOrder[0]);
  });

  it('opened without callbacks shows neither the chapter nor the update button', async () => {
    answer(CHANGED);
    open();
    await screen.findByText('⚡ 触及的物理 FACT 锚点代码区');
    expect(screen.queryByText('前往章节阅读 ↗')).toBeNull();
    expect(screen.queryByText('⚡ 仅针对受波及章节做增量更新')).toBeNull();
  });

  it.each([
    ['notRepository', '该目录不在 Git 仓库中，无法读取近期变更；本次未做任何比对。'],
    ['missing', '未找到 Git 程序，无法读取近期变更；本次未做任何比对。'],
    ['failed', 'Git 读取变更失败（bad config line 1）；本次未做任何比对。'],
  ] as const)('without an answer from Git (%s) it says so and gives no all-clear', async (gitStatus, text) => {
    answer(report({ hasGit: false, gitStatus, gitMessage: 'bad config line 1', diffScope: 'none', factsChecked: false }));
    open({ bookPath: '/books/g/b' });
    await screen.findByText(text);
    expect(statValues()).toEqual(['0 个', '0 处', '0 处']);
    expect(document.querySelector('.radar-all-clear')).toBeNull();
    expect(screen.getByText('未读取到 Git 变更，FACT 事实锚点未做核对。')).toBeTruthy();
    expect(screen.queryByText('📄 Git 差异详情预览')).toBeNull();
  });

  it('a failing query shows only the error card; closing works from every control', async () => {
    answer(fail('源码目录不存在: /p'));
    const { onClose } = open();
    expect((await screen.findByRole('alert')).textContent).toBe('获取变更影响报告失败：源码目录不存在: /p');
    expect(screen.queryByText('影响分析概览')).toBeNull();
    fireEvent.click(screen.getByText('完成查看'));
    fireEvent.click(screen.getByTitle('关闭'));
    fireEvent.click(document.querySelector('.radar-dialog') as Element); // the panel swallows clicks
    fireEvent.click(document.querySelector('.radar-backdrop') as Element);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('ignores an answer for inputs that have since changed', async () => {
    let release: (value: ChangeImpactReport) => void = () => undefined;
    answer((args) =>
      args.topic === 'Old' ? new Promise<ChangeImpactReport>((resolve) => (release = resolve)) : report({ topic: 'New' }),
    );
    const { view, onClose } = open({ topic: 'Old' });
    view.rerender(<ChangeRadarDialog sourcePath="/p" topic="New" onClose={onClose} />);
    await screen.findByText('近期变更未波及「New」主题的设定关键文件，该主题知识内容依然完全有效。');
    await act(async () => release(CHANGED));
    await waitFor(() => expect(screen.queryByText('⚡ 触及的物理 FACT 锚点代码区')).toBeNull());
  });

  it('speaks the interface language', async () => {
    await i18n.changeLanguage('en-US');
    answer(report({ hasGit: false, gitStatus: 'notRepository', diffScope: 'none', factsChecked: false }));
    open();
    await screen.findByText(
      'This folder is not inside a Git repository, so recent changes could not be read; nothing was compared.',
    );
    expect(screen.getByText('Done')).toBeTruthy();
  });
});
