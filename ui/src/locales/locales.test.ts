// @vitest-environment node
import { describe, expect, it } from 'vitest';
import i18n from '../app/i18n';
import '../testTables';
import { LLM_PROVIDERS } from '../llm/providers';
import { SAMPLE_BOOKS } from '../api/sample';
import { COMPLETE_GROUP_KEYS } from './completeGroupKeys';
import { MESSAGE_TABLES, groupFiles } from './all';
import { GROUP_ORDER, UI_LANGUAGE_CODES, loadMessageTable, type MessageTree, type UiLanguageCode } from './index';

function leaves(tree: MessageTree, prefix = ''): [string, unknown][] {
  return Object.entries(tree).flatMap(([key, value]) =>
    value !== null && typeof value === 'object' ? leaves(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  );
}

const placeholders = (text: string) => new Set([...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]));

describe('message tables', () => {
  const files = groupFiles();

  it('loads each language on its own as the same table, in group order', async () => {
    for (const code of UI_LANGUAGE_CODES) {
      const table = await loadMessageTable(code);
      expect(JSON.stringify(table)).toBe(JSON.stringify(MESSAGE_TABLES[code].translation));
    }
  });

  it('has a folder for exactly the ten languages and only known groups', () => {
    expect(Object.keys(files).sort()).toEqual([...UI_LANGUAGE_CODES].sort());
    for (const groups of Object.values(files)) {
      for (const group of Object.keys(groups)) expect(GROUP_ORDER).toContain(group);
    }
  });

  const reference = leaves(MESSAGE_TABLES['zh-CN'].translation);

  it.each(UI_LANGUAGE_CODES.map((code) => [code]))('%s has the same keys in the same order', (code) => {
    const table = leaves(MESSAGE_TABLES[code].translation);
    expect(table.map(([key]) => key)).toEqual(reference.map(([key]) => key));
  });

  it.each(UI_LANGUAGE_CODES.map((code) => [code]))('%s has only non-empty texts with known placeholders', (code) => {
    const zh = new Map(reference);
    for (const [key, value] of leaves(MESSAGE_TABLES[code].translation)) {
      expect(typeof value, key).toBe('string');
      expect((value as string).trim(), key).not.toBe('');
      const allowed = placeholders(zh.get(key) as string);
      for (const name of placeholders(value as string)) expect(allowed.has(name), `${code} ${key} {{${name}}}`).toBe(true);
    }
  });

  it.each(Object.entries(COMPLETE_GROUP_KEYS))('%s holds exactly the catalogue keys, in order, in every language', (group, list) => {
    const keys = list.split(', ');
    for (const code of UI_LANGUAGE_CODES) {
      expect(leaves(files[code][group] ?? {}).map(([key]) => key), `${code} ${group}`).toEqual(keys);
    }
  });

  it('keeps the groups in catalogue order and the product name everywhere', () => {
    for (const code of UI_LANGUAGE_CODES) {
      const groups = Object.keys(MESSAGE_TABLES[code].translation);
      expect(groups).toEqual(GROUP_ORDER.filter((group) => groups.includes(group)));
      expect((MESSAGE_TABLES[code].translation.common as MessageTree).appName).toBe('Quorvelant');
    }
  });
});

