// The source excerpts the model reads before it writes the tiers: the entry
// files, then the files whose names mark the heart of a project, then the
// first other files, each cut to its first lines.
import { readSourceFile } from '../../../api/commands';
import type { ProjectScanResult } from '../../../api/types';

/** Paths with one of these anywhere are tests, declarations or build output. */
const EXCLUDED = ['test', 'spec', '.d.ts', 'dist', 'build', 'target'];
/** Names that mark the files a reader would open first, in order of preference. */
const TELLING = [
  'init.',
  'main.',
  'core.',
  'engine.',
  'app.',
  'comm.',
  'graph.',
  'transport.',
  'channel.',
  'prims',
  'state',
  'store',
  'router',
  'client.',
  'server.',
];
const MAX_TELLING = 15;
const MAX_FILES = 12;
const LINES_PER_FILE = 180;
/** An excerpt longer than this holds lines no person wrote (minified or generated code). */
const MAX_EXCERPT_CHARS = 40_000;
const FENCE = '```';
const REPLACEMENT = /\uFFFD/g;

/**
 * Why a file's text is not sent as source: it holds a NUL character, or is
 * mostly characters its bytes could not be decoded to (a binary file named
 * like source), or its excerpt is longer than any person writes. Null when
 * it is sent.
 */
export function unsentExcerptReason(content: string, excerpt: string): string | null {
  const replaced = content.match(REPLACEMENT)?.length ?? 0;
  if (content.includes('\u0000') || (replaced > 8 && replaced * 4 > content.length)) return '二进制文件，不是源码文本';
  if (excerpt.length > MAX_EXCERPT_CHARS) return '行过长，是压缩或生成的代码';
  return null;
}

/** The paths whose excerpts are sent, in order. */
export function representationSourcePaths(scan: ProjectScanResult): string[] {
  const listed: string[] = [];
  for (const path of scan.entryFiles ?? []) if (!listed.includes(path)) listed.push(path);
  const candidates = (scan.sourceFiles ?? []).filter((path) => !EXCLUDED.some((part) => path.includes(part)));
  for (const pattern of TELLING) {
    for (const path of candidates) {
      if (listed.length >= MAX_TELLING) break;
      if (path.toLowerCase().includes(pattern) && !listed.includes(path)) listed.push(path);
    }
  }
  for (const path of candidates) {
    if (listed.length >= MAX_FILES) break;
    if (!listed.includes(path)) listed.push(path);
  }
  return listed;
}

/**
 * The excerpt text: one fenced block per readable file, a stored preview for
 * an unreadable one, and a line that says why for a file that is no text.
 */
export async function gatherRepresentationSources(scan: ProjectScanResult): Promise<string> {
  const blocks: string[] = [];
  for (const path of representationSourcePaths(scan)) {
    let content = '';
    let failed = false;
    try {
      content = (await readSourceFile(scan.sourcePath, path)).content ?? '';
    } catch {
      failed = true;
    }
    if (!failed) {
      if (!content) continue;
      const lines = content.split('\n');
      const excerpt = lines.slice(0, LINES_PER_FILE).join('\n');
      const unsent = unsentExcerptReason(content, excerpt);
      blocks.push(
        unsent
          ? `### 源码文件: ${path} (已省略：${unsent})`
          : [`### 源码文件: ${path} (${lines.length} 行)`, FENCE, excerpt, FENCE].join('\n'),
      );
      continue;
    }
    const preview = scan.coreFileSummaries?.find((summary) => summary.path === path)?.preview;
    if (preview) blocks.push([`### 源码文件: ${path} (摘要)`, FENCE, preview, FENCE].join('\n'));
  }
  return blocks.join('\n\n');
}
