import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookNote } from '../../api/types';
import i18n from '../../app/i18n';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { BookNotesPanel, type BookNotesPanelProps } from './BookNotesPanel';

const note = (id: string, chapterId: string, color: string, extra: Partial<BookNote> = {}): BookNote => ({
  id,
  chapterId,
  chapterTitle: `Title ${chapterId}`,
  quote: '',
  comment: `remark ${id}`,
  color,
  createdAt: '2026-01-02T03:04:05+00:00',
  updatedAt: '2026-01-02T03:04:05+00:00',
  ...extra,
});

let shell: FakeShell;
let stored: BookNote[];

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  stored = [note('a', 'c1', 'green', { quote: 'quoted line' }), note('b', 'c2', 'teal'), note('c', 'c1', 'purple')];
  shell = installFakeShell({
    load_book_notes_command: () => stored,
    save_book_note_command: (args) => ({ ...(args.note as BookNote), createdAt: (args.note as BookNote).createdAt || 'NOW', updatedAt: 'NOW' }),
    delete_book_note_command: () => true,
    export_book_notes_markdown_command: () => '# notes',
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

async function renderPanel(props: Partial<BookNotesPanelProps> = {}) {
  const onNotesChanged = vi.fn();
  const view = render(
    <BookNotesPanel bookPath="/books/b" bookTitle="Guide" activeChapterId="c1" activeChapterTitle="Chapter One" onNotesChanged={onNotesChanged} {...props} />,
  );
  await waitFor(() => expect(onNotesChanged).toHaveBeenCalled());
  return { onNotesChanged, view };
}

const cards = () => [...document.querySelectorAll<HTMLElement>('.book-note-card')];

describe('BookNotesPanel', () => {
  it('lists the chapter and the whole book on their tabs, each card in its colour', async () => {
    await renderPanel();
    expect(screen.getByRole('tab', { name: 'This chapter (2)' })).toBeTruthy();
    expect(cards().map((card) => card.dataset.noteId)).toEqual(['a', 'c']);
    fireEvent.click(screen.getByRole('tab', { name: 'Whole book (3)' }));
    expect(cards().map((card) => card.dataset.noteId)).toEqual(['a', 'b', 'c']);
    // Green, amber for a key outside the four, purple.
    expect(cards().map((card) => card.style.borderLeftColor)).toEqual(['rgb(16, 185, 129)', 'rgb(245, 158, 11)', 'rgb(168, 85, 247)']);
    expect(cards()[0].querySelector('.book-note-date')?.textContent).toBe('Jan 2, 2026');
  });

  it('saves a new note first in the list, with a quote alone, and never an empty one', async () => {
    const { onNotesChanged } = await renderPanel({ selectedQuote: '  picked words  ' });
    const save = screen.getByRole('button', { name: 'Save note' }) as HTMLButtonElement;
    fireEvent.click(screen.getByRole('button', { name: 'Clear the quote' }));
    expect(save.disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter', ctrlKey: true });
    expect(shell.callsOf('save_book_note_command')).toHaveLength(0);

    fireEvent.change(screen.getByRole('textbox'), { target: { value: '  my remark ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Colour: Lilac' }));
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(onNotesChanged).toHaveBeenCalledTimes(2));
    const sent = shell.callsOf('save_book_note_command')[0].note as BookNote;
    expect(sent).toMatchObject({ chapterId: 'c1', chapterTitle: 'Chapter One', quote: '', comment: 'my remark', color: 'purple', createdAt: '', updatedAt: '' });
    expect(sent.id).toMatch(/^note-\d+-[0-9a-z]{5}$/);
    expect(cards()[0].dataset.noteId).toBe(sent.id);
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('keeps an edited note under its own chapter, with its id and creation time', async () => {
    await renderPanel({ activeChapterId: 'c2', activeChapterTitle: 'Two' });
    const card = cards()[0];
    expect(card.dataset.noteId).toBe('b');
    fireEvent.click(screen.getByRole('button', { name: '✏️ Edit' }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'changed' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(shell.callsOf('save_book_note_command')).toHaveLength(1));
    expect(shell.callsOf('save_book_note_command')[0].note).toMatchObject({
      id: 'b',
      chapterId: 'c2',
      chapterTitle: 'Title c2',
      color: 'amber',
      createdAt: '2026-01-02T03:04:05+00:00',
    });
    await waitFor(() => expect(cards()[0].textContent).toContain('changed'));
  });

  it('keeps the editor open when saving fails and says why, and deletes only after consent', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell.handlers.save_book_note_command = fail('笔记过大（2049 KB），每条笔记最多 1024 KB');
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: '+ Note' }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'kept' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save note' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to save note:', expect.anything()));
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('kept');
    expect(screen.getByRole('status').textContent).toBe('The note is too large (2049 KB; at most 1024 KB per note)');

    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    fireEvent.click(screen.getAllByRole('button', { name: '🗑️ Delete' })[0]);
    expect(shell.callsOf('delete_book_note_command')).toHaveLength(0);
    fireEvent.click(screen.getAllByRole('button', { name: '🗑️ Delete' })[0]);
    await waitFor(() => expect(cards().map((c) => c.dataset.noteId)).toEqual(['c']));
    expect(confirm).toHaveBeenCalledWith('Delete this note?');
  });

  it('says why the notes could not be loaded', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell.handlers.load_book_notes_command = fail('读取笔记文件失败: file too large to open: notes.json (400 MB)');
    render(<BookNotesPanel bookPath="/books/b" bookTitle="Guide" activeChapterId="c1" activeChapterTitle="Chapter One" />);
    expect((await screen.findByRole('status')).textContent).toBe(
      'The notes file could not be read: file too large to open: notes.json (400 MB)',
    );
  });

  it('names the notes file safely whatever the title holds', async () => {
    const clicks: string[] = [];
    URL.createObjectURL = vi.fn(() => 'blob:quorvelant://app/1');
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    await renderPanel({ bookTitle: 'Ledger\r\nNotes\u0000\u2028' });
    fireEvent.click(screen.getByRole('button', { name: '📥 Export notes' }));
    await waitFor(() => expect(clicks).toEqual(['Ledger__Notes__Reading notes.md']));
  });

  it('exports the notes as a Markdown download named after the book, saying the name and folder the host saved it under', async () => {
    const created: Blob[] = [];
    const clicks: string[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return `blob:quorvelant://app/${created.length}`;
    });
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push(this.download);
    });
    const { view } = await renderPanel({ bookTitle: '' });
    const status = () => screen.getByRole('status');
    fireEvent.click(screen.getByRole('button', { name: '📥 Export notes' }));
    await waitFor(() => expect(clicks).toEqual(['Book_Reading notes.md']));
    // Nothing is said to be exported before the host has saved it; another
    // download's end is not this one's.
    act(() => shell.tell('quorvelant:download-ended', { url: 'blob:quorvelant://app/other', status: 'saved', file: 'x.md', folder: '/x' }));
    expect(status().textContent).toBe('Generating Markdown notes...');
    // The name the file took (numbered past a taken one) and the folder.
    act(() =>
      shell.tell('quorvelant:download-ended', { url: 'blob:quorvelant://app/1', status: 'saved', file: 'Book_Reading notes (2).md', folder: '/home/u/Downloads' }),
    );
    await waitFor(() => expect(status().textContent).toBe('✅ Notes exported as “Book_Reading notes (2).md” in /home/u/Downloads'));
    expect(status().className).toBe('book-notes-banner');
    // What the export said follows a language switch while it is shown.
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(status().textContent).toBe('✅ メモを「Book_Reading notes (2).md」として /home/u/Downloads にエクスポートしました');
    await act(() => i18n.changeLanguage('en-US'));
    expect(created[0].type).toBe('text/markdown;charset=utf-8');
    expect(await created[0].text()).toBe('# notes');
    // The banner goes after its three seconds.
    await waitFor(() => expect(screen.queryByRole('status')).toBeNull(), { timeout: 4500 });

    // A download the host could not save is a failure, said with its reason until the next export.
    fireEvent.click(screen.getByRole('button', { name: '📥 Export notes' }));
    await waitFor(() => expect(clicks).toHaveLength(2));
    act(() =>
      shell.tell('quorvelant:download-ended', { url: 'blob:quorvelant://app/2', status: 'failed', reason: 'IO error: Permission denied (os error 13)', folder: '/home/u/Downloads' }),
    );
    await waitFor(() => expect(status().textContent).toBe('❌ The notes were not saved in /home/u/Downloads: IO error: Permission denied (os error 13)'));
    expect(status().className).toBe('book-notes-banner error');
    await act(() => i18n.changeLanguage('de-DE'));
    expect(status().textContent).toBe('❌ Die Notizen wurden nicht in /home/u/Downloads gespeichert: IO error: Permission denied (os error 13)');
    await act(() => i18n.changeLanguage('en-US'));

    // Without notes the export is not offered.
    stored = [];
    view.rerender(<BookNotesPanel bookPath="/books/other" bookTitle="" activeChapterId="c1" activeChapterTitle="" />);
    await act(async () => undefined);
    await waitFor(() => expect((screen.getByRole('button', { name: '📥 Export notes' }) as HTMLButtonElement).disabled).toBe(true));
  }, 15000);
});
