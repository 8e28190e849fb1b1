// The adjacent polisher: rewrites only a chapter's opening and closing
// paragraphs so they hand over to the neighbouring chapters. It never fails
// its caller once the template is loaded, and it never moves content: any
// failure or damaged-looking result gives the chapter back unchanged.
import { generateText } from 'ai';
import { MODEL_ROLES, PROMPT_VERSIONS, createLanguageModel } from '../llm';
import { BOOK_LANGUAGES, getLanguagePack } from './languagePacks';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from './prompts';

export interface ChapterSplit {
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

const PARAGRAPH_BREAK = /\n[ \t\r\f\v]*\n/;

const paragraphs = (text: string) => text.split(PARAGRAPH_BREAK).filter((p) => p.trim() !== '');
const joinParagraphs = (parts: string[]) => parts.join('\n\n');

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

const REVIEW_HEADING = new RegExp(`\\n##\\s+(?:${reviewTitles().map(escapeRegExp).join('|')})`, 'i');
const LEVEL_TWO_HEADING = /\n##\s/;

/**
 * Cuts a chapter into opening, body and closing. A review section at the end
 * stays where it is: the closing is the paragraph before it, and the body
 * ends with the section.
 */
export function splitChapterForPolish(markdown: string): ChapterSplit {
  const text = markdown.trim();
  if (!text) return { opening: '', body: '', closing: '' };

  let opening: string;
  let rest: string;
  const heading = LEVEL_TWO_HEADING.exec(text);
  if (heading) {
    opening = text.slice(0, heading.index).trim();
    rest = text.slice(heading.index).trim();
  } else {
    const parts = paragraphs(text);
    if (parts.length <= 2) return { opening: text, body: '', closing: '' };
    opening = joinParagraphs(parts.slice(0, 2));
    rest = joinParagraphs(parts.slice(2));
  }

  // A leading "\n" lets a review heading at the very start of the rest match.
  const review = REVIEW_HEADING.exec(`\n${rest}`);
  if (review) {
    const before = rest.slice(0, review.index).trim();
    const section = rest.slice(review.index).trim();
    const parts = paragraphs(before);
    if (parts.length > 1) {
      return { opening, body: `${joinParagraphs(parts.slice(0, -1))}\n\n${section}`, closing: parts[parts.length - 1] };
    }
    return { opening, body: rest, closing: '' };
  }
  const parts = paragraphs(rest);
  if (parts.length > 2) return { opening, body: joinParagraphs(parts.slice(0, -1)), closing: parts[parts.length - 1] };
  return { opening, body: rest, closing: '' };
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
 * end.
 */
function reassemble(split: ChapterSplit, opening: string, closing: string): string {
  const parts: string[] = [];
  if (opening) parts.push(opening);
  const review = split.closing ? REVIEW_HEADING.exec(`\n${split.body}`) : null;
  let body = split.body;
  let tail = '';
  if (review) {
    body = split.body.slice(0, review.index).trim();
    tail = split.body.slice(review.index).trim();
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
