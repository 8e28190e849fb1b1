import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KnowledgeSearchItem } from '../../api/types';
import i18n from '../../app/i18n';
import { installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { KnowledgeSearchModal, type KnowledgeSearchModalProps } from './KnowledgeSearchModal';

const symbolHit: KnowledgeSearchItem = { id: 's1', category: 'symbol', title: 'parseConfig', filePath: 'src/config.ts', startLine: 4, endLine: 9 };
const bareSymbol: KnowledgeSearchItem = { id: 's2', category: 'symbol', title: 'noFile' };
const chapterHit: KnowledgeSearchItem = { id: 'c', category: 'chapter', title: 'Config', chapterId: 'ch-2', filePath: 'src/a.ts', startLine: 1, endLine: 1 };
const conceptFile: KnowledgeSearchItem = { id: 'k', category: 'concept', title: 'Loader', filePath: 'src/load.ts', startLine: 2, endLine: 3 };
const stepHit: KnowledgeSearchItem = { id: 'l', category: 'learningStep', title: 'Step', stepId: 'step-1' };

let shell: FakeShell;
let pending: { args: Record<string, unknown>; resolve: (items: KnowledgeSearchItem[]) => void }[];
/** Whether the dialog said "no results" at the moment each search went out. */
let emptyWhenSent: boolean[];

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  vi.useFakeTimers();
  pending = [];
  emptyWhenSent = [];
  shell = installFakeShell({
    search_unified_knowledge_command: (args) => {
      emptyWhenSent.push(document.querySelector('.knowledge-search-empty') !== null);
      return new Promise((resolve) => pending.push({ args, resolve: (items) => resolve({ query: args.query, total: items.length, items }) }));
    },
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

function open(props: Partial<KnowledgeSearchModalProps> = {}) {
  const handlers = { onClose: vi.fn(), onNavigateToCode: vi.fn(), onNavigateToChapter: vi.fn(), onNavigateToLearningStep: vi.fn() };
  const view = render(<KnowledgeSearchModal isOpen bookPath="/books/b" projectName="Demo" {...handlers} {...props} />);
  return { ...handlers, view, input: screen.getByRole('textbox') as HTMLInputElement, dialog: screen.getByRole('dialog') };
}

async function answer(index: number, items: KnowledgeSearchItem[]) {
  await act(async () => pending[index].resolve(items));
}

const type = (input: HTMLInputElement, text: string) => fireEvent.change(input, { target: { value: text } });
const key = (dialog: HTMLElement, name: string) => fireEvent.keyDown(dialog, { key: name });
const selectedTitle = () => document.querySelector('.knowledge-search-row.selected strong')?.textContent;

describe('KnowledgeSearchModal', () => {
  it('searches as the user types, one search at a time, the latest query next, with the category filter', async () => {
    const { input } = open();
    const calls = () => shell.callsOf('search_unified_knowledge_command');
    const empty = () => document.querySelector('.knowledge-search-empty');
    type(input, 'p');
    expect(calls()).toEqual([{ bookPath: '/books/b', query: 'p', category: null }]);
    type(input, 'pa');
    type(input, 'par');
    expect(calls()).toHaveLength(1);
    // No "no results" while the first search runs, nor when its reply comes for a query typed over.
    expect(empty()).toBeNull();
    await answer(0, []);
    expect(empty()).toBeNull();
    expect(calls()[1]).toEqual({ bookPath: '/books/b', query: 'par', category: null });
    await answer(1, []);
    expect(empty()).not.toBeNull();
    expect(emptyWhenSent).toEqual([false, false]);

    fireEvent.click(screen.getByRole('tab', { name: /Learning Unit/ }));
    expect(calls()[2].category).toBe('learningStep');

    // Clearing sends nothing and empties the list at once.
    await answer(2, [symbolHit]);
    expect(screen.getAllByRole('option')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: '✕' }));
    act(() => vi.advanceTimersByTime(1000));
    expect(calls()).toHaveLength(3);
    expect(screen.queryAllByRole('option')).toHaveLength(0);
    expect(document.activeElement).toBe(input);
  });

  it('keeps the rows of the last query while the next one is searched', async () => {
    const { input } = open();
    type(input, 'conf');
    await answer(0, [symbolHit]);
    type(input, 'config');
    expect(screen.getAllByRole('option')).toHaveLength(1);
    expect(document.querySelector('.knowledge-search-empty')).toBeNull();
    await answer(1, [symbolHit, chapterHit]);
    expect(screen.getAllByRole('option')).toHaveLength(2);
  });

  it('shows excerpts as readable text, without markers, backticks or the hole a marker left', async () => {
    const { input } = open();
    type(input, 'step');
    const fact: KnowledgeSearchItem = {
      id: 'f',
      category: 'fact',
      title: 'Values',
      subtitle: 'The `jv` value [FACT:src/jv.c:1-2] .',
      snippet: 'The function `jvp_refcnt_inc` carries this step .',
    };
    await answer(0, [fact]);
    expect(document.querySelector('.knowledge-search-subtitle')?.textContent).toBe('The jv value.');
    expect(document.querySelector('.knowledge-search-snippet')?.textContent).toBe('“The function jvp_refcnt_inc carries this step.”');
  });

  it('drops the reply of a superseded search', async () => {
    const { input } = open();
    type(input, 'old');
    type(input, 'new');
    await answer(0, [bareSymbol]);
    await answer(1, [symbolHit]);
    expect(screen.getAllByRole('option')).toHaveLength(1);
    expect(selectedTitle()).toBe('parseConfig');
  });

  it('moves the selection with the arrows, wrapping at both ends', async () => {
    const { input, dialog } = open();
    type(input, 'x');
    await answer(0, [symbolHit, chapterHit, conceptFile]);
    expect(selectedTitle()).toBe('parseConfig');
    key(dialog, 'ArrowUp');
    expect(selectedTitle()).toBe('Loader');
    key(dialog, 'ArrowDown');
    expect(selectedTitle()).toBe('parseConfig');
    key(dialog, 'ArrowDown');
    key(dialog, 'ArrowDown');
    key(dialog, 'ArrowDown');
    expect(selectedTitle()).toBe('parseConfig');
  });

  it('activates each kind of hit by its rule', async () => {
    const cases: [KnowledgeSearchItem, string, unknown][] = [
      [symbolHit, 'onNavigateToCode', { filePath: 'src/config.ts', startLine: 4, endLine: 9, symbolName: 'parseConfig' }],
      [chapterHit, 'onNavigateToChapter', 'ch-2'],
      [conceptFile, 'onNavigateToCode', { filePath: 'src/load.ts', startLine: 2, endLine: 3 }],
      [stepHit, 'onNavigateToLearningStep', 'step-1'],
    ];
    for (const [hit, handler, argument] of cases) {
      const ui = open();
      type(ui.input, 'x');
      await answer(pending.length - 1, [hit]);
      key(ui.dialog, 'Enter');
      expect(ui[handler as 'onNavigateToCode']).toHaveBeenCalledWith(argument);
      expect(ui.onClose).toHaveBeenCalled();
      cleanup();
    }

    // A symbol without a file does nothing and the dialog stays open.
    const ui = open();
    type(ui.input, 'x');
    await answer(pending.length - 1, [bareSymbol]);
    key(ui.dialog, 'Enter');
    expect(ui.onNavigateToCode).not.toHaveBeenCalled();
    expect(ui.onClose).not.toHaveBeenCalled();

    // The four-layer button asks for an explanation of the hit's range.
    cleanup();
    const again = open();
    type(again.input, 'x');
    await answer(pending.length - 1, [chapterHit]);
    fireEvent.click(screen.getByRole('button', { name: /4-Layer Explain/ }));
    expect(again.onNavigateToCode).toHaveBeenCalledWith({ filePath: 'src/a.ts', startLine: 1, endLine: 1, symbolName: 'Config', autoExplain: true });
    expect(again.onNavigateToChapter).not.toHaveBeenCalled();
  });

  it('selects the row under the pointer and takes a clicked row or row button where it leads', async () => {
    const ui = open();
    type(ui.input, 'x');
    await answer(0, [symbolHit, chapterHit]);
    const rows = screen.getAllByRole('option');
    fireEvent.mouseOver(rows[1].querySelector('strong') as Element);
    expect(selectedTitle()).toBe(rows[1].querySelector('strong')?.textContent);
    // A click beside the row's buttons does nothing.
    fireEvent.click(rows[1].querySelector('.knowledge-search-actions') as Element);
    expect(ui.onClose).not.toHaveBeenCalled();
    fireEvent.click(within(rows[1]).getByRole('button', { name: /Chapter/ }));
    expect(ui.onNavigateToChapter).toHaveBeenCalledWith('ch-2');
    cleanup();

    const again = open();
    type(again.input, 'x');
    await answer(pending.length - 1, [symbolHit]);
    fireEvent.click(screen.getByRole('option').querySelector('strong') as Element);
    expect(again.onNavigateToCode).toHaveBeenCalledWith({ filePath: 'src/config.ts', startLine: 4, endLine: 9, symbolName: 'parseConfig' });
    expect(again.onClose).toHaveBeenCalled();
  });

  it('keeps the category but clears the query when closed and opened again', async () => {
    const ui = open();
    fireEvent.click(screen.getByRole('tab', { name: /Core Concept/ }));
    type(ui.input, 'abc');
    ui.view.rerender(<KnowledgeSearchModal isOpen={false} bookPath="/books/b" onClose={ui.onClose} onNavigateToCode={ui.onNavigateToCode} onNavigateToChapter={ui.onNavigateToChapter} />);
    ui.view.rerender(<KnowledgeSearchModal isOpen bookPath="/books/b" onClose={ui.onClose} onNavigateToCode={ui.onNavigateToCode} onNavigateToChapter={ui.onNavigateToChapter} />);
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe('');
    expect(screen.getByRole('tab', { name: /Core Concept/ }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText(/in “Project”/)).toBeTruthy();
  });
});
