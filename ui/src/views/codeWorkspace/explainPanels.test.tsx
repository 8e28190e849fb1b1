import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FactMapEntry } from '../../api/types';
import i18n from '../../app/i18n';
import type { FourLayerExplanation } from '../../explain/services';
import { BookReferencesPanel } from './BookReferencesPanel';
import { FourLayerExplainPanel } from './FourLayerExplainPanel';
import { SelectionExplainPanel, type SelectionExplainPanelProps } from './SelectionExplainPanel';

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
});
afterEach(cleanup);

const result: FourLayerExplanation = {
  symbolName: 'run',
  filePath: 'src/run.rs',
  architectureContext: 'Arch **text**',
  responsibility: 'Resp text',
  codeDeepDive: 'Code text',
  designRationale: 'Design text',
  summary: 'The gist',
  snippetStartLine: 10,
  snippetEndLine: 40,
  lineByLine: [
    { lineNumber: 12, sourceLine: '  let a = 1;', explanation: 'sets a' },
    { lineNumber: 40, sourceLine: '}', explanation: 'ends' },
  ],
};

const cardTitles = () => screen.queryAllByRole('button', { expanded: true }).concat(screen.queryAllByRole('button', { expanded: false }));

describe('FourLayerExplainPanel', () => {
  it('shows loading, then an error with retry, then the hint, in that precedence', () => {
    const retry = vi.fn();
    const view = render(<FourLayerExplainPanel result={result} loading error="boom" onRegenerate={retry} />);
    expect(view.container.textContent).toBe(i18n.t('fourLayer.loading'));
    view.rerender(<FourLayerExplainPanel result={result} error="boom" onRegenerate={retry} />);
    expect(screen.getByRole('alert').textContent).toBe('boom');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(retry).toHaveBeenCalled();
    view.rerender(<FourLayerExplainPanel result={null} />);
    expect(view.container.textContent).toContain('4-Layer Explain');
  });

  it('shows the non-blank layers with L4 closed, the remapped notes and line jumps; card states survive a new result', () => {
    const jump = vi.fn();
    const view = render(<FourLayerExplainPanel result={{ ...result, designRationale: ' ' }} fromCache snippetStartLine={40} snippetEndLine={40} onSelectLine={jump} />);
    expect(screen.getByText('Cached')).toBeTruthy();
    expect(cardTitles().filter((b) => b.className === 'layer-card-header')).toHaveLength(4); // three layers and the notes
    expect(screen.queryByText('Design Rationale & Pitfall Guide')).toBeNull();
    // Highlighting line 40 keeps both note numbers.
    expect(screen.getByText('2 lines')).toBeTruthy();
    expect(screen.getByText('L12')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Click to jump and highlight line 40 in source code editor'));
    expect(jump).toHaveBeenCalledWith(40);
    expect(view.container.querySelector('.layer-card-content strong')?.textContent).toBe('text');

    view.rerender(<FourLayerExplainPanel result={result} />);
    const l4 = screen.getByRole('button', { name: /Design Rationale/ });
    expect(l4.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: /Architectural Role/ }));
    view.rerender(<FourLayerExplainPanel result={{ ...result, lineByLine: undefined, summary: undefined }} />);
    expect(screen.getByRole('button', { name: /Architectural Role/ }).getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByText('Line-by-line Interpretation')).toBeNull();
    expect(screen.queryByText('Core Gist')).toBeNull();
  });

  it('copies the report, with the gist and notes only when present', async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const view = render(<FourLayerExplainPanel result={result} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy Report' })));
    expect(writeText.mock.calls[0]).toEqual([
      [
        '# 4-Layer Deep Explain: run',
        '> File: src/run.rs',
        '',
        '> **Core Gist**：The gist',
        '',
        '## 1. Architectural Role & Positioning',
        'Arch **text**',
        '',
        '## 2. Functional Contract & Responsibility',
        'Resp text',
        '',
        '## 3. Core Execution Flow & Logic Walkthrough',
        'Code text',
        '',
        '## 4. Design Rationale & Pitfall Guide',
        'Design text',
        '',
        '## Line-by-line Interpretation',
        '- L12 `  let a = 1;`：sets a',
        '- L40 `}`：ends',
      ].join('\n'),
    ]);
    expect(screen.getByRole('button', { name: 'Copied' }).textContent).toBe('✓');
    view.rerender(<FourLayerExplainPanel result={{ ...result, summary: undefined, lineByLine: [] }} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copied' })));
    const plain = writeText.mock.calls[1][0];
    expect(plain).not.toContain('Core Gist');
    expect(plain).not.toContain('Line-by-line');
    expect(plain.endsWith('Design text\n')).toBe(true);
  });
});

