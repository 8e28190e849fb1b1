// Fact markers: the citations "[FACT:path:first-last]" that chapters place
// after claims about the source. This is the interface's one reading of them,
// with the host's rules, so the reader, the checks, the walkthrough and the
// exports always count and link the same markers.

export interface FactMarker {
  /** '/' separators, no leading "./". */
  path: string;
  startLine: number;
  /** Never below startLine. */
  endLine: number;
  /** "[FACT:" + the body exactly as written + "]". */
  raw: string;
  /** Offset of the marker's "[" in the text, in UTF-16 units. */
  index: number;
}

const WHITE_SPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
  0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

/** Unicode White_Space, the set the host trims. */
export function isWhiteSpace(ch: string): boolean {
  return WHITE_SPACE.has(ch.charCodeAt(0));
}

/** Removes Unicode White_Space at both ends (not U+FEFF, unlike String.trim). */
export function trimWhiteSpace(s: string): string {
  let begin = 0;
  let end = s.length;
  while (begin < end && WHITE_SPACE.has(s.charCodeAt(begin))) begin += 1;
  while (end > begin && WHITE_SPACE.has(s.charCodeAt(end - 1))) end -= 1;
  return s.slice(begin, end);
}

const MAX_LINE = 4294967295;

function stripLeadingL(s: string): string {
  let at = 0;
  while (at < s.length && (s[at] === 'L' || s[at] === 'l')) at += 1;
  return s.slice(at);
}

/** An optional '+' and decimal digits, at most 4294967295. */
function parseLineNumber(s: string): number | null {
  const digits = s.startsWith('+') ? s.slice(1) : s;
  if (!/^[0-9]+$/.test(digits)) return null;
  const value = Number(digits.replace(/^0+(?=.)/, ''));
  return digits.length > 10 || value > MAX_LINE ? null : value;
}

function parseBody(body: string, index: number): FactMarker | null {
  const trimmed = trimWhiteSpace(body);
  let sep = trimmed.lastIndexOf('#');
  if (sep < 0) sep = trimmed.lastIndexOf(':');
  if (sep < 0) return null;

  let path = trimWhiteSpace(trimmed.slice(0, sep)).replaceAll('\\', '/');
  while (path.startsWith('./')) path = path.slice(2);
  if (path === '') return null;

  const lines = stripLeadingL(trimWhiteSpace(trimmed.slice(sep + 1)));
  const dash = lines.indexOf('-');
  let first: number | null;
  let second: number | null;
  if (dash >= 0) {
    first = parseLineNumber(trimWhiteSpace(lines.slice(0, dash)));
    second = parseLineNumber(trimWhiteSpace(stripLeadingL(trimWhiteSpace(lines.slice(dash + 1)))));
  } else {
    first = second = parseLineNumber(trimWhiteSpace(lines));
  }
  if (first === null || second === null) return null;
  return {
    path,
    startLine: Math.min(first, second),
    endLine: Math.max(first, second),
    raw: `[FACT:${body}]`,
    index,
  };
}

/** Position of the next "[fact:" (ASCII case ignored) at or after `from`. */
function findPrefix(text: string, from: number): number {
  for (let at = text.indexOf('[', from); at >= 0; at = text.indexOf('[', at + 1)) {
    if (text.length - at < 6) return -1;
    if (text.slice(at + 1, at + 6).toLowerCase() === 'fact:') return at;
  }
  return -1;
}

/**
 * Every well-formed marker of a text, in text order. A marker that does not
 * parse is skipped; an unterminated one ends the scan.
 */
export function parseFactMarkers(text: string): FactMarker[] {
  const out: FactMarker[] = [];
  let pos = 0;
  for (;;) {
    const at = findPrefix(text, pos);
    if (at < 0) break;
    const bodyStart = at + 6;
    const close = text.indexOf(']', bodyStart);
    if (close < 0) break;
    const marker = parseBody(text.slice(bodyStart, close), at);
    if (marker) out.push(marker);
    pos = close + 1;
  }
  return out;
}

/** The written form "[FACT:{path}:{start}-{end}]". */
export function formatFactMarker(path: string, startLine: number, endLine: number): string {
  return `[FACT:${path}:${startLine}-${endLine}]`;
}

// ------------------------------------------------------------ fact references

/** A citation as the views use it: a marker, a fact link or a source link. */
export interface FactReference {
  path: string;
  startLine: number;
  endLine: number;
  /** The marker it came from, or "[FACT:path:start-end]" rebuilt. */
  raw: string;
}

/** Trimmed, "\" turned into "/", one leading "./" removed. */
export function normalizeFactPath(path: string): string {
  const slashed = trimWhiteSpace(path).replaceAll('\\', '/');
  return slashed.startsWith('./') ? slashed.slice(2) : slashed;
}

function reference(path: string, startLine: number, endLine: number, raw?: string): FactReference | null {
  const normalized = normalizeFactPath(path);
  if (normalized === '' || !Number.isFinite(startLine) || !Number.isFinite(endLine)) return null;
  const start = Math.min(startLine, endLine);
  const end = Math.max(startLine, endLine);
  return { path: normalized, startLine: start, endLine: end, raw: raw ?? formatFactMarker(normalized, start, end) };
}

