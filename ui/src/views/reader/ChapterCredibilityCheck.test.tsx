import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import { installFakeShell, removeFakeShell } from '../settings/testShell';
import { ChapterCredibilityCheck } from './ChapterCredibilityCheck';
import { collectCitations, countInferences, spotCheckScore } from './credibility';

afterEach(() => {
  cleanup();
  removeFakeShell();
});

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  installFakeShell({
    read_source_snippet_command: (args) => {
      if (args.filePath === 'src/gone.ts') throw 'File not found: src/gone.ts';
      if (args.filePath === 'src/blank.ts') return { path: args.filePath, startLine: 1, endLine: 1, content: '  \n', language: 'typescript' };
      return { path: args.filePath, startLine: args.startLine, endLine: args.endLine, content: 'x'.repeat(200) + '\nsecond', language: 'typescript' };
    },
  });
});

const rows = () => [...document.querySelectorAll<HTMLElement>('.audit-result-item')];

describe('citations and inferences', () => {
  it('collects markers and fact links once each, and counts both inference forms', () => {
    const text =
      'A [FACT:src/a.rs:1-3] B [FACT:src/a.rs:1-3] C [FACT:./src/a.rs:L1-L3] [📎 x](fact://open/src%2Fb.rs/2/2) ' +
      '[FACT:src/a.rs] [INFERENCE] 〔推断·A1 b〕 〔推断!〕';
    expect(collectCitations(text).map((ref) => `${ref.path}:${ref.startLine}-${ref.endLine}`)).toEqual(['src/a.rs:1-3', 'src/b.rs:2-2']);
    expect(countInferences(text)).toBe(2);
  });

  it('counts the citations kept as unverified references, in every book language', async () => {
    const text =
      'A [FACT:src/a.rs:1-3] B （未核实的引用：src/a.rs:9000-9010） C (unverified reference: ../x.rs:1-2) ' +
      'D (nicht überprüfte Quelle: src/b.rs:5-9) (just a remark)';
    render(<ChapterCredibilityCheck content={text} sourcePath="/p" />);
    expect(screen.getByTestId('unverified-count').textContent).toBe('3 处未核实的引用');
    cleanup();
    await i18n.changeLanguage('en-US');
    render(<ChapterCredibilityCheck content="[FACT:src/a.rs:1-3]" sourcePath="/p" />);
    expect(screen.queryByTestId('unverified-count')).toBeNull();
  });

  it('scores only what was compared with the source', () => {
    const fact = { path: 'a', startLine: 1, endLine: 1, raw: '' };
    expect(spotCheckScore([{ fact, status: 'verified' }, { fact, status: 'failed' }, { fact, status: 'verified' }]).score).toBe(67);
    expect(spotCheckScore([{ fact, status: 'verified' }, { fact, status: 'checking' }]).score).toBe(0);
    expect(spotCheckScore([{ fact, status: 'unchecked' }])).toEqual({ score: 100, verified: 0, checked: 0 });
  });
});

describe('ChapterCredibilityCheck', () => {
  const seven = Array.from({ length: 7 }, (_, i) => `[FACT:src/f${i}.ts:${i + 1}-${i + 1}]`).join(' ');

  it('checks five of seven citations against the source, with snippet cuts, reasons and the score', async () => {
    render(<ChapterCredibilityCheck content={`${seven} [FACT:src/gone.ts:1-2]`} sourcePath="/project" />);
    expect(document.querySelector('.chapter-credibility-bar')?.textContent).toContain('本章 8 处物理行号锚定');
    fireEvent.click(screen.getByRole('button', { name: '🎲 抽查 5 处引用行号' }));
    expect(rows().every((row) => row.className.includes('status-checking'))).toBe(true);
    await waitFor(() => expect(rows().some((row) => row.className.includes('status-checking'))).toBe(false));
    expect(rows()).toHaveLength(5);
    const verified = rows().filter((row) => row.className.includes('status-verified'));
    expect(verified[0].textContent).toContain('（2 行物理代码）');
    expect(verified[0].querySelector('pre')?.textContent).toBe('x'.repeat(180) + '...');
    const failed = rows().filter((row) => row.className.includes('status-failed'));
    // The host's "File not found" shows in the interface language, with its path.
    failed.forEach((row) => expect(row.textContent).toContain('找不到文件：src/gone.ts'));
    const tag = document.querySelector('.score-tag') as HTMLElement;
    expect(tag.textContent).toBe(`${Math.round((verified.length / 5) * 100)}% 引用行号核验通过 (${verified.length}/5)`);
    expect(tag.className).toContain(failed.length ? 'score-warn' : 'score-perfect');
  });

  it('fails blank snippets and says "not checked" without a project folder', async () => {
    const { rerender } = render(<ChapterCredibilityCheck content="[FACT:src/blank.ts:1-1]" sourcePath="/project" />);
    fireEvent.click(screen.getByRole('button', { name: '🎲 抽查 1 处引用行号' }));
    await waitFor(() => expect(rows()[0].textContent).toContain('行号范围内代码为空或文件未命中'));

    rerender(<ChapterCredibilityCheck content="[FACT:src/a.ts:5-5] [FACT:src/b.ts:1-9]" />);
    fireEvent.click(screen.getByRole('button', { name: '🎲 抽查 2 处引用行号' }));
    await waitFor(() => expect(rows().every((row) => row.className.includes('status-unchecked'))).toBe(true));
    expect(document.querySelector('.score-tag')?.textContent).toBe('未核验 (0/2)');
    expect(document.body.textContent).not.toContain('引用行号核验通过');

    fireEvent.click(screen.getByRole('button', { name: '收起 ×' }));
    expect(rows()).toHaveLength(0);
  });

  it('says what was checked, in the interface language', async () => {
    await i18n.changeLanguage('en-US');
    render(<ChapterCredibilityCheck content="[FACT:src/a.ts:1-2] [INFERENCE]" sourcePath="/project" />);
    expect(document.querySelector('.chapter-credibility-bar')?.textContent).toContain('1 FACT citation');
    // A chapter of one citation is offered a check of one.
    const check = screen.getByRole('button', { name: '🎲 Spot-check 1 citation' });
    expect(check.title).toBe(
      'Pick 1 FACT citation of this chapter at random and check in the local source that the cited lines exist and hold code',
    );
    fireEvent.click(check);
    await waitFor(() => expect(document.querySelector('.score-tag')?.textContent).toBe('100% of cited line ranges found (1/1)'));
    const drawer = document.querySelector('.chapter-credibility-drawer')?.textContent ?? '';
    expect(drawer).toContain('the lines were checked, not the claims about them');
    expect(drawer).toContain('(2 lines)');
    expect(document.body.textContent).not.toMatch(/\p{Script=Han}/u);
  });

  it('has no spot check for a chapter without citations', () => {
    render(<ChapterCredibilityCheck content="Only concepts here." />);
    expect(screen.getByText('本章主要为概念导引，未设行号锚定')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });
});