describe('SelectionExplainPanel', () => {
  const base: SelectionExplainPanelProps = { quote: 'x', professional: 'Pro', plainExplanation: 'Plain', metaphor: '' };

  it('gives loading and then an error precedence over the explanation', () => {
    const view = render(<SelectionExplainPanel {...base} loading error="bad" />);
    expect(view.container.textContent).toBe('Waiting for the model: 0 s');
    const regenerate = vi.fn();
    const dismiss = vi.fn();
    view.rerender(<SelectionExplainPanel {...base} error="bad" onRegenerate={regenerate} onDismissError={dismiss} />);
    expect(view.container.querySelector('.notice-text')?.textContent).toBe('bad');
    expect(view.container.textContent).not.toContain('Pro');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect([regenerate.mock.calls.length, dismiss.mock.calls.length]).toEqual([1, 1]);
  });

  it('counts the wait for the model up each second, stops it, and then offers to ask again', () => {
    vi.useFakeTimers();
    try {
      const stop = vi.fn();
      const ask = vi.fn();
      const view = render(<SelectionExplainPanel {...base} loading onStop={stop} onRegenerate={ask} />);
      const status = () => screen.getByRole('status').textContent;
      expect(status()).toBe('Waiting for the model: 0 sStop');
      act(() => vi.advanceTimersByTime(3000));
      expect(status()).toBe('Waiting for the model: 3 sStop');
      act(() => vi.advanceTimersByTime(62_000));
      expect(status()).toContain('65 s');
      fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
      expect(stop).toHaveBeenCalledTimes(1);
      view.rerender(<SelectionExplainPanel {...base} professional="" plainExplanation="" stopped onStop={stop} onRegenerate={ask} />);
      expect(view.container.textContent).toBe('Explanation stopped.Ask again');
      fireEvent.click(screen.getByRole('button', { name: 'Ask again' }));
      expect(ask).toHaveBeenCalledTimes(1);
      // A new wait counts from nought again.
      view.rerender(<SelectionExplainPanel {...base} loading onStop={stop} />);
      expect(status()).toBe('Waiting for the model: 0 sStop');
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['long plain prose', 'word '.repeat(31).trim(), undefined, false],
    ['long prose with a code sign', `${'word '.repeat(31)}a = b`, undefined, true],
    ['long prose with a range', 'word '.repeat(31).trim(), { startLine: 3, endLine: 3 }, true],
    ['short prose', 'a short line', undefined, true],
    ['short prose known to be prose', 'a short line', undefined, false, false],
    ['prose known to be code', 'word '.repeat(31).trim(), undefined, true, true],
  ])('full form shows %s as code: %s', (_name, quote, selectionRange, asCode, code?: boolean) => {
    const view = render(<SelectionExplainPanel {...base} quote={quote} selectionRange={selectionRange} code={code} />);
    expect(view.container.querySelector('blockquote') === null).toBe(asCode);
  });

  it('offers the deep dive only with both explanations and an action, and shows its result and error', () => {
    const deep = vi.fn();
    const view = render(<SelectionExplainPanel {...base} plainExplanation="" onDeepExplain={deep} />);
    expect(screen.queryByRole('button', { name: 'Deep dive' })).toBeNull();
    view.rerender(<SelectionExplainPanel {...base} metaphor="Like a desk" fromCache onDeepExplain={deep} deepDive="Deeper" deepExplainError="late" />);
    expect(screen.getByText('Loaded from local history, consuming 0 API tokens.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Re-run deep dive' }));
    expect(deep).toHaveBeenCalled();
    expect(screen.getByText('Like a desk')).toBeTruthy();
    expect(screen.getByText('Deeper')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('late');
    view.rerender(<SelectionExplainPanel {...base} onDeepExplain={deep} deepExplaining />);
    expect((screen.getByRole('button', { name: 'Deep diving…' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('compact form folds the quote, tags the range and offers no deep dive without an action', () => {
    const redo = vi.fn();
    render(<SelectionExplainPanel {...base} quote={'a\nb'} compact selectionRange={{ startLine: 4, endLine: 5 }} onRegenerate={redo} />);
    expect(screen.getByText('L4-L5')).toBeTruthy();
    expect(screen.getByText('Lines: 2 · characters: 3')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Deep/ })).toBeNull();
    expect(document.querySelector('pre')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'View snippet ▼' }));
    expect(document.querySelector('pre')?.textContent).toBe('a\nb');
    fireEvent.click(screen.getByRole('button', { name: 'Re-explain' }));
    expect(redo).toHaveBeenCalled();
  });
});

describe('BookReferencesPanel', () => {
  const facts: FactMapEntry[] = [
    { id: 'f1', chapterId: 'c1', chapterTitle: 'Scheduling', filePath: 'a.rs', startLine: 3, endLine: 9, contextSnippet: 'The queue' },
    { id: 'f2', chapterId: 'c2', chapterTitle: 'Storage', filePath: 'a.rs', startLine: 20, endLine: 22 },
  ];

  it('is absent while loading or without facts, and opens chapters, highlights lines and collapses', () => {
    const chapter = vi.fn();
    const fact = vi.fn();
    const view = render(<BookReferencesPanel facts={[]} onNavigateToChapter={chapter} onSelectFact={fact} />);
    expect(view.container.innerHTML).toBe('');
    view.rerender(<BookReferencesPanel facts={facts} loading onNavigateToChapter={chapter} onSelectFact={fact} />);
    expect(view.container.innerHTML).toBe('');
    view.rerender(<BookReferencesPanel facts={facts} onNavigateToChapter={chapter} onSelectFact={fact} />);
    expect(screen.getByText('2 citations')).toBeTruthy();
    expect(screen.getByText('L3-9')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Storage' }));
    expect(chapter).toHaveBeenCalledWith('c2');
    fireEvent.click(screen.getAllByRole('button', { name: 'Locate Line Range' })[0]);
    expect(fact).toHaveBeenCalledWith(facts[0]);
    fireEvent.click(screen.getByTitle('Collapse book references'));
    expect(screen.queryByText('Scheduling')).toBeNull();
    expect(view.container.querySelector('.book-references-panel.collapsed')).toBeTruthy();
  });
});
