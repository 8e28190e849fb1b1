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

/** One language's table from its group files (`./<group>.json` → tree), in the catalogue's group order. */
export function tableFromGroupFiles(files: Record<string, MessageTree>): MessageTree {
  const byGroup = new Map<string, MessageTree>();
  for (const [path, tree] of Object.entries(files)) {
    const group = /([^/]+)\.json$/.exec(path)?.[1];
    if (group) byGroup.set(group, tree);
  }
  const table: MessageTree = {};
  for (const group of GROUP_ORDER) {
    const tree = byGroup.get(group);
    if (tree) table[group] = tree;
  }
  return table;
}

// Each language's folder has an index module that puts its table together;
// each is a chunk of its own, so a window loads only the language it shows.
const tableModules = import.meta.glob<MessageTree>('./*/index.ts', { import: 'default' });

/** The message table of one of the ten languages. */
export function loadMessageTable(code: UiLanguageCode): Promise<MessageTree> {
  const load = tableModules[`./${code}/index.ts`];
  if (!load) return Promise.reject(new Error(`No message table for ${code}`));
  return load();
}
