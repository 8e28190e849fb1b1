import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellEvent } from '../../shell/core';
import i18n from '../../app/i18n';
import { ThemeProvider } from '../../app/theme';
import { installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { ReaderWindow } from './ReaderWindow';
import { prefetchBook } from './bookPrefetch';

vi.mock('../../markdown/MermaidDiagram', () => ({ MermaidDiagram: () => <div data-testid="diagram" /> }));

const BOOK_PATH = '/data/books/g/b1';
let shell: FakeShell;
let listeners: Map<string, (event: ShellEvent) => void>;
let status: string;
let loadFails: boolean;
let state: Record<string, unknown>;

function loadedBook() {
  return {
    bookPath: BOOK_PATH,
    meta: { id: 'b1', status, sourcePath: '/src/p', projectName: 'P' },
    outline: {
      bookTitle: 'Window Book',
      summary: '',
      chapters: [
        { id: 'c1', order: 1, title: 'One', summary: '', keyFiles: [] },
        { id: 'c2', order: 2, title: 'Two', summary: 'soon', keyFiles: [] },
      ],
    },
    glossary: { terms: [] },
    state,
    chapters: [{ id: 'c1', order: 1, title: 'One', fileName: '01-one.md', content: 'First.' }],
  };
}

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  window.localStorage.clear();
  status = 'completed';
  loadFails = false;
  state = { currentChapterId: 'c2' };
  listeners = new Map();
  shell = installFakeShell({
    load_book_command: (args) => {
      if (loadFails) throw 'Book path not found: /data/books/g/b1';
      const book = loadedBook();
      // The host's first-screen form: every chapter listed, one chapter's text.
      if (typeof args.firstScreenChapterId !== 'string') return book;
      const shown = book.chapters.some((c) => c.id === args.firstScreenChapterId) ? args.firstScreenChapterId : book.chapters[0].id;
      return { ...book, partial: true, chapters: book.chapters.map((c) => (c.id === shown ? c : { ...c, content: '' })) };
    },
    load_reading_state_command: () => null,
    save_reading_state_command: () => null,
    detect_incremental_changes_command: () => ({ changedFiles: [], affectedChapterIds: [] }),
    'plugin:event|emit': () => null,
  });
  window.__QUORVELANT_INTERNALS__!.listen = (event, handler) => {
    listeners.set(event, handler);
    return () => listeners.get(event) === handler && listeners.delete(event);
  };
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
});

const renderWindow = (sectionId?: string) =>
  render(
    <ThemeProvider>
      <ReaderWindow bookId="b1" bookPath={BOOK_PATH} initialSectionId={sectionId} />
    </ThemeProvider>,
  );
const active = () => document.querySelector('.reader-toc-entry.active')?.getAttribute('data-section-id');
/**
 * Lets promises and effects run, with no timer, until `check` holds. For
 * tests whose timers are faked and stand still, where the library's waits
 * (which need a timer) cannot be used.
 */
async function settled(check: () => boolean) {
  for (let round = 0; round < 200 && !check(); round++) await act(async () => {});
  expect(check()).toBe(true);
}
/** The timers faked where the clock stands still until the test moves it. */
const STILL_TIMERS: ('setTimeout' | 'clearTimeout' | 'setInterval' | 'clearInterval' | 'Date')[] = [
  'setTimeout',
  'clearTimeout',
  'setInterval',
  'clearInterval',
  'Date',
];
const navigate = (payload: unknown) =>
  act(() => listeners.get('quorvelant:reader-navigate')?.({ event: 'quorvelant:reader-navigate', payload, windowLabel: 'main' }));

