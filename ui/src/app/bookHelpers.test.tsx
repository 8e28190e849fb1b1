import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { BookSummary } from '../api/types';
import { BookVersionTag, bookStatusLabel, booksForProject, chapterStatusLabel, isBookStale } from './bookHelpers';
import i18n from './i18n';

beforeEach(() => i18n.changeLanguage('en-US'));
afterEach(cleanup);

const book = (id: string, sourcePath: string, updatedAt: string) => ({ id, sourcePath, updatedAt }) as BookSummary;

describe('book helpers', () => {
  it('groups books of one project across case, slashes and trailing slashes, newest first', () => {
    const books = [
      book('a', 'C:\\Work\\App\\', '2026-01-01T00:00:00Z'),
      book('b', 'c:/work/app', '2026-02-01T00:00:00Z'),
      book('c', 'c:/work/other', '2026-03-01T00:00:00Z'),
    ];
    expect(booksForProject(books, 'C:/Work/App').map((b) => b.id)).toEqual(['b', 'a']);
  });

  it.each<[string | undefined, string | undefined, boolean]>([
    ['h1', 'h2', true],
    ['h1', 'h1', false],
    [undefined, 'h2', false],
    ['h1', undefined, false],
    ['', 'h2', false],
  ])('book hash %s against scan hash %s is stale: %s', (bookHash, scanHash, stale) => {
    expect(isBookStale({ sourceHash: bookHash }, { sourceHash: scanHash as string })).toBe(stale);
  });

  it.each([
    ['draft', 'Draft'],
    ['completed', 'Completed'],
    ['cancelled', 'Cancelled'],
    ['paused', 'paused'],
  ])('book status %s reads %s', (status, label) => {
    expect(bookStatusLabel(status)).toBe(label);
  });

  it.each<[string | undefined, { isCurrent?: boolean; done?: boolean } | undefined, string]>([
    ['pending', { isCurrent: true }, 'Generating'],
    ['pending', { done: true }, 'Completed'],
    ['failed', undefined, 'Failed'],
    ['cancelled', undefined, 'cancelled'],
    [undefined, undefined, 'Pending'],
  ])('chapter status %s with run %j reads %s', (status, run, label) => {
    expect(chapterStatusLabel(status, run)).toBe(label);
  });

  it('shows the version tag from version 2 on', () => {
    expect(render(<BookVersionTag version={1} />).container.innerHTML).toBe('');
    const tag = render(<BookVersionTag version={3} />).container.querySelector('.book-data-version-tag');
    expect(tag?.textContent).toBe('Book v3');
  });
});