/** The text between "[FACT:" and "]", read by the host's rules; none when the host would skip it. */
export function parseFactBody(body: string): FactReference | null {
  const marker = parseBody(body, 0);
  return marker ? { path: marker.path, startLine: marker.startLine, endLine: marker.endLine, raw: marker.raw } : null;
}

/**
 * "fact://open/" + the encoded normalised path + "/" + start + "/" + end. The
 * characters that encodeURIComponent leaves alone but that end or bend a
 * Markdown link target ("(", ")" and the like) are encoded too.
 */
export function factOpenUrl(path: string, startLine: number, endLine: number): string {
  const encoded = encodeURIComponent(normalizeFactPath(path)).replace(
    /[!'()*~]/g,
    (ch) => `%${ch.charCodeAt(0).toString(16).toUpperCase()}`,
  );
  return `fact://open/${encoded}/${startLine}/${endLine}`;
}

/** "📎 path:line" for one line, else "📎 path:start-end". */
export function formatFactLabel(path: string, startLine: number, endLine: number): string {
  const where = startLine === endLine ? `${startLine}` : `${startLine}-${endLine}`;
  return `📎 ${normalizeFactPath(path)}:${where}`;
}

/**
 * Link-label text that Markdown shows exactly as written: every mark that
 * could start emphasis, strikethrough, code, a link, an entity, HTML or a
 * table cell is escaped, so "__init__.py" is not emphasis and "a]b" does not
 * end the label. Line breaks become spaces (a link label is one line).
 */
export function escapeMarkdownText(text: string): string {
  return text.replace(/[\r\n]+/g, ' ').replace(/[\\`*_[\]()<>~!&|#]/g, '\\$&');
}

/** The Markdown link "[label](url)" that stands for a citation in prepared text. */
export function factMarkdownLink(ref: Pick<FactReference, 'path' | 'startLine' | 'endLine'>): string {
  const label = escapeMarkdownText(formatFactLabel(ref.path, ref.startLine, ref.endLine));
  return `[${label}](${factOpenUrl(ref.path, ref.startLine, ref.endLine)})`;
}

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

function lineOf(text: string | null | undefined): number {
  return text === null || text === undefined || trimWhiteSpace(text) === '' ? NaN : Number(text);
}

/** A reference from "fact://open/…", "fact://snippet?p=&s=&e=" or "fact://path:start:end". */
export function parseFactHref(url: string | null | undefined): FactReference | null {
  if (!url || !url.startsWith('fact://')) return null;
  const rest = url.slice('fact://'.length);
  if (rest.startsWith('open/')) {
    const match = /^open\/(.+)\/([^/]*)\/([^/]*)$/.exec(rest);
    const path = match ? decode(match[1]) : null;
    return match && path !== null ? reference(path, lineOf(match[2]), lineOf(match[3])) : null;
  }
  if (rest.startsWith('snippet?')) {
    const query = new URLSearchParams(rest.slice('snippet?'.length));
    return reference(query.get('p') ?? '', lineOf(query.get('s')), lineOf(query.get('e')));
  }
  const last = rest.lastIndexOf(':');
  const middle = last > 0 ? rest.lastIndexOf(':', last - 1) : -1;
  if (middle < 0) return null;
  const path = decode(rest.slice(0, middle));
  return path === null ? null : reference(path, lineOf(rest.slice(middle + 1, last)), lineOf(rest.slice(last + 1)));
}

/** A reference from a link's visible text "📎 path:start" or "📎 path:start-end". */
export function parseFactLabel(text: string | null | undefined): FactReference | null {
  const match = /^📎\s*(.+?):(\d+)(?:-(\d+))?$/u.exec(trimWhiteSpace(text ?? ''));
  if (!match) return null;
  const start = Number(match[2]);
  return reference(match[1], start, match[3] === undefined ? start : Number(match[3]));
}

const SOURCE_EXTENSIONS =
  'cc|cpp|cxx|c|h|hpp|hxx|hh|cu|ts|tsx|js|jsx|mjs|cjs|vue|svelte|rs|py|go|java|cs|csx|kt|kts|swift|php|rb|dart|scala|sc|m|mm|lua|zig|mk';
const SOURCE_HREF = new RegExp(
  `^(.+\\.(?:${SOURCE_EXTENSIONS})|(?:.*/)?makefile)(?::(\\d+)(?:-(\\d+))?)?$`,
  'i',
);

/** A reference from a relative link to a source file, "src/a.rs:10-20" or just "src/a.rs". */
export function parseSourceHref(target: string | null | undefined): FactReference | null {
  if (!target || /^(?:https?|fact):\/\//i.test(target)) return null;
  const cut = trimWhiteSpace(target.split('#')[0].split('?')[0]);
  const match = SOURCE_HREF.exec(cut);
  if (!match) return null;
  const start = match[2] === undefined ? 1 : Number(match[2]);
  return reference(match[1], start, match[3] === undefined ? start : Number(match[3]));
}
