// Preparing a chapter's Markdown for the chapter view: fact markers become
// fact links, inference marks one label in the reader's language, citations
// that open a code block move above it, and a search query is made bold.
import i18next from 'i18next';
import {
  factMarkdownLink,
  parseFactBody,
  parseFactHref,
  parseFactMarkers,
  trimWhiteSpace,
  type FactReference,
} from './factMarkers';
import INFERENCE_LABELS from './inferenceLabels.json';

const UI_LANGUAGE_KEY = 'qvl_ui_language';

/**
 * The inference label of a language, as the reader and the exported books
 * show it: one label per language, from one table.
 */
export function inferenceBadge(language: string): string {
  const code = language.trim().toLowerCase();
  if (code.startsWith('zh-tw') || code.startsWith('zh-hk') || code.startsWith('zh-hant')) return INFERENCE_LABELS['zh-TW'];
  if (code.startsWith('zh')) return INFERENCE_LABELS['zh-CN'];
  if (code.startsWith('ja')) return INFERENCE_LABELS['ja-JP'];
  if (code.startsWith('ko')) return INFERENCE_LABELS['ko-KR'];
  if (code.startsWith('es')) return INFERENCE_LABELS['es-ES'];
  if (code.startsWith('pt')) return INFERENCE_LABELS['pt-BR'];
  if (code.startsWith('fr')) return INFERENCE_LABELS['fr-FR'];
  if (code.startsWith('de')) return INFERENCE_LABELS['de-DE'];
  if (code.startsWith('ru')) return INFERENCE_LABELS['ru-RU'];
  return INFERENCE_LABELS['en-US'];
}

/** The inference label of an interface language, in bold. */
export function inferenceLabel(language: string): string {
  return `**${inferenceBadge(language)}**`;
}

/** Every language's label, without the bold. "[Inference]" also covers "[INFERENCE]". */
const KNOWN_LABELS = [
  '〔推断〕',
  '[推断]',
  '〔推斷〕',
  '[推斷]',
  '〔推論〕',
  '[推論]',
  '[추론]',
  '[Inference]',
  '[Inferencia]',
  '[Inférence]',
  '[Inferenz]',
  '[Inferência]',
  '[Вывод]',
];

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const WRAP_OPEN = '(?:\\*\\*|__)?';
const WRAP_CLOSE = '(?:\\*\\*|__)?';
const ANY_LABEL = new RegExp(`${WRAP_OPEN}(?:${KNOWN_LABELS.map(escapeRegExp).join('|')})${WRAP_CLOSE}`, 'giu');
/** What the chapter view turns into an inference block: the known labels and "〔推断·…〕" variants. */
const RENDERED_LABEL = new RegExp(
  `${WRAP_OPEN}(?:〔推[断斷][·\\s\\w]*〕|${KNOWN_LABELS.map(escapeRegExp).join('|')})${WRAP_CLOSE}`,
  'giu',
);

export const INFERENCE_SPAN = '<span data-inference="true"></span>';

function interfaceLanguage(): string {
  if (i18next.language) return i18next.language;
  try {
    return globalThis.localStorage?.getItem(UI_LANGUAGE_KEY) || 'en-US';
  } catch {
    return 'en-US';
  }
}

/** Each inference label of the text replaced by the empty marker element the view draws. */
export function markInferenceLabels(markdown: string): string {
  return markdown.replace(RENDERED_LABEL, INFERENCE_SPAN);
}

// ------------------------------------------------------------- fact lines

const COMMENT_OPENER = String.raw`(?:\/\/|#|\/\*|--|;)?`;
/** A link label that may hold escaped characters, "\]" among them. */
const LINK_LABEL = String.raw`\[(?:\\.|[^\]\\\n])*\]`;
const FACT_MARKER_LINE = new RegExp(String.raw`^${COMMENT_OPENER}\s*\[fact:([^\]]*)\]\s*(?:\*\/)?$`, 'i');
const FACT_LINK_LINE = new RegExp(
  String.raw`^${COMMENT_OPENER}\s*${LINK_LABEL}\((fact:\/\/open\/[^)\s]*)\)\s*(?:\*\/)?$`,
  'iu',
);

/** A code line that is only a citation, possibly in a comment: "// [FACT:a.ts:1-5]" or a fact link. */
export function parseFactLine(line: string): FactReference | null {
  const text = trimWhiteSpace(line);
  const marker = FACT_MARKER_LINE.exec(text);
  if (marker) return parseFactBody(marker[1]);
  const link = FACT_LINK_LINE.exec(text);
  return link ? parseFactHref(link[1]) : null;
}

