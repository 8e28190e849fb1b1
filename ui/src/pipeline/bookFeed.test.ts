import { describe, expect, it } from 'vitest';
import type { IncrementalChangeReport, LoadedBook } from '../api/types';
import { EMPTY_FEED, bookChangeOf, bookView, feedStep, readingView, type BookChange, type BookView, type FeedInput, type LiveRun } from './bookFeed';
import type { RunStep } from './runStep';

const TEXT = 'x'.repeat(120);
const outline = {
  bookTitle: 'B',
  chapters: [1, 2, 3].map((order) => ({ id: `c${order}`, order, title: `Chapter ${order}` })),
};

/** The book as read at `revision`: these chapters written, this state and status stored. */
function reading(revision: number, written: number[], state: Record<string, unknown>, status: string, sourceHash = 'h0'): LoadedBook {
  return {
    bookPath: '/books/p/b',
    meta: { id: 'b', title: 'B', status, sourceHash } as LoadedBook['meta'],
    outline: outline as LoadedBook['outline'],
    glossary: { terms: [] } as unknown as LoadedBook['glossary'],
    state: state as LoadedBook['state'],
    chapters: written.map((order) => ({ id: `c${order}`, order, title: `Chapter ${order}`, fileName: `0${order}.md`, content: TEXT })),
    fullBookContent: status === 'completed' ? 'merged' : null,
    revision,
  };
}

const change = (revision: number, kind: BookChange['change'], more: Partial<BookChange> = {}): FeedInput => ({
  kind: 'changed',
  change: { bookId: 'b', bookPath: '/books/p/b', revision, change: kind, ...more },
});
const loaded = (book: LoadedBook): FeedInput => ({ kind: 'loaded', book });

function* orders<T>(items: T[]): Generator<T[]> {
  if (items.length <= 1) {
    yield items;
    return;
  }
  for (let i = 0; i < items.length; i++) {
    for (const rest of orders([...items.slice(0, i), ...items.slice(i + 1)])) yield [items[i], ...rest];
  }
}

const RUN_RANK = { none: 0, writing: 1, assembling: 2, completed: 3, cancelled: 3, failed: 3, interrupted: 3 } as const;

const statuses = (view: BookView | null) => view?.chapters.map((c) => c.status) ?? [];

/**
 * Feeds the inputs in every order after the first reading; returns the one
 * final view they all give, and checks that along the way no chapter once done
 * and no run status goes back.
 */
function everyOrder(first: LoadedBook, inputs: FeedInput[]) {
  const finals = new Set<string>();
  let final: BookView | null = null;
  for (const order of orders(inputs)) {
    let feed = feedStep(EMPTY_FEED, loaded(first));
    let before = bookView(feed)!;
    for (const input of order) {
      feed = feedStep(feed, input);
      const now = bookView(feed)!;
      now.chapters.forEach((c, i) => {
        if (before.chapters[i].status === 'done') expect(c.status, `${c.chapter.id} went back`).toBe('done');
      });
      expect(RUN_RANK[now.run]).toBeGreaterThanOrEqual(RUN_RANK[before.run]);
      before = now;
    }
    final = before;
    finals.add(JSON.stringify({ chapters: statuses(final), run: final.run, stopped: final.stopped, reason: final.failureReason }));
  }
  expect([...finals]).toHaveLength(1);
  return final!;
}

