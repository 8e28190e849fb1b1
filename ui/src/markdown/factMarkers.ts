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