const FENCE = /^(?:```|~~~)/;

/**
 * Citations written as the first lines of a fenced code block move above it
 * as fact links; a blank line before them is passed over, anything else ends
 * the run.
 */
export function liftCodeFenceFacts(markdown: string): string {
  const lines = markdown.split('\n');
  const out: string[] = [];
  let at = 0;
  while (at < lines.length) {
    const line = lines[at];
    const close = FENCE.test(line) ? lines.findIndex((l, i) => i > at && FENCE.test(l)) : -1;
    if (close < 0) {
      out.push(line);
      at += 1;
      continue;
    }
    const body = lines.slice(at + 1, close);
    const lifted: FactReference[] = [];
    const kept: string[] = [];
    let walking = true;
    for (const bodyLine of body) {
      if (walking) {
        if (trimWhiteSpace(bodyLine) === '') {
          if (lifted.length > 0) walking = false;
          kept.push(bodyLine);
          continue;
        }
        const ref = parseFactLine(bodyLine);
        if (ref) {
          lifted.push(ref);
          continue;
        }
        walking = false;
      }
      kept.push(bodyLine);
    }
    if (lifted.length > 0) {
      out.push(`${lifted.map(factMarkdownLink).join('\n\n')}\n`, line, ...kept, lines[close]);
    } else {
      out.push(line, ...body, lines[close]);
    }
    at = close + 1;
  }
  return out.join('\n');
}

/** Every marker the host's grammar reads becomes a fact link; others stay as written. */
function linkFactMarkers(markdown: string): string {
  let out = '';
  let from = 0;
  for (const marker of parseFactMarkers(markdown)) {
    out += markdown.slice(from, marker.index) + factMarkdownLink(marker);
    from = marker.index + marker.raw.length;
  }
  return out + markdown.slice(from);
}

/** A chapter's Markdown as the chapter view takes it. */
export function prepareChapterMarkdown(markdown: string, language?: string | null): string {
  const label = inferenceLabel(language || interfaceLanguage());
  const lifted = liftCodeFenceFacts(markdown);
  return keepDunderNames(linkFactMarkers(lifted.replace(ANY_LABEL, label)));
}

/** Closing punctuation that no space goes before, in Latin and CJK text. */
const NO_SPACE_BEFORE = /\s+(?=[.,)\]}…。，、；：！？）」』])/g;

/**
 * A line of a chapter (or a stored excerpt of one) as a reader reads it, for
 * result lists: citations dropped with the space before them, inference marks
 * as the label of the language, links and images by their text, and no
 * backticks, emphasis marks, heading, list or quotation marks; white space
 * collapsed and none left before closing punctuation.
 */
export function readableExcerpt(text: string, language?: string | null): string {
  const label = inferenceBadge(language || interfaceLanguage());
  return text
    .replace(/\s*\[fact:[^\]\n]*\]/gi, '')
    .replace(ANY_LABEL, label)
    .replace(/!?\[([^\]\n]*)\]\([^)\s]*\)/g, '$1')
    .replace(/(?<!`)(`+)(?!`)([^\n]+?)(?<!`)\1(?!`)/g, '$2')
    .replace(/(\*\*|~~)(?=\S)([^\n]*?\S)\1/g, '$2')
    .replace(/(^|[^\w*])\*(?=\S)([^*\n]*?\S)\*(?![\w*])/g, '$1$2')
    .replace(/^[^\S\n]{0,3}(?:#{1,6}[^\S\n]+|>[^\S\n]?|[-*+][^\S\n]+|\d+[.)][^\S\n]+)/gm, '')
    .replace(/\s+/g, ' ')
    .replace(NO_SPACE_BEFORE, '')
    .replace(/([([{（「『])\s+/g, '$1')
    .trim();
}

/** A double-underscore name ("__init__", "__main__.py"), which Markdown would otherwise read as bold. */
const DUNDER_NAME = /(?<![A-Za-z0-9_\\])__([A-Za-z0-9](?:[A-Za-z0-9_]*[A-Za-z0-9])?)__(?![A-Za-z0-9_])/g;

/**
 * Double-underscore names in prose keep their underscores: they are escaped
 * outside code, links and tags, so "its __init__ module" is not drawn as
 * "its **init** module".
 */
export function keepDunderNames(markdown: string): string {
  if (!markdown.includes('__')) return markdown;
  return outsideProtected(markdown, (text) => text.replace(DUNDER_NAME, String.raw`\_\_$1\_\_`));
}

/** The snippet's lines, each prefixed by its number and ": ". */
export function numberSnippetLines(snippet: { content: string; startLine: number }): string {
  return snippet.content
    .split('\n')
    .map((line, index) => `${snippet.startLine + index}: ${line}`)
    .join('\n');
}

// -------------------------------------------------------- query highlight

/**
 * Parts of a chapter that a highlight must not touch: fenced code (diagrams
 * would stop parsing), inline code, fact links, link targets, HTML tags and
 * inference labels.
 */
const PROTECTED = new RegExp(
  [
    String.raw`^(?:\x60{3}|~{3})[^\n]*\n[\s\S]*?^(?:\x60{3}|~{3})[^\n]*$`,
    String.raw`\x60[^\x60\n]+\x60`,
    String.raw`${LINK_LABEL}\(fact:\/\/[^)\s]*\)`,
    String.raw`\]\([^)\s]*\)`,
    String.raw`<[^>\n]+>`,
    RENDERED_LABEL.source,
  ].join('|'),
  'gimu',
);

/** `change` applied to the text between the protected parts. */
function outsideProtected(markdown: string, change: (text: string) => string): string {
  let out = '';
  let from = 0;
  for (const match of markdown.matchAll(PROTECTED)) {
    out += change(markdown.slice(from, match.index)) + match[0];
    from = match.index + match[0].length;
  }
  return out + change(markdown.slice(from));
}

/** Every occurrence of the query (letter case ignored) made bold, outside the protected parts. */
export function highlightQueryInMarkdown(markdown: string, query: string): string {
  if (trimWhiteSpace(query) === '') return markdown;
  const needle = new RegExp(escapeRegExp(query), 'giu');
  return outsideProtected(markdown, (text) => text.replace(needle, (match) => `**${match}**`));
}
