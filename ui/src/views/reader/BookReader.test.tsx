import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookNote, BookOutline, LoadedBook } from '../../api/types';
import { SELECTION_CACHE_KEY } from '../../explain/cache';
import { pinnedText } from '../workbench/sourceViewer/selectionPin';
import i18n from '../../app/i18n';
import { ModelRequestError, StructuredReplyError } from '../../llm/errors';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { BookReader } from './BookReader';
import {
  draggedPanelWidth,
  explainPanelWidth,
  exportTitle,
  loadReadingPosition,
  loadReadSections,
  readingPositionKey,
  readSectionsKey,
  resizedPanelWidth,
  toBookSummary,
} from './readerState';

vi.mock('../../markdown/MermaidDiagram', () => ({ MermaidDiagram: () => <div data-testid="diagram" /> }));
vi.mock('../../markdown/highlight', async (original) => ({
  ...(await original<typeof import('../../markdown/highlight')>()),
  highlightCodeLines: async () => null,
}));
const explainReaderSelection = vi.fn();
const deepenReaderSelection = vi.fn();
vi.mock('../../explain/services', async (original) => ({
  ...(await original<typeof import('../../explain/services')>()),
  explainReaderSelection: (...args: unknown[]) => explainReaderSelection(...args),
  deepenReaderSelection: (...args: unknown[]) => deepenReaderSelection(...args),
}));

const BOOK_ID = 'book-1';
const BOOK_PATH = '/data/books/g/book-1';

const outline: BookOutline = {
  bookTitle: 'Fixture Book',
  summary: '',
  chapters: [
    { id: 'c1', order: 1, title: 'Start', summary: 's1', keyFiles: [] },
    { id: 'c2', order: 2, title: 'Middle', summary: 's2', keyFiles: [] },
    { id: 'c3', order: 3, title: 'Later', summary: 'not yet written', keyFiles: ['src/later.ts'] },
  ],
};

const book: LoadedBook = {
  bookPath: BOOK_PATH,
  meta: { id: BOOK_ID, projectName: 'Fixture', sourcePath: '/src/fixture', status: 'completed' },
  outline,
  glossary: { terms: [] },
  state: {},
  chapters: [
    { id: 'c1', order: 1, title: 'Start', fileName: '01-start.md', content: 'Hello [FACT:src/a.ts:2-3] world.' },
    { id: 'c2', order: 2, title: 'Middle', fileName: '02-middle.md', content: 'Second chapter text.' },
  ],
  fullBookContent: null,
};

