// The reader's side of the book's notes: how many there are (shown on the
// notes tab), the quote a new note starts from, opening the notes tab, and
// finding a note's quote in the chapter again.
import { useEffect, useState, type RefObject } from 'react';
import { loadBookNotes } from '../../api/commands';
import { chapterShown, findPassage, usePassageLocator } from './locatePassage';
import type { ReaderSection } from './readerSections';
import { NOTES_PANEL_WIDTH } from './readerState';
import type { SelectSection } from './readerTypes';
import type { SidePanel } from './useSidePanel';

const NOTE_LOCATE_CHARS = 30;
const NOTE_FLASH_CLASS = 'note-target-flash';
const NOTE_FLASH_MS = 2500;

interface NotesOptions {
  bookPath: string;
  sections: ReaderSection[];
  currentId: string | undefined;
  selectSection: SelectSection;
  side: SidePanel;
  contentRef: RefObject<HTMLDivElement | null>;
}

export function useReaderNotes({ bookPath, sections, currentId, selectSection, side, contentRef }: NotesOptions) {
  const [quote, setQuote] = useState('');
  const [count, setCount] = useState(0);

  // The notes count shows on the notes tab and lets the side panel open before the tab was visited.
  useEffect(() => {
    let live = true;
    loadBookNotes(bookPath)
      .then((notes) => live && setCount(Array.isArray(notes) ? notes.length : 0))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [bookPath]);

  /** Opens the notes tab, starting a note from the selected text when there is one. */
  const openNotes = (selectedText: string) => {
    if (selectedText) setQuote(selectedText);
    side.setOpen(true);
    side.setTab('notes');
    side.setWidth((width) => Math.max(width, NOTES_PANEL_WIDTH));
  };

  /** Shows the section of a note and flashes the paragraph holding its quote. */
  const locatePassage = usePassageLocator();
  const locateQuote = (noteQuote: string, chapterId: string) => {
    // The note's section when the book still has it, else the one shown.
    const shownId = chapterId && sections.some((section) => section.id === chapterId) ? chapterId : currentId;
    if (shownId && shownId !== currentId) {
      selectSection(shownId);
      side.setOpen(true);
    }
    const needle = noteQuote.trim().slice(0, NOTE_LOCATE_CHARS).trim();
    if (!needle) return;
    locatePassage(
      () => chapterShown(contentRef.current, shownId),
      (root) => findPassage(root, needle),
      NOTE_FLASH_CLASS,
      NOTE_FLASH_MS,
    );
  };

  return { quote, clearQuote: () => setQuote(''), count, setCount, openNotes, locateQuote };
}

export type ReaderNotes = ReturnType<typeof useReaderNotes>;
