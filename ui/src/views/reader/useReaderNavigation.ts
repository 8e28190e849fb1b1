// Which section the reader shows: the sections of the book, the one opened
// first (a jump asked for, else the position stored in this web view, else the
// one stored with the book, else the first), later jumps, and the sections read.
// A section the reader picks is built as a transition: the windows go on
// drawing frames while a long chapter is built, the section before stays until
// the new one is ready, and the contents mark the pick at once.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { loadReadingState, saveReadingState } from '../../api/commands';
import type { BookOutline, BookSummary, LoadedBook } from '../../api/types';
import { buildReaderSections, type BuildSectionsOptions } from './readerSections';
import { loadReadingPosition, loadReadSections, markSectionRead, saveReadingPosition } from './readerState';

interface NavigationOptions {
  bookSummary: BookSummary;
  book: LoadedBook;
  outline: BookOutline;
  sectionOptions?: BuildSectionsOptions;
  jumpToSectionId?: string | null;
  onJumpToSectionHandled?: () => void;
  /** Told once when the place in the book can no longer be saved with it (again only after a save worked). */
  onPlaceNotSaved?: (error: unknown) => void;
}

export function useReaderNavigation({
  bookSummary,
  book,
  outline,
  sectionOptions,
  jumpToSectionId,
  onJumpToSectionHandled,
  onPlaceNotSaved,
}: NavigationOptions) {
  const { i18n } = useTranslation();
  const bookId = bookSummary.id;
  const sections = useMemo(
    () => buildReaderSections(book, outline, sectionOptions),
    // The labels follow the interface language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [book, outline, sectionOptions, i18n.language],
  );

  const [currentId, setCurrentId] = useState('');
  // The section picked while it is being built; null once it is shown.
  const [pickedId, setPickedId] = useState<string | null>(null);
  const showNow = useCallback((id: string) => {
    setPickedId(null);
    setCurrentId(id);
  }, []);
  const [readIds, setReadIds] = useState<string[]>([]);
  const restoredBook = useRef<string | null>(null);
  // A section the reader picked while the stored position was still being read wins over it.
  const pickedWhileRestoring = useRef(false);
  const readIdsRef = useRef<string[]>([]);
  readIdsRef.current = readIds;
  const placeNotSavedRef = useRef(onPlaceNotSaved);
  placeNotSavedRef.current = onPlaceNotSaved;
  // Whether the reader was told its place is not saved: said once, not at every section.
  const placeFailureSaid = useRef(false);

  const current = sections.find((section) => section.id === currentId) ?? sections[0];

  // ------------------------------------------------ opening and jumps

  useEffect(() => {
    if (sections.length === 0) return;
    const names = (id: string | null | undefined) => !!id && sections.some((section) => section.id === id);
    if (restoredBook.current !== bookId) {
      restoredBook.current = bookId;
      setReadIds(loadReadSections(bookId));
      if (names(jumpToSectionId)) {
        showNow(jumpToSectionId as string);
        saveReadingPosition(bookId, { chapterId: jumpToSectionId as string, scrollTop: 0 });
        onJumpToSectionHandled?.();
        return;
      }
      const local = loadReadingPosition(bookId);
      if (local && names(local.chapterId)) {
        showNow(local.chapterId);
        return;
      }
      let answered = false;
      let live = true;
      const first = sections[0].id;
      pickedWhileRestoring.current = false;
      loadReadingState(bookSummary.bookPath)
        .catch(() => null)
        .then((state) => {
          answered = true;
          if (!live || pickedWhileRestoring.current) return;
          const id = state && names(state.currentSectionId) ? state.currentSectionId : first;
          if (id === first) saveReadingPosition(bookId, { chapterId: first, scrollTop: 0 });
          showNow(id);
        });
      return () => {
        live = false;
        // A rebuild before the answer restores again, with the new list.
        if (!answered) restoredBook.current = null;
      };
    }
    // None shown yet and none picked (a pick being built shows once it is ready).
    if (currentId === '' && pickedId === null) {
      showNow(sections[0].id);
      saveReadingPosition(bookId, { chapterId: sections[0].id, scrollTop: 0 });
    }
    // Only a new book or a new list restores; the current and picked ids are read, not followed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bookId, sections]);

  // A jump asked for after opening (window parameter or navigation event).
  useEffect(() => {
    if (!jumpToSectionId || restoredBook.current !== bookId) return;
    if (sections.some((section) => section.id === jumpToSectionId)) {
      showNow(jumpToSectionId);
      saveReadingPosition(bookId, { chapterId: jumpToSectionId, scrollTop: 0 });
    }
    onJumpToSectionHandled?.();
  }, [jumpToSectionId, bookId, sections, onJumpToSectionHandled, showNow]);

  // ----------------------------------------------------- section choice

  /** Shows a section the reader picked, marks it read and stores the position here and with the book. */
  const goToSection = useCallback(
    (id: string) => {
      pickedWhileRestoring.current = true;
      saveReadingPosition(bookId, { chapterId: id, scrollTop: 0 });
      markSectionRead(bookId, id);
      const merged = readIdsRef.current.includes(id) ? readIdsRef.current : [...readIdsRef.current, id];
      setPickedId(id);
      startTransition(() => {
        setPickedId(null);
        setCurrentId(id);
        setReadIds(merged);
      });
      saveReadingState(bookSummary.bookPath, {
        currentSectionId: id,
        scrollOffset: 0,
        readSectionIds: merged,
        updatedAt: new Date().toISOString(),
      })
        .then(() => {
          placeFailureSaid.current = false;
        })
        .catch((error: unknown) => {
          console.error('Failed to sync reading state to disk:', error);
          if (placeFailureSaid.current) return;
          placeFailureSaid.current = true;
          placeNotSavedRef.current?.(error);
        });
    },
    [bookId, bookSummary.bookPath],
  );

  /** The section the contents mark: the one picked, while it is built, else the one shown. */
  const selectedId = pickedId ?? current?.id;
  return { sections, current, selectedId, readIds, goToSection };
}
