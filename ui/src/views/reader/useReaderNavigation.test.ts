import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookOutline, BookSummary, LoadedBook } from '../../api/types';
import { useReaderNavigation } from './useReaderNavigation';

const commands = vi.hoisted(() => ({
  loadReadingState: vi.fn<(bookPath: string) => Promise<unknown>>(),
  saveReadingState: vi.fn<(bookPath: string, state: unknown) => Promise<unknown>>(),
}));
vi.mock('../../api/commands', () => commands);

const summary = { id: 'nav-book', bookPath: '/books/nav-book' } as unknown as BookSummary;
const outline = { chapters: [] } as unknown as BookOutline;
const bookWith = (text: string) =>
  ({
    meta: {},
    chapters: [
      { id: 'c1', order: 1, title: 'One', content: `# One\n\n${text}` },
      { id: 'c2', order: 2, title: 'Two', content: `# Two\n\n${text}` },
    ],
  }) as unknown as LoadedBook;

describe('the section the reader shows', () => {
  beforeEach(() => {
    window.localStorage.clear();
    commands.saveReadingState.mockResolvedValue(null);
  });

  it('keeps a section picked while it is built, though the book is drawn again before it shows', async () => {
    let answer: (state: unknown) => void = () => undefined;
    commands.loadReadingState.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { result, rerender } = renderHook(({ book }) => useReaderNavigation({ bookSummary: summary, book, outline }), {
      initialProps: { book: bookWith('first draft') },
    });
    await act(async () => {
      // Picked while the place stored with the book is still being read ...
      result.current.goToSection('c2');
      answer(null);
      await Promise.resolve();
      // ... and the book drawn again (a chapter rewritten) before the pick shows.
      rerender({ book: bookWith('second draft') });
    });
    expect(result.current.current.id).toBe('c2');
    expect(result.current.selectedId).toBe('c2');
  });
});
