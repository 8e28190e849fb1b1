// One measurement per page load: the file tree of the code workspace given
// the relative paths of a 100,000-file project (fetched from files.json), and
// then one 5,000-file folder expanded. Records in `window.__bench`:
//   shownMs        from receiving the list until the first frame that shows the tree
//   expandedMs     from the click on the big folder until its files are shown
//   longestShowTaskMs    the longest main-thread task until the tree is shown
//   longestExpandTaskMs  the longest one from the click until the folder's files are shown
import { createRoot } from 'react-dom/client';
import '../../../ui/src/app/i18n';
import '../../../ui/src/app/styles/index.css';
import { FileTree } from '../../../ui/src/views/codeWorkspace/FileTree';
import '../../../ui/src/views/codeWorkspace/codeWorkspace.css';

interface BenchResult {
  files?: number;
  shownMs?: number;
  expandedMs?: number;
  longestShowTaskMs: number;
  longestExpandTaskMs: number;
  done: boolean;
  error?: string;
}

const result: BenchResult = { longestShowTaskMs: 0, longestExpandTaskMs: 0, done: false };
(window as unknown as { __bench: BenchResult }).__bench = result;
const afterNextPaint = (run: () => void) => requestAnimationFrame(() => setTimeout(run, 0));
let started = 0;
let clicked = Infinity;

new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (started === 0 || entry.startTime < started) continue;
    if (entry.startTime < clicked) result.longestShowTaskMs = Math.max(result.longestShowTaskMs, entry.duration);
    else result.longestExpandTaskMs = Math.max(result.longestExpandTaskMs, entry.duration);
  }
}).observe({ type: 'longtask' });

const BIG = new URLSearchParams(location.search).get('big') ?? 'big';

async function run() {
  const files = (await (await fetch('./files.json')).json()) as string[];
  result.files = files.length;
  const root = createRoot(document.getElementById('root') as HTMLElement);
  started = performance.now();
  root.render(
    <div style={{ height: '100vh', display: 'flex', width: 320 }}>
      <FileTree
        files={files}
        activeFile={null}
        symbols={[]}
        activeSymbolName=""
        loading={false}
        onOpenFile={() => undefined}
        onSelectSymbol={() => undefined}
        onExplainSymbol={() => undefined}
      />
    </div>,
  );
  const waitFor = (check: () => boolean, then: () => void) => {
    const poll = () => (check() ? afterNextPaint(then) : requestAnimationFrame(poll));
    poll();
  };
  const folder = () => document.querySelector<HTMLElement>(`.code-tree-dir[data-path="${BIG}"]`);
  waitFor(
    () => folder() !== null,
    () => {
      result.shownMs = performance.now() - started;
      clicked = performance.now();
      folder()?.click();
      waitFor(
        () => document.querySelectorAll(`.code-tree-file[data-path^="${BIG}/"]`).length > 0,
        () => {
          result.expandedMs = performance.now() - clicked;
          // Long-task entries arrive after the task: give them a moment.
          setTimeout(() => (result.done = true), 200);
        },
      );
    },
  );
}

run().catch((error: unknown) => {
  result.error = String(error);
  result.done = true;
});
