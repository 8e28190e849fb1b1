// The sample's title and topic in every interface language, also for a summary listed before a switch.
import i18next from 'i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { UI_LANGUAGE_CODES } from '../../locales/index';
import '../../testTables';
import { SAMPLE_BOOKS, sampleBookSummary, sampleLoadedBook, shownBookSummary } from './index';

describe('the sample shown in each interface language', () => {
  afterEach(() => i18next.changeLanguage('en-US'));
  // Titles and topics must not fall back to English where the language has its own.
  const english = SAMPLE_BOOKS['en-US'];
  it.each(UI_LANGUAGE_CODES.map((code) => [code]))('%s: summary, loaded book and a summary listed before a switch', async (code) => {
    await i18next.changeLanguage(code);
    const summary = sampleBookSummary(code);
    const listedInEnglish = sampleBookSummary('en-US');
    expect(shownBookSummary(listedInEnglish, code)).toMatchObject({ title: summary.title, topic: summary.topic, updatedAt: listedInEnglish.updatedAt });
    expect(sampleLoadedBook(code).meta.title).toBe(summary.title);
    expect(sampleLoadedBook(code).outline.bookTitle).toBe(summary.title);
    if (code === 'en-US') return;
    expect(summary.title).not.toBe(english.bookTitle);
    expect(summary.topic).not.toBe(english.topic);
    if (code === 'es-ES') expect(summary.title).toBe('Arquitectura interna de Vue 3 (libro de ejemplo oficial)');
    if (code === 'zh-TW') expect([summary.title, summary.topic]).toEqual([SAMPLE_BOOKS['zh-TW'].bookTitle, SAMPLE_BOOKS['zh-TW'].topic]);
  });

  it('leaves any other book as it is', () => {
    const other = { ...sampleBookSummary('en-US'), id: 'b1', bookPath: 'g/b1' };
    expect(shownBookSummary(other, 'zh-TW')).toBe(other);
    expect(shownBookSummary(null, 'zh-TW')).toBeNull();
  });
});
