// @vitest-environment node
import i18next from 'i18next';
import { afterAll, describe, expect, it } from 'vitest';
import '../../app/i18n';
import { knowledgeBadgeText, knowledgeTitleText } from './badges';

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
