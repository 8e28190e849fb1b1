// What a scan shows of a project that has no profile of its own: its files,
// sizes, languages, entry files and largest folders, the names its file
// previews define, and the files whose names say what they hold. The texts
// built from these state a role only where a name says so; everything else
// they say is a count, a name or a place.
import type { ProjectScanResult } from '../../../api/types';
import { cleanSourceFiles, exportedSymbolsByPath, isNoiseSourceFile } from './helpers';
import { eachInParts, whole, type Parts } from './parts';
import type { Translate } from './texts';

export interface ScanFacts {
  /** Source files without noise, in scan order (all source files when none is left). */
  files: readonly string[];
  /** Entry files the scan names, without noise. */
  entries: string[];
  /** Line counts of the files the scan previewed. */
  lines: Map<string, number>;
  /** Names each previewed file exports. */
  symbols: Record<string, string[]>;
  /** Top-level folders with their number of source files, largest first. */
  folders: { name: string; files: number }[];
}

/** The files the facts are about: the source files without noise, all of them when none is left. */
export function factFiles(scan: Pick<ProjectScanResult, 'sourceFiles'>): readonly string[] {
  const clean = cleanSourceFiles(scan);
  return clean.length > 0 ? clean : (scan.sourceFiles ?? []);
}

export function scanFacts(scan: ProjectScanResult): ScanFacts {
  const files = factFiles(scan);
  const counts = new Map<string, number>();
  for (const path of files) {
    const slash = path.indexOf('/');
    if (slash > 0) counts.set(path.slice(0, slash), (counts.get(path.slice(0, slash)) ?? 0) + 1);
  }
  return {
    files,
    entries: (scan.entryFiles ?? []).filter((path) => !isNoiseSourceFile(path)),
    lines: new Map((scan.coreFileSummaries ?? []).map((summary) => [summary.path, summary.lineCount])),
    symbols: exportedSymbolsByPath(scan.coreFileSummaries ?? []),
    folders: [...counts].map(([name, n]) => ({ name, files: n })).sort((a, b) => b.files - a.files),
  };
}

/** The words of a path's names, lower case: "src/jwks_client.py" gives src, jwks, client, py. */
export function nameWords(path: string): string[] {
  return path
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter(Boolean);
}

/** The first of `words` that one of the names (`nameWords`) is (or is the plural of), if any. */
const wordAmong = (own: readonly string[], words: readonly string[]) =>
  words.find((word) => own.some((part) => part === word || part === `${word}s` || part === `${word}es`));

/** The first of `words` that one of the path's names is (or is the plural of), if any. */
export const namedWord = (path: string, words: readonly string[]): string | undefined => wordAmong(nameWords(path), words);

// The same scan's files are searched for several lists of words: each path
// is split into its names once per list, and every name points to the files
// (by their place in the list) that have it.
interface NameIndex {
  names: (readonly string[])[];
  files: Map<string, number[]>;
}
const nameIndexes = new WeakMap<readonly string[], NameIndex>();

/** Indexes the names of the paths of a list, in parts (once per list). */
export function* nameIndexInParts(list: readonly string[]): Parts<NameIndex> {
  const known = nameIndexes.get(list);
  if (known) return known;
  const index: NameIndex = { names: [], files: new Map() };
  yield* eachInParts(list, (path, i) => {
    const own = nameWords(path);
    index.names.push(own);
    for (const name of own) {
      const files = index.files.get(name);
      if (!files) index.files.set(name, [i]);
      else if (files[files.length - 1] !== i) files.push(i);
    }
  });
  nameIndexes.set(list, index);
  return index;
}

/**
 * Files whose names say one of `words`, with the word, in scan order (the word
 * as `namedWord` picks it); the first `limit` of them when a limit is given.
 */
