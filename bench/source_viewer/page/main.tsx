// One measurement per page load: the mode in the address ("plain" or
// "viewer") shows a generated 20,000-line TypeScript file either as plain text
// in a <pre> or in the source viewer (with "pick", that many milliseconds
// after the page opened), and records in `window.__bench`:
//   shownMs        until the first frame that shows the file's rows
//   firstColouredMs (viewer) until Shiki's colours are in every row in view
//   highlightedMs  (viewer) until Shiki's colours are in every row
//   jumpColouredMs (viewer, with "jump") once the first screen is coloured,
//                  the view is scrolled to that line: until every row in
//                  view is coloured again, from the scroll
//   longestTaskMs  the longest main-thread task meanwhile
import { createRoot } from 'react-dom/client';
import '../../../ui/src/app/i18n';
import '../../../ui/src/app/styles/index.css';
import { prepareHighlighting } from '../../../ui/src/markdown/highlight';
import { SourceCodeViewer } from '../../../ui/src/views/workbench/sourceViewer/SourceCodeViewer';
import { ledgerFile } from '../ledger.mjs';
import { screenColoured } from '../screen.mjs';

const LINES = 20000;

interface BenchResult {
  shownMs?: number;
  firstColouredMs?: number;
  jumpColouredMs?: number;
  highlightedMs?: number;
  longestTaskMs: number;
  done: boolean;
}

const result: BenchResult = { longestTaskMs: 0, done: false };
(window as unknown as { __bench: BenchResult }).__bench = result;

const afterNextPaint = (run: () => void) => requestAnimationFrame(() => setTimeout(run, 0));
const mode = new URLSearchParams(location.search).get('mode') ?? 'viewer';
const content = ledgerFile(LINES);
const root = createRoot(document.getElementById('root') as HTMLElement);
const jump = Number(new URLSearchParams(location.search).get('jump') ?? 0);
let started = 0;
let jumped = 0;

// Only tasks after the page has started showing the file count (loading the
// page's own scripts is the same for both modes).
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (started > 0 && entry.startTime >= started) result.longestTaskMs = Math.max(result.longestTaskMs, entry.duration);
  }
}).observe({ type: 'longtask' });

function run() {
  started = performance.now();

  if (mode === 'plain') {
    root.render(<pre style={{ height: '100%', overflow: 'auto', margin: 0 }}>{content}</pre>);
    afterNextPaint(() => {
      result.shownMs = performance.now() - started;
      result.done = true;
    });
  } else {
    root.render(<SourceCodeViewer filePath="src/ledger.ts" content={content} totalLines={LINES} language="typescript" />);
    const watch = () => {
      const viewer = document.querySelector('.source-viewer');
      if (result.shownMs === undefined && document.querySelector('.source-line')) {
        result.shownMs = performance.now() - started;
      }
      if (result.firstColouredMs === undefined && screenColoured()) {
        result.firstColouredMs = performance.now() - started;
        const scroll = document.querySelector('.source-viewer-scroll');
        if (jump > 0 && scroll) {
          scroll.scrollTop = (jump - 1) * 20;
          jumped = performance.now();
        }
      } else if (jumped > 0 && result.jumpColouredMs === undefined && screenColoured()) {
        result.jumpColouredMs = performance.now() - jumped;
      }
      const drawn = document.querySelector<HTMLElement>('.source-viewer-table')?.dataset.drawn;
      const jumpDone = jump === 0 || result.jumpColouredMs !== undefined;
      if (viewer?.getAttribute('data-engine') === 'shiki' && drawn === 'complete' && jumpDone) {
        result.highlightedMs = performance.now() - started;
        result.done = true;
        return;
      }
      afterNextPaint(watch);
    };
    afterNextPaint(watch);
  }
}

// The viewer's page opens as a code window does: the highlighter starts with
// it, before a file is picked. The file is shown `pick` ms later (by default
// one frame later, far sooner than a user picks one).
if (mode === 'viewer') prepareHighlighting();
const pick = Number(new URLSearchParams(location.search).get('pick') ?? 0);

// Start once the page's own scripts have run and a first frame is out.
if (pick > 0) setTimeout(() => afterNextPaint(run), pick);
else afterNextPaint(run);