describe('a book followed through readings and changes in any order', () => {
  const start = reading(1, [], { phase: 'architecture' }, 'draft');
  const runs: { name: string; inputs: FeedInput[]; chapters: string[]; run: BookView['run'] }[] = [
    {
      name: 'a run that writes every chapter and assembles the book',
      inputs: [
        change(2, 'state', { phase: 'writing' }),
        change(3, 'chapter', { chapterId: 'c1', order: 1 }),
        loaded(reading(3, [1], { phase: 'writing', currentChapterId: 'c2' }, 'generating')),
        change(4, 'chapter', { chapterId: 'c2', order: 2 }),
        change(5, 'chapter', { chapterId: 'c3', order: 3 }),
        change(6, 'state', { phase: 'bookPolish' }),
        loaded(reading(7, [1, 2, 3], { phase: 'done' }, 'completed')),
      ],
      chapters: ['done', 'done', 'done'],
      run: 'completed',
    },
    {
      name: 'a run cancelled after its first chapter',
      inputs: [
        change(2, 'state', { phase: 'writing' }),
        change(3, 'chapter', { chapterId: 'c1', order: 1 }),
        loaded(reading(2, [], { phase: 'writing', currentChapterId: 'c1' }, 'generating')),
        loaded(reading(4, [1], { phase: 'cancelled', failedChapterIds: ['c2'] }, 'cancelled')),
      ],
      chapters: ['done', 'pending', 'pending'],
      run: 'cancelled',
    },
    {
      name: 'a run that fails at its second chapter',
      inputs: [
        change(2, 'state', { phase: 'writing' }),
        loaded(reading(3, [1], { phase: 'writing', currentChapterId: 'c2' }, 'generating')),
        change(4, 'state', { phase: 'failed' }),
        loaded(reading(4, [1], { phase: 'failed', failedChapterIds: ['c2'], failureReason: 'refused' }, 'failed')),
      ],
      chapters: ['done', 'failed', 'pending'],
      run: 'failed',
    },
  ];
  it.each(runs)('$name', ({ inputs, chapters, run }) => {
    const final = everyOrder(start, inputs);
    expect(statuses(final)).toEqual(chapters);
    expect(final.run).toBe(run);
  });

  it('says a chapter done the moment it is heard saved, before the book is read again', () => {
    let feed = feedStep(EMPTY_FEED, loaded(reading(2, [], { phase: 'writing', currentChapterId: 'c1' }, 'generating')));
    expect(statuses(bookView(feed))).toEqual(['writing', 'pending', 'pending']);
    feed = feedStep(feed, change(3, 'chapter', { chapterId: 'c1', order: 1 }));
    expect(statuses(bookView(feed))).toEqual(['done', 'pending', 'pending']);
    // An older reading arriving late changes nothing.
    expect(feedStep(feed, loaded(reading(1, [], { phase: 'architecture' }, 'draft')))).toBe(feed);
  });

  it('never calls a run completed while the main window still assembles it, nor cancelled failed', () => {
    const written = feedStep(EMPTY_FEED, loaded(reading(5, [1, 2, 3], { phase: 'bookPolish' }, 'generating')));
    expect(bookView(written)!.run).toBe('assembling');
    const doneButLive = feedStep(EMPTY_FEED, loaded(reading(6, [1, 2, 3], { phase: 'done' }, 'completed')));
    expect(bookView(doneButLive, { phase: 'done' })!.run).toBe('assembling');
    const cancelled = feedStep(EMPTY_FEED, loaded(reading(4, [1], { phase: 'cancelled', failedChapterIds: ['c2'] }, 'cancelled')));
    const view = bookView(cancelled)!;
    expect(view.stopped).toMatchObject({ failed: false });
    expect(view.failureReason).toBeNull();
    expect(statuses(view)).toEqual(['done', 'pending', 'pending']);
  });

  it('offers nothing to resume once every chapter is written and the book assembled', () => {
    // A failure stored before a resume from elsewhere finished the book.
    const feed = feedStep(EMPTY_FEED, loaded(reading(9, [1, 2, 3], { phase: 'failed', failedChapterIds: ['c2'], failureReason: 'r' }, 'completed')));
    expect(bookView(feed)!.stopped).toBeNull();
    expect(statuses(bookView(feed))).toEqual(['done', 'done', 'done']);
  });
});

