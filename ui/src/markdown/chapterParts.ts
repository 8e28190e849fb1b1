// A long chapter is drawn in parts: the part that fills the first screen at
// once, the rest in the frames after it. Parts are cut only where the cut
// cannot change what the Markdown means, outside fenced code: before a
// heading at the start of a line, or, in a text without block-level HTML
// (which may hold blank lines), before a plain paragraph that follows a blank
// line. A text with link reference definitions or footnotes, whose uses may
// sit in another part, stays whole.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const HEADING = /^#{1,6}(?:[ \t]|$)/;
const DEFINITION = /^ {0,3}\[[^\]]+\]:|\[\^[^\]]+\]/m;
/** A paragraph's first line: a letter at the start (no list, quote, table, HTML or indented code). */
const PARAGRAPH = /^\p{L}/u;
const HTML_BLOCK = /^ {0,3}<(?:!--|\/?(?:address|article|aside|blockquote|details|dialog|div|dl|fieldset|figure|footer|form|header|main|nav|ol|pre|script|section|style|table|textarea|ul)\b)/im;

/**
 * Splits `text` into parts: the first ends at the first heading (or plain
 * paragraph) after `firstChars` characters, each later one at the first after
 * `partChars` more. Joined, the parts give the text back unchanged. Each part
 * is drawn in a task of its own: small parts keep every task short. The later
 * parts are drawn while the reader may already scroll, so they are smaller.
 */
export function splitChapterParts(text: string, firstChars = 4000, partChars = 3000): string[] {
  if (text.length <= firstChars || DEFINITION.test(text)) return [text];
  const parts: string[] = [];
  let start = 0;
  let limit = firstChars;
  let fence: string | null = null;
  let at = 0;
  const paragraphs = !HTML_BLOCK.test(text);
  let blank = false;
  while (at < text.length) {
    const end = text.indexOf('\n', at);
    const next = end < 0 ? text.length : end + 1;
    const line = text.slice(at, end < 0 ? text.length : end);
    const opener = FENCE.exec(line);
    if (fence) {
      if (opener && opener[1][0] === fence[0] && opener[1].length >= fence.length && line.trim() === opener[1]) fence = null;
    } else if (opener) {
      fence = opener[1];
    } else if (at - start >= limit && (HEADING.test(line) || (paragraphs && blank && PARAGRAPH.test(line)))) {
      parts.push(text.slice(start, at));
      start = at;
      limit = partChars;
    }
    blank = line.trim() === '';
    at = next;
  }
  parts.push(text.slice(start));
  return parts;
}
