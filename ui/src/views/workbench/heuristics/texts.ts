// The fixed texts of the heuristic tiers come from the message tables, in the
// language the caller asks for. Each language gets its own translation
// instance, so the builders stay plain functions that need no initialised
// window library.
import i18next from 'i18next';

// Only this group, in every language: the builders may be asked for any of them.
const groupFiles = import.meta.glob<Record<string, unknown>>('../../../locales/*/heuristicTiers.json', {
  eager: true,
  import: 'default',
});
const TIER_TABLES = Object.fromEntries(
  Object.entries(groupFiles).map(([path, tree]) => [/locales\/([^/]+)\//.exec(path)?.[1] ?? '', { translation: { heuristicTiers: tree } }]),
);

export type Translate = (key: string, values?: Record<string, unknown>) => string;

const translators = new Map<string, Translate>();

/** The current interface language, Chinese when none is set. */
export const currentLanguage = () => i18next.language || 'zh-CN';

/** A translate function over the `heuristicTiers` texts of one language (Chinese for an unknown one). */
export function heuristicTexts(language: string = currentLanguage()): Translate {
  const known = translators.get(language);
  if (known) return known;
  const instance = i18next.createInstance();
  void instance.init({
    lng: language,
    fallbackLng: 'zh-CN',
    resources: TIER_TABLES,
    initAsync: false,
    // The texts are data, not HTML: file names keep their '<' and '&'.
    interpolation: { escapeValue: false },
    returnNull: false,
  });
  const fixed = instance.getFixedT(language, null, 'heuristicTiers');
  const translate: Translate = (key, values) => String(fixed(key, values ?? {}));
  translators.set(language, translate);
  return translate;
}