let shell: FakeShell;
let diskState: unknown = null;
let keyConfigured = false;
let notes: BookNote[] = [];

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  window.localStorage.clear();
  diskState = null;
  keyConfigured = false;
  notes = [];
  explainReaderSelection.mockReset();
  deepenReaderSelection.mockReset();
  shell = installFakeShell({
    load_reading_state_command: () => diskState,
    save_reading_state_command: () => null,
    detect_incremental_changes_command: () => ({ changedFiles: [], affectedChapterIds: [] }),
    read_source_snippet_command: (args) => ({
      path: args.filePath,
      startLine: args.startLine,
      endLine: args.endLine,
      content: 'const b = 2;\nconst c = 3;',
      language: 'typescript',
    }),
    read_source_file_command: (args) => ({
      path: args.filePath,
      content: 'const a = 1;\nconst b = 2;\nconst c = 3;\n',
      totalLines: 3,
      language: 'typescript',
    }),
    search_book_command: () => [
      { chapterId: 'c2', chapterOrder: 2, chapterTitle: 'Middle', snippet: 'Second chapter text.', lineNumber: 1 },
    ],
    get_api_key_status: () => ({ configured: keyConfigured }),
    load_book_notes_command: () => notes,
    'plugin:event|emit': () => null,
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

function renderReader(props: Partial<Parameters<typeof BookReader>[0]> = {}) {
  return render(
    <BookReader bookSummary={toBookSummary(book, BOOK_ID)} book={book} outline={outline} sectionOptions={NO_MATTER} {...props} />,
  );
}

const NO_MATTER = { frontMatter: null };
const activeEntry = () => document.querySelector('.reader-toc-entry.active')?.getAttribute('data-section-id');
const sourceRows = () => [...document.querySelectorAll<HTMLElement>('.source-line')];
const aiButton = () => screen.getByRole('button', { name: /^(AI|…)$/ }) as HTMLButtonElement;

/** Selects a text node (added to `root` when given as text) and tells the page. */
function selectText(root: HTMLElement, text: string | Node) {
  const node = typeof text === 'string' ? root.appendChild(document.createTextNode(text)) : text;
  const range = document.createRange();
  range.selectNodeContents(node);
  document.getSelection()?.removeAllRanges();
  document.getSelection()?.addRange(range);
  act(() => {
    document.dispatchEvent(new Event('selectionchange'));
  });
}
const storedExplains = () => JSON.parse(window.localStorage.getItem(SELECTION_CACHE_KEY) ?? '[]') as Record<string, unknown>[];

const badgeOf = (id: string) => document.querySelector(`[data-section-id="${id}"] .reader-toc-badge`)?.textContent;

describe('BookReader', () => {
  it('restores the local position first, else the disk state, else the first section', async () => {
    window.localStorage.setItem(readingPositionKey(BOOK_ID), JSON.stringify({ chapterId: 'c2', scrollTop: 40 }));
    diskState = { currentSectionId: 'c3', scrollOffset: 0, readSectionIds: [], updatedAt: null };
    renderReader();
    expect(activeEntry()).toBe('c2');
    expect(shell.callsOf('load_reading_state_command')).toEqual([]);
    cleanup();

    window.localStorage.clear();
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c3'));
    expect(shell.callsOf('load_reading_state_command')).toEqual([{ bookPath: BOOK_PATH }]);
    cleanup();

    window.localStorage.setItem(readingPositionKey(BOOK_ID), '{not json');
    diskState = null;
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    expect(loadReadingPosition(BOOK_ID)).toEqual({ chapterId: 'c1', scrollTop: 0 });
    cleanup();

    // A section picked while the disk state is still being read is kept when it answers.
    window.localStorage.clear();
    let answer: (value: unknown) => void = () => undefined;
    diskState = new Promise((resolve) => (answer = resolve));
    renderReader();
    fireEvent.click(screen.getByText('Chapter 2 · Middle'));
    await act(async () => answer({ currentSectionId: 'c3', scrollOffset: 0, readSectionIds: [], updatedAt: null }));
    expect(activeEntry()).toBe('c2');
  });

  it('marks chosen sections read, locally and on disk, but not the one shown at opening', async () => {
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    expect(badgeOf('c1')).toBe('New');
    fireEvent.click(screen.getByText('Chapter 2 · Middle'));
    fireEvent.click(screen.getByText('Chapter 3 · Later'));
    expect(activeEntry()).toBe('c3');
    expect(badgeOf('c2')).toBe('Read');
    expect(badgeOf('c1')).toBe('New');
    expect(loadReadSections(BOOK_ID)).toEqual(['c2', 'c3']);
    const saves = shell.callsOf('save_reading_state_command');
    expect(saves.map((args) => (args.state as { readSectionIds: string[] }).readSectionIds)).toEqual([['c2'], ['c2', 'c3']]);
    expect(saves[1]).toMatchObject({ bookPath: BOOK_PATH, state: { currentSectionId: 'c3', scrollOffset: 0 } });
    // The unwritten chapter shows its outline behind the pending card.
    expect(screen.getByText('Chapter 3 has not been written yet')).toBeTruthy();
    expect(screen.getByText('not yet written')).toBeTruthy();
  });

  it('takes a jump target over the stored position, and later jumps only when they name a section', async () => {
    window.localStorage.setItem(readingPositionKey(BOOK_ID), JSON.stringify({ chapterId: 'c2', scrollTop: 0 }));
    const handled = vi.fn();
    const { rerender } = renderReader({ jumpToSectionId: 'c3', onJumpToSectionHandled: handled });
    expect(activeEntry()).toBe('c3');
    expect(handled).toHaveBeenCalled();
    const summary = toBookSummary(book, BOOK_ID);
    rerender(<BookReader bookSummary={summary} book={book} outline={outline} sectionOptions={NO_MATTER} jumpToSectionId="nope" onJumpToSectionHandled={handled} />);
    expect(activeEntry()).toBe('c3');
    rerender(<BookReader bookSummary={summary} book={book} outline={outline} sectionOptions={NO_MATTER} jumpToSectionId="c1" onJumpToSectionHandled={handled} />);
    expect(activeEntry()).toBe('c1');
    expect(shell.callsOf('save_reading_state_command')).toEqual([]);
    expect(loadReadSections(BOOK_ID)).toEqual([]);
  });

  it('says a cited range that cannot be read in the language on screen, also after a switch', async () => {
    shell.handlers.read_source_snippet_command = fail('File not found: src/a.ts');
    shell.handlers.read_source_file_command = fail('File not found: src/a.ts');
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    fireEvent.click(screen.getByRole('button', { name: '📎 src/a.ts:2-3' }));
    const panel = () => document.querySelector('.reader-side-panel')?.textContent ?? '';
    await waitFor(() => expect(panel()).toContain('The source excerpt could not be loaded.'));
    await act(() => i18n.changeLanguage('de-DE'));
    expect(panel()).toContain('Der Quelltextausschnitt konnte nicht geladen werden.');
    expect(panel()).not.toContain('The source excerpt');
  });

  it('opens a cited range in the side panel, or in the code window with Ctrl', async () => {
    const onNavigateToCode = vi.fn();
    renderReader({ onNavigateToCode });
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    const link = screen.getByRole('button', { name: '📎 src/a.ts:2-3' });

    fireEvent.click(link, { ctrlKey: true });
    expect(onNavigateToCode).toHaveBeenCalledWith('src/a.ts', { startLine: 2, endLine: 3 });
    expect(document.querySelector('.reader-side-panel')).toBeNull();

    fireEvent.click(link);
    await waitFor(() => expect(sourceRows().length).toBeGreaterThan(2));
    expect(shell.callsOf('read_source_snippet_command')).toEqual([
      { sourcePath: '/src/fixture', filePath: 'src/a.ts', startLine: 2, endLine: 3 },
    ]);
    expect(shell.callsOf('read_source_file_command')).toEqual([{ sourcePath: '/src/fixture', filePath: 'src/a.ts' }]);
    const marked = sourceRows()
      .filter((row) => row.classList.contains('highlighted'))
      .map((row) => row.dataset.line);
    expect(marked).toEqual(['2', '3']);
    fireEvent.click(screen.getByText('🔍 Open in code workspace ↗'));
    expect(onNavigateToCode).toHaveBeenLastCalledWith('src/a.ts', { startLine: 2, endLine: 3 });
  });

  it('searches the book and opens a hit', async () => {
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    fireEvent.click(screen.getByRole('button', { name: 'Search the book' }));
    const box = screen.getByPlaceholderText('Search the book...');
    expect(document.activeElement).toBe(box);
    fireEvent.change(box, { target: { value: '  second ' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    const hit = await screen.findByText('L1 · Second chapter text.');
    expect(shell.callsOf('search_book_command')).toEqual([{ bookPath: BOOK_PATH, query: 'second' }]);
    fireEvent.click(hit);
    expect(activeEntry()).toBe('c2');
  });

  it('lands on the search hit itself and marks it, not only the chapter', async () => {
    const line = 'The **second** pass, where `it` matters [FACT:src/a.ts:1-2].';
    const middle = ['A second look at the start.', '', '- the second list item', '', line].join('\n');
    const searched = { ...book, chapters: [book.chapters[0], { ...book.chapters[1], content: middle }] };
    shell.handlers.search_book_command = () => [
      { chapterId: 'c2', chapterOrder: 2, chapterTitle: 'Middle', snippet: line, lineNumber: 5 },
    ];
    renderReader({ book: searched });
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    fireEvent.click(screen.getByRole('button', { name: 'Search the book' }));
    const box = screen.getByPlaceholderText('Search the book...');
    fireEvent.change(box, { target: { value: 'Second' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    // The hit reads as the chapter does: no Markdown marks, no citation marker.
    fireEvent.click(await screen.findByText('L5 · The second pass, where it matters.'));
    const landed = await waitFor(() => document.querySelector('.search-hit-current') ?? Promise.reject(new Error('not marked')));
    expect(landed.closest('p')?.textContent).toMatch(/^The second pass, where it matters/);
    expect(document.querySelectorAll('.search-hit-current')).toHaveLength(1);
  });

  it('counts only a live selection, and a new one unpaints the one pinned before', async () => {
    keyConfigured = false;
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    const content = document.querySelector('.reader-content') as HTMLElement;
    const count = () => document.querySelector('.reader-toolbar-note')?.textContent ?? null;
    selectText(content, 'a passage worth explaining');
    expect(count()).toBe('26 characters selected');
    // Explaining pins the selection; another selection replaces the pin.
    fireEvent.pointerDown(aiButton());
    fireEvent.click(aiButton());
    expect(pinnedText()).toBe('a passage worth explaining');
    selectText(content, 'another passage');
    expect(pinnedText()).toBe('');
    expect(count()).toBe('15 characters selected');
    // A selection collapsed in the chapter (a key, a click) is gone, and so is its count.
    const caret = document.createRange();
    caret.setStart(content.lastChild as Node, 0);
    document.getSelection()?.removeAllRanges();
    document.getSelection()?.addRange(caret);
    act(() => {
      document.dispatchEvent(new Event('selectionchange'));
    });
    expect(count()).toBeNull();
    // A note takes the selection as its quote; once it is saved the toolbar no longer counts it.
    shell.handlers.save_book_note_command = (args) => ({ ...(args.note as BookNote), createdAt: '2024-01-01' });
    selectText(content, 'a passage worth a note');
    fireEvent.click(screen.getByTitle('Add a note on the selected text (22 characters)'));
    fireEvent.click(await screen.findByRole('button', { name: 'Save note' }));
    await waitFor(() => expect(count()).toBeNull());
  });

  it('enables AI only for a selection of at least 8 characters and asks for a model first', async () => {
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    const content = document.querySelector('.reader-content') as HTMLElement;
    selectText(content, 'seven c');
    expect(aiButton().disabled).toBe(true);
    selectText(content, 'eight ch');
    expect(aiButton().disabled).toBe(false);
    fireEvent.click(aiButton());
    expect(await screen.findByText('Configure an AI model API key in Settings first.')).toBeTruthy();
    expect(explainReaderSelection).not.toHaveBeenCalled();
  });

  it('explains a passage, stores it, deepens it and answers the next reader from the cache', async () => {
    keyConfigured = true;
    let answer: (value: unknown) => void = () => undefined;
    explainReaderSelection.mockImplementation(
      (request: { selectedText: string }) =>
        new Promise((resolve) => {
          answer = () => resolve({ quote: request.selectedText, professional: 'Pro text', plainExplanation: 'Plain text', metaphor: 'Like a map' });
        }),
    );
    deepenReaderSelection.mockResolvedValue('Deeper text');
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    selectText(document.querySelector('.reader-content') as HTMLElement, 'a passage worth explaining');
    fireEvent.pointerDown(aiButton());
    fireEvent.click(aiButton());
    await waitFor(() => expect(explainReaderSelection).toHaveBeenCalledTimes(1));
    expect(aiButton().textContent).toBe('…');
    expect(explainReaderSelection.mock.calls[0][0]).toEqual({
      bookTitle: 'Fixture Book',
      sectionLabel: 'Chapter 1',
      sectionTitle: 'Start',
      selectedText: 'a passage worth explaining',
      signal: expect.any(AbortSignal),
    });
    await act(async () => answer(null));
    expect(await screen.findByText('Pro text')).toBeTruthy();
    expect(storedExplains()).toMatchObject([{ bookId: BOOK_ID, sectionId: 'c1', quote: 'a passage worth explaining', professional: 'Pro text' }]);

    fireEvent.click(screen.getByRole('button', { name: 'Deep dive' }));
    expect(await screen.findByText('Deeper text')).toBeTruthy();
    expect(deepenReaderSelection.mock.calls[0][0]).toMatchObject({ selectedText: 'a passage worth explaining', metaphor: 'Like a map' });
    expect(storedExplains()).toMatchObject([{ deepDive: 'Deeper text' }]);

    cleanup();
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    selectText(document.querySelector('.reader-content') as HTMLElement, 'a   passage worth explaining');
    fireEvent.click(aiButton());
    expect(await screen.findByText('Deeper text')).toBeTruthy();
    expect(screen.getByText('Loaded from local history, consuming 0 API tokens.')).toBeTruthy();
    expect(explainReaderSelection).toHaveBeenCalledTimes(1);
  });

  it('shows a failed explanation as one sentence of its own, never the raw reply, and closes it', async () => {
    keyConfigured = true;
    explainReaderSelection.mockRejectedValue(new StructuredReplyError(new ModelRequestError({ kind: 'notJson', details: 'Sure! {"raw": "reply"' })));
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    selectText(document.querySelector('.reader-content') as HTMLElement, 'a passage worth explaining');
    fireEvent.click(aiButton());
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('The reply was not JSON.');
    // Shown before a switch, it follows it.
    await act(() => i18n.changeLanguage('de-DE'));
    expect(screen.getByRole('alert').textContent).toBe('Die Antwort war kein JSON.');
    await act(() => i18n.changeLanguage('en-US'));
    fireEvent.click(alert.querySelector('.notice-close') as Element);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(storedExplains()).toEqual([]);
    expect(aiButton().textContent).toBe('AI');
  });

  it('stops an explanation awaited from the model by cancelling its request, and asks again', async () => {
    keyConfigured = true;
    const signals: AbortSignal[] = [];
    // A slow model: the reply comes only when released, and an aborted request fails as fetch does.
    let release: () => void = () => undefined;
    explainReaderSelection.mockImplementation(
      (request: { selectedText: string; signal: AbortSignal }) =>
        new Promise((resolve, reject) => {
          signals.push(request.signal);
          request.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          release = () => resolve({ quote: request.selectedText, professional: 'Pro text', plainExplanation: 'Plain text', metaphor: '' });
        }),
    );
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    selectText(document.querySelector('.reader-content') as HTMLElement, 'a passage worth explaining');
    fireEvent.click(aiButton());
    expect((await screen.findByRole('status')).textContent).toContain('Waiting for the model:');
    await waitFor(() => expect(signals).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(signals[0].aborted).toBe(true);
    expect(await screen.findByText('Explanation stopped.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
    expect(aiButton().textContent).toBe('AI');
    expect(storedExplains()).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Ask again' }));
    await waitFor(() => expect(signals).toHaveLength(2));
    expect(explainReaderSelection.mock.calls[1][0].selectedText).toBe('a passage worth explaining');
    expect(signals[1].aborted).toBe(false);
    await act(async () => release());
    expect(await screen.findByText('Pro text')).toBeTruthy();
    expect(screen.queryByText('Explanation stopped.')).toBeNull();

    // The deep dive waits and stops the same way, and the explanation stays.
    const deepSignals: AbortSignal[] = [];
    deepenReaderSelection.mockImplementation(
      (request: { signal: AbortSignal }) =>
        new Promise((resolve, reject) => {
          deepSignals.push(request.signal);
          request.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
          release = () => resolve('Deeper text');
        }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Deep dive' }));
    expect((await screen.findByRole('status')).textContent).toBe('Waiting for the model: 0 sStop');
    await waitFor(() => expect(deepSignals).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(deepSignals[0].aborted).toBe(true);
    expect(await screen.findByText('Explanation stopped.')).toBeTruthy();
    expect(screen.getByText('Pro text')).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(storedExplains()).toMatchObject([{ professional: 'Pro text' }]);
    expect(storedExplains()[0].deepDive ?? '').toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Deep dive' }));
    await waitFor(() => expect(deepSignals).toHaveLength(2));
    await act(async () => release());
    expect(await screen.findByText('Deeper text')).toBeTruthy();
    expect(screen.queryByText('Explanation stopped.')).toBeNull();
  });

  it.each([
    ['a prose passage as prose, without the way to code', 'a passage worth explaining', false],
    ['lines of a code block of the chapter as code, without the way to code', null, true],
  ])('quotes %s, while the source pane shows a file', async (_, prose, code) => {
    keyConfigured = true;
    explainReaderSelection.mockImplementation((request: { selectedText: string }) =>
      Promise.resolve({ quote: request.selectedText, professional: 'P', plainExplanation: 'Q', metaphor: '' }),
    );
    const withBlock = { ...book, chapters: [{ ...book.chapters[0], content: 'Hello [FACT:src/a.ts:2-3] world.\n\n```c\nint counted = 1;\n```' }, book.chapters[1]] };
    renderReader({ book: withBlock });
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    fireEvent.click(screen.getByRole('button', { name: '📎 src/a.ts:2-3' }));
    await waitFor(() => expect(sourceRows().length).toBeGreaterThan(2));
    const content = document.querySelector('.reader-content') as HTMLElement;
    const block = await waitFor(() => content.querySelector('pre code') ?? Promise.reject(new Error('no code block')));
    selectText(prose === null ? (block as HTMLElement) : content, prose ?? block);
    fireEvent.click(aiButton());
    await screen.findByText('P');
    expect(document.querySelector('.ai-explain-panel blockquote') === null).toBe(code);
    expect(screen.queryByText('Snippet Code') === null).toBe(!code);
    expect(screen.queryByRole('button', { name: '💻 Locate Source' })).toBeNull();
    expect(storedExplains()).toMatchObject([{ code }]);
  });

  it('explains and quotes lines selected in the source pane', async () => {
    keyConfigured = true;
    explainReaderSelection.mockResolvedValue({ quote: 'const b = 2;', professional: 'P', plainExplanation: 'Q', metaphor: '' });
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    fireEvent.click(screen.getByRole('button', { name: '📎 src/a.ts:2-3' }));
    await waitFor(() => expect(sourceRows().length).toBeGreaterThan(2));
    // A short selection in the source is enough (the rows may be drawn again while the file settles).
    await waitFor(() => {
      const line = sourceRows()[1].querySelector('.line-code') as HTMLElement;
      selectText(line, line);
      expect(aiButton().disabled).toBe(false);
    });

    fireEvent.click(screen.getByRole('button', { name: /^📝/ }));
    expect(await screen.findByText('“const b = 2;”')).toBeTruthy();

    fireEvent.click(aiButton());
    await screen.findByText('P');
    expect(explainReaderSelection.mock.calls[0][0].selectedText).toBe('const b = 2;');
    expect(storedExplains()).toMatchObject([{ filePath: 'src/a.ts', selectionRange: { startLine: 2, endLine: 2 } }]);
    fireEvent.click(screen.getByRole('button', { name: '💻 Locate Source' }));
    expect(sourceRows().length).toBeGreaterThan(2);
  });

  it('counts the notes on their tab and flashes the passage a note quotes', async () => {
    notes = [
      { id: 'n1', chapterId: 'c2', chapterTitle: 'Middle', quote: 'Second chapter text.', comment: 'c', color: 'yellow', createdAt: '', updatedAt: '' },
      { id: 'n2', chapterId: 'c1', chapterTitle: 'Start', quote: '', comment: 'd', color: 'yellow', createdAt: '', updatedAt: '' },
    ];
    renderReader();
    await waitFor(() => expect(activeEntry()).toBe('c1'));
    const toggle = await screen.findByRole('button', { name: 'Show side panel' });
    await waitFor(() => expect((toggle as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole('tab', { name: '📝 Notes (2)' }));
    fireEvent.click(await screen.findByRole('tab', { name: 'Whole book (2)' }));
    fireEvent.click(await screen.findByRole('button', { name: '🎯 Locate' }));
    expect(activeEntry()).toBe('c2');
    await waitFor(() => expect(document.querySelector('.note-target-flash')?.textContent).toContain('Second chapter text.'));
    expect(document.getSelection()?.toString()).toBe('');
  });

  it('disables both export buttons while one runs and shows its message beside them', () => {
    renderReader({ exportStatus: { running: 'pdf', message: 'Exporting PDF…', failed: false } });
    expect((screen.getByTitle('Export as an EPUB e-book') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTitle('Export as a PDF document').textContent).toBe('…');
    expect(screen.getByRole('status').textContent).toBe('Exporting PDF…');
  });
});

describe('reader state helpers', () => {
  it('reads stored lists leniently', () => {
    window.localStorage.setItem(readSectionsKey('b'), JSON.stringify(['a', 3, 'b', 'a', null]));
    expect(loadReadSections('b')).toEqual(['a', 'b']);
    window.localStorage.setItem(readSectionsKey('b'), '{"a":1}');
    expect(loadReadSections('b')).toEqual([]);
  });

  it('keeps the side panel within its width rules', () => {
    expect(resizedPanelWidth(700, 900)).toBe(495);
    expect(resizedPanelWidth(700, 400)).toBe(280);
    expect(resizedPanelWidth(300, 900)).toBe(300);
    expect(draggedPanelWidth(420, 1000, 200, 2000)).toBe(720);
    expect(draggedPanelWidth(420, 1000, 600, 1000)).toBe(650);
    expect(draggedPanelWidth(420, 1000, 1400, 1000)).toBe(280);
    expect(explainPanelWidth(700)).toBe(350);
    expect(explainPanelWidth(2000)).toBe(480);
    expect(explainPanelWidth(300)).toBe(280);
  });

  it('leads a source change to the workspace that rewrites it, and drops the notice once the book records the new source', async () => {
    shell.handlers['plugin:window|unminimize'] = () => null;
    shell.handlers['plugin:window|show'] = () => null;
    shell.handlers['plugin:window|set_focus'] = () => null;
    shell.handlers.detect_incremental_changes_command = () => ({
      changedFiles: ['src/a.ts'],
      affectedChapterIds: ['c1'],
      affectedChapterTitles: ['第 1 章 · Start'],
    });
    window.localStorage.setItem(readingPositionKey(BOOK_ID), JSON.stringify({ chapterId: 'c1', scrollTop: 0 }));
    const view = renderReader();
    fireEvent.click(await screen.findByRole('button', { name: '⚡ Update the affected chapters' }));
    await waitFor(() => expect(shell.callsOf('plugin:window|set_focus')).toHaveLength(1));
    expect(shell.callsOf('plugin:event|emit')).toEqual([
      {
        event: 'quorvelant:open-book-workspace',
        payload: { bookSummary: expect.objectContaining({ id: BOOK_ID, bookPath: BOOK_PATH }), detectChanges: true },
      },
    ]);

    // A reload of the same book keeps the notice; one that records the new source checks again.
    shell.handlers.detect_incremental_changes_command = () => ({ changedFiles: [], affectedChapterIds: [] });
    const rerender = (meta: LoadedBook['meta']) => {
      const next = { ...book, meta };
      view.rerender(<BookReader bookSummary={toBookSummary(next, BOOK_ID)} book={next} outline={outline} sectionOptions={NO_MATTER} />);
    };
    await act(async () => rerender({ ...book.meta }));
    expect(screen.getByText('⚡ Update the affected chapters')).toBeTruthy();
    rerender({ ...book.meta, sourceHash: 'new-hash' });
    await waitFor(() => expect(screen.queryByText('⚡ Update the affected chapters')).toBeNull());
  });

  it('looks at the source again on ↻ and when the window regains the focus', async () => {
    let affected: string[] = [];
    shell.handlers.detect_incremental_changes_command = () => ({ changedFiles: ['src/a.ts'], affectedChapterIds: affected });
    window.localStorage.setItem(readingPositionKey(BOOK_ID), JSON.stringify({ chapterId: 'c1', scrollTop: 0 }));
    const onReload = vi.fn();
    renderReader({ onReload });
    await waitFor(() => expect(shell.callsOf('detect_incremental_changes_command')).toHaveLength(1));
    affected = ['c1'];
    fireEvent.click(screen.getByRole('button', { name: '↻' }));
    expect(onReload).toHaveBeenCalledTimes(1);
    await screen.findByText('⚡ Update the affected chapters');
    affected = [];
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(screen.queryByText('⚡ Update the affected chapters')).toBeNull());
    expect(shell.callsOf('detect_incremental_changes_command')).toHaveLength(3);
  });

  // The chapter shown is c1; c2 cites other changed files.
  it.each([
    [['src/a.ts'], ['src/a.ts'], 'key files of this chapter (src/a.ts) were modified'],
    [['a.ts', 'b.ts', 'c.ts', 'd.ts', 'e.ts'], ['a.ts', 'b.ts', 'c.ts', 'd.ts'], 'key files of this chapter (a.ts, b.ts, c.ts and others) were modified'],
    [['src/execute.c', 'src/jv.c'], ['src/jv.c'], 'key files of this chapter (src/jv.c) were modified'],
    [['src/execute.c'], [], 'a chapter this one builds on has changed'],
    [[], [], 'which files changed cannot be told'],
  ])('words the change notice for the changed files %j, of which the chapter cites %j', async (changedFiles, own, wording) => {
    shell.handlers.detect_incremental_changes_command = () => ({
      changedFiles,
      affectedChapterIds: ['c1', 'c2'],
      affectedChapterTitles: ['第 1 章 · Start', '第 2 章 · Middle'],
      changedFilesByChapter: { c1: own, c2: changedFiles.filter((file) => !own.includes(file)) },
    });
    window.localStorage.setItem(readingPositionKey(BOOK_ID), JSON.stringify({ chapterId: 'c1', scrollTop: 0 }));
    renderReader();
    const notice = await waitFor(() => document.querySelector('.reader-change-banner p') ?? Promise.reject(new Error('no notice')));
    expect(notice.textContent).toContain(wording);
    expect(notice.textContent).not.toContain('()');
    expect(notice.textContent).not.toContain('execute.c');
  });

  it('titles an export by the outline, else the meta, else the default', () => {
    expect(exportTitle(book, 'Default')).toBe('Fixture Book');
    const untitled = { ...book, outline: { ...outline, bookTitle: '' } };
    expect(exportTitle({ ...untitled, meta: { ...book.meta, title: 'Meta title' } }, 'Default')).toBe('Meta title');
    expect(exportTitle(untitled, 'Default')).toBe('Default');
  });

  it('summarises a loaded book', () => {
    const summary = toBookSummary({ ...book, meta: { id: 'x', version: 3, status: 7 as unknown as string } }, 'x');
    expect(summary).toMatchObject({
      id: 'x',
      title: 'Fixture Book',
      projectName: 'Fixture Book',
      sourcePath: '',
      version: 3,
      status: 'draft',
      chapterCount: 3,
      completedChapterCount: 2,
      bookPath: BOOK_PATH,
    });
  });
});
