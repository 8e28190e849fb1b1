// Helpers shared by the heuristic brief, paragraphs and topics: the noise
// filter, the file finder, symbol maps from core-file previews, Markdown
// stripping, manifest and README readers, and the layer classification.
import type { FileSummary, ProjectScanResult } from '../../../api/types';
import { eachInParts, whole, type Parts } from './parts';
import { heuristicTexts, type Translate } from './texts';

const NOISE_FOLDERS = [
  '/.github/',
  '/issue_template/',
  '/pull_request_template/',
  '/tests/',
  '/test/',
  '/smoke/',
  '/examples/',
  '/example/',
  '/docs/',
  '/doc/',
  '/benchmarks/',
  '/benchmark/',
  '/mock/',
];
const NOISE_ENDINGS = ['.md', '.txt', '.yaml', '.yml', '.json'];
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
/** Any of the texts, as one expression: a path is tested once instead of once per text. */
export const anyOf = (texts: readonly string[]) => new RegExp(texts.map(escapeRegExp).join('|'));
const NOISE = new RegExp(`${anyOf(NOISE_FOLDERS).source}|^\\.github/|(?:${anyOf(NOISE_ENDINGS).source})$`);

/**
 * Whether a path is test, documentation, example or configuration material
 * rather than source. A folder counts only with a '/' before it, so a
 * top-level "tests/a.ts" is not noise while "src/tests/a.ts" is.
 */
export function isNoiseSourceFile(path: string): boolean {
  const lower = path.toLowerCase();
  return NOISE.test(lower.includes('\\') ? lower.replace(/\\/g, '/') : lower);
}

// Every tier asks for the same scan's clean files, a large project's scan
// holds tens of thousands: they are sorted out once per list of files.
const cleanFiles = new WeakMap<readonly string[], readonly string[]>();
const NO_FILES: readonly string[] = [];

/** Sorts out the files of a list without noise, in parts (once per list). */
export function* withoutNoiseInParts(files: readonly string[]): Parts<readonly string[]> {
  const known = cleanFiles.get(files);
  if (known) return known;
  const clean: string[] = [];
  yield* eachInParts(files, (path) => {
    if (!isNoiseSourceFile(path)) clean.push(path);
  });
  cleanFiles.set(files, clean);
  return clean;
}

/** The files of a list without noise, in their order (worked out once per list). */
export const withoutNoise = (files: readonly string[]): readonly string[] => whole(withoutNoiseInParts(files));

/** The scan's source files without noise, in scan order. */
export function cleanSourceFiles(scan: Pick<ProjectScanResult, 'sourceFiles'>): readonly string[] {
  return withoutNoise(scan.sourceFiles ?? NO_FILES);
}

/**
 * The first file that matches one of the candidates, in three passes of
 * decreasing strictness (exact or path suffix, whole path component, any
 * substring); the fallback when none matches, whether or not it exists.
 */
export function findFileByCandidates(files: readonly string[], candidates: readonly string[], fallback: string): string {
  const passes: ((file: string, candidate: string) => boolean)[] = [
    (file, c) => file === c || file.endsWith(`/${c}`),
    (file, c) => file.includes(`/${c}`) || file.includes(`${c}/`),
    (file, c) => file.includes(c),
  ];
  for (const matches of passes) {
    for (const candidate of candidates) {
      const found = files.find((file) => matches(file, candidate));
      if (found !== undefined) return found;
    }
  }
  return fallback;
}

export type SymbolMap = Record<string, string[]>;

const MAX_SYMBOLS = 5;

function symbolMap(summaries: readonly FileSummary[], pattern: RegExp, pick: (m: RegExpExecArray) => string | undefined) {
  const out: SymbolMap = {};
  for (const summary of summaries ?? []) {
    if (!summary?.preview) continue;
    const names: string[] = [];
    const re = new RegExp(pattern.source, 'g');
    let match: RegExpExecArray | null;
    while (names.length < MAX_SYMBOLS && (match = re.exec(summary.preview)) !== null) {
      if (match[0] === '') re.lastIndex++;
      const name = pick(match);
      if (name && !names.includes(name)) names.push(name);
    }
    if (names.length > 0) out[summary.path] = names;
  }
  return out;
}

