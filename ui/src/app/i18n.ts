// Interface languages: the list, the choice at start-up, the translation
// library's set-up and the switch. Importing this module initialises the
// library once for the window and starts loading the message table of the
// window's language; other tables load when a window switches to them.
import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { UI_LANGUAGE_CODES, loadMessageTable, type UiLanguageCode } from '../locales';
import { emit, listen } from '../shell/events';
import { currentWindowLabel } from '../shell/core';

export interface UiLanguage {
  code: UiLanguageCode;
  label: string;
  nativeName: string;
  flag: string;
}

/** The offered languages, in the menu's order. */
export const UI_LANGUAGES: readonly UiLanguage[] = [
  { code: 'zh-CN', label: 'Chinese (Simplified)', nativeName: '简体中文', flag: '🇨🇳' },
  { code: 'en-US', label: 'English', nativeName: 'English', flag: '🇺🇸' },
  { code: 'ja-JP', label: 'Japanese', nativeName: '日本語', flag: '🇯🇵' },
  { code: 'ko-KR', label: 'Korean', nativeName: '한국어', flag: '🇰🇷' },
  { code: 'zh-TW', label: 'Chinese (Traditional)', nativeName: '繁體中文', flag: '🌐' },
  { code: 'es-ES', label: 'Spanish', nativeName: 'Español', flag: '🇪🇸' },
  { code: 'de-DE', label: 'German', nativeName: 'Deutsch', flag: '🇩🇪' },
  { code: 'fr-FR', label: 'French', nativeName: 'Français', flag: '🇫🇷' },
  { code: 'pt-BR', label: 'Portuguese', nativeName: 'Português', flag: '🇧🇷' },
  { code: 'ru-RU', label: 'Russian', nativeName: 'Русский', flag: '🇷🇺' },
];

export const UI_LANGUAGE_STORAGE_KEY = 'qvl_ui_language';
export const FALLBACK_LANGUAGE = 'zh-CN';

const BROWSER_PREFIXES: [string, UiLanguageCode][] = [
  ['zh-tw', 'zh-TW'],
  ['zh-hk', 'zh-TW'],
  ['zh', 'zh-CN'],
  ['ja', 'ja-JP'],
  ['ko', 'ko-KR'],
  ['es', 'es-ES'],
  ['de', 'de-DE'],
  ['fr', 'fr-FR'],
  ['pt', 'pt-BR'],
  ['ru', 'ru-RU'],
];

function isUiLanguageCode(value: unknown): value is UiLanguageCode {
  return typeof value === 'string' && (UI_LANGUAGE_CODES as readonly string[]).includes(value);
}

/** The stored choice when it is one of the ten codes, else the browser's language, else en-US. */
export function detectUiLanguage(): UiLanguageCode {
  try {
    const stored = window.localStorage.getItem(UI_LANGUAGE_STORAGE_KEY);
    if (isUiLanguageCode(stored)) return stored;
    const browser = (navigator.language ?? '').toLowerCase();
    for (const [prefix, code] of BROWSER_PREFIXES) {
      if (browser.startsWith(prefix)) return code;
    }
  } catch {
    // storage or navigator unavailable
  }
  return 'en-US';
}

/** Initialises the translation library for this window; later calls do nothing. */
export function initI18n(): typeof i18n {
  if (!i18n.isInitialized) {
    void i18n.use(initReactI18next).init({
      // Tables are added as they load (`loadUiLanguage`).
      resources: {},
      lng: detectUiLanguage(),
      fallbackLng: FALLBACK_LANGUAGE,
      interpolation: { escapeValue: false },
      returnNull: false,
      initAsync: false,
    });
  }
  return i18n;
}

const loading = new Map<string, Promise<void>>();

/** Adds a language's message table to the library unless it is there already. */
export function loadUiLanguage(code: string): Promise<void> {
  if (!isUiLanguageCode(code) || i18n.hasResourceBundle(code, 'translation')) return Promise.resolve();
  let pending = loading.get(code);
  if (!pending) {
    pending = loadMessageTable(code).then(
      (table) => {
        i18n.addResourceBundle(code, 'translation', table, true, false);
      },
      (error: unknown) => {
        loading.delete(code);
        throw error;
      },
    );
    loading.set(code, pending);
  }
  return pending;
}

/** Switches the window's language and remembers it for windows opened later. */
export async function changeUiLanguage(code: string): Promise<void> {
  await i18n.changeLanguage(code);
  try {
    window.localStorage.setItem(UI_LANGUAGE_STORAGE_KEY, code);
  } catch {
    // storage failures are ignored
  }
  // The other open windows follow (the storage event may not reach them all).
  await emit(UI_LANGUAGE_EVENT, { code }).catch(() => undefined);
}

/** Shell event that tells every window the language chosen in one of them. */
export const UI_LANGUAGE_EVENT = 'quorvelant:ui-language';

/** Takes over a language chosen in another window; anything else is ignored. */
function followOtherWindow(code: unknown): void {
  if (!isUiLanguageCode(code) || code === i18n.language) return;
  // The stored code is checked once the table is there.
  void loadUiLanguage(code).then(() => {
    try {
      // An event overtaken by a later choice (also while the table loaded) is
      // stale: the stored code is the last one.
      const stored = window.localStorage.getItem(UI_LANGUAGE_STORAGE_KEY);
      if (stored !== null && stored !== code) return;
    } catch {
      // without storage the event decides
    }
    if (code !== i18n.language) void i18n.changeLanguage(code);
  }, () => undefined);
}

/** The window's current interface language (the fallback before initialisation). */
export function currentUiLanguage(): string {
  return i18n.resolvedLanguage ?? i18n.language ?? FALLBACK_LANGUAGE;
}

initI18n();

// Every later switch of the library, whoever asks for it, first loads the table.
const switchLanguage = i18n.changeLanguage.bind(i18n);
i18n.changeLanguage = async (code, callback) => {
  if (code) await loadUiLanguage(code).catch(() => undefined);
  return switchLanguage(code, callback);
};

/** Settles once the window's own language can be shown (its table loaded, or failed to load). */
export const uiLanguageReady: Promise<void> = loadUiLanguage(currentUiLanguage()).catch((error: unknown) =>
  console.error('Failed to load the message table:', error),
);

/**
 * The page's language, and for the main window its title in that language.
 * Every other window names itself (a reader its book, a code window its
 * project or file), and its title bar shows that name.
 */
function followLanguage(language: string): void {
  document.documentElement.lang = language;
  if (currentWindowLabel() !== 'main') return;
  const title = i18n.t('setupTexts.documentTitle');
  if (document.title === 'Quorvelant' || document.title === shownTitle) document.title = title;
  shownTitle = title;
}

let shownTitle = '';

if (typeof document !== 'undefined') {
  void uiLanguageReady.then(() => followLanguage(currentUiLanguage()));
  i18n.on('languageChanged', followLanguage);
  window.addEventListener('storage', (event) => {
    if (event.key === UI_LANGUAGE_STORAGE_KEY) followOtherWindow(event.newValue);
  });
  void listen<{ code?: unknown }>(UI_LANGUAGE_EVENT, (event) => followOtherWindow(event.payload?.code)).catch(
    () => undefined,
  );
}

export default i18n;
