// Searching the book from the reader: the search field, the hits (listed in
// the side panel) and the text highlighted in the chapter as it is typed.
import { useDeferredValue, useEffect, useRef, useState } from 'react';
import { searchBook } from '../../api/commands';
import type { BookSearchHit } from '../../api/types';

export function useBookSearch(bookPath: string, openSidePanel: () => void) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  // The chapter follows the typed text, but re-rendering it never holds up the next keystroke.
  const highlightedText = useDeferredValue(text);
  const [results, setResults] = useState<BookSearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const inputRef = useRef<HTMLInputElement | null>(null);

  const runSearch = async () => {
    const query = text.trim();
    if (!query) {
      setResults([]);
      return;
    }
    setSearching(true);
    try {
      const answer = await searchBook(bookPath, query);
      const hits = Array.isArray(answer) ? answer : [];
      setResults(hits);
      if (hits.length > 0) openSidePanel();
    } catch (error) {
      console.error('Book search failed:', error);
    } finally {
      setSearching(false);
    }
  };

  useEffect(() => {
    if (open) inputRef.current?.focus();
  }, [open]);

  return { open, setOpen, text, setText, highlightedText, results, searching, runSearch, inputRef };
}

export type BookSearch = ReturnType<typeof useBookSearch>;