const EXPORTED =
  /(?:export\s+(?:function|class|const|type|interface)|pub\s+(?:fn|struct|enum|trait))\s+([A-Za-z0-9_]+)/;
const KEY =
  /(?:export\s+(?:function|class|const|type|interface)|pub\s+(?:fn|struct|enum|trait)|ncclResult_t\s+([A-Za-z0-9_]+))\s+([A-Za-z0-9_]+)?/;

/** Per core file, up to five exported names (TypeScript exports, Rust `pub` items). */
export function exportedSymbolsByPath(summaries: readonly FileSummary[]): SymbolMap {
  return symbolMap(summaries, EXPORTED, (m) => m[1]);
}

/** As `exportedSymbolsByPath`, also taking C functions returning `ncclResult_t`. */
export function keySymbolsByPath(summaries: readonly FileSummary[]): SymbolMap {
  return symbolMap(summaries, KEY, (m) => m[1] || m[2]);
}

/** Markdown reduced to its plain words: no images, badges, link targets, tags or emphasis marks. */
export function stripMarkdown(text: string): string {
  return text
    .replace(/\[!\[[^\n]*?\]\([^\n]*?\)\]\([^\n]*?\)/g, '')
    .replace(/!\[[^\n]*?\]\([^\n]*?\)/g, '')
    .replace(/\[([^\n]*?)\]\([^\n]*?\)/g, '$1')
    .replace(/<[^>]*>/g, '')
    .replace(/[`*~_]/g, '')
    .trim();
}

export interface ManifestInfo {
  name?: string;
  description?: string;
}

export function parsePackageJson(text: string): ManifestInfo {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return {};
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
  const record = value as Record<string, unknown>;
  const out: ManifestInfo = {};
  if (typeof record.name === 'string') out.name = record.name;
  if (typeof record.description === 'string') out.description = record.description.trim();
  return out;
}

export function parseCargoToml(text: string): ManifestInfo {
  const out: ManifestInfo = {};
  let section = '';
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line;
      continue;
    }
    if (section !== '[package]') continue;
    const name = /^name\s*=\s*"([^"]+)"/.exec(line);
    if (name && out.name === undefined) out.name = name[1];
    const description = /^description\s*=\s*"([^"]+)"/.exec(line);
    if (description && out.description === undefined) out.description = description[1];
  }
  return out;
}

export interface ReadmeInfo {
  title?: string;
  summary?: string;
}

/** The README's first top-level title and up to a few lines of its introduction. */
export function parseReadme(text: string): ReadmeInfo {
  if (!text || !text.trim()) return {};
  let title: string | undefined;
  let open = false;
  let closed = false;
  const pieces: string[] = [];
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (title === undefined) {
      const heading = /^#\s+(.+)$/.exec(line);
      if (heading) {
        title = stripMarkdown(heading[1]);
        if (!closed) open = true;
        continue;
      }
    }
    if (/^##\s/.test(line)) {
      open = false;
      closed = true;
      continue;
    }
    if (!open || line === '') continue;
    if (line.startsWith('>')) {
      const quote = stripMarkdown(line.replace(/^>\s*/, ''));
      if (quote.length > 5) pieces.push(quote);
    } else if (!line.startsWith('!') && !line.startsWith('[!')) {
      const plain = stripMarkdown(line);
      if (plain.length > 15 && !plain.startsWith('http')) {
        pieces.push(plain);
        if (pieces.length >= 2) {
          open = false;
          closed = true;
        }
      }
    }
  }
  const summary = pieces.join(' ').trim();
  return { ...(title !== undefined ? { title } : {}), ...(summary ? { summary } : {}) };
}

export interface ArchitectureLayerEntry {
  name: string;
  fileCount: number;
  percentage: number;
  representativeFiles: string[];
}

const API_FOLDERS = anyOf(['/include/', '/api/', '/bindings/', '/entry/']);
const ENGINE_FOLDERS = anyOf(['/collectives/', '/algorithms/', '/core/', '/services/', '/domain/', '/pipeline/', '/engine/']);
const TRANSPORT_FOLDERS = anyOf(['/transport/', '/device/', '/cuda/', '/channel/', '/net/', '/p2p/', '/nvlink/', '/ib/']);
const VIEW_FOLDERS = anyOf(['/components/', '/views/', '/ui/', '/pages/']);

const LAYERS: { key: string; test: (p: string) => boolean }[] = [
  { key: 'api', test: (p) => /\.h$|\.hpp$/.test(p) || API_FOLDERS.test(p) },
  { key: 'engine', test: (p) => ENGINE_FOLDERS.test(p) },
  { key: 'transport', test: (p) => TRANSPORT_FOLDERS.test(p) },
  { key: 'views', test: (p) => VIEW_FOLDERS.test(p) },
  { key: 'base', test: () => true },
];

/** Rounds half up to a whole number. */
export const roundHalfUp = (value: number) => Math.floor(value + 0.5);

// The layer of each clean file, by its place in the list: worked out once per list.
const layerIndexes = new WeakMap<readonly string[], Uint8Array>();

/** Sorts the clean files of a list into the layers, in parts (once per list). */
export function* layersInParts(sourceFiles: readonly string[]): Parts<{ files: readonly string[]; layers: Uint8Array }> {
  const files = yield* withoutNoiseInParts(sourceFiles);
  const known = layerIndexes.get(files);
  if (known) return { files, layers: known };
  const layers = new Uint8Array(files.length);
  yield* eachInParts(files, (file, i) => {
    const lower = file.toLowerCase();
    const p = lower.includes('\\') ? lower.replace(/\\/g, '/') : lower;
    layers[i] = LAYERS.findIndex((layer) => layer.test(p));
  });
  layerIndexes.set(files, layers);
  return { files, layers };
}

/** The scan's source files (without noise) sorted into five layers; empty layers are left out. */
export function classifyArchitectureLayers(
  sourceFiles: readonly string[],
  t: Translate = heuristicTexts(),
): ArchitectureLayerEntry[] {
  const { files, layers } = whole(layersInParts(sourceFiles));
  const counts = LAYERS.map(() => 0);
  const firstFiles = LAYERS.map(() => [] as string[]);
  layers.forEach((layer, i) => {
    if (counts[layer]++ < 3) firstFiles[layer].push(files[i]);
  });
  const total = files.length || 1;
  return LAYERS.flatMap((layer, i) =>
    counts[i] === 0
      ? []
      : [
          {
            name: t(`layers.${layer.key}`),
            fileCount: counts[i],
            percentage: roundHalfUp((counts[i] / total) * 100),
            representativeFiles: firstFiles[i],
          },
        ],
  );
}

/** The last component of a path. */
export function fileNameOf(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] ?? path;
}

/**
 * Short labels for files shown side by side that still tell every two of them
 * apart: each file's name, with as many of its folders before it as it takes
 * to differ from every other file of the list ("v1.6/sha256sum.txt" beside
 * "v1.7/sha256sum.txt"). A path listed twice is one file and keeps its name.
 */
export function distinctFileLabels(paths: readonly string[]): string[] {
  const parts = paths.map((path) => path.split('/'));
  const tail = (pieces: string[], count: number) => pieces.slice(-count).join('/');
  return parts.map((mine, i) => {
    let count = 1;
    const clashes = () => parts.some((other, j) => paths[j] !== paths[i] && tail(other, count) === tail(mine, count));
    while (count < mine.length && clashes()) count++;
    return tail(mine, count);
  });
}
