// @vitest-environment node
// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../api/commands';
import type { ProjectMap } from '../api/types';
import { StructuredReplyError } from '../llm/errors';
import { buildMapDiagrams } from './mapDiagrams';
import { translateProjectMap } from './mapTranslation';
import { withScriptedPeer } from './testSupport';

vi.mock('../api/commands', () => ({ saveProjectMap: vi.fn() }));
vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const map: ProjectMap = {
  version: 1,
  builtAt: '2026-01-01T00:00:00.000Z',
  mapSource: 'ai',
  promptVersion: 'project-map-v3',
  language: 'zh-CN',
  overview: { projectName: 'demo', bookTitle: 'demo 项目地图', summary: '摘要', oneLiner: '一句话', problemSolved: '问题', techStack: ['Rust'] },
  layers: [{ id: 'core', name: '核心层', description: '核心', moduleIds: ['a', 'b'] }],
  modules: [
    { id: 'a', title: '调度', summary: '调度器', coreFocus: '队列', whyExists: '要排队', keyFiles: ['src/a.rs'], dependsOn: [], order: 1 },
    { id: 'b', title: '网络', summary: '网络层', coreFocus: '连接', keyFiles: ['src/b.rs'], dependsOn: ['a'], order: 2 },
  ],
  learningPath: [{ id: 's1', title: '入口', kind: 'entry', reason: null, whyFirst: '先读', goals: ['目标'] }],
  conceptDistribution: [{ term: '队列', chapterId: 'a', chapterTitle: '调度' }],
  keyFunctions: [
    { name: 'run', kind: 'fn', filePath: 'src/a.rs', startLine: 3, endLine: 9, chapterIds: [], factCount: 0, significance: '主循环' },
  ],
  diagrams: { architectureLayers: 'x', moduleDependencies: 'y', dataFlow: 'z' },
};

describe('translateProjectMap against the scripted peer', () => {
  const scripted = withScriptedPeer();
  beforeEach(() => {
    vi.mocked(commands.saveProjectMap).mockReset().mockResolvedValue(undefined);
  });

  it('merges the reply by id (the last of a repeated id), keeps what it lacks, and stores the result', async () => {
    const peer = scripted();
    peer.setScenario({
      translation: {
        overview: { oneLiner: 'ワンライナー' },
        layers: [{ id: 'core', name: 'コア層' }],
        modules: [
          { id: 'a', title: '最初', summary: '最初の要約' },
          { id: 'a', title: '', summary: 'スケジューラ', whyExists: '並ぶため' },
          { id: 'ghost', title: '幽霊', summary: '-' },
        ],
        learningPath: [{ id: 's1', title: '入口', goals: ['目標A', '目標B'] }],
        concepts: [{ term: 'キュー', chapterTitle: 'スケジューラ' }],
        keyFunctions: [{ name: 'run', significance: 'メインループ' }],
      },
    });
    const translated = await translateProjectMap(map, 'ja', '/src', '/data/books/p/b');

    const sent = peer.requestsOf('translation')[0];
    expect(sent.system.split('\n')[0]).toBe('You are a distinguished system architect and technical translator.');
    expect(sent.user.startsWith('Translate this project map content into 日本語 (Japanese):\n\n{\n  "overview"')).toBe(true);
    expect(sent.user).not.toContain('"reason"');
    expect(sent.body.temperature).toBe(0.1);

    expect([translated.language, translated.overview.bookTitle, translated.overview.oneLiner, translated.overview.summary]).toEqual([
      'ja-JP',
      'demo プロジェクトマップ',
      'ワンライナー',
      '摘要',
    ]);
    expect(translated.layers[0]).toEqual({ id: 'core', name: 'コア層', description: '核心', moduleIds: ['a', 'b'] });
    expect(translated.modules[0]).toMatchObject({ id: 'a', title: '', summary: 'スケジューラ', whyExists: '並ぶため', coreFocus: '队列' });
    expect(translated.modules[1]).toEqual(map.modules[1]);
    expect(translated.learningPath[0]).toMatchObject({ whyFirst: '先读', goals: ['目標A', '目標B'] });
    expect(translated.keyFunctions[0]).toMatchObject({ significance: 'メインループ', startLine: 3, endLine: 9 });
    expect([translated.mapSource, translated.builtAt, translated.conceptDistribution]).toEqual([map.mapSource, map.builtAt, map.conceptDistribution]);
    expect(translated.diagrams).toEqual(buildMapDiagrams(translated.layers, translated.modules, translated.learningPath));
    expect(commands.saveProjectMap).toHaveBeenCalledWith('/src', translated, '/data/books/p/b');
  });

  it('stores nothing when the reply is refused', async () => {
    scripted().setScenario({ translation: { overview: { oneLiner: null }, layers: [], modules: [], learningPath: [] } });
    await expect(translateProjectMap(map, 'en-US', '/src')).rejects.toBeInstanceOf(StructuredReplyError);
    expect(commands.saveProjectMap).not.toHaveBeenCalled();
  });
});
