// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ProjectMap } from '../api/types';
import {
  fileStem,
  findChapterByKey,
  isSameSourceFile,
  normalizeMatchKey,
  resolveChapterId,
  resolveStepChapters,
  stripIdPrefix,
} from './chapterMatching';

const chapter = (id: string, title: string, keyFiles: string[] = []) => ({ id, title, keyFiles });
const outline = {
  chapters: [
    chapter('ch-1', '启动流程', ['src/main.ts']),
    chapter('ch-2', 'Model Loader', ['src/model/loader.ts']),
    chapter('ch-3', 'The Scheduler', ['src/sched/index.ts']),
  ],
};

describe('keys and files', () => {
  it('normalises, strips prefixes literally and takes stems', () => {
    expect(normalizeMatchKey('  Model_Loader-v1.2/x\\y ')).toBe('modelloaderv12xy');
    expect(stripIdPrefix('lp_step-3')).toBe('3');
    expect(stripIdPrefix('model-loader')).toBe('el-loader');
    expect(stripIdPrefix('Chapter_07')).toBe('07');
    expect([fileStem('a\\b\\loader.test.ts'), fileStem('.env'), fileStem('dir/')]).toEqual(['loader.test', '.env', 'dir/']);
  });

  it.each([
    ['src/a/index.ts', 'lib/index.tsx', true],
    ['src/x.ts', 'x.ts', true],
    ['src\\x.ts', 'src/x.ts', true],
    ['src/x.ts', 'src/y.ts', false],
  ])('%s and %s are the same file: %s', (a, b, expected) => expect(isSameSourceFile(a, b)).toBe(expected));
});

describe('resolveChapterId', () => {
  const modules = [
    { id: 'mod-sched', title: 'Scheduling', keyFiles: ['lib/sched/index.ts'] },
    { id: 'boot', title: '启动', keyFiles: [] },
  ];

  it.each([
    ['an outline id', 'ch-2', [], 'ch-2'],
    ['a special id', 'glossary', [], 'glossary'],
    ['the step whose chapter is real', 's1', [{ id: 's1', title: 'x', chapterId: 'ch-3' }], 'ch-3'],
    ['a module, through its shared key file', 'mod-sched', [], 'ch-3'],
    ['a module, through its title inside a chapter title', 'boot', [], 'ch-1'],
    ['the literal prefix removal kept inside a title', 'model-loader', [], 'ch-2'],
    ['a key-file stem', 'index', [], 'ch-3'],
    ['the step title', 'step-intro', [{ id: 'step-intro', title: '启动流程' }], 'ch-1'],
    ['nothing', 'zzz', [{ id: 'zzz', title: 'qqq' }], null],
  ])('resolves %s', (_what, id, steps, expected) => {
    expect(resolveChapterId(id, outline, modules, steps)).toBe(expected);
  });

  it('goes through the cascade for lp_step-3 with the key 3', () => {
    const numbered = { chapters: [chapter('a', 'Intro'), chapter('b', 'Part 3 of it'), chapter('3', 'Third')] };
    expect(resolveChapterId('lp_step-3', numbered)).toBe('3');
    expect(resolveChapterId('lp_step-3', { chapters: numbered.chapters.slice(0, 2) })).toBe('b');
    expect(findChapterByKey('3', [chapter('x', 'X', ['src/v3/app.ts'])])?.id).toBe('x');
  });

  it('sends a title of separators only to the first chapter, and an empty outline only the special ids', () => {
    expect(resolveChapterId('q9', outline, [], [{ id: 'q9', title: ' _-./ ' }])).toBe('ch-1');
    expect(resolveChapterId('ch-1', { chapters: [] })).toBeNull();
    expect(resolveChapterId('preface', { chapters: [] })).toBe('preface');
  });
});

describe('resolveStepChapters', () => {
  it('resolves chapter ids (or ids when absent) against the steps as they were, never an empty one', () => {
    const map = {
      modules: [],
      learningPath: [
        { id: 'a', title: 'Model Loader', kind: 'k', reason: null, chapterId: 'b' },
        { id: 'b', title: 'unrelated', kind: 'k', reason: null, chapterId: 'ch-1' },
        { id: 'c', title: 'The Scheduler', kind: 'k', reason: null, chapterId: '' },
        { id: 'step-x', title: 'The Scheduler', kind: 'k', reason: null },
        { id: 'd', title: 'x', kind: 'k', reason: null, chapterId: 'glossary' },
      ],
    } as unknown as ProjectMap;
    const steps = resolveStepChapters(map, outline).learningPath;
    expect(steps.map((step) => step.chapterId)).toEqual(['ch-1', 'ch-1', '', 'ch-3', 'glossary']);
    expect(steps[1]).toBe(map.learningPath[1]);
  });
});
