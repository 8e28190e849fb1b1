// Helpers shared by the heuristic brief, paragraphs and topics: the noise
// filter, the file finder, symbol maps from core-file previews, Markdown
// stripping, manifest and README readers, and the layer classification.
import type { FileSummary, ProjectScanResult } from '../../../api/types';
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

/**
 * Whether a path is test, documentation, example or configuration material
 * rather than source. A folder counts only with a '/' before it, so a
 * top-level "tests/a.ts" is not noise while "src/tests/a.ts" is.
 */
export function isNoiseSourceFile(path: string): boolean {
  const p = path.toLowerCase().replace(/\\/g, '/');
  return (
    NOISE_FOLDERS.some((folder) => p.includes(folder)) ||
    p.startsWith('.github/') ||
    NOISE_ENDINGS.some((ending) => p.endsWith(ending))
  );
}

/** The scan's source files without noise, in scan order. */
export function cleanSourceFiles(scan: Pick<ProjectScanResult, 'sourceFiles'>): string[] {
  return (scan.sourceFiles ?? []).filter((path) => !isNoiseSourceFile(path));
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

const LAYERS: { key: string; test: (p: string) => boolean }[] = [
  {
    key: 'api',
    test: (p) =>
      p.endsWith('.h') || p.endsWith('.hpp') || ['/include/', '/api/', '/bindings/', '/entry/'].some((s) => p.includes(s)),
  },
  {
    key: 'engine',
    test: (p) =>
      ['/collectives/', '/algorithms/', '/core/', '/services/', '/domain/', '/pipeline/', '/engine/'].some((s) =>
        p.includes(s),
      ),
  },
  {
    key: 'transport',
    test: (p) =>
      ['/transport/', '/device/', '/cuda/', '/channel/', '/net/', '/p2p/', '/nvlink/', '/ib/'].some((s) => p.includes(s)),
  },
  { key: 'views', test: (p) => ['/components/', '/views/', '/ui/', '/pages/'].some((s) => p.includes(s)) },
  { key: 'base', test: () => true },
];

/** Rounds half up to a whole number. */
export const roundHalfUp = (value: number) => Math.floor(value + 0.5);

/** The scan's source files (without noise) sorted into five layers; empty layers are left out. */
export function classifyArchitectureLayers(
  sourceFiles: readonly string[],
  t: Translate = heuristicTexts(),
): ArchitectureLayerEntry[] {
  const files = sourceFiles.filter((path) => !isNoiseSourceFile(path));
  const buckets = LAYERS.map(() => [] as string[]);
  for (const file of files) {
    const p = file.toLowerCase().replace(/\\/g, '/');
    buckets[LAYERS.findIndex((layer) => layer.test(p))].push(file);
  }
  const total = files.length || 1;
  return LAYERS.flatMap((layer, i) =>
    buckets[i].length === 0
      ? []
      : [
          {
            name: t(`layers.${layer.key}`),
            fileCount: buckets[i].length,
            percentage: roundHalfUp((buckets[i].length / total) * 100),
            representativeFiles: buckets[i].slice(0, 3),
          },
        ],
  );
}

/** The last component of a path. */
export function fileNameOf(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] ?? path;
}
