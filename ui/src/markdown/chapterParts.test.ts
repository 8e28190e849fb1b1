// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { splitChapterParts } from './chapterParts';

const para = (n: number) => `${'word '.repeat(n)}\n\n`;

describe('splitChapterParts', () => {
  it('cuts before headings once the first part is long enough, and gives the text back whole', () => {
    const text = `# One\n\n${para(30)}## Two\n\n${para(30)}## Three\n\n${para(30)}### Four\n\n${para(5)}`;
    const parts = splitChapterParts(text, 100, 200);
    expect(parts.join('')).toBe(text);
    expect(parts.map((part) => part.split('\n')[0])).toEqual(['# One', '## Two', '### Four']);
  });

  it('cuts before a plain paragraph when no heading comes, never inside a list, quote or indented code', () => {
    const text = `# One\n\n${para(30)}- item\n\n  more of the item\n\n> quoted\n\n    code\n\nLast words.\n\n${para(30)}`;
    const parts = splitChapterParts(text, 160, 1000);
    expect(parts.join('')).toBe(text);
    expect(parts.map((part) => part.split('\n')[0])).toEqual(['# One', 'Last words.']);
  });

  it.each([
    ['a paragraph inside a block of HTML', `${para(40)}<details>\n\nHidden text.\n\n</details>\n\nMore.\n`],
    ['a heading inside fenced code', `${para(40)}\`\`\`md\n# not a heading\n\`\`\`\n\n> ${para(40)}`],
    ['a heading inside a tilde fence after a shorter backtick line', `${para(40)}~~~~\n\`\`\`\n# no\n~~~~\n${para(5)}`],
    ['an indented hash', `${para(40)}    # code\n\n> ${para(5)}`],
    ['link reference definitions', `${para(40)}# Two\n\nSee [the docs][d].\n\n[d]: https://example.org\n`],
    ['footnotes', `${para(40)}# Two\n\nA claim[^1].\n\n[^1]: Its source.\n`],
    ['a short text', '# One\n\ntext\n\n# Two\n'],
  ])('keeps the text whole around %s', (_case, text) => {
    expect(splitChapterParts(text, 100, 100)).toEqual([text]);
  });
});
