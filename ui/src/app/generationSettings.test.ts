import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { bookLanguageFromUiLanguage, useGenerationSettings } from './generationSettings';
import i18n from './i18n';

describe('generation settings', () => {
  it.each<[string, string | null]>([
    ['ja-JP', 'ja-JP'],
    ['en-GB', 'en-US'],
    ['zh-HK', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-CN', 'zh-CN'],
    ['pt-PT', 'pt-BR'],
    ['it-IT', null],
  ])('interface language %s suggests %s', (language, expected) => {
    expect(bookLanguageFromUiLanguage(language)).toBe(expected);
  });

  it('follows interface changes that fit, even after a manual pick, and ignores others', async () => {
    await i18n.changeLanguage('ko-KR');
    const { result } = renderHook(() => useGenerationSettings());
    expect(result.current).toMatchObject({ bookLanguage: 'ko-KR', depthMode: 'standard', readerProfile: 'experienced' });
    act(() => result.current.setBookLanguage('de-DE'));
    await act(() => i18n.changeLanguage('fr-FR'));
    expect(result.current.bookLanguage).toBe('fr-FR');
    await act(() => i18n.changeLanguage('it-IT'));
    expect(result.current.bookLanguage).toBe('fr-FR');
  });
});
