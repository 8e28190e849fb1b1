// All ten message tables at once, read from the group files on disk: for the
// checks of the tables themselves and for tests that switch languages freely.
// Windows load one table at a time through `loadMessageTable`.
import { UI_LANGUAGE_CODES, tableFromGroupFiles, type MessageTree, type UiLanguageCode } from './index';

const files = import.meta.glob<MessageTree>('./*/*.json', { eager: true, import: 'default' });

/** Group files found on disk, per language: `{ 'en-US': { common: {...} } }`. */
export function groupFiles(): Record<string, Record<string, MessageTree>> {
  const out: Record<string, Record<string, MessageTree>> = {};
  for (const [path, tree] of Object.entries(files)) {
    const match = /^\.\/([^/]+)\/([^/]+)\.json$/.exec(path);
    if (!match) continue;
    const [, code, group] = match;
    (out[code] ??= {})[group] = tree;
  }
  return out;
}

const byLanguage = groupFiles();

/** i18next resources: one `translation` namespace per language. */
export const MESSAGE_TABLES: Record<UiLanguageCode, { translation: MessageTree }> = Object.fromEntries(
  UI_LANGUAGE_CODES.map((code) => {
    const groups = Object.fromEntries(Object.entries(byLanguage[code] ?? {}).map(([group, tree]) => [`${group}.json`, tree]));
    return [code, { translation: tableFromGroupFiles(groups) }];
  }),
) as Record<UiLanguageCode, { translation: MessageTree }>;
