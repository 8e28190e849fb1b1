import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SAMPLE_BOOK_ID, sampleBookSummary, sampleLoadedBook } from '../api/sample';
import type { BookSummary } from '../api/types';
import { installFakeShell, removeFakeShell } from '../views/settings/testShell';
import { BookShelf } from './BookShelf';
import i18n from './i18n';

beforeEach(() => i18n.changeLanguage('en-US'));
afterEach(cleanup);

const disk: BookSummary = {
  id: 'b1',
  title: 'Inside the Parser',
  projectName: 'parser',
  sourcePath: '/src/parser',
  status: 'generating',
  chapterCount: 0,
  completedChapterCount: 0,
  updatedAt: '2026-01-01T00:00:00Z',
  bookPath: '/data/books/h/b1',
  topic: 'Error recovery',
  version: 2,
};

describe('BookShelf', () => {
  it('shows each book with its kind, status and progress', () => {
    render(<BookShelf books={[sampleBookSummary('en-US'), disk]} onSelect={() => {}} onDelete={() => {}} />);
    const cards = document.querySelectorAll('.book-card');
    expect(cards).toHaveLength(2);
    const [sample, topic] = [...cards];
    expect(sample.className).toBe('book-card topic-card sample-card');
    // The sample's one title in this language: the one its reader shows.
    expect(sample.querySelector('.book-card-title')?.textContent).toBe(sampleLoadedBook(i18n.language).outline.bookTitle);
    expect(sample.querySelector('.book-delete-btn')).toBeNull();
    expect(sample.querySelector('.book-card-spine')?.className).toBe('book-card-spine spine-sample');
    expect(topic.className).toBe('book-card topic-card');
    expect(topic.querySelector('.badge-status')?.className).toBe('badge badge-status status-generating');
    expect(topic.querySelector('.book-card-stats')?.textContent).toBe('many chaptersBook v2');
    expect(screen.getByText('2 books')).toBeTruthy();
  });

  it('says "Source Changed" on a book whose project differs now from the source it was written from', async () => {
    const shell = installFakeShell({ source_fingerprint_command: () => ({ sourceHash: 'tree-now' }) });
    try {
      const older = { ...disk, id: 'b2', topic: undefined, sourceHash: 'tree-then' };
      const current = { ...disk, id: 'b3', topic: undefined, sourceHash: 'tree-now' };
      render(<BookShelf books={[sampleBookSummary('en-US'), older, current]} onSelect={() => {}} />);
      await waitFor(() => expect(screen.getAllByTestId('source-changed-badge')).toHaveLength(1));
      expect(screen.getByTestId('source-changed-badge').closest('.book-card')?.querySelector('.book-card-title')?.textContent).toBe(disk.title);
      // One question per project, none for the sample.
      expect(shell.callsOf('source_fingerprint_command')).toEqual([{ sourcePath: '/src/parser' }]);
    } finally {
      removeFakeShell();
    }
  });

  it('selects on a card click, deletes without selecting', () => {
    const onSelect = vi.fn();
    const onDelete = vi.fn();
    render(<BookShelf books={[disk]} onSelect={onSelect} onDelete={onDelete} />);
    fireEvent.click(screen.getByRole('button', { name: 'Delete this book' }));
    expect(onDelete).toHaveBeenCalledWith(disk);
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Inside the Parser'));
    expect(onSelect).toHaveBeenCalledWith(disk);
  });

  it('tells the shell a reader window will likely open once the pointer or the focus comes onto a book, or a book is opened without either', () => {
    installFakeShell({ source_fingerprint_command: () => ({ sourceHash: null }) });
    const expectWindow = vi.fn();
    window.__QUORVELANT_INTERNALS__!.expectWindow = expectWindow;
    try {
      render(<BookShelf books={[sampleBookSummary('en-US'), disk]} onSelect={() => {}} />);
      expect(expectWindow).not.toHaveBeenCalled();
      const [sample, topic] = [...document.querySelectorAll('.book-card')];
      fireEvent.pointerEnter(topic);
      expect(expectWindow.mock.calls).toEqual([['reader']]);
      fireEvent.focus(sample);
      expect(expectWindow.mock.calls).toEqual([['reader'], ['reader']]);
      // A scripted click or an assistive tool activates "Read" with no pointer or focus before.
      expectWindow.mockClear();
      const onSelect = vi.fn();
      cleanup();
      render(<BookShelf books={[disk]} onSelect={onSelect} />);
      fireEvent.click(document.querySelector('.book-read-btn')!);
      expect(expectWindow.mock.calls).toEqual([['reader']]);
      expect(onSelect).toHaveBeenCalledWith(disk);
      fireEvent.keyDown(document.querySelector('.book-card')!, { key: 'Enter' });
      expect(expectWindow.mock.calls).toEqual([['reader'], ['reader']]);
      // Told before the workspace is asked for, so the page starts first.
      expect(expectWindow.mock.invocationCallOrder[0]).toBeLessThan(onSelect.mock.invocationCallOrder[0]);
    } finally {
      removeFakeShell();
    }
  });

  it('hands over a fresh sample summary in the current language', async () => {
    const onSelect = vi.fn();
    render(<BookShelf books={[sampleBookSummary('zh-CN')]} onSelect={onSelect} />);
    await i18n.changeLanguage('ja-JP');
    fireEvent.click(document.querySelector('.book-card') as Element);
    expect(onSelect.mock.calls[0][0]).toMatchObject({ id: SAMPLE_BOOK_ID, title: sampleBookSummary('ja-JP').title });
  });

  it('shows the empty state before the first load', () => {
    render(<BookShelf books={[]} onSelect={() => {}} />);
    expect(document.querySelector('.empty-book-shelf')).not.toBeNull();
  });
});
