// @vitest-environment node
// @vitest-environment node
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../api/commands';
import i18n from '../app/i18n';
import { StructuredReplyError, describeLlmError } from '../llm/errors';
import { fallbackKeyFiles, planArchitectureOutline } from './outlinePlanner';
import { matchScanSourcePath } from './scanPaths';
import { fakeKeyFileValidation, fakeScan, withScriptedPeer, type ScriptedPeer, type FakeProject } from './testSupport';

vi.mock('../api/commands', () => ({ validateKeyFiles: vi.fn() }));
vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const project: FakeProject = {
  sourcePath: '/project',
  files: {
    'src/core/loop.ts': 'loop',
    'src/core/queue.ts': 'queue',
    'src/util/log.ts': 'log',
    'src/a.py': 'a',
    'src/b.go': 'b',
    'README.md': 'readme',
    'config/app.toml': 'on disk, not in the scan',
  },
};
const scan = fakeScan(project, { sourceFiles: Object.keys(project.files).filter((f) => !f.endsWith('.toml')) });

describe('path matching', () => {
  it.each([
    ['src\\core\\loop.ts', 'src/core/loop.ts'],
    ['elsewhere/queue.ts', 'src/core/queue.ts'],
    ['README.md', 'README.md'],
    ['dir/', null],
    ['nothing.ts', null],
  ])('%s → %s', (path, expected) => {
    expect(matchScanSourcePath(scan.sourceFiles, path)).toBe(expected);
  });

  it('hands out three source files per chapter position, fewer once they run out', () => {
    expect(fallbackKeyFiles(scan.sourceFiles, 0)).toEqual(['src/core/loop.ts', 'src/core/queue.ts', 'src/util/log.ts']);
    expect(fallbackKeyFiles(scan.sourceFiles, 1)).toEqual(['src/a.py', 'src/b.go']);
    expect(fallbackKeyFiles(scan.sourceFiles, 2)).toEqual([]);
  });
});

