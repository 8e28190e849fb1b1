// The adjacent polisher: rewrites only a chapter's opening and closing
// paragraphs so they hand over to the neighbouring chapters. It never fails
// its caller once the template is loaded, and it never moves content: any
// failure or damaged-looking result gives the chapter back unchanged.
import { MODEL_ROLES, PROMPT_VERSIONS, createLanguageModel } from '../llm';
import { BOOK_LANGUAGES, getLanguagePack } from './languagePacks';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from './prompts';

export interface ChapterSplit {
  /** A heading the chapter starts with; it stays in front of the opening. */
  lead?: string;
  opening: string;
  body: string;
  closing: string;
}

export interface PolishInput {
  chapterTitle: string;
  prevSummary: string;
  currentChapterMd: string;
  nextSummary: string;
  bookLanguage?: string;
  signal?: AbortSignal;
}

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;
const BLANK = /^[ \t\r\f\v]*$/;

/** The open code fence after `line`: a fence line opens one, its like closes it. */
function fenceAfter(line: string, open: string | null): string | null {
  const mark = FENCE.exec(line);
  if (!open) return mark ? mark[1] : null;
  const closes = mark && mark[1][0] === open[0] && mark[1].length >= open.length && line.trim() === mark[1];
  return closes ? null : open;
}

/**
 * The paragraphs of a text: the pieces between blank lines, except that a
 * fenced code block stays one piece whatever blank lines it holds.
 */
function paragraphs(text: string): string[] {
  const out: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  const flush = () => {
    if (current.length > 0) out.push(current.join('\n'));
    current = [];
  };
  for (const line of text.split('\n')) {
    if (!fence && BLANK.test(line)) flush();
    else current.push(line);
    fence = fenceAfter(line, fence);
  }
  flush();
  return out.filter((p) => p.trim() !== '');
}
const joinParagraphs = (parts: string[]) => parts.join('\n\n');

