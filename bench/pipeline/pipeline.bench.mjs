// The pipeline benchmark (not a test): run through tests/e2e/run.sh by
// bench/pipeline/run.sh. The peer answers at once and stamps every request's
// arrival and answer, so the gaps between model calls are the time the
// pipeline spends on everything else (host commands, prompts, checks).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startScriptedPeer } from '../../tests/peers/index.mjs';
import { bridgeCall, startSession, waitFor, waitForApp } from '../../tests/e2e/support.mjs';

const CHAPTERS = 25;
const FILE_LINES = 400;

function writeProject() {
  const root = mkdtempSync(join(tmpdir(), 'qv-bench-pipeline-'));
  for (let i = 1; i <= CHAPTERS * 2; i++) {
    const path = join(root, 'src', `module${i}.ts`);
    mkdirSync(join(path, '..'), { recursive: true });
    const lines = [];
    for (let n = 0; n < FILE_LINES / 4; n++) {
      lines.push(`export function step${i}_${n}(value: number): number {`, `  const next = value * ${n + 1};`, '  return next + 1;', '}');
    }
    writeFileSync(path, `${lines.join('\n')}\n`);
  }
  return root;
}

const outline = {
  bookTitle: '基准测试之书',
  summary: '25 章的基准书。',
  chapters: Array.from({ length: CHAPTERS }, (_, i) => ({
    id: `ch-${i + 1}`,
    order: i + 1,
    title: `机制 ${i + 1}`,
    summary: `第 ${i + 1} 章。`,
    keyFiles: [`src/module${2 * i + 1}.ts`, `src/module${2 * i + 2}.ts`],
  })),
};

test('pipeline: non-model time per chapter', { timeout: 600000 }, async () => {
  const project = writeProject();
  const peer = await startScriptedPeer();
  const driver = await startSession();
  try {
    await waitForApp(driver);
    const config = {
      activeProviderId: 'custom',
      providers: { custom: { providerId: 'custom', apiKey: 'sk-bench-000000', baseUrl: `${peer.url}/v1`, model: 'deepseek-chat', customModels: [] } },
    };
    assert.equal((await bridgeCall(driver, 'set_llm_config', { config })).ok, true);
    const meta = { id: 'bench-book', title: outline.bookTitle, projectName: 'bench', sourcePath: project, status: 'draft', bookLanguage: 'zh-CN', depthMode: 'standard' };
    const saved = await bridgeCall(driver, 'save_book_outline_command', { sourcePath: project, meta, outline, glossary: { terms: [] } });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const summary = { id: 'bench-book', title: outline.bookTitle, projectName: 'bench', sourcePath: project, status: 'draft', chapterCount: CHAPTERS, completedChapterCount: 0, updatedAt: '', bookPath: saved.value.bookPath };

    await waitFor('the pipeline handle', () => driver.executeScript('return !!(window.__QUORVELANT_AUTOMATION__ && window.__QUORVELANT_AUTOMATION__.pipeline)'), 15000);
    await driver.executeScript(
      `window.__qvRun = null;
       const started = performance.now();
       window.__QUORVELANT_AUTOMATION__.pipeline.runFullBook({ bookSummary: arguments[0] }).then(
         (value) => { window.__qvRun = { ok: true, value, ms: performance.now() - started }; },
         (error) => { window.__qvRun = { ok: false, message: String(error && error.message) }; });`,
      summary,
    );
    const outcome = await waitFor('the run', () => driver.executeScript('return window.__qvRun'), 540000);
    assert.equal(outcome.ok, true, JSON.stringify(outcome));

    // Time outside the model: the gaps between one model answer and the next
    // model request, as the peer sees them. A chapter's share runs from its
    // chapter request to the next chapter's (or the front matter's) request.
    const requests = peer.requests;
    const chapterStarts = requests.map((r, i) => [r, i]).filter(([r]) => r.kind === 'chapter').map(([, i]) => i);
    const rows = chapterStarts.map((first, k) => {
      const next = k + 1 < chapterStarts.length ? chapterStarts[k + 1] : requests.findIndex((r) => r.kind === 'frontmatter');
      let gaps = 0;
      for (let i = first; i < next; i++) gaps += requests[i + 1].receivedAt - requests[i].answeredAt;
      return { chapter: k + 1, ms: gaps, calls: next - first };
    });
    const allGaps = requests.slice(1).reduce((ms, r, i) => ms + (r.receivedAt - requests[i].answeredAt), 0);
    console.log('chapter  model calls  ms outside the model calls (slicing, validation, saving, state, reload)');
    for (const r of rows) console.log(`${String(r.chapter).padStart(7)} ${String(r.calls).padStart(12)} ${r.ms.toFixed(1).padStart(10)}`);
    const ratio = rows[rows.length - 1].ms / rows[0].ms;
    const tail = outcome.ms - (requests.at(-1).answeredAt - requests[0].receivedAt);
    console.log(`chapter ${CHAPTERS} / chapter 1: ${ratio.toFixed(2)} (target <= 1.5)`);
    console.log(`between model calls over the whole run: ${(allGaps / 1000).toFixed(2)} s; before the first and after the last: ${(tail / 1000).toFixed(2)} s (target: together < 10 s); wall time ${(outcome.ms / 1000).toFixed(2)} s`);

    // Where that time goes: each step of a chapter timed alone in the page, on the finished book.
    const steps = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [bookPath, sourcePath, keyFiles, peerUrl] = arguments;
       const shell = window.__QUORVELANT_INTERNALS__;
       const time = async (run) => { const t0 = performance.now(); for (let i = 0; i < 3; i++) await run(); return (performance.now() - t0) / 3; };
       (async () => {
         const book = await shell.invoke('load_book_command', { bookPath });
         // The host-backed fetch the model client uses loads with that client, on request.
         await window.__QUORVELANT_AUTOMATION__.loadModelClient();
         const last = book.chapters[book.chapters.length - 1];
         return {
           slice: await time(() => shell.invoke('slice_chapter_sources_command', { sourcePath, keyFiles, maxChars: 300000 })),
           validate: await time(() => shell.invoke('validate_chapter_facts_command', { sourcePath, chapterMarkdown: last.content })),
           save: await time(() => shell.invoke('save_chapter_command', { bookPath, chapterId: last.id, order: last.order, title: last.title, content: last.content })),
           state: await time(() => shell.invoke('update_generation_state_command', { bookPath, state: book.state })),
           load: await time(() => shell.invoke('load_book_command', { bookPath })),
           settings: await time(() => shell.invoke('get_llm_config', {})),
           template: await time(() => fetch('/prompts/v1/chapter-write.md').then((r) => r.text())),
           modelHttpRoundTrip: await time(() => window.__QUORVELANT_AUTOMATION__.fetch(peerUrl + '/v1/models').then((r) => r.text())),
         };
       })().then(done, (e) => done({ error: String(e) }));`,
      summary.bookPath,
      project,
      outline.chapters[CHAPTERS - 1].keyFiles,
      peer.url,
    );
    if (steps.error) throw new Error(`timing the steps alone failed: ${steps.error}`);
    console.log('one step alone, ms (mean of 3):', Object.entries(steps).map(([k, v]) => `${k} ${Number(v).toFixed(1)}`).join(' · '));
    assert.equal(rows.length, CHAPTERS);
  } finally {
    await driver.quit();
    await peer.close();
    rmSync(project, { recursive: true, force: true });
  }
});
