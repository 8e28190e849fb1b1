import { describe, expect, it } from 'vitest';
import { GROUP_ORDER, MESSAGE_TABLES, UI_LANGUAGE_CODES, groupFiles, type MessageTree } from './index';

function leaves(tree: MessageTree, prefix = ''): [string, unknown][] {
  return Object.entries(tree).flatMap(([key, value]) =>
    value !== null && typeof value === 'object' ? leaves(value, `${prefix}${key}.`) : [[`${prefix}${key}`, value]],
  );
}

const placeholders = (text: string) => new Set([...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]));

describe('message tables', () => {
  const files = groupFiles();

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

  it('keeps the groups in catalogue order and the product name everywhere', () => {
    for (const code of UI_LANGUAGE_CODES) {
      const groups = Object.keys(MESSAGE_TABLES[code].translation);
      expect(groups).toEqual(GROUP_ORDER.filter((group) => groups.includes(group)));
      expect((MESSAGE_TABLES[code].translation.common as MessageTree).appName).toBe('Quorvelant');
    }
  });
});