export function namedFiles(files: readonly string[], words: readonly string[], limit = Infinity): { path: string; word: string }[] {
  if (words.length === 0) return [];
  const index = whole(nameIndexInParts(files));
  // The files with a name that is one of the words or its plural, in scan order.
  const places = new Set<number>();
  for (const word of words) for (const name of [word, `${word}s`, `${word}es`]) for (const i of index.files.get(name) ?? []) places.add(i);
  const found: { path: string; word: string }[] = [];
  for (const i of [...places].sort((a, b) => a - b)) {
    if (found.length >= limit) break;
    const word = wordAmong(index.names[i], words);
    if (word) found.push({ path: files[i], word });
  }
  return found;
}

/** Words that, in a file's or folder's name, say it holds interfaces, commands or routes. */
export const INTERFACE_WORDS = ['api', 'cli', 'command', 'cmd', 'route', 'router', 'handler', 'controller', 'endpoint', 'rpc', 'server', 'client'];
/** Words that say a file holds errors, checks or access rules. */
export const CHECK_WORDS = ['error', 'exception', 'guard', 'auth', 'validate', 'validator', 'validation', 'check', 'warning', 'security', 'permission'];
/** Words that say a file holds types, models or schemas. */
export const TYPE_WORDS = ['type', 'model', 'schema', 'entity', 'struct', 'record', 'dto'];

/**
 * Files to read in order, by what the scan shows: the entry files, then the
 * previewed files from the largest down, then the rest in scan order.
 */
export function readingOrder(facts: ScanFacts, count: number): string[] {
  const previewed = [...facts.lines].sort((a, b) => b[1] - a[1]).map(([path]) => path);
  const order: string[] = [];
  for (const path of [...facts.entries, ...previewed, ...facts.files]) {
    if (order.length >= count) break;
    if (!order.includes(path) && facts.files.includes(path)) order.push(path);
  }
  return order;
}

/** Whether a file's name marks it as tests: "args_test.go", "a.test.ts", "a.spec.js", "test_args.py", "ArgsTest.java". */
export function isTestFileName(path: string): boolean {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const stem = name.split('.')[0];
  if (/.[_-](?:test|spec)$|.Tests?$/.test(stem) || stem.startsWith('test_')) return true;
  return /\.(?:test|spec)\./.test(name);
}

/**
 * The main source files by what the scan knows: the entry files, then the
 * files it read from the largest down, then the rest in scan order; files of
 * tests only when there is nothing else.
 */
export function mainSourceFiles(facts: ScanFacts, count: number): string[] {
  const code = facts.files.filter((path) => !isTestFileName(path));
  return readingOrder({ ...facts, files: code.length > 0 ? code : facts.files }, count);
}

/**
 * Why a file stands where it does in a list to read: the scan names it an
 * entry file, it previewed the file (with its size), or it comes first (or
 * next) in the scan's own list.
 */
export function startReason(facts: ScanFacts, path: string, t: Translate, position = 0): string {
  if (facts.entries.includes(path)) return t('facts.reasonEntry');
  const lines = facts.lines.get(path);
  if (lines !== undefined) return t('facts.reasonPreviewed', { lines });
  return t(position === 0 ? 'facts.reasonFirst' : 'facts.reasonNext');
}

const code = (text: string) => `\`${text}\``;

/** One list line about a file: its name, and its size and the names it defines when the scan knows them. */
export function fileLine(facts: ScanFacts, path: string, t: Translate): string {
  const parts = [code(path)];
  const lines = facts.lines.get(path);
  if (lines !== undefined) parts.push(t('facts.lines', { lines }));
  const names = (facts.symbols[path] ?? []).slice(0, 3);
  if (names.length > 0) parts.push(t('facts.defines', { names: names.map(code).join(t('paragraphs.listSeparator')) }));
  return `- ${parts.join(' · ')}`;
}

/** One list line about a file whose name says a word. */
export const namedLine = ({ path, word }: { path: string; word: string }, t: Translate) =>
  `- ${t('facts.namedFile', { file: code(path), word })}`;

/** The largest folders as list lines. */
export const folderLines = (facts: ScanFacts, t: Translate, count = 4) =>
  facts.folders.slice(0, count).map((folder) => `- ${t('facts.folder', { folder: code(`${folder.name}/`), files: folder.files })}`);

