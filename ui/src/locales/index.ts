// The ten message tables. Each language has one folder, and each message
// group one JSON file in it (`<code>/<group>.json`), so a view adds its keys
// by editing its own group's files in all ten folders. The tables are put
// together here in the catalogue's group order; `locales.test.ts` holds all
// ten to the same keys, in the same order, with no empty text.

export const UI_LANGUAGE_CODES = [
  'zh-CN',
  'en-US',
  'ja-JP',
  'ko-KR',
  'zh-TW',
  'es-ES',
  'de-DE',
  'fr-FR',
  'pt-BR',
  'ru-RU',
] as const;

export type UiLanguageCode = (typeof UI_LANGUAGE_CODES)[number];

/** Every message group, in the order the tables hold them. */
export const GROUP_ORDER = [
  'common',
  'nav',
  'home',
  'project',
  'generation',
  'topic',
  'outline',
  'workspace',
  'pipeline',
  'settings',
  'reader',
  'codeViewer',
  'onboarding',
  'openProject',
  'projectDashboard',
  'projectJourney',
  'bookShelf',
  'knowledgeSearch',
  'learningPath',
  'fourLayer',
  'aiExplain',
  'bookWorkspace',
  'bookReader',
  'account',
  'feedback',
  'captcha',
  'dataDirectoryReminder',
  'forceUpdate',
  'legalPolicy',
  'bookExport',
  'outlineEditor',
  'projectMap',
  'book',
  'bookNotes',
  'mermaid',
  'readerWindow',
  'chapterPreview',
  'codeWorkspace',
  'topicBook',
  'app',
  'sourceViewer',
  'readerSections',
  'representation',
  'workbench',
  'changeRadar',
  'setupTexts',
  'credibilityCheck',
  'walkthrough',
  'mapHeuristics',
  'heuristicTiers',
  'messages',
] as const;

export type MessageTree = { [key: string]: string | MessageTree };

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

function buildTable(groups: Record<string, MessageTree> | undefined): MessageTree {
  const table: MessageTree = {};
  for (const group of GROUP_ORDER) {
    const tree = groups?.[group];
    if (tree) table[group] = tree;
  }
  return table;
}

const byLanguage = groupFiles();

/** i18next resources: one `translation` namespace per language. */
export const MESSAGE_TABLES: Record<UiLanguageCode, { translation: MessageTree }> = Object.fromEntries(
  UI_LANGUAGE_CODES.map((code) => [code, { translation: buildTable(byLanguage[code]) }]),
) as Record<UiLanguageCode, { translation: MessageTree }>;
