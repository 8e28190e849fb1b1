import { waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n, { UI_LANGUAGES, changeUiLanguage, detectUiLanguage, uiLanguageReady } from './i18n';

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

function browserLanguage(language: string) {
  vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(language);
}

describe('detectUiLanguage', () => {
  it.each([
    ['zh-HK', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-SG', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['ja', 'ja-JP'],
    ['ko-KR', 'ko-KR'],
    ['es-MX', 'es-ES'],
    ['de-AT', 'de-DE'],
    ['fr-CA', 'fr-FR'],
    ['pt-PT', 'pt-BR'],
    ['ru', 'ru-RU'],
    ['en-GB', 'en-US'],
    ['it-IT', 'en-US'],
    ['', 'en-US'],
  ])('browser language %s gives %s', (browser, expected) => {
    browserLanguage(browser);
    expect(detectUiLanguage()).toBe(expected);
  });

  it('a stored full code wins; a partial one is ignored', () => {
    browserLanguage('de-DE');
    window.localStorage.setItem('qvl_ui_language', 'ko-KR');
    expect(detectUiLanguage()).toBe('ko-KR');
    window.localStorage.setItem('qvl_ui_language', 'en');
    expect(detectUiLanguage()).toBe('de-DE');
  });

  it('a storage failure gives en-US', () => {
    browserLanguage('ja-JP');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(detectUiLanguage()).toBe('en-US');
  });
});

describe('translation library', () => {
  it('lists ten languages, zh-TW with a globe', () => {
    expect(UI_LANGUAGES.map((l) => l.code)).toEqual([
      'zh-CN', 'en-US', 'ja-JP', 'ko-KR', 'zh-TW', 'es-ES', 'de-DE', 'fr-FR', 'pt-BR', 'ru-RU',
    ]);
    expect(UI_LANGUAGES[4].flag).toBe('🌐');
  });

  it("holds only the window's own table until a switch loads another", async () => {
    await uiLanguageReady;
    const loaded = () => UI_LANGUAGES.map((l) => l.code).filter((code) => i18n.hasResourceBundle(code, 'translation'));
    expect(loaded()).toEqual(['en-US']);
    await i18n.changeLanguage('ru-RU');
    expect(i18n.t('common.language')).toBe('Язык');
    expect(loaded()).toEqual(['en-US', 'ru-RU']);
  });

  it('switches, stores the code, falls back to zh-CN, then to the default text, then the key', async () => {
    await changeUiLanguage('en-US');
    expect(window.localStorage.getItem('qvl_ui_language')).toBe('en-US');
    expect(i18n.t('common.language')).toBe('Language');
    i18n.addResource('zh-CN', 'translation', 'common.onlyChinese', '只有中文');
    expect(i18n.t('common.onlyChinese')).toBe('只有中文');
    expect(i18n.t('nowhere.key', { defaultValue: 'Default text' })).toBe('Default text');
    expect(i18n.t('nowhere.key')).toBe('nowhere.key');
    i18n.addResource('en-US', 'translation', 'common.withValue', 'Hi {{name}}');
    expect(i18n.t('common.withValue', { name: '<b>x</b>' })).toBe('Hi <b>x</b>');
  });

  it('ignores a storage failure when switching', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    await expect(changeUiLanguage('ko-KR')).resolves.toBeUndefined();
    expect(i18n.language).toBe('ko-KR');
  });

  it('follows a language chosen in another window, and the page title with it', async () => {
    vi.restoreAllMocks();
    await changeUiLanguage('en-US');
    const englishTitle = document.title;
    const chosenElsewhere = (code: string | null) => {
      if (code !== null) window.localStorage.setItem('qvl_ui_language', code);
      window.dispatchEvent(new StorageEvent('storage', { key: 'qvl_ui_language', newValue: code }));
    };
    chosenElsewhere('de-DE');
    // The German table loads first.
    await waitFor(() => expect(i18n.language).toBe('de-DE'));
    expect(document.documentElement.lang).toBe('de-DE');
    expect(document.title).not.toBe(englishTitle);
    // Unknown codes and a cleared value change nothing.
    chosenElsewhere('xx');
    chosenElsewhere(null);
    await Promise.resolve();
    expect(i18n.language).toBe('de-DE');
    await changeUiLanguage('en-US');
    expect(document.title).toBe(englishTitle);
  });
});
