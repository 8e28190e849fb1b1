// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { BOOK_LANGUAGES, getLanguagePack, normalizeBookLanguage } from './languagePacks';
import {
  buildDepthModeGuide,
  estimateOutline,
  estimatePlaceholderOutline,
  ESTIMATE_TEXTS,
  formatEstimateLine,
  maxChaptersForDepth,
} from './profiles';

const chaptersOf = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `c${i}`, order: i + 1, title: `C${i}`, summary: '', keyFiles: [], dependsOn: [] }));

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

  // The chapter count in each language's own plural forms.
  it.each([
    ['ru-RU', ['Примерно 1 глава', 'Примерно 2 главы', 'Примерно 3 главы', 'Примерно 5 глав', 'Примерно 21 глава']],
    ['en-US', ['Est. 1 chapter', 'Est. 2 chapters', 'Est. 3 chapters', 'Est. 5 chapters', 'Est. 21 chapters']],
    ['fr-FR', ['Estimé 1 chapitre', 'Estimé 2 chapitres', 'Estimé 3 chapitres', 'Estimé 5 chapitres', 'Estimé 21 chapitres']],
    ['es-ES', ['Est. 1 capítulo', 'Est. 2 capítulos', 'Est. 3 capítulos', 'Est. 5 capítulos', 'Est. 21 capítulos']],
    ['pt-BR', ['Est. 1 capítulo', 'Est. 2 capítulos', 'Est. 3 capítulos', 'Est. 5 capítulos', 'Est. 21 capítulos']],
    ['de-DE', ['Geschätzt 1 Kapitel', 'Geschätzt 2 Kapitel', 'Geschätzt 3 Kapitel', 'Geschätzt 5 Kapitel', 'Geschätzt 21 Kapitel']],
    ['zh-TW', ['預計 1 章', '預計 2 章', '預計 3 章', '預計 5 章', '預計 21 章']],
  ])('%s counts chapters in its plural forms', (language, said) => {
    const line = (n: number) => formatEstimateLine({ chapters: Array.from({ length: n }) }, null, 'unlimited', language);
    expect([1, 2, 3, 5, 21].map((n) => line(n).slice(0, -ESTIMATE_TEXTS[language].outlineOverhead.length))).toEqual(said);
  });

  it('follows chapters added to or removed from a planned outline', () => {
    const planned = estimateOutline({ bookTitle: '', summary: '', chapters: chaptersOf(3) }, 'standard');
    const added = { ...planned, chapters: [...planned.chapters, { ...planned.chapters[0], id: 'x', estimatedInputTokens: 30000, estimatedOutputTokens: 5000, estimatedDurationMinutes: 4 }] };
    const line = (outline: object) => formatEstimateLine(outline, null, 'unlimited', 'en-US');
    // Unchanged, the line gives the planned totals; one chapter more adds its own minutes and cost.
    expect(line(planned)).toBe(`Est. 3 chapters · ~${planned.estimatedDurationMinutes} min · API approx. CN¥${planned.estimatedCostCny.toFixed(1)} (incl. 1 outline call)`);
    const cost = planned.estimatedCostCny + 0.03 * 2 + 0.005 * 8;
    expect(line(added)).toBe(`Est. 4 chapters · ~${planned.estimatedDurationMinutes + 4} min · API approx. CN¥${cost.toFixed(1)} (incl. 1 outline call)`);
    expect(line(estimateOutline({ bookTitle: '', summary: '', chapters: chaptersOf(21) }, 'standard'))).toBe(
      line({ ...planned, chapters: estimateOutline({ bookTitle: '', summary: '', chapters: chaptersOf(21) }, 'standard').chapters }),
    );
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
