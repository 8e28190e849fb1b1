// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { extractProjectBrief } from './brief';
import { inTasks, PART, eachInParts } from './parts';
import { prepareScan } from './prepare';
import { scanOf } from './testScans';

/** A project of `count` files over nested folders, a few of them noise or named by a check word. */
function largeScan(count: number) {
  const files = Array.from({ length: count }, (_, i) => {
    const folder = `pkg${i % 7}/${['core', 'api', 'views', 'net', 'util'][i % 5]}/part${i % 13}`;
    if (i % 97 === 0) return `${folder}/tests/case${i}.ts`;
    if (i % 311 === 0) return `${folder}/AuthGuard${i}.ts`;
    return `${folder}/file${i}.${['ts', 'h', 'py', 'md'][i % 4]}`;
  });
  return scanOf({
    projectName: 'large',
    sourcePath: '/tmp/large',
    fileCount: count,
    totalLines: count * 31,
    sourceFiles: files,
    entryFiles: [files[1]],
    coreFileSummaries: [{ path: files[1], lineCount: 31, preview: 'export function startLarge() {}' }],
  });
}

describe('a scan prepared ahead', () => {
  it('gives the same brief as one worked out at once, in every language', async () => {
    for (const locale of ['en-US', 'de-DE', 'zh-CN']) {
      const prepared = largeScan(5 * PART + 17);
      await prepareScan(prepared, locale);
      expect(extractProjectBrief(prepared, null, {}, locale)).toEqual(extractProjectBrief(largeScan(5 * PART + 17), null, {}, locale));
    }
  });

  it('lets other tasks run between its parts once a task has used its time, and finishes every computation', async () => {
    const seen: string[] = [];
    const items = Array.from({ length: 3 * PART }, (_, i) => i);
    let other = 0;
    const timer = setInterval(() => (other += 1), 0);
    await inTasks(
      [
        () => eachInParts(items, (i) => i % PART === 0 && seen.push(`a${i / PART}:${other}`)),
        () => eachInParts(items.slice(0, PART), (i) => i === 0 && seen.push(`b:${other}`)),
      ],
      0,
    );
    clearInterval(timer);
    // Each part after the first starts in a later task than the one before.
    const ticks = seen.map((entry) => Number(entry.split(':')[1]));
    expect(seen.map((entry) => entry.split(':')[0])).toEqual(['a0', 'a1', 'a2', 'b']);
    expect(ticks[1]).toBeGreaterThan(ticks[0]);
    expect(ticks[2]).toBeGreaterThan(ticks[1]);
  });

  it('finishes what fits in its time without waiting for another task', async () => {
    let done = false;
    const finished = inTasks([() => eachInParts([1, 2, 3], () => undefined)], 10_000).then(() => (done = true));
    await Promise.resolve();
    await Promise.resolve();
    expect(done).toBe(true);
    await finished;
  });
});
