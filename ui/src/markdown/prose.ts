// How much prose a chapter holds: the letters a reader reads, outside code
// blocks, headings, citation markers and bracketed labels. A reply made of
// markers and headings alone has none, however long it is.

/** The fewest letters of prose a written chapter holds. */
export const MIN_PROSE_LETTERS = 40;

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;

/**
 * The letters of `markdown` that are prose: text of lines outside fenced
 * code blocks and headings, without bracketed spans ("[FACT:…]",
 * "[INFERENCE]", "〔推論〕"), HTML comments, inline code and link targets.
 * A link's text counts; its address does not.
 */
export function proseLetterCount(markdown: string): number {
  let count = 0;
  let fence: string | null = null;
  const text = markdown.replace(/<!--[\s\S]*?(?:-->|$)/g, ' ');
  for (const line of text.split('\n')) {
    const mark = FENCE.exec(line);
    if (fence) {
      if (mark && mark[1][0] === fence[0] && mark[1].length >= fence.length && line.trim() === mark[1]) fence = null;
      continue;
    }
    if (mark) {
      fence = mark[1];
      continue;
    }
    if (/^\s{0,3}#{1,6}(\s|$)/.test(line)) continue;
    const prose = line
      .replace(/`[^`]*`/g, ' ')
      // A link keeps its text and loses its address; any other bracketed span is a marker or a label.
      .replace(/\[([^\]]*)\]\([^)]*\)/g, ' $1 ')
      .replace(/\[[^\]]*\]|〔[^〕]*〕|【[^】]*】/g, ' ')
      .replace(/https?:\/\/\S+/g, ' ');
    const letters = prose.match(/\p{L}/gu);
    count += letters ? letters.length : 0;
  }
  return count;
}

/** Whether a chapter's text holds enough prose to count as written. */
export function hasChapterProse(markdown: string): boolean {
  return proseLetterCount(markdown) >= MIN_PROSE_LETTERS;
}
