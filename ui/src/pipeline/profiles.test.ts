// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { BOOK_LANGUAGES, getLanguagePack, normalizeBookLanguage } from './languagePacks';
import {
  buildDepthModeGuide,
  estimateOutline,
  estimatePlaceholderOutline,
  formatEstimateLine,
  maxChaptersForDepth,
} from './profiles';

describe('language packs', () => {
  it('fall back to zh-CN for an unknown or absent code', () => {
    expect(getLanguagePack('xx-YY')).toBe(getLanguagePack('zh-CN'));
    expect(getLanguagePack()).toBe(getLanguagePack('zh-CN'));
    expect(getLanguagePack(null).reviewSectionHeader).toBe('本章思考与自测');
  });

  it.each([
    ['', 'en-US'],
    [undefined, 'en-US'],
    ['zh-Hant-TW', 'zh-TW'],
    ['ZH-hk', 'zh-TW'],
    ['zh', 'zh-CN'],
    ['pt-PT', 'pt-BR'],
    ['ru', 'ru-RU'],
    ['it-IT', 'en-US'],
  ])('normalise %s to %s', (input, expected) => {
    expect(normalizeBookLanguage(input)).toBe(expected);
  });

  it('label chapters and prefix topics in each language form', () => {
    expect(getLanguagePack('fr-FR').chapterLabel(3, 'Ordonnanceur')).toBe('Chapitre 3 : Ordonnanceur');
    expect(getLanguagePack('ja-JP').chapterLabel(2, 'X')).toBe('第2章: X');
    const spaced = BOOK_LANGUAGES.filter((code) => getLanguagePack(code).topicPrefix.endsWith(' '));
    expect(spaced).toEqual(['en-US', 'ko-KR', 'es-ES', 'de-DE', 'fr-FR', 'pt-BR', 'ru-RU']);
    for (const code of BOOK_LANGUAGES) {
      const pack = getLanguagePack(code);
      expect(pack.prefaceDisclaimer.startsWith('> **'), code).toBe(true);
      expect(pack.prefaceDisclaimer).toContain('Quorvelant');
      expect(pack.aboutProjectHeader('P').startsWith('# '), code).toBe(true);
      expect(pack.howToUseHeader.startsWith('## '), code).toBe(true);
    }
  });
});

describe('estimates', () => {
  it.each([
    ['unlimited', 'quick', 27, 1.17],
    ['unlimited', 'standard', 101, 3.37],
    ['unlimited', 'deep', 253, 8.31],
    ['economical', 'quick', 19, 0.72],
    ['economical', 'standard', 45, 1.51],
    ['economical', 'deep', 128, 3.58],
  ])('a full %s %s outline takes %i minutes and %f yuan', (strategy, depth, minutes, cost) => {
    const estimate = estimatePlaceholderOutline(depth, strategy);
    expect(estimate.chapters).toHaveLength(maxChaptersForDepth(depth));
    expect(estimate.chapters[0]).toMatchObject({ id: 'placeholder-1', order: 1, status: 'pending' });
    expect([estimate.estimatedDurationMinutes, estimate.estimatedCostCny]).toEqual([minutes, cost]);
  });

  it('an empty outline costs the outline call alone; a chapter takes at least two minutes', () => {
    const empty = estimateOutline({ bookTitle: '', summary: '', chapters: [] }, 'standard');
    expect([empty.estimatedTotalTokens, empty.estimatedDurationMinutes, empty.estimatedCostCny]).toEqual([0, 3, 0.35]);
    const one = estimateOutline(
      { bookTitle: 'b', summary: 's', chapters: [{ id: 'a', order: 1, title: 't', summary: '', keyFiles: [], status: 'done' }] },
      'quick',
      'economical',
    );
    expect(one.chapters[0]).toMatchObject({ estimatedDurationMinutes: 2, status: 'done', estimatedOutputTokens: 2048 });
  });

  it('formats the line in the interface language, with or without the words part, naming the yuan outside Chinese', () => {
    const estimate = estimatePlaceholderOutline('standard');
    expect(formatEstimateLine(estimate, 'standard', 'unlimited', 'zh-CN')).toBe(
      '预计 14 章 · 约 101 分钟 · API 约 ¥3.4 · 每章约 4000-6000 字（含大纲一次调用）',
    );
    expect(formatEstimateLine(estimate, null, 'unlimited', 'en')).toBe(
      'Est. 14 chapters · ~101 min · API approx. CN¥3.4 (incl. 1 outline call)',
    );
    // An outline without estimates (the sample's) says what it has, without question marks.
    expect(formatEstimateLine({ chapters: [1, 2] }, 'quick', 'economical', 'zh-Hant')).toBe(
      '預計 2 章 · 每章約 1,200–1,800 字（含大綱一次呼叫）',
    );
    // Digits, decimals and ranges as the language writes them.
    expect(formatEstimateLine(estimate, 'standard', 'unlimited', 'de-DE')).toBe(
      'Geschätzt 14 Kapitel · ca. 101 Min. · API ca. 3,4 CNY · ca. 4.000–6.000 Wörter/Kapitel (inkl. 1 Gliederungsaufruf)',
    );
    expect(formatEstimateLine(estimate, 'quick', 'unlimited', 'ko-KR')).toBe('예상 14장 · 약 101분 · API 약 CN¥3.4 · 장당 약 2,000–3,000자 (목차 생성 1회 포함)');
    expect(formatEstimateLine(estimate, null, 'unlimited', 'ja-JP')).toBe('推定 14 章 · 約 101 分 · API 約 3.4 人民元（目次生成1回を含む）');
    // Outside Chinese the amount names its currency.
    for (const language of ['en-US', 'ja-JP', 'ko-KR', 'de-DE', 'fr-FR', 'es-ES', 'pt-BR', 'ru-RU']) {
      expect(formatEstimateLine(estimate, null, 'unlimited', language)).toMatch(/CN¥|CNY|人民元/);
    }
  });
});

describe('writing guides', () => {
  it('ends every depth guide with the token-strategy guide and keeps the deep plan for economical', () => {
    const eco = buildDepthModeGuide('deep', 'economical');
    expect(eco).toContain('3–4 个小节');
    expect(eco).toContain('4–6 个核心 ## 小节');
    expect(eco.endsWith('罕见分支与冗长推演从略')).toBe(true);
    expect(buildDepthModeGuide('unknown', 'whatever').split('\n')[0]).toBe('深度模式：标准');
  });
});
