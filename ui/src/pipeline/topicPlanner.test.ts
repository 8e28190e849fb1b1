// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { ProjectMap, ProjectScanResult } from '../api/types';
import { buildTopicDepthGuide, extractTopicTerms, fallbackTopicKeyFiles, gatherTopicKnowledge } from './topicPlanner';
import { suggestTopics } from './topicSuggestions';

vi.mock('../api/commands', () => ({ searchUnifiedKnowledge: vi.fn(async () => ({ query: '', total: 0, items: [] })) }));

const pieces = (text: string, skip: string[] = []) => {
  const out: string[] = [];
  for (let size = 2; size <= Math.min(4, text.length - 1); size += 1) {
    for (let at = 0; at + size <= text.length; at += 1) {
      const part = text.slice(at, at + size);
      if (!skip.includes(part) && !out.includes(part)) out.push(part);
    }
  }
  return out;
};

describe('topic terms', () => {
  it.each([
    ['响应式依赖收集', ['响应式依赖收集', ...pieces('响应式依赖收集')]],
    ['深入理解响应式', ['深入理解响应式', ...pieces('深入理解响应式', ['深入', '理解'])]],
    ['Cache LRU 淘汰策略', ['cache lru 淘汰策略', 'cache', 'lru', 'ca', 'ac', 'ch', 'he', 'cac', 'ach', 'che', 'cach', 'ache', '淘汰策略']],
    [' 调 ', []],
  ])('%s', (topic, terms) => {
    expect(extractTopicTerms(topic)).toEqual(terms);
  });
});

describe('topic planning helpers', () => {
  it('hands out gathered files two by two, wrapping the start but never a pair', () => {
    const files = ['f0', 'f1', 'f2', 'f3', 'f4'];
    expect([0, 1, 2, 3].map((i) => fallbackTopicKeyFiles(files, [], i))).toEqual([['f0', 'f1'], ['f2', 'f3'], ['f4'], ['f1', 'f2']]);
    expect(fallbackTopicKeyFiles([], ['a.ts', 'README.md', 'b.ts'], 0)).toEqual(['a.ts', 'b.ts']);
  });

  it('asks for the suggested chapter count within the cap', () => {
    expect(buildTopicDepthGuide('standard', 'unlimited', 5)).toContain('建议规划约 5 章，且不超过 8 章');
    expect(buildTopicDepthGuide('quick', 'economical')).not.toContain('主题自适应');
  });

  it('without map or books plans from scored source files, entry files first among equals', async () => {
    const scan = {
      sourceFiles: ['src/util.ts', 'src/cache/lru.ts', 'src/main.ts', 'src/cache.ts'],
      entryFiles: ['src/main.ts'],
      coreFileSummaries: [{ path: 'src/util.ts', lineCount: 1, preview: '' }],
      techStack: ['TypeScript'],
      coreModules: ['cache'],
    } as unknown as ProjectScanResult;
    const k = await gatherTopicKnowledge('LRU cache', scan, null, []);
    expect(k.matchedFiles).toEqual(['src/cache/lru.ts', 'src/cache.ts', 'src/main.ts']);
    expect(k.architectureSummary).toBe('技术栈：TypeScript；核心模块：cache');
    const none = await gatherTopicKnowledge('zz', { ...scan, entryFiles: [] } as ProjectScanResult, null, []);
    expect(none.matchedFiles).toEqual(['src/util.ts']);
  });

  it('suggests cleaned, distinct topics of 3 to 25 characters, at most 8', () => {
    const map = {
      conceptDistribution: [{ term: '1. 事件循环 (loop)' }, { term: 'ab' }],
      learningPath: [{ title: '事件循环', keyConcepts: ['任务队列', '微任务（microtask）'] }],
      modules: Array.from({ length: 10 }, (_, i) => ({ title: `Module ${i}`, coreFocus: '' })),
    } as unknown as ProjectMap;
    expect(suggestTopics(null, map)).toEqual(['事件循环', '任务队列', '微任务', 'Module 0', 'Module 1', 'Module 2', 'Module 3', 'Module 4']);
  });
});
