// @vitest-environment node
import i18next from 'i18next';
import { afterAll, describe, expect, it } from 'vitest';
import '../../app/i18n';
import { changeChapterLabel, changeRecommendation, recommendsFullRegeneration } from './changeTexts';

const report = (files: number, affected: number, total: number, same = false) => ({
  oldSourceHash: 'a',
  newSourceHash: same ? 'a' : 'b',
  changedFiles: Array.from({ length: files }, (_, i) => `f${i}`),
  affectedChapterIds: Array.from({ length: affected }, (_, i) => `c${i}`),
  totalChapters: total,
});

describe('change dialog texts', () => {
  afterAll(() => i18next.changeLanguage('en-US'));

  it('recommends by the host rule, in Chinese word for word', async () => {
    await i18next.changeLanguage('zh-CN');
    const t = i18next.t;
    expect(changeRecommendation(report(0, 0, 4, true), t)).toBe('当前源码与书籍版本完全一致，无需更新。');
    expect(changeRecommendation(report(2, 0, 4), t)).toBe('检测到源码存在变动，但未直接命中已配置 keyFiles。推荐执行增量分析确认。');
    expect(changeRecommendation(report(1, 1, 3), t)).toBe(
      '检测到 1 个文件发生变动，级联影响 1/3 个章节。推荐执行增量更新，将仅重新撰写受波及章节并自动重排全书。',
    );
    expect(changeRecommendation(report(5, 2, 4), t)).toMatch(/^检测到变更波及 2\/4 个章节（≥50%）。/);
    expect(changeChapterLabel('第 2 章 · Setup', t)).toBe('第 2 章 · Setup');
  });

  it('reads right in English for any count', async () => {
    await i18next.changeLanguage('en-US');
    const t = i18next.t;
    expect(changeRecommendation(report(1, 1, 3), t)).toBe(
      'Changed files: 1. Chapters affected: 1 of 3. An incremental update is recommended: only the affected chapters are rewritten and the book is reassembled.',
    );
    expect(changeChapterLabel('第 2 章 · Setup', t)).toBe('Chapter 2 · Setup');
    expect(changeChapterLabel('c9', t)).toBe('c9');
  });

  it('names the same strategy in the summary as in the sentence', () => {
    const cases: [number, number, number, boolean, boolean][] = [
      // files, affected, total, host can go chapter by chapter, whole book
      [1, 1, 3, true, false],
      [1, 1, 1, true, true],
      [5, 2, 4, true, true],
      [2, 0, 4, true, false],
      [1, 1, 3, false, true],
    ];
    for (const [files, affected, total, canIncremental, full] of cases) {
      expect(recommendsFullRegeneration({ ...report(files, affected, total), canIncremental })).toBe(full);
    }
  });
});
