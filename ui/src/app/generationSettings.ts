// The generation settings the main window keeps for a new book, and the book
// language that follows the interface language.
import { useEffect, useState } from 'react';
import { DEFAULT_GENERATION_SETTINGS } from '../pipeline/profiles';
import i18n from './i18n';

const BOOK_LANGUAGE_PREFIXES: [string, string][] = [
  ['ja', 'ja-JP'],
  ['en', 'en-US'],
  ['ko', 'ko-KR'],
  ['zh-tw', 'zh-TW'],
  ['zh-hk', 'zh-TW'],
  ['zh', 'zh-CN'],
  ['es', 'es-ES'],
  ['de', 'de-DE'],
  ['fr', 'fr-FR'],
  ['pt', 'pt-BR'],
  ['ru', 'ru-RU'],
];

/** The book language an interface language suggests, or null when none fits. */
export function bookLanguageFromUiLanguage(language: string | null | undefined): string | null {
  const code = (language ?? '').toLowerCase();
  for (const [prefix, bookLanguage] of BOOK_LANGUAGE_PREFIXES) {
    if (code.startsWith(prefix)) return bookLanguage;
  }
  return null;
}

export interface GenerationSettings {
  depthMode: string;
  readerProfile: string;
  tokenStrategy: string;
  bookLanguage: string;
  setDepthMode: (value: string) => void;
  setReaderProfile: (value: string) => void;
  setTokenStrategy: (value: string) => void;
  setBookLanguage: (value: string) => void;
}

/**
 * The settings of the next book. The book language starts from the interface
 * language and follows each later change to one it fits, even after the user
 * picked another one.
 */
export function useGenerationSettings(): GenerationSettings {
  const [depthMode, setDepthMode] = useState<string>(DEFAULT_GENERATION_SETTINGS.depthMode);
  const [readerProfile, setReaderProfile] = useState<string>(DEFAULT_GENERATION_SETTINGS.readerProfile);
  const [tokenStrategy, setTokenStrategy] = useState<string>(DEFAULT_GENERATION_SETTINGS.tokenStrategy);
  const [bookLanguage, setBookLanguage] = useState<string>(
    () => bookLanguageFromUiLanguage(i18n.language) ?? DEFAULT_GENERATION_SETTINGS.bookLanguage,
  );
  useEffect(() => {
    const onChange = (language: string) => {
      const next = bookLanguageFromUiLanguage(language);
      if (next) setBookLanguage(next);
    };
    i18n.on('languageChanged', onChange);
    return () => i18n.off('languageChanged', onChange);
  }, []);
  return {
    depthMode,
    readerProfile,
    tokenStrategy,
    bookLanguage,
    setDepthMode,
    setReaderProfile,
    setTokenStrategy,
    setBookLanguage,
  };
}