describe('provider texts', () => {
  const providers = (code: UiLanguageCode) =>
    (MESSAGE_TABLES[code].translation.settings as MessageTree).providers as Record<string, Record<string, string>>;

  it.each(UI_LANGUAGE_CODES.map((code) => [code]))('%s names, describes and hints the key of every preset', (code) => {
    const table = providers(code);
    expect(Object.keys(table).sort()).toEqual(LLM_PROVIDERS.map((p) => p.id).sort());
    for (const preset of LLM_PROVIDERS) {
      const texts = table[preset.id];
      expect(Object.keys(texts), preset.id).toEqual(['name', 'description', 'placeholder']);
      // A translated key hint still ends with the vendor's exact key prefix.
      const prefix = /：(.+\.\.\.)$/.exec(preset.placeholderKey)?.[1];
      if (prefix) {
        expect(texts.placeholder.endsWith(prefix), `${code} ${preset.id}`).toBe(true);
        expect(texts.placeholder.length, `${code} ${preset.id}`).toBeGreaterThan(prefix.length + 2);
      }
    }
  });

  it('zh-CN repeats the presets except the DeepSeek description; en-US has the English names', () => {
    for (const preset of LLM_PROVIDERS) {
      expect(providers('zh-CN')[preset.id], preset.id).toEqual({
        name: preset.name,
        description:
          preset.id === 'deepseek' ? '极高性价比、代码理解世界顶尖（支持 V3 与 R1 满血版推理）' : preset.description,
        placeholder: preset.placeholderKey,
      });
    }
    expect(LLM_PROVIDERS.map((p) => providers('en-US')[p.id].name)).toEqual([
      'DeepSeek',
      'Alibaba Qwen (Bailian)',
      'Zhipu AI (GLM)',
      'SiliconFlow',
      'Moonshot AI (Kimi)',
      'Anthropic (Claude)',
      'Google Gemini',
      'OpenAI',
      'OpenRouter',
      'Ollama (Local Offline)',
      'Custom (OpenAI Compatible)',
    ]);
  });
});

describe('count texts', () => {
  // A count before a noun that inflects comes in the language's plural forms (key_one … key_other,
  // picked by the count); a text without them puts its count after a label ("Zeilen: 3").
  // Chinese, Japanese and Korean nouns take no plural.
  const INFLECTING = ['en-US', 'es-ES', 'de-DE', 'fr-FR', 'pt-BR', 'ru-RU'] as const;
  const PLURAL = /_(one|few|many|other)$/;

  // The placeholders whose values are numbers of things. Ordinals (order, attempt, index, line),
  // shares in per cent and sizes or waits filled in with their unit ("3 min") are not counts.
  const COUNTS = new Set([
    'count', 'n', 'bytes', 'chapters', 'words', 'fileCount', 'totalLines', 'files', 'lines', 'chars', 'total', 'completed',
    'selected', 'affected', 'valid', 'invalid', 'len', 'symbols', 'facts', 'rows', 'checked', 'verified', 'fetched',
    'seconds', 'ms', 'size', 'limit',
  ]);
  // Texts in which a placeholder of such a name holds words, not a number.
  const NOT_COUNTS: Record<string, string> = {
    'heuristicTiers.topics.general.title': 'words',
    'heuristicTiers.topics.general.namedIntro': 'words',
  };
  // Words that never agree with the number before them: units, and the words between two counts ("3 of 21").
  const INVARIANT = new Set([
    ...['s', 'ms', 'min', 'h', 'MB', 'KB', 'Mo', 'Ko', 'Min', 'Std', 'с', 'мс', 'мин', 'ч', 'МБ', 'КБ'],
    ...['of', 'and', 'de', 'y', 'von', 'und', 'sur', 'et', 'au', 'e', 'из', 'и'],
  ]);

  it.each(INFLECTING.map((code) => [code]))('%s puts a noun right after a count only in plural forms', (code) => {
    const found = leaves(MESSAGE_TABLES[code].translation).flatMap(([key, text]) =>
      PLURAL.test(key)
        ? []
        : [...String(text).matchAll(/\{\{\s*(\w+)\s*\}\}\s*(\p{L}+)/gu)]
            .filter(([, name, word]) => COUNTS.has(name) && NOT_COUNTS[key] !== name && !INVARIANT.has(word))
            .map(([match]) => `${key}: ${match}`),
    );
    expect(found).toEqual([]);
  });

  it('keeps every plural form of a key in every language', () => {
    const keys = leaves(MESSAGE_TABLES['zh-CN'].translation).map(([key]) => key);
    for (const key of keys.filter((k) => k.endsWith('_other'))) {
      const base = key.slice(0, -'_other'.length);
      expect(['one', 'few', 'many'].map((c) => keys.includes(`${base}_${c}`)), base).toEqual([true, true, true]);
    }
  });

  // Every count placeholder of a text takes the same number; Russian is read for 3 too.
  it.each([
    ['en-US', 'bookShelf.shelfCount', ['1 book', '2 books', '5 books', '21 books']],
    ['de-DE', 'projectMap.filesCount', ['1 Datei', '2 Dateien', '5 Dateien', '21 Dateien']],
    ['ru-RU', 'bookShelf.totalChapters', ['1 глава', '2 главы', '3 главы', '5 глав', '21 глава']],
    ['fr-FR', 'sourceViewer.selectedChars', ['1 caractère sélectionné', '2 caractères sélectionnés', '5 caractères sélectionnés', '21 caractères sélectionnés']],
    ['zh-CN', 'bookShelf.shelfCount', ['1 本', '2 本', '5 本', '21 本']],
    ['ru-RU', 'messages.llm.units.characters', ['1 символ', '2 символа', '3 символа', '5 символов', '21 символ']],
    ['ru-RU', 'bookWorkspace.depthModeNotice', ['около 1 слова на главу', 'около 2 слов на главу', 'около 3 слов на главу', 'около 5 слов на главу', 'около 21 слова на главу']],
    ['en-US', 'heuristicTiers.paragraphs.bodies.general.p3Flat', ["The only source file sits in the project's root folder.", ...[2, 5, 21].map((n) => `All ${n} source files sit in the project's root folder.`)]],
    ['es-ES', 'bookWorkspace.affectedChaptersList', ['Capítulos afectados (1 / 1 elegido)', ...[2, 5, 21].map((n) => `Capítulos afectados (${n} / ${n} elegidos)`)]],
    ['de-DE', 'messages.llm.details.moreIssues', ['… und 1 weiteres', '… und 2 weitere', '… und 5 weitere', '… und 21 weitere']],
    ['pt-BR', 'pipeline.factCheckPending', ['Verificação de citações: 1 válida, 1 a corrigir.', ...[2, 5, 21].map((n) => `Verificação de citações: ${n} válidas, ${n} a corrigir.`)]],
  ])('%s %s reads right for 1, 2, 5 and 21 (and 3 in Russian)', async (code, key, expected) => {
    const t = i18n.getFixedT(code);
    const numbers = code === 'ru-RU' ? [1, 2, 3, 5, 21] : [1, 2, 5, 21];
    expect(numbers.map((n) => t(key, Object.fromEntries([...COUNTS].map((name) => [name, n]))))).toEqual(expected);
  });
});

