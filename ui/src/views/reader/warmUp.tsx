// A page made ahead of time for the next reader window runs the chapter
// drawing on short texts while it waits, so that the window's first chapter
// is drawn by code the engine has already compiled.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { ChapterMarkdown } from '../../markdown/ChapterMarkdown';
import { prepareChapterMarkdown } from '../../markdown/chapterText';

// The forms a chapter is made of, except code blocks and diagrams (which
// would start the highlighter and the diagram code for nothing).
const SAMPLE = `# Title

A paragraph with **strong**, *emphasis*, \`code\`, a [link](https://example.com) and a citation [FACT:src/main.ts:1-2].

## Section

- an item with \`code\`
- another item
  1. nested

> A quote.

| Name | Role |
| --- | --- |
| queue | holds items |

<details><summary>More</summary>Text.</details>
`;

// The drawing's code is first run on one sentence, then on the whole sample
// in a later task: the page shares its web process with the other windows,
// whose frames wait while it runs.
const STAGES = ['A paragraph with *emphasis*.', SAMPLE];

function drawOnce(markdown: string): void {
  const container = document.createElement('div');
  const root = createRoot(container);
  try {
    flushSync(() => root.render(<ChapterMarkdown content={prepareChapterMarkdown(markdown)} sourcePath="/" />));
  } finally {
    root.unmount();
  }
}

/** Settles once every stage has run, or once the page stopped waiting. */
export function warmUp(stillWaiting: () => boolean = () => true): Promise<void> {
  return new Promise((resolve) => {
    const run = (index: number) => {
      if (index >= STAGES.length || !stillWaiting()) return resolve();
      try {
        drawOnce(STAGES[index]);
      } catch (error) {
        console.warn('Warming up the reader failed:', error);
        return resolve();
      }
      setTimeout(() => run(index + 1), 0);
    };
    run(0);
  });
}