describe('each step of writing a chapter, in the window that runs it and in every other', () => {
  // The host's word on the run as every window hears it, and the main window's own progress.
  const step = (kind: RunStep['kind'], order: number): RunStep => ({ kind, order });
  const told = (revision: number, s: RunStep) => change(revision, 'run', { live: true, step: s });
  // A reading while the run writes: the host says the run's step with it.
  const during = (revision: number, written: number[], currentChapterId: string | null, s: RunStep) =>
    loaded({ ...reading(revision, written, { phase: 'writing', currentChapterId }, 'generating'), liveRun: { step: s } });
  // Each step: what the host tells every window (and the reading a window then makes), what
  // the main window's run says of itself, and each chapter's status everywhere.
  const steps: { name: string; inputs: FeedInput[]; live: LiveRun; statuses: string[] }[] = [
    { name: 'the run begun', inputs: [change(2, 'run', { live: true })], live: { phase: 'writing' }, statuses: ['pending', 'pending', 'pending'] },
    {
      name: 'writing chapter 1',
      inputs: [told(3, step('writing', 1)), during(4, [], 'c1', step('writing', 1))],
      live: { phase: 'writing', currentChapterOrder: 1, step: step('writing', 1) },
      statuses: ['writing', 'pending', 'pending'],
    },
    {
      name: 'a retry of chapter 1 waited for',
      inputs: [told(5, { kind: 'waiting', order: 1, attempt: 1, waitMs: 3000 })],
      live: { phase: 'writing', currentChapterOrder: 1, step: { kind: 'waiting', order: 1, attempt: 1, waitMs: 3000 } },
      statuses: ['writing', 'pending', 'pending'],
    },
    {
      name: 'polishing chapter 1',
      inputs: [told(6, step('polishing', 1))],
      live: { phase: 'adjacentPolish', currentChapterOrder: 1, step: step('polishing', 1) },
      statuses: ['writing', 'pending', 'pending'],
    },
    {
      name: 'chapter 1 saved',
      inputs: [change(7, 'chapter', { chapterId: 'c1', order: 1 }), during(8, [1], null, step('polishing', 1))],
      live: { phase: 'adjacentPolish', step: step('polishing', 1) },
      statuses: ['done', 'pending', 'pending'],
    },
    {
      name: 'writing the next chapter',
      inputs: [told(9, step('writing', 2)), during(10, [1], 'c2', step('writing', 2))],
      live: { phase: 'writing', currentChapterOrder: 2, step: step('writing', 2) },
      statuses: ['done', 'writing', 'pending'],
    },
  ];
  it('is one status in every window from the moment each step is told, before and after the book is read again', () => {
    let main = feedStep(EMPTY_FEED, loaded(reading(1, [], { phase: 'architecture' }, 'draft')));
    let reader = main;
    for (const { name, inputs, live, statuses: expected } of steps) {
      // Each input as it arrives: the window that runs the book, and a reader that only hears the host.
      for (const input of inputs) {
        main = feedStep(main, input);
        reader = feedStep(reader, input);
        const readerBook = reader.book!;
        for (const [window, view] of [
          ['main', bookView(main, live)],
          ['reader', bookView(reader)],
          ['reader, one reading and the run told since', readingView(readerBook, reader.run)],
        ] as const) {
          // A step told before its reading: a chapter saved shows as done only once heard or read.
          if (input !== inputs[inputs.length - 1] && name === 'chapter 1 saved') continue;
          expect(statuses(view), `${name}, ${window}`).toEqual(expected);
        }
      }
      expect(bookView(reader)!.step, name).toEqual(bookView(main, live)!.step);
    }
  });
});

