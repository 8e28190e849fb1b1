// @vitest-environment node
import i18next from 'i18next';
import { afterAll, describe, expect, it } from 'vitest';
import '../../app/i18n';
import { UI_LANGUAGE_CODES } from '../../locales/index';
import { knowledgeBadgeText, knowledgeSubtitleText, knowledgeTitleText } from './badges';

describe('search result labels', () => {
  afterAll(() => i18next.changeLanguage('en-US'));

  it.each([
    ['en-US', '核心概念', 'Core concept'],
    ['en-US', '学习路径 · read', 'Learning path · read'],
    ['en-US', 'calls (1章)', 'calls · 1 chapter'],
    ['en-US', 'calls (3章)', 'calls · 3 chapters'],
    ['de-DE', '书中引用', 'Im Buch zitiert'],
    // Kinds the scanner writes, and the step kinds of a map, in the interface language.
    ['de-DE', 'function', 'Funktion'],
    ['de-DE', '学习路径 · preface', 'Lernpfad · Vorwort'],
    ['de-DE', 'calls (1章)', 'calls · 1 Kapitel'],
    ['zh-CN', 'calls (3章)', 'calls (3章)'],
    ['zh-CN', '四层解读', '四层解读'],
  ])('%s: %s', async (language, badge, shown) => {
    await i18next.changeLanguage(language);
    expect(knowledgeBadgeText(badge, i18next.t)).toBe(shown);
  });

  it('rewrites only chapter titles', async () => {
    await i18next.changeLanguage('en-US');
    expect(knowledgeTitleText({ category: 'chapter', title: '第2章 Setup' }, i18next.t)).toBe('Chapter 2 · Setup');
    expect(knowledgeTitleText({ category: 'symbol', title: '第2章 Setup' }, i18next.t)).toBe('第2章 Setup');
  });
});

describe('learning steps found by the search', () => {
  afterAll(() => i18next.changeLanguage('en-US'));
  // A step as a book's map stores it now (keyed) and as older books hold it (plain host text).
  const keyed = {
    category: 'learningStep',
    stepId: 'c2',
    title: 'Output',
    subtitle: '依赖 c1 后再读本章，便于理解上下文。',
    subtitleMessage: { key: 'mapHeuristics.chapterAfter', titles: ['Input', 'Parse'] },
  };
  const older = { category: 'learningStep', stepId: 'c2', title: 'Output', subtitle: '基础模块，建议优先阅读。' };
  const preface = { category: 'learningStep', stepId: 'preface', title: '前言', subtitle: '了解本书目标与生成声明。' };
  const keyedPreface = { ...preface, titleMessage: { key: 'mapHeuristics.prefaceTitle' }, subtitleMessage: { key: 'mapHeuristics.prefaceReason' } };
  // What a language's texts must not hold: another script, or Simplified Chinese forms in Traditional Chinese.
  const foreign: Record<string, RegExp> = {
    'zh-TW': /[赖读础后于]/u,
    'ja-JP': /[赖读础]/u,
    'ko-KR': /\p{Script=Han}/u,
    'ru-RU': /[\p{Script=Han}\p{Script=Latin}]/u,
  };

  it.each(UI_LANGUAGE_CODES.map((code) => [code]))('%s: the stored texts are said in the language, chapters by title', async (language) => {
    await i18next.changeLanguage(language);
    const t = i18next.t;
    const reason = knowledgeSubtitleText(keyed, t) ?? '';
    expect(reason).toContain('Input');
    expect(reason).toContain('Parse');
    expect(reason).not.toContain('c1');
    const shown = [reason.replace(/Input|Parse/g, ''), knowledgeSubtitleText(older, t), knowledgeTitleText(preface, t), knowledgeSubtitleText(preface, t)];
    expect([knowledgeTitleText(keyedPreface, t), knowledgeSubtitleText(keyedPreface, t)]).toEqual(shown.slice(2));
    const bar = foreign[language] ?? (language.startsWith('zh') ? null : /\p{Script=Han}/u);
    for (const text of shown) {
      expect(text).toBeTruthy();
      if (bar) expect(text).not.toMatch(bar);
    }
    if (language === 'zh-CN') expect(shown[1]).toBe(older.subtitle);
  });

  it('leaves a reason the host did not write, and a key of no map text, as stored', async () => {
    await i18next.changeLanguage('ru-RU');
    expect(knowledgeSubtitleText({ category: 'learningStep', title: 'x', subtitle: 'Own words' }, i18next.t)).toBe('Own words');
    expect(knowledgeSubtitleText({ ...older, subtitleMessage: { key: 'settings.title' } }, i18next.t)).toBe(knowledgeSubtitleText(older, i18next.t));
    expect(knowledgeSubtitleText({ category: 'symbol', title: 'x', subtitle: '基础模块，建议优先阅读。' }, i18next.t)).toBe('基础模块，建议优先阅读。');
  });
});
