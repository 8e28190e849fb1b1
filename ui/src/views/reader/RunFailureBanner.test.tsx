import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { GenerationState, LoadedBook } from '../../api/types';
import i18n from '../../app/i18n';
import { FailureReason, RunFailureBanner } from './RunFailureBanner';

const chapter = (n: number) => ({ id: `c${n}`, order: n, title: `T${n}`, fileName: `0${n}.md`, content: `Chapter ${n} text. `.repeat(10) });

function bookOf(state: GenerationState, over: Partial<LoadedBook> = {}): LoadedBook {
  return {
    bookPath: '/books/b1',
    meta: { id: 'b1', status: 'completed' },
    outline: { bookTitle: 'B', summary: '', chapters: [1, 2].map((n) => ({ id: `c${n}`, order: n, title: `T${n}`, summary: '', keyFiles: [] })) },
    glossary: { terms: [] },
    state,
    chapters: [chapter(1), chapter(2)],
    fullBookContent: 'merged',
    ...over,
  };
}

beforeEach(() => i18n.changeLanguage('en-US'));
afterEach(cleanup);

describe('the reader window says what a failed run left', () => {
  const update = { chapterIds: ['c2'], newSourceHash: 'h1' };
  const assemblyLeft = 'Every chapter is rewritten; still to do: assembling the book (preface, appendices and merge).';
  it.each([
    [
      'an update with a chapter left',
      bookOf({ phase: 'failed', failedChapterIds: ['c2'], incrementalUpdate: update }),
      'The update of the changed chapters failed; the book stays readable. 1 chapter is still to be updated.',
      'Resume the update',
      update,
    ],
    [
      'an update with only the assembly left',
      bookOf({ phase: 'failed', failedChapterIds: [], incrementalUpdate: { ...update, chapterIds: [] } }),
      `The update of the changed chapters failed; the book stays readable. ${assemblyLeft}`,
      'Resume the update',
      { ...update, chapterIds: [] },
    ],
    [
      'a regeneration with only the assembly left',
      bookOf({ phase: 'failed', incrementalUpdate: { ...update, chapterIds: [], wholeBook: true } }),
      `The regeneration of the book failed; the book stays readable, its source still marked as changed. ${assemblyLeft}`,
      'Resume the regeneration',
      { ...update, chapterIds: [], wholeBook: true },
    ],
    [
      'a new book with every chapter written',
      bookOf({ phase: 'failed', failedChapterIds: [] }, { fullBookContent: null, meta: { id: 'b1', status: 'failed' } }),
      'Generation failed while assembling the book (preface, appendices and merge); every chapter is written and kept.',
      '🚀 Continue writing the book',
      undefined,
    ],
  ])('%s, and asks to go on with it', (_, book, headline, resume, resumed) => {
    const onResume = vi.fn();
    render(<RunFailureBanner book={book} reason={null} canResume={false} resuming={false} onResume={onResume} />);
    expect(screen.getByTestId('reader-run-failed').textContent).toBe(`${headline}${resume}`);
    fireEvent.click(screen.getByRole('button', { name: resume }));
    expect(onResume).toHaveBeenCalledWith(resumed);
  });

  it('says the reason stored with the failure, unless the main window told one', () => {
    const book = bookOf({ phase: 'failed', failedChapterIds: ['c2'], incrementalUpdate: update, failureReason: 'HTTP 500: boom' });
    const { rerender } = render(<RunFailureBanner book={book} reason={null} canResume={false} resuming={false} onResume={vi.fn()} />);
    expect(screen.getByTestId('reader-run-failed').querySelector('.reader-run-failed-reason')?.textContent).toBe('HTTP 500: boom');
    rerender(<RunFailureBanner book={book} reason="HTTP 429: slow down" canResume={false} resuming={false} onResume={vi.fn()} />);
    expect(screen.getByTestId('reader-run-failed').querySelector('.reader-run-failed-reason')?.textContent).toBe('HTTP 429: slow down');
  });

  it('a run cancelled with every chapter written: offers to finish the book, as the workspace does', () => {
    const onResume = vi.fn();
    const cancelled = bookOf({ phase: 'cancelled', cancelled: true }, { fullBookContent: null, meta: { id: 'b1', status: 'cancelled' } });
    render(<RunFailureBanner book={cancelled} reason={null} canResume={false} resuming={false} onResume={onResume} />);
    expect(screen.getByTestId('reader-run-stopped').textContent).toBe(
      'Writing the book was cancelled after every chapter was written; the chapters are kept. Still to do: assembling the book (preface, appendices and merge).▶ Continue the whole book',
    );
    expect(screen.queryByTestId('reader-run-failed')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '▶ Continue the whole book' }));
    expect(onResume).toHaveBeenCalledWith();
    cleanup();
    // A chapter too short to count is still to be written: that chapter is offered, no assembly.
    const short = bookOf({ phase: 'cancelled' }, { fullBookContent: null, chapters: [chapter(1), { ...chapter(2), content: 'stub' }] });
    render(<RunFailureBanner book={short} reason={null} canResume={false} resuming={false} onResume={onResume} />);
    expect(screen.getByTestId('reader-run-stopped').textContent).toBe(
      'Writing the book was cancelled; the chapters already written are kept.Resume from chapter 2',
    );
  });

  // A book the host says no window writes, while its state says a run writes it.
  const writing = (state: GenerationState, chapters = [chapter(1)]) =>
    bookOf(state, { meta: { id: 'b1', status: 'generating' }, chapters, fullBookContent: null, liveRun: null });
  it.each([
    [
      'a run cancelled after an earlier failure: cancelled, never failed',
      bookOf({ phase: 'cancelled', failedChapterIds: ['c2'] }, { chapters: [chapter(1)], meta: { id: 'b1', status: 'cancelled' } }),
      'reader-run-stopped',
      'Writing the book was cancelled; the chapters already written are kept.',
      'Resume from chapter 2',
      undefined,
    ],
    [
      'a cancelled update',
      bookOf({ phase: 'cancelled', incrementalUpdate: update }),
      'reader-run-stopped',
      'The update of the changed chapters was cancelled; the book stays readable. 1 chapter is still to be updated.',
      'Resume the update',
      update,
    ],
    [
      'a book run whose window ended while it wrote chapter 2',
      writing({ phase: 'writing', currentChapterId: 'c2' }),
      'reader-run-interrupted',
      'Writing the book was interrupted: the application or its window closed while a chapter was being written. The chapters already written are kept.',
      'Resume from chapter 2',
      undefined,
    ],
    [
      'an update that the application ended with a chapter left',
      writing({ phase: 'writing', incrementalUpdate: update }, [chapter(1), chapter(2)]),
      'reader-run-interrupted',
      'The update of the changed chapters was interrupted when the application or its window closed; the book stays readable. 1 chapter is still to be updated.',
      'Resume the update',
      update,
    ],
  ])('%s: said with the one way to go on', (_, book, testId, text, resume, resumed) => {
    const onResume = vi.fn();
    render(<RunFailureBanner book={book} reason={null} canResume resuming={false} onResume={onResume} />);
    expect(screen.getByTestId(testId).textContent).toBe(`${text}${resume}`);
    expect(screen.queryByTestId('reader-run-failed')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: resume }));
    expect(onResume).toHaveBeenCalledWith(...(resumed ? [resumed] : []));
  });

  it.each([
    ['a whole book after a run that ended well', bookOf({ phase: 'done', failureReason: 'stale' })],
    ['a book a window writes now', bookOf({ phase: 'writing' }, { meta: { id: 'b1', status: 'generating' }, liveRun: {} })],
  ])('shows nothing for %s', (_, book) => {
    const { container } = render(<RunFailureBanner book={book} reason={null} canResume={false} resuming={false} onResume={vi.fn()} />);
    expect(container.textContent).toBe('');
  });
});

