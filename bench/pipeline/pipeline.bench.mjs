// The pipeline benchmark (not a test): run through tests/e2e/run.sh by
// bench/pipeline/run.sh. Every host call of the page is timed by wrapping the
// bridge; a chapter's window runs from its slicing call to the next one, and
// the model's HTTP calls are left out of its total.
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
      `const shell = window.__QUORVELANT_INTERNALS__;
       const calls = (window.__qvCalls = []);
       const invoke = shell.invoke.bind(shell);
       shell.invoke = (cmd, args) => {
         const entry = { cmd, start: performance.now(), end: 0 };
         calls.push(entry);
         const done = () => { entry.end = performance.now(); };
         const p = invoke(cmd, args);
         p.then(done, done);
         return p;
       };
       window.__qvRun = null;
       const started = performance.now();
       window.__QUORVELANT_AUTOMATION__.pipeline.runFullBook({ bookSummary: arguments[0] }).then(
         (value) => { window.__qvRun = { ok: true, value, ms: performance.now() - started }; },
         (error) => { window.__qvRun = { ok: false, message: String(error && error.message) }; });`,
      summary,
    );
    const outcome = await waitFor('the run', () => driver.executeScript('return window.__qvRun'), 540000);
    assert.equal(outcome.ok, true, JSON.stringify(outcome));
    const calls = await driver.executeScript('return window.__qvCalls');

    const isModel = (cmd) => cmd.startsWith('plugin:http|');
    const slices = calls.filter((c) => c.cmd === 'slice_chapter_sources_command').map((c) => c.start);
    const mergeAt = calls.find((c) => c.cmd === 'merge_full_book_command')?.start ?? Infinity;
    const rows = slices.map((from, i) => {
      const to = i + 1 < slices.length ? slices[i + 1] : mergeAt;
      const inWindow = calls.filter((c) => c.start >= from && c.start < to && !isModel(c.cmd));
      const sum = (pred) => inWindow.filter(pred).reduce((ms, c) => ms + (c.end - c.start), 0);
      return {
        chapter: i + 1,
        slice: sum((c) => c.cmd === 'slice_chapter_sources_command'),
        validate: sum((c) => c.cmd === 'validate_chapter_facts_command'),
        save: sum((c) => c.cmd === 'save_chapter_command'),
        stateAndLoad: sum((c) => c.cmd === 'update_generation_state_command' || c.cmd === 'load_book_command'),
        other: sum((c) => !/^(slice_chapter_sources|validate_chapter_facts|save_chapter|update_generation_state|load_book)_command$/.test(c.cmd)),
      };
    });
    for (const row of rows) row.total = row.slice + row.validate + row.save + row.stateAndLoad + row.other;
    const nonModel = calls.filter((c) => !isModel(c.cmd)).reduce((ms, c) => ms + (c.end - c.start), 0);
    const fmt = (ms) => ms.toFixed(1).padStart(8);
    console.log('chapter    slice validate     save state+load    other    total   (ms outside the model calls)');
    for (const r of rows) {
      console.log(`${String(r.chapter).padStart(7)} ${fmt(r.slice)} ${fmt(r.validate)} ${fmt(r.save)} ${fmt(r.stateAndLoad)}  ${fmt(r.other)} ${fmt(r.total)}`);
    }
    const ratio = rows[rows.length - 1].total / rows[0].total;
    console.log(`chapter ${CHAPTERS} / chapter 1: ${ratio.toFixed(2)} (target <= 1.5)`);
    console.log(`whole run outside the model: ${(nonModel / 1000).toFixed(2)} s (target < 10 s); wall time ${(outcome.ms / 1000).toFixed(2)} s`);
    assert.equal(rows.length, CHAPTERS);
  } finally {
    await driver.quit();
    await peer.close();
    rmSync(project, { recursive: true, force: true });
  }
});