/** A paragraph of plain prose: no heading, fence, table, list, quote or HTML line in it. */
const STRUCTURE_LINE = /^\s*(?:#{1,6}\s|`{3,}|~{3,}|\||<|>|[-*+]\s|\d+[.)]\s)/;
const isProse = (paragraph: string) => paragraph.split('\n').every((line) => !STRUCTURE_LINE.test(line));

/** The review section's title in each book language, letters compared without case. */
function reviewTitles(): string[] {
  const titles = new Set(['Chapter Review & Self-Test', 'Review & Self-Test', 'Self-Test']);
  for (const code of BOOK_LANGUAGES) {
    titles.add(getLanguagePack(code).reviewSectionHeader);
  }
  return [...titles];
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const REVIEW_HEADING = new RegExp(`^##\\s+(?:${reviewTitles().map(escapeRegExp).join('|')})`, 'i');
const LEVEL_TWO_HEADING = /^##\s/;
const ANY_HEADING = /^#{1,6}\s/;

/** The offset of the first line outside code fences that matches `pattern`, or -1. */
function findLine(text: string, pattern: RegExp): number {
  let offset = 0;
  let fence: string | null = null;
  for (const line of text.split('\n')) {
    if (!fence && pattern.test(line)) return offset;
    fence = fenceAfter(line, fence);
    offset += line.length + 1;
  }
  return -1;
}

/**
 * Cuts a chapter into opening, body and closing. Only paragraphs of plain
 * prose are taken as opening or closing, so a heading, a code block, a table
 * or a list is never handed to the rewrite. A heading at the very start stays
 * in front as the lead. A review section at the end stays where it is: the
 * closing is the paragraph before it, and the body ends with the section.
 */
export function splitChapterForPolish(markdown: string): ChapterSplit {
  let text = markdown.trim();
  if (!text) return { opening: '', body: '', closing: '' };

  let lead = '';
  if (ANY_HEADING.test(text)) {
    const end = text.indexOf('\n');
    lead = end < 0 ? text : text.slice(0, end).trim();
    text = end < 0 ? '' : text.slice(end + 1).trim();
  }
  const withLead = (split: ChapterSplit): ChapterSplit => (lead ? { lead, ...split } : split);

  let openingParts: string[];
  let rest: string;
  const heading = findLine(text, LEVEL_TWO_HEADING);
  if (heading >= 0) {
    openingParts = paragraphs(text.slice(0, heading));
    rest = text.slice(heading).trim();
  } else {
    const parts = paragraphs(text);
    if (parts.length <= 2) {
      if (parts.every(isProse)) return withLead({ opening: text, body: '', closing: '' });
      return withLead({ opening: '', body: text, closing: '' });
    }
    openingParts = parts.slice(0, 2);
    rest = joinParagraphs(parts.slice(2));
  }
  // The opening is the prose at the head; anything structured goes back to the body.
  const prose = openingParts.findIndex((part) => !isProse(part));
  if (prose >= 0) {
    rest = joinParagraphs([...openingParts.slice(prose), ...(rest ? [rest] : [])]);
    openingParts = openingParts.slice(0, prose);
  }
  const opening = joinParagraphs(openingParts);

  const review = findLine(rest, REVIEW_HEADING);
  if (review >= 0) {
    const parts = paragraphs(rest.slice(0, review));
    const section = rest.slice(review).trim();
    const last = parts[parts.length - 1];
    if (parts.length > 1 && isProse(last)) {
      return withLead({ opening, body: `${joinParagraphs(parts.slice(0, -1))}\n\n${section}`, closing: last });
    }
    return withLead({ opening, body: rest, closing: '' });
  }
  const parts = paragraphs(rest);
  const last = parts[parts.length - 1];
  if (parts.length > 2 && isProse(last)) {
    return withLead({ opening, body: joinParagraphs(parts.slice(0, -1)), closing: last });
  }
  return withLead({ opening, body: rest, closing: '' });
}

function placeholderTexts(language: string) {
  if (language === 'zh-CN') return { title: '本章核心设计与实现', opening: '（暂无章首过渡）', closing: '（暂无章末过渡）' };
  if (language === 'zh-TW') return { title: '本章核心設計與實現', opening: '（暫無章首過渡）', closing: '（暫無章末過渡）' };
  return { title: 'Chapter Implementation', opening: '(No opening section yet)', closing: '(No closing section yet)' };
}

function parseAnswer(answer: string): { refinedOpening?: unknown; refinedClosing?: unknown } {
  let text = answer.trim();
  if (text.startsWith('```')) {
    text = text.replace(/^```(?:json)?\s*\n/, '').replace(/\n```\s*$/, '');
  }
  return JSON.parse(text) as { refinedOpening?: unknown; refinedClosing?: unknown };
}

const refined = (value: unknown, fallback: string) =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;

/**
 * Puts the chapter together again. The closing, refined or not, goes back
 * where it was taken from: before a recognised review section, else at the
 * end; a closing written where the chapter had none goes there too.
 */
function reassemble(split: ChapterSplit, opening: string, closing: string): string {
  const parts: string[] = [];
  if (split.lead) parts.push(split.lead);
  if (opening) parts.push(opening);
  const review = findLine(split.body, REVIEW_HEADING);
  let body = split.body;
  let tail = '';
  if (review >= 0) {
    body = split.body.slice(0, review).trim();
    tail = split.body.slice(review).trim();
  }
  if (body) parts.push(body);
  if (closing && !split.body.includes(closing)) parts.push(closing);
  if (tail) parts.push(tail);
  return parts.join('\n\n');
}

export async function polishAdjacentTransitions(input: PolishInput): Promise<string> {
  const original = input.currentChapterMd;
  const split = splitChapterForPolish(original);
  if (!split.opening && !split.closing) return original;
  // A short chapter without headings is all "opening": a rewrite of it would
  // replace the whole chapter, so it is left as written.
  if (!split.body && !split.closing) return original;

  const language = input.bookLanguage || 'zh-CN';
  const pack = getLanguagePack(language);
  const select = await createLanguageModel();
  const template = await loadPromptTemplate('adjacent-polish');

  try {
    const texts = placeholderTexts(language);
    const system =
      fillTemplate(extractPromptSection(template, 'System Prompt'), { languageDirective: pack.languageDirective }) +
      `\n\n${PROMPT_VERSIONS.adjacent}`;
    const user = fillTemplate(extractPromptSection(template, 'User Prompt'), {
      chapterTitle: input.chapterTitle || texts.title,
      prevSummary: input.prevSummary,
      currentOpening: split.opening || texts.opening,
      nextSummary: input.nextSummary,
      currentClosing: split.closing || texts.closing,
    });
    const { generateText } = await import('ai');
    const answer = await generateText({
      model: select(MODEL_ROLES.polish),
      system,
      prompt: user,
      temperature: 0.2,
      abortSignal: input.signal,
    });
    const reply = parseAnswer(answer.text);
    const result = reassemble(split, refined(reply.refinedOpening, split.opening), refined(reply.refinedClosing, split.closing));
    const size = result.trim().length;
    if (!result || size < 100 || size < original.length / 2) return original;
    return result;
  } catch (error) {
    console.warn('Failed to apply adjacent polish, fallback to original chapter content:', error);
    return original;
  }
}
