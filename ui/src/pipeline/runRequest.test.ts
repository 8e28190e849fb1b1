import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { IncrementalUpdateLeft, LoadedBook } from '../api/types';
import { checkedRunRequest } from './runRequest';

vi.mock('../api/commands', () => ({ loadBook: vi.fn() }));
vi.mock('../shell/events', () => ({ emit: vi.fn() }));

const { loadBook } = vi.mocked(await import('../api/commands'));

const STOPPED_HASH = 'a'.repeat(64);
const MADE_UP = 'f'.repeat(64);
const BOOK_PATH = '/data/books/p/b1';

function bookWith(stopped?: IncrementalUpdateLeft): LoadedBook {
  return {
    bookPath: BOOK_PATH,
    meta: { id: 'b1', sourcePath: '/project', sourceHash: 'b'.repeat(64), status: 'completed' },
    outline: {
      bookTitle: 'Book',
      summary: '',
      chapters: [1, 2, 3].map((n) => ({ id: `c${n}`, order: n, title: `Chapter ${n}`, summary: '', keyFiles: [] })),
    },
    glossary: { terms: [] },
    state: {
      bookId: 'b1',
      phase: 'cancelled',
      currentChapterId: null,
      completedChapterIds: ['c1', 'c2', 'c3'],
      failedChapterIds: [],
      ...(stopped ? { incrementalUpdate: stopped } : {}),
    },
    chapters: [],
  } as LoadedBook;
}

const request = (update?: unknown) => ({ bookSummary: { id: 'b1', bookPath: BOOK_PATH }, ...(update === undefined ? {} : { update }) });

describe('a run request from another window', () => {
  beforeEach(() => {
    loadBook.mockReset();
  });

  it.each([
    ['an update of no chapters with a made-up hash', undefined, { chapterIds: [], newSourceHash: MADE_UP }],
    ['an update of the book chapters with a made-up hash', undefined, { chapterIds: ['c1', 'c2'], newSourceHash: MADE_UP }],
    ['a regeneration with a made-up hash', undefined, { chapterIds: ['c1'], newSourceHash: MADE_UP, wholeBook: true }],
    ['another hash than the stopped update holds', { chapterIds: ['c2'], newSourceHash: STOPPED_HASH }, { chapterIds: [], newSourceHash: MADE_UP }],
    ['no hash where the stopped update has one', { chapterIds: ['c2'], newSourceHash: STOPPED_HASH }, { chapterIds: ['c2'], newSourceHash: null }],
    ['a regeneration where an update of chapters stopped', { chapterIds: ['c2'], newSourceHash: STOPPED_HASH }, { chapterIds: ['c2'], newSourceHash: STOPPED_HASH, wholeBook: true }],
    ['an update that is no update record', { chapterIds: ['c2'], newSourceHash: STOPPED_HASH }, 'c2'],
  ])('is refused: %s', async (_, stopped, update) => {
    loadBook.mockResolvedValue(bookWith(stopped as IncrementalUpdateLeft | undefined));
    expect(await checkedRunRequest(request(update))).toBeNull();
  });

  it('goes on with the stopped update as the book holds it, whatever chapters it names', async () => {
    const stopped = { chapterIds: ['c2', 'c3'], newSourceHash: STOPPED_HASH, wholeBook: true as const };
    loadBook.mockResolvedValue(bookWith(stopped));
    const checked = await checkedRunRequest(request({ chapterIds: ['c1', 'c9'], newSourceHash: STOPPED_HASH, wholeBook: true }));
    expect(checked?.update).toEqual(stopped);
    expect(checked?.bookSummary).toMatchObject({ id: 'b1', bookPath: BOOK_PATH, sourcePath: '/project' });
  });

  it('runs a book without an update, and refuses one that is not the book it names', async () => {
    loadBook.mockResolvedValue(bookWith());
    expect((await checkedRunRequest(request()))?.update).toBeNull();
    expect(await checkedRunRequest({ bookSummary: { id: 'b2', bookPath: BOOK_PATH } })).toBeNull();
    loadBook.mockImplementation(() => Promise.reject(new Error('Book path not found: /elsewhere')));
    expect(await checkedRunRequest(request())).toBeNull();
  });
});
