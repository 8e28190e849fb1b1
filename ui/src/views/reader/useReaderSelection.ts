// What the reader has selected: text in the chapter (kept as a range so it can
// be shown again while the pointer moves to a button) or lines in the source pane.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import type { SelectionDetail } from '../workbench/sourceViewer/SourceCodeViewer';
import {
  capturePinnedSelection,
  clearPinnedSelection,
  isPinnedRange,
  pinSelectionRange,
  restorePinnedSelection,
} from '../workbench/sourceViewer/selectionPin';
import type { LineRange } from './readerTypes';

/** The shortest chapter selection the toolbar offers to explain. */
const MIN_READER_SELECTION = 8;

export function useReaderSelection(contentRef: RefObject<HTMLDivElement | null>) {
  const [selectedText, setSelectedText] = useState('');
  const [sourceSelection, setSourceSelection] = useState<SelectionDetail | null>(null);
  const [selectionRange, setSelectionRange] = useState<LineRange | null>(null);
  // The chapter selection lies in a code block of the chapter, not in its prose.
  const [selectedInCode, setSelectedInCode] = useState(false);
  const savedRange = useRef<Range | null>(null);

  useEffect(() => {
    const onSelection = () => {
      const selection = document.getSelection();
      if (!selection || selection.rangeCount === 0) return;
      const range = selection.getRangeAt(0);
      if (!contentRef.current?.contains(range.startContainer)) return;
      if (selection.isCollapsed) {
        // The selection in the chapter is gone (a click or a key collapsed it): so is its count.
        setSelectedText('');
        savedRange.current = null;
        return;
      }
      // A new selection replaces the one pinned before, which no longer shows.
      if (!isPinnedRange(range)) clearPinnedSelection();
      savedRange.current = range.cloneRange();
      const text = selection.toString().trim();
      if (text) {
        setSelectedText(text);
        setSelectedInCode(inCodeBlock(range));
      }
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, [contentRef]);

  const onPointerDownOutside = (event: ReactPointerEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    if (target.closest('.reader-side-panel, .reader-toolbar, .modal-backdrop')) return;
    clearPinnedSelection();
    setSelectionRange(null);
    window.setTimeout(() => {
      const selection = document.getSelection();
      if (!selection || selection.isCollapsed) {
        setSelectedText('');
        savedRange.current = null;
      }
    }, 50);
  };

  /** Keeps the selection visible while the pointer goes to a button or the side panel. */
  const pinSelection = () => {
    const live = document.getSelection();
    if (live && !live.isCollapsed) capturePinnedSelection();
    else if (savedRange.current) pinSelectionRange(savedRange.current);
    restorePinnedSelection();
  };

  const onSourceSelection = useCallback((detail: SelectionDetail | null) => {
    setSourceSelection(detail);
    const text = detail?.text.trim() ?? '';
    if (text) setSelectedText(text);
  }, []);
  const onResetSourceSelection = useCallback(() => {
    setSelectionRange(null);
    clearPinnedSelection();
  }, []);

  /** Forgets the chapter selection when another section opens. */
  const forget = useCallback(() => {
    setSelectedText('');
    clearPinnedSelection();
    savedRange.current = null;
    setSelectionRange(null);
  }, []);

  /** Drops the selected text when the side panel closes. */
  const dropText = useCallback(() => {
    clearPinnedSelection();
    setSelectedText('');
  }, []);

  const sourceText = sourceSelection?.text.trim() ?? '';
  const hasSelection = sourceText !== '' || selectedText.length >= MIN_READER_SELECTION;

  return {
    selectedText,
    setSelectedText,
    sourceSelection,
    selectionRange,
    setSelectionRange,
    selectedInCode,
    hasSelection,
    pinSelection,
    onPointerDownOutside,
    onSourceSelection,
    onResetSourceSelection,
    forget,
    dropText,
  };
}

export type ReaderSelection = ReturnType<typeof useReaderSelection>;

/** Whether both ends of a range lie in a code block (a `pre` element). */
function inCodeBlock(range: Range): boolean {
  const inPre = (node: Node) => !!(node instanceof Element ? node : node.parentElement)?.closest('pre');
  return inPre(range.startContainer) && inPre(range.endContainer);
}