describe('ReaderWindow', () => {
  it('opens at the initial section and follows navigation events for its own book only', async () => {
    renderWindow('c2');
    await waitFor(() => expect(active()).toBe('c2'));
    expect(screen.getByText('Window Book')).toBeTruthy();
    navigate({ bookId: 'other', sectionId: 'c1' });
    expect(active()).toBe('c2');
    navigate({ bookId: 'b1', sectionId: 'missing' });
    expect(active()).toBe('c2');
    navigate({ bookId: 'b1', sectionId: 'c1' });
    expect(active()).toBe('c1');
  });

  it('says once, in the reader, that its place is no longer saved, and again only after a save worked', async () => {
    let saves = 0;
    let refuse = true;
    shell.handlers.save_reading_state_command = () => {
      saves += 1;
      if (refuse) throw '阅读进度过大（1025 KB），最多 1024 KB';
      return null;
    };
    renderWindow('c1');
    await waitFor(() => expect(active()).toBe('c1'));
    const entry = (id: string) => document.querySelector(`.reader-toc-entry[data-section-id="${id}"]`) as HTMLElement;
    const said = () => screen.queryAllByTestId('reading-place-notice');
    for (const id of ['c2', 'c1', 'c2']) {
      fireEvent.click(entry(id));
      await waitFor(() => expect(said()).toHaveLength(1));
    }
    await waitFor(() => expect(saves).toBe(3));
    expect(said()[0].textContent).toContain(
      'Your place in this book is no longer saved: the reading position is too large to keep (1025 KB; at most 1024 KB)',
    );
    await act(() => i18n.changeLanguage('de-DE'));
    expect(said()[0].textContent).toContain('Deine Stelle in diesem Buch wird nicht mehr gespeichert');
    await act(() => i18n.changeLanguage('en-US'));
    fireEvent.click(screen.getByTestId('reading-place-notice').querySelector('button') as HTMLElement);
    await waitFor(() => expect(said()).toHaveLength(0));
    fireEvent.click(entry('c1'));
    await waitFor(() => expect(saves).toBe(4));
    expect(said()).toHaveLength(0);
    refuse = false;
    fireEvent.click(entry('c2'));
    await waitFor(() => expect(saves).toBe(5));
    refuse = true;
    fireEvent.click(entry('c1'));
    await waitFor(() => expect(said()).toHaveLength(1));
  });

  it('draws the first screen asked for early and already arrived in its first render, then loads the whole book once, again only on a return to the window', async () => {
    window.localStorage.setItem('quorvelant:reading:b1', JSON.stringify({ chapterId: 'c1', scrollTop: 0 }));
    prefetchBook(BOOK_PATH, 'b1');
    await waitFor(() => expect(shell.callsOf('load_book_command')).toHaveLength(1));
    expect(shell.callsOf('load_book_command')[0]).toEqual({ bookPath: BOOK_PATH, firstScreenChapterId: 'c1' });
    // The answer settles after the call.
    await act(() => new Promise((resolve) => window.setTimeout(resolve, 0)));
    renderWindow();
    expect(document.querySelector('.reader-window-status')).toBeNull();
    expect(document.querySelector('.reader-window-title h1')?.textContent).toBe('Window Book');
    await waitFor(() => expect(active()).toBe('c1'));
    expect(screen.getByText('First.')).toBeTruthy();
    // The whole book follows the first screen, asked for once.
    await waitFor(() => expect(shell.callsOf('load_book_command')).toHaveLength(2));
    expect(shell.callsOf('load_book_command')[1]).toEqual({ bookPath: BOOK_PATH });
    // A third load would come from an effect or a promise, both over within
    // a short quiet period.
    await act(() => new Promise((resolve) => window.setTimeout(resolve, 50)));
    expect(shell.callsOf('load_book_command')).toHaveLength(2);
    // The focus the window gets as it opens does not read the book again; a
    // return to the window after another had the focus does.
    fireEvent.focus(window);
    await act(() => new Promise((resolve) => window.setTimeout(resolve, 50)));
    expect(shell.callsOf('load_book_command')).toHaveLength(2);
    fireEvent.blur(window);
    fireEvent.focus(window);
    await waitFor(() => expect(shell.callsOf('load_book_command')).toHaveLength(3));
    // Later loads ask the host again.
    fireEvent.keyDown(window, { key: 'F5' });
    await waitFor(() => expect(shell.callsOf('load_book_command')).toHaveLength(4));
  });

  it('shows a failed load in place of the reader until a reload succeeds', async () => {
    loadFails = true;
    renderWindow();
    expect(await screen.findByText('Book path not found: /data/books/g/b1')).toBeTruthy();
    loadFails = false;
    act(() => {
      window.dispatchEvent(new Event('quorvelant-books-changed'));
    });
    await waitFor(() => expect(active()).toBe('preface'));
    fireEvent.keyDown(window, { key: 'F5' });
    await waitFor(() => expect(shell.callsOf('load_book_command').length).toBe(3));
  });

  it.each([
    ['the header', undefined, '.reader-window-actions button.btn-primary', false],
    ['the card of a chapter not yet written', 'c2', '.reader-pending-card button.btn-primary', true],
  ])('asks the main window for a run with {bookSummary} from %s, usable again once it is refused', async (_, sectionId, selector, refusedAtOnce) => {
    status = 'draft';
    shell.handlers.get_api_key_status = () => ({ configured: true });
    const refuse = () =>
      listeners.get('quorvelant:pipeline:run-failed')?.({
        event: 'quorvelant:pipeline:run-failed',
        payload: { bookId: 'b1', message: 'Another book is being written.' },
        windowLabel: 'main',
      });
    // The refusal may come before the request has returned.
    shell.handlers['plugin:event|emit'] = () => (refusedAtOnce ? refuse() : null) ?? null;
    renderWindow(sectionId);
    const button = await waitFor(() => {
      const found = document.querySelector<HTMLButtonElement>(selector);
      if (!found) throw new Error(`no ${selector}`);
      return found;
    });
    expect(button.textContent).toBe('🚀 Continue writing the book');
    // From the click on the window's timers stand still, so the button can
    // only become usable again through the refusal, never through the wait
    // for a run to start running out (however slow the machine).
    vi.useFakeTimers({ toFake: STILL_TIMERS });
    fireEvent.click(button);
    await settled(() => shell.callsOf('plugin:event|emit').length === 1);
    expect(shell.callsOf('plugin:event|emit')[0]).toMatchObject({
      event: 'quorvelant:pipeline:request-run-full-book',
      payload: { bookSummary: { id: 'b1', bookPath: BOOK_PATH, sourcePath: '/src/p', title: 'Window Book' } },
    });
    if (!refusedAtOnce) {
      await settled(() => button.disabled);
      act(() => void refuse());
    }
    await settled(() => screen.queryByTestId('reader-run-failed') !== null);
    expect(screen.getByTestId('reader-run-failed').textContent).toContain('Another book is being written.');
    await settled(() => !button.disabled);
    expect(button.textContent).toBe('🚀 Continue writing the book');
  });

  it('follows a run it asked for before a load shows the book being written', async () => {
    // The clock moves only when the test moves it, so the loads counted are
    // the ones the polling made in that time, however slow the machine.
    vi.useFakeTimers({ toFake: STILL_TIMERS });
    status = 'draft';
    renderWindow();
    await settled(() => document.querySelector('.reader-window-actions button.btn-primary') !== null);
    const before = shell.callsOf('load_book_command').length;
    await act(async () => vi.advanceTimersByTimeAsync(6100));
    expect(shell.callsOf('load_book_command').length).toBe(before);
    fireEvent.click(document.querySelector('.reader-window-actions button.btn-primary') as HTMLButtonElement);
    await settled(() => shell.callsOf('load_book_command').length === before + 1);
    status = 'generating';
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(shell.callsOf('load_book_command').length).toBe(before + 2);
    expect(document.querySelector('[data-section-id="c2"] .reader-toc-badge')?.textContent).toBe('Writing');
  });

  it('says why a run it asked for failed, with the failed chapter, and forgets it when it asks again', async () => {
    status = 'failed';
    state = { phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'] };
    renderWindow();
    const banner = await screen.findByTestId('reader-run-failed');
    expect(banner.textContent).toContain('Generation failed at chapter 2 (Two); the chapters already written are kept.');
    // The contents say which chapter failed, as the workspace's list does.
    const badgeOf = (id: string) => document.querySelector(`[data-section-id="${id}"] .reader-toc-badge`)?.textContent;
    expect(badgeOf('c2')).toBe('Failed');
    const loads = shell.callsOf('load_book_command').length;
    act(() =>
      listeners.get('quorvelant:pipeline:run-failed')?.({
        event: 'quorvelant:pipeline:run-failed',
        payload: { bookId: 'b1', message: 'HTTP 500: upstream exploded' },
        windowLabel: 'main',
      }),
    );
    await waitFor(() => expect(banner.textContent).toContain('HTTP 500: upstream exploded'));
    expect(shell.callsOf('load_book_command').length).toBe(loads + 1);
    // Another book's failure is not this window's.
    act(() =>
      listeners.get('quorvelant:pipeline:run-failed')?.({
        event: 'quorvelant:pipeline:run-failed',
        payload: { bookId: 'b2', message: 'other' },
        windowLabel: 'main',
      }),
    );
    expect(banner.textContent).not.toContain('other');
    state = {};
    fireEvent.click(screen.getByRole('button', { name: 'Resume from chapter 2' }));
    await waitFor(() => expect(screen.queryByTestId('reader-run-failed')).toBeNull());
    expect(shell.callsOf('plugin:event|emit')[0]).toMatchObject({ event: 'quorvelant:pipeline:request-run-full-book' });
  });

  it.each([
    ['as stored with the book', { failureReason: 'HTTP 500: upstream exploded' }, null],
    ['as the main window told it', {}, 'HTTP 429: slow down'],
  ])('says on the failed chapter page that it failed and why, %s', async (_, stored, told) => {
    status = 'failed';
    state = { phase: 'failed', currentChapterId: 'c2', failedChapterIds: ['c2'], ...stored };
    renderWindow('c2');
    if (told) {
      await screen.findByTestId('reader-pending-card');
      act(() =>
        listeners.get('quorvelant:pipeline:run-failed')?.({
          event: 'quorvelant:pipeline:run-failed',
          payload: { bookId: 'b1', message: told },
          windowLabel: 'main',
        }),
      );
    }
    const reason = told ?? stored.failureReason ?? '';
    await waitFor(() => expect(screen.getByTestId('reader-pending-card').textContent).toContain(reason));
    const card = screen.getByTestId('reader-pending-card');
    expect(card.querySelector('h2')?.textContent).toBe('Chapter 2 could not be written');
    expect(card.querySelector('.reader-pending-badge')?.textContent).toBe('Failed');
    expect(card.textContent).not.toContain('not been written yet');
    expect(card.querySelector('button.btn-primary')?.textContent).toBe('Resume from chapter 2');
  });

  it('forgets a failure it was told of once the book runs again from another window', async () => {
    state = {};
    renderWindow('c1');
    await waitFor(() => expect(active()).toBe('c1'));
    const tell = (event: string, payload: unknown) => act(() => listeners.get(event)?.({ event, payload, windowLabel: 'main' }));
    tell('quorvelant:pipeline:run-failed', { bookId: 'b1', message: 'HTTP 500: upstream exploded' });
    await screen.findByTestId('reader-run-failed');
    // Another book's run, or this book's chapter saved, says nothing of the failure.
    tell('quorvelant:book-changed', { bookId: 'b2', bookPath: '/data/books/g/b2', revision: 3, change: 'state', phase: 'writing' });
    tell('quorvelant:book-changed', { bookId: 'b1', bookPath: BOOK_PATH, revision: 4, change: 'chapter', chapterId: 'c1', order: 1 });
    expect(screen.queryByTestId('reader-run-failed')).not.toBeNull();
    tell('quorvelant:book-changed', { bookId: 'b1', bookPath: BOOK_PATH, revision: 5, change: 'state', phase: 'writing' });
    await waitFor(() => expect(screen.queryByTestId('reader-run-failed')).toBeNull());
  });

  it("reads its book again for a change of the book, not for a change report or another book's change", async () => {
    renderWindow('c1');
    await waitFor(() => expect(active()).toBe('c1'));
    const tell = (payload: unknown) =>
      act(() => listeners.get('quorvelant:book-changed')?.({ event: 'quorvelant:book-changed', payload, windowLabel: 'main' }));
    await waitFor(() => expect(shell.callsOf('load_book_command').length).toBeGreaterThan(0));
    const loads = shell.callsOf('load_book_command').length;
    tell({ bookId: 'b1', bookPath: BOOK_PATH, revision: 6, change: 'changes', report: { affectedChapterIds: ['c1'], changedFiles: [] } });
    tell({ bookId: 'b2', bookPath: '/data/books/g/b2', revision: 7, change: 'chapter', chapterId: 'x', order: 1 });
    tell({ bookId: 'b1', bookPath: BOOK_PATH, revision: 8, change: 'chapter', chapterId: 'c2', order: 2 });
    await waitFor(() => expect(shell.callsOf('load_book_command').length).toBe(loads + 1));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(shell.callsOf('load_book_command').length).toBe(loads + 1);
  });

  it('checks its change report again once the book records the source a finished run wrote it from', async () => {
    // The source is h2; the book is written from h1 until the run records h2,
    // which it does after its state says done.
    let recorded = 'h1';
    const book = loadedBook();
    shell.handlers.load_book_command = () => ({ ...book, meta: { ...book.meta, sourceHash: recorded } });
    shell.handlers.detect_incremental_changes_command = () =>
      recorded === 'h2'
        ? { changedFiles: [], affectedChapterIds: [] }
        : { oldSourceHash: recorded, newSourceHash: 'h2', changedFiles: ['src/a.ts'], affectedChapterIds: ['c1'] };
    renderWindow('c1');
    const changed = () => document.querySelector('.reader-toc-entry[data-section-id="c1"]')?.getAttribute('data-source-changed');
    await waitFor(() => expect(changed()).toBe('true'));
    const tell = (payload: unknown) =>
      act(() => listeners.get('quorvelant:book-changed')?.({ event: 'quorvelant:book-changed', payload, windowLabel: 'main' }));
    tell({ bookId: 'b1', bookPath: BOOK_PATH, revision: 9, change: 'state', phase: 'done' });
    await waitFor(() => expect(shell.callsOf('detect_incremental_changes_command').length).toBe(2));
    recorded = 'h2';
    tell({ bookId: 'b1', bookPath: BOOK_PATH, revision: 10, change: 'source' });
    await waitFor(() => expect(changed()).toBeNull());
  });

  it('polls every three seconds while the book is being written', async () => {
    vi.useFakeTimers({ toFake: STILL_TIMERS });
    status = 'generating';
    renderWindow();
    await settled(() => screen.queryByText('⚡ Writing chapter 2') !== null);
    expect(document.querySelector('[data-section-id="c2"] .reader-toc-badge')?.textContent).toBe('Writing');
    const before = shell.callsOf('load_book_command').length;
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    expect(shell.callsOf('load_book_command').length).toBe(before + 1);
    status = 'completed';
    await act(async () => vi.advanceTimersByTimeAsync(3000));
    const after = shell.callsOf('load_book_command').length;
    await act(async () => vi.advanceTimersByTimeAsync(9000));
    expect(shell.callsOf('load_book_command').length).toBe(after);
  });
});
