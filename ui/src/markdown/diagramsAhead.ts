// A window that shows a book with diagrams has the shell make the diagram page
// (see diagramAsk) ahead of the first one it asks for: made at that ask, the
// page and its process start as the chapter opens, and its first diagram shows
// seconds later.
import type { LoadedBook } from '../api/types';
import { parseSpareWindow } from '../app/router';
import { isInsideApp, shellInternals } from '../shell/core';
import { whenAdopted } from '../shell/windows';

/** A fenced block the chapters draw as a diagram: its info string's first word is `mermaid`. */
const DIAGRAM_FENCE = /^ {0,3}(?:`{3,}|~{3,})[ \t]*mermaid(?:[ \t]|$)/m;

/** Whether a book's texts hold a diagram. */
export function holdsDiagram(book: Pick<LoadedBook, 'chapters' | 'fullBookContent'>): boolean {
  return book.chapters.some((chapter) => DIAGRAM_FENCE.test(chapter.content)) || DIAGRAM_FENCE.test(book.fullBookContent ?? '');
}

let expected = false;

/**
 * When `book` holds a diagram, tells the shell, once per page, that this page
 * will likely ask for diagrams: it makes the diagram page once the user
 * leaves the windows alone a moment, and keeps it while this page is open. A
 * page made ahead of time says so only once a window has taken it over: until
 * then nobody reads it.
 */
export function expectDiagramsOf(book: Pick<LoadedBook, 'chapters' | 'fullBookContent'>): void {
  if (expected || !isInsideApp() || !holdsDiagram(book)) return;
  expected = true;
  void whenAdopted(() => parseSpareWindow() !== null).then(() => shellInternals()?.expectWindow?.('diagrams'));
}
