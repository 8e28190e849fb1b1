// A small map for the view and window tests: three modules in two layers
// (the third named by none), two steps and two key functions.
import type { ProjectMap } from '../../api/types';

export function testMap(extra: Partial<ProjectMap> = {}): ProjectMap {
  return {
    version: 1,
    builtAt: '2026-01-01T00:00:00Z',
    mapSource: 'ai',
    language: 'en-US',
    overview: {
      projectName: 'demo',
      bookTitle: 'demo',
      summary: 'A queue runner.',
      oneLiner: 'Runs queued jobs',
      problemSolved: 'Ordering work',
      techStack: ['TypeScript'],
    },
    layers: [
      { id: 'entry', name: 'Entry layer', description: 'Starts things', moduleIds: ['main'] },
      { id: 'core', name: 'Core layer', description: 'Does the work', moduleIds: ['loop'] },
    ],
    modules: [
      { id: 'main', title: 'Main', summary: 'Starts.', coreFocus: 'start', keyFiles: ['src/main.ts'], dependsOn: ['loop'], order: 1 },
      { id: 'loop', title: 'Loop', summary: 'Loops.', coreFocus: 'loop', keyFiles: ['src/loop.ts'], dependsOn: ['queue'], order: 2 },
      { id: 'queue', title: 'Queue', summary: 'Holds jobs.', coreFocus: 'queue', keyFiles: [], dependsOn: [], order: 3 },
    ],
    learningPath: [
      { id: 'step-1', title: 'Read the loop', kind: 'module', reason: null, whyFirst: 'It drives all', chapterId: 'ch-2', filePath: 'src/loop.ts', startLine: 3, endLine: 9 },
      { id: 'main', title: 'Start here', kind: 'module', reason: null, filePath: 'src/main.ts', skipIf: 'you wrote it' },
    ],
    conceptDistribution: [],
    keyFunctions: [
      { name: 'runLoop', kind: 'function', filePath: 'src/loop.ts', startLine: 4, endLine: 12, chapterIds: [], factCount: 0, significance: 'The heart' },
      { name: 'stub', kind: 'function', filePath: 'src/main.ts', startLine: 1, endLine: 1, chapterIds: [], factCount: 0 },
    ],
    diagrams: { architectureLayers: 'stored', moduleDependencies: 'stored', dataFlow: 'stored' },
    ...extra,
  };
}