describe('platform wording', () => {
  // The application runs on Linux: no text names Windows folders, drives or tools.
  it.each(UI_LANGUAGE_CODES.map((code) => [code]))('%s speaks of no Windows place or tool', (code) => {
    for (const [key, text] of leaves(MESSAGE_TABLES[code].translation)) {
      expect(String(text), key).not.toMatch(/AppData|Windows 10|D 盘|D 槽|D:\\|资源管理器|檔案總管|macOS/);
    }
  });
});

describe('one term per concept', () => {
  // Each concept has one Japanese term; the other forms seen in a single view are not used.
  it.each([
    ['差分更新', /増分更新/],
    ['フォルダー', /フォルダ(?!ー)/],
    ['4層', /4 層|四層解説|四層詳細/],
    ['リーダーウィンドウ', /閲覧ウィンドウ/],
  ])('ja-JP says %s only', (_term, other) => {
    const found = [
      ...leaves(MESSAGE_TABLES['ja-JP'].translation).filter(([, text]) => other.test(String(text))),
      ...Object.entries(SAMPLE_BOOKS['ja-JP'].chapters.map((c) => c.content)).filter(([, text]) => other.test(text)),
    ];
    expect(found).toEqual([]);
  });

  // Traditional Chinese in Taiwan wording: 產生 for what the application writes (an image model still 生成s), no mainland-only terms.
  it.each([
    ['產生', /(?<!圖像)生成/],
    ['極低的費用', /毛錢/],
    ['網路', /網絡/],
    ['搜尋', /搜索/],
    ['使用者協議', /用戶協議/],
  ])('zh-TW says %s only', (_term, other) => {
    const found = [
      ...leaves(MESSAGE_TABLES['zh-TW'].translation).filter(([, text]) => other.test(String(text))),
      ...Object.entries(SAMPLE_BOOKS['zh-TW'].chapters.map((c) => c.content)).filter(([, text]) => other.test(text)),
    ];
    expect(found).toEqual([]);
  });
});