describe('a run no window carries any more', () => {
  const written = (state: Record<string, unknown>, liveRun: LoadedBook['liveRun'], chapters = [1]) => ({
    ...reading(3, chapters, state, 'generating'),
    liveRun,
  });
  const update = { chapterIds: ['c3'], newSourceHash: 'h1' };
  // Each case: the reading, the run the window heard of since, and what every window says.
  it.each([
    ['a run the host holds', written({ phase: 'writing', currentChapterId: 'c2' }, {}), null, 'writing', ['done', 'writing', 'pending'], null],
    ['a run its window or the application ended', written({ phase: 'writing', currentChapterId: 'c2' }, null), null, 'interrupted', ['done', 'pending', 'pending'], { interrupted: true, updateLeft: null }],
    ['a run that ended while the window looked', written({ phase: 'writing', currentChapterId: 'c2' }, {}), change(4, 'run', { live: false }), 'interrupted', ['done', 'pending', 'pending'], { interrupted: true }],
    ['a book being assembled when the application ended', written({ phase: 'bookPolish' }, null, [1, 2, 3]), null, 'interrupted', ['done', 'done', 'done'], { interrupted: true, assemblyLeft: true }],
    ['an update the application ended', written({ phase: 'writing', incrementalUpdate: update }, null, [1, 2, 3]), null, 'interrupted', ['done', 'done', 'done'], { interrupted: true, updateLeft: update }],
    ['a reading from no host that follows runs', written({ phase: 'writing', currentChapterId: 'c2' }, undefined), null, 'writing', ['done', 'writing', 'pending'], null],
  ] as const)('%s', (_, book, heard, run, expected, stopped) => {
    let feed = feedStep(EMPTY_FEED, loaded(book));
    if (heard) feed = feedStep(feed, heard);
    const view = bookView(feed)!;
    expect([view.run, statuses(view)]).toEqual([run, expected]);
    if (stopped) expect(view.stopped).toMatchObject(stopped);
    else expect(view.stopped).toBeNull();
  });

  it('a half-done update leaves only the chapters it has not rewritten marked changed', () => {
    const report: IncrementalChangeReport = { bookId: 'b', oldSourceHash: 'h0', newSourceHash: 'h1', affectedChapterIds: ['c2', 'c3'] } as unknown as IncrementalChangeReport;
    for (const [left, hash, still] of [
      [['c3'], 'h1', ['c3']],
      [[], 'h1', []],
      [['c3'], 'h9', ['c2', 'c3']],
    ] as const) {
      const stopped = reading(3, [1, 2, 3], { phase: 'cancelled', incrementalUpdate: { chapterIds: [...left], newSourceHash: hash } }, 'completed');
      const feed = feedStep(feedStep(EMPTY_FEED, loaded(stopped)), { kind: 'detected', report });
      expect(bookView(feed)!.affectedChapterIds).toEqual(still);
    }
  });
});

describe('change warnings follow the report and the hash the book stores', () => {
  const report = (revision: number, oldSourceHash: string, affected: string[]): FeedInput =>
    change(revision, 'changes', {
      report: { bookId: 'b', oldSourceHash, newSourceHash: 'h1', affectedChapterIds: affected } as unknown as IncrementalChangeReport,
    });
  const done = (revision: number, hash: string) => loaded(reading(revision, [1, 2, 3], { phase: 'done' }, 'completed', hash));
  // Each case: the inputs after a finished book read at revision 1 (hash h0), in any order; the warned chapters at the end.
  const cases: { name: string; inputs: FeedInput[]; affected: string[] }[] = [
    { name: 'a change found', inputs: [report(2, 'h0', ['c2'])], affected: ['c2'] },
    { name: 'a rewrite that recorded the new hash', inputs: [report(2, 'h0', ['c2']), done(3, 'h1')], affected: [] },
    { name: 'a later report that finds nothing', inputs: [report(2, 'h0', ['c2']), report(4, 'h0', [])], affected: [] },
    { name: 'a later change after a rewrite', inputs: [report(2, 'h0', ['c2']), done(3, 'h1'), report(4, 'h1', ['c3'])], affected: ['c3'] },
  ];
  it.each(cases)('$name', ({ inputs, affected }) => {
    for (const order of orders(inputs)) {
      let feed = feedStep(EMPTY_FEED, done(1, 'h0'));
      for (const input of order) feed = feedStep(feed, input);
      expect(bookView(feed)!.affectedChapterIds).toEqual(affected);
    }
  });

  it('keeps the feed as it is when the report it holds is found again, its fields in another order', () => {
    const held = feedStep(feedStep(EMPTY_FEED, done(1, 'h0')), report(2, 'h0', ['c2']));
    const again = change(3, 'changes', {
      report: { affectedChapterIds: ['c2'], newSourceHash: 'h1', oldSourceHash: 'h0', bookId: 'b' } as unknown as IncrementalChangeReport,
    });
    expect(feedStep(held, again)).toBe(held);
    expect(feedStep(held, report(3, 'h0', ['c2', 'c3']))).not.toBe(held);
  });
});

describe('bookChangeOf', () => {
  it.each([
    [{ bookId: 'b', bookPath: '/p', revision: 3, change: 'chapter', chapterId: 'c1', order: 1 }, true],
    [{ bookId: 'b', revision: 3, change: 'state', phase: 'done' }, true],
    [{ bookId: 'b', revision: '3', change: 'state' }, false],
    [{ bookId: 'b', revision: 3, change: 'other' }, false],
    [null, false],
  ])('%j is a change: %s', (value, valid) => {
    expect(bookChangeOf(value) !== null).toBe(valid);
  });
});