describe('planArchitectureOutline against the scripted peer', () => {
  const scripted = withScriptedPeer('my-configured-model');
  beforeAll(() => i18n.changeLanguage('en-US'));
let peer: ScriptedPeer;
  beforeEach(() => {
    peer = scripted();
    vi.mocked(commands.validateKeyFiles).mockImplementation(async (_s, files) => fakeKeyFileValidation(project, files));
  });

  const plan = (extra = {}) =>
    planArchitectureOutline({ scan, depthMode: 'standard', readerProfile: 'beginner', bookLanguage: 'en-US', ...extra });

  it('coerces a loose reply and repairs key files and glossary links', async () => {
    peer.setScenario({
      outline: {
        bookTitle: 42,
        summary: '  A book  ',
        chapters: {
          '2': { id: 'b', order: '7th', title: 'Second', summary: 's2', keyFiles: 'invented/x.ts' },
          '1': { id: 'a', order: 9.8, title: 'First', summary: 's1', keyFiles: ['src\\core\\loop.ts', 'other/queue.ts', 'src/core/loop.ts', null, ' '] },
          extra: { id: 'c', order: '-', title: 'Third', summary: 's3', keyFiles: { x: 'config/app.toml' }, dependsOn: 'a' },
        },
        glossary: {
          x: { term: 'Loop', definition: 'The loop.', plainExplanation: '', firstChapterId: '3' },
          y: { term: 'Queue', definition: 'The queue.', plainExplanation: 'A line.', firstChapterId: 'zzz', aliases: 'Q' },
        },
      },
    });
    const planned = await plan();
    expect(planned.outline.bookTitle).toBe('42');
    expect(planned.outline.summary).toBe('A book');
    expect(planned.outline.chapters.map((c) => [c.id, c.order, c.keyFiles, c.status])).toEqual([
      ['a', 1, ['src/core/loop.ts', 'src/core/queue.ts'], 'pending'],
      ['b', 2, ['src/a.py', 'src/b.go'], 'pending'],
      ['c', 3, ['config/app.toml'], 'pending'],
    ]);
    expect(planned.outline.chapters[2].dependsOn).toEqual(['a']);
    expect(planned.glossary.terms.map((t) => [t.term, t.firstChapterId, t.plainExplanation, t.aliases])).toEqual([
      ['Loop', 'c', 'The loop.', []],
      ['Queue', 'a', 'A line.', ['Q']],
    ]);
    expect(planned.outline.estimatedDurationMinutes).toBe(3 + 3 * 7);
    expect([planned.modelId, planned.promptVersion]).toEqual(['my-configured-model', 'architecture-v2']);
    const sent = peer.requestsOf('outline')[0];
    expect(sent.user).toContain('Files: 6\n');
    expect(sent.user).toContain('章节上限：14');
    expect(sent.user).toContain('读者画像=小白');
    expect(sent.system).toContain('Writing & Output Language: English.');
    expect(sent.body.temperature).toBe(0.3);
  });

  // What the outline flow then says: the cause and what to do; the empty-reply text only for a reply without text.
  it.each([
    ['an order of 0', { bookTitle: 'T', summary: 'S', chapters: [{ id: 'a', order: '0', title: 't', summary: 's', keyFiles: [] }] }, /^The reply did not have the expected form \(chapters\.0\.order\) \(2 requests sent\)\. Try again; if it keeps happening, choose a model that follows JSON/],
    ['a chapter without id', { bookTitle: 'T', summary: 'S', chapters: [{ order: 1, title: 't', summary: 's' }] }, /^The reply did not have the expected form \(chapters\.0\.id\)/],
    ['no chapters', { bookTitle: 'T', summary: 'S', chapters: 'none' }, /^The reply held no chapters \(2 requests sent\)\. Try again/],
    ['JSON of another shape', { name: 'ledger', items: 'none' }, /^The reply did not have the expected form \(bookTitle, summary, chapters\)/],
    ['a title and summary left empty', { bookTitle: ' ', summary: '', chapters: [{ id: 'a', order: 1, title: 't', summary: 's' }] }, /^The reply had the expected form but left its content empty \(bookTitle, summary\)/],
    ['no text at all', '', /^The model returned no usable text \(details: the reply was empty \(2 requests sent\)\)\. Common causes/],
  ])('fails after the plain-text retry on %s, and says why', async (_name, reply, said) => {
    peer.setScenario({ outline: reply });
    const failure = await plan().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(StructuredReplyError);
    expect(peer.requests.map((r) => r.kind)).toEqual(['outline', 'fallback']);
    expect(describeLlmError(failure)).toMatch(said);
  });

  it('never takes what a reply cut off at the output limit held for the whole outline', async () => {
    peer.fault({ kind: 'outline', fault: { truncate: true } });
    peer.setScenario({ chapterCount: 6 });
    const planned = await plan();
    expect(planned.outline.chapters).toHaveLength(6);
    expect(peer.requests.map((r) => r.kind)).toEqual(['outline', 'fallback']);

    peer.reset();
    peer.setScenario({ chapterCount: 6 });
    peer.fault({ kind: 'outline', fault: { truncate: true } }, { kind: 'fallback', fault: { truncate: true } });
    const failure = await plan().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(StructuredReplyError);
    expect(describeLlmError(failure)).toMatch(/^The reply was cut off at the output limit before it was finished \(2 requests sent\)\. Try again with a smaller depth/);
  });

  it('keeps the depth\'s maximum of chapters from a reply with 200 and says how many it left out', async () => {
    peer.setScenario({ chapterCount: 200 });
    const planned = await plan();
    expect(planned.outline.chapters.map((c) => c.order)).toEqual(Array.from({ length: 14 }, (_, i) => i + 1));
    expect(planned.droppedChapters).toBe(186);
    expect(peer.requestsOf('outline')[0].user).toContain('14');
  });

  it('ends with the cancel when the signal aborts during the call', async () => {
    peer.fault({ kind: 'outline', fault: { hold: true } });
    const controller = new AbortController();
    const planning = plan({ signal: controller.signal });
    await peer.waitFor('outline');
    controller.abort();
    await expect(planning).rejects.toThrow();
    peer.release();
  });
});
