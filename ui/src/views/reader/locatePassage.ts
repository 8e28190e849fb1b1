// Finding a passage in the chapter on screen once it is drawn: a note's quote
// or a search hit, scrolled to the middle of the page and marked.
import { useCallback, useEffect, useRef } from 'react';

/** How long a passage is looked for while the chapter is still being drawn. */
const LOCATE_WAIT_MS = 3000;
const LOCATE_STEP_MS = 60;

const BLOCKS = 'p, li, td, th, h1, h2, h3, h4, h5, h6, pre, blockquote, dd, dt';

/**
 * Text as a reader sees it: no Markdown marks, fact markers or the labels of
 * the fact links drawn for them, spaces collapsed and none before a full stop
 * or comma, lower case.
 */
export function plainText(text: string): string {
  return text
    .replace(/\s*\[FACT:[^\]]*\]/gi, ' ')
    .replace(/\s*📎\s*\S+:\d+(?:-\d+)?/gu, ' ')
    .replace(/^\s*(?:[-*+]|\d+[.)]|#+|>)\s+/, '')
    .replace(/[*_`#>|]/g, '')
    .replace(/\s+/g, ' ')
    .replace(/ (?=[.,])/g, '')
    .trim()
    .toLowerCase();
}

/** The first text node of `root` that holds `needle`, preferring one whose block holds `context`. */
export function findPassage(root: HTMLElement, needle: string, context = ''): Text | null {
  const wanted = needle.toLowerCase();
  const around = plainText(context);
  let first: Text | null = null;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (!node.data.toLowerCase().includes(wanted)) continue;
    if (!around) return node;
    first ??= node;
    const block = plainText(node.parentElement?.closest(BLOCKS)?.textContent ?? '');
    if (block && (block.includes(around) || around.includes(block))) return node;
  }
  return first;
}

/**
 * The reader's content element once it shows the section `sectionId` (a
 * section picked is built before it replaces the one shown); null before.
 * Any section will do when none is named.
 */
export function chapterShown(content: HTMLElement | null, sectionId: string | undefined): HTMLElement | null {
  if (!content || (sectionId && content.dataset.sectionId !== sectionId)) return null;
  return content;
}

/**
 * Looks for a passage in the chapter shown until it is there (the chapter
 * may still be drawing), then scrolls it to the middle and gives its element
 * `className`, which `keepMs` later goes again (never, when 0). Answers a
 * function that stops looking.
 */
export function locatePassage(
  root: () => HTMLElement | null,
  find: (root: HTMLElement) => Text | null,
  className: string,
  keepMs: number,
): () => void {
  const started = Date.now();
  let timer = 0;
  const look = () => {
    const element = root();
    const target = element ? find(element)?.parentElement : null;
    if (!target) {
      if (Date.now() - started < LOCATE_WAIT_MS) timer = window.setTimeout(look, LOCATE_STEP_MS);
      return;
    }
    root()
      ?.querySelectorAll(`.${className}`)
      .forEach((old) => old.classList.remove(className));
    target.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    target.classList.add(className);
    if (keepMs > 0) window.setTimeout(() => target.classList.remove(className), keepMs);
  };
  timer = window.setTimeout(look, LOCATE_STEP_MS);
  return () => window.clearTimeout(timer);
}

/**
 * locatePassage for a component: a new lookup ends the one before it, and
 * none goes on once the component has gone.
 */
export function usePassageLocator(): typeof locatePassage {
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);
  return useCallback((...args: Parameters<typeof locatePassage>) => {
    stop.current?.();
    stop.current = locatePassage(...args);
    return stop.current;
  }, []);
}