describe('a failure stored with its reason alone', () => {
  const long = `Chat completion failed (HTTP 500): upstream model crashed\n${'at frame\n'.repeat(12)}`;
  it.each([
    ['a one-line reason', 'Chat completion failed (HTTP 500)', 'Chat completion failed (HTTP 500)', false],
    ['a many-line reason', long, 'Chat completion failed (HTTP 500): upstream model crashed', true],
    ['a very long line', 'x'.repeat(400), `${'x'.repeat(160)}…`, true],
  ])('%s: a headline, the reason shortened, the rest behind details', (_, reason, shown, details) => {
    const book = bookOf({ phase: 'failed', failureReason: reason }, { meta: { id: 'b1', status: 'completed' } });
    render(<RunFailureBanner book={book} reason={null} canResume={false} resuming={false} onResume={() => {}} />);
    const banner = screen.getByTestId('reader-run-failed');
    expect(banner.querySelector('strong')?.textContent).toBe('Generation failed; the chapters already written are kept.');
    const said = banner.querySelector('.reader-run-failed-reason')!;
    expect(said.firstChild?.textContent).toBe(shown);
    expect(said.querySelector('details pre')?.textContent ?? null).toBe(details ? reason.trim() : null);
  });
});

describe('a failure stored with words this version cannot say', () => {
  it.each([
    ['an unknown key', { key: 'no.such.key.here' }, 'HTTP 500: boom', 'HTTP 500: boom'],
    ['an unknown key inside a known one', { key: 'messages.llm.sentence', values: { text: { key: 'no.such.key' } } }, 'HTTP 500: boom', 'HTTP 500: boom'],
    ['words of no known form', { neither: 1 }, 'HTTP 500: boom', 'HTTP 500: boom'],
    ['an unknown key and a blank reason', { key: 'no.such.key.here' }, '  ', 'Unknown error'],
    ['a known key', { key: 'messages.llm.sentence', values: { text: 'Stopped' } }, 'HTTP 500: boom', 'Stopped.'],
  ])('%s: the stored reason, else a general line', (_, words, reason, shown) => {
    render(<FailureReason className="reason" reason={reason} words={words} />);
    expect(document.querySelector('.reason')?.textContent).toBe(shown);
  });

  it('the reader says the stored reason, never the key', () => {
    const book = bookOf({ phase: 'failed', failedChapterIds: ['c2'], failureReason: 'HTTP 500: boom', failureWords: { key: 'no.such.key.here' } });
    render(<RunFailureBanner book={book} reason={null} canResume={false} resuming={false} onResume={vi.fn()} />);
    const banner = screen.getByTestId('reader-run-failed');
    expect(banner.querySelector('.reader-run-failed-reason')?.textContent).toBe('HTTP 500: boom');
    expect(banner.textContent).not.toContain('no.such.key');
  });
});
