// The narrated walkthrough of a section: an opening cue, one cue per citing
// paragraph (at most five) and a closing cue, and the Markdown script of them,
// in the interface language.
import i18next from 'i18next';
import { downloadFileName } from '../../app/download';
import { parseFactHref, parseFactMarkers, type FactReference } from '../../markdown/factMarkers';
import { formatDate } from '../../locales/format';

export interface WalkthroughCue {
  id: string;
  title: string;
  /** "mm:ss". */
  timestamp: string;
  narration: string;
  factMarker?: FactReference;
  nodeHighlight?: string;
}

const MAX_CITATION_CUES = 5;
const CUE_SECONDS = 22;
const SUMMARY_SECONDS = 25;
const NARRATION_CHARS = 160;

/** s seconds as "mm:ss". */
export function cueTimestamp(seconds: number): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

// Between backticks the path may hold any character but a backtick; bare, no white space.
const PAPERCLIP = /📎\s*(?:`([^`\n]+?)|([^\s`]+?)):L(\d+)(?:-L?(\d+))?`?/u;
const FACT_LINK = /\]\((fact:\/\/[^)\s]+)\)/g;

interface FoundCitation {
  index: number;
  ref: FactReference;
}

function paperclip(paragraph: string): FoundCitation | null {
  const match = PAPERCLIP.exec(paragraph);
  if (!match || match.index === undefined) return null;
  const start = Number(match[3]);
  const end = match[4] === undefined ? start : Number(match[4]);
  const path = match[1] ?? match[2];
  return {
    index: match.index,
    ref: { path: path.replaceAll('\\', '/'), startLine: Math.min(start, end), endLine: Math.max(start, end), raw: match[0] },
  };
}

/** The first citation of a paragraph in any form the reader links: a fact marker, a fact link or the paperclip form. */
export function firstCitation(paragraph: string): FactReference | null {
  const found: FoundCitation[] = [];
  const marker = parseFactMarkers(paragraph)[0];
  if (marker) found.push({ index: marker.index, ref: { path: marker.path, startLine: marker.startLine, endLine: marker.endLine, raw: marker.raw } });
  for (const link of paragraph.matchAll(FACT_LINK)) {
    const ref = parseFactHref(link[1]);
    if (ref && link.index !== undefined) {
      found.push({ index: link.index, ref });
      break;
    }
  }
  const clip = paperclip(paragraph);
  if (clip) found.push(clip);
  found.sort((a, b) => a.index - b.index);
  return found[0]?.ref ?? null;
}

/** A message-table lookup: the window's own by default. */
export type Translate = (key: string, values?: Record<string, unknown>) => string;
const defaultT: Translate = (key, values) => i18next.t(key, values ?? {});

/**
 * The paragraph as spoken: citations, Markdown marks and inference labels
 * taken out. Names in code spans are kept as written (`__init__` stays
 * `__init__`), and no blank is left before a punctuation mark where a
 * citation was.
 */
export function narrationText(paragraph: string, t: Translate): string {
  let text = paragraph.replace(/📎[^`]*(?:`|$)/gu, '');
  text = text.replace(/\[fact:[^\]]*\]/gi, '').replace(/\[(?:\\.|[^\]\\])*\]\(fact:\/\/[^)]*\)/g, '');
  // Code spans keep their text; marks are taken out only around them.
  text = text
    .split(/(`[^`\n]*`)/)
    .map((piece) =>
      piece.startsWith('`') && piece.endsWith('`') && piece.length > 1
        ? piece.slice(1, -1)
        : piece.replace(/[#*`]/g, '').replace(/(^|[^\p{L}\p{N}])_+|_+(?=[^\p{L}\p{N}_]|$)/gu, '$1'),
    )
    .join('');
  text = text.replace(/〔推断[^〕]*〕/gu, t('walkthrough.inferenceSpoken'));
  return text.replace(/[ \t]+([.,;:!?。，；：！？)])/g, '$1').replace(/[ \t]{2,}/g, ' ').trim();
}

function lastSegment(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] || path;
}

/** The cues of a section; none for an empty section. */
export function buildWalkthroughCues(content: string, chapterTitle: string, t: Translate = defaultT): WalkthroughCue[] {
  if (!content.trim()) return [];
  const lead = content
    .split('\n')
    .filter((line) => !line.startsWith('#'))
    .map((line) => line.trim())
    .find((line) => line.length > 20 && !line.startsWith('```') && !line.startsWith('|'));
  const cues: WalkthroughCue[] = [
    {
      id: 'intro',
      title: t('walkthrough.introTitle'),
      timestamp: '00:00',
      narration: t('walkthrough.introNarration', { title: chapterTitle, lead: lead ?? t('walkthrough.introLeadFallback') }),
      nodeHighlight: 'ArchitectureRoot',
    },
  ];
  let k = 0;
  for (const paragraph of content.split(/\n\s*\n/)) {
    if (k >= MAX_CITATION_CUES) break;
    const ref = firstCitation(paragraph);
    if (!ref) continue;
    k += 1;
    const segment = lastSegment(ref.path);
    const stem = segment.includes('.') ? segment.slice(0, segment.lastIndexOf('.')) : segment;
    cues.push({
      id: `cue-${k}`,
      title: t('walkthrough.cueTitle', { number: k + 1, file: segment }),
      timestamp: cueTimestamp(k * CUE_SECONDS),
      narration: t('walkthrough.cueNarration', {
        path: ref.path,
        start: ref.startLine,
        end: ref.endLine,
        text: narrationText(paragraph, t).slice(0, NARRATION_CHARS),
      }),
      factMarker: ref,
      nodeHighlight: stem || 'ModuleCore',
    });
  }
  cues.push({
    id: 'summary',
    title: t('walkthrough.summaryTitle'),
    timestamp: cueTimestamp((k + 1) * SUMMARY_SECONDS),
    narration: t('walkthrough.summaryNarration'),
  });
  return cues;
}

/** The script of the cues as Markdown. */
export function walkthroughScript(cues: WalkthroughCue[], chapterTitle: string, date = new Date(), t: Translate = defaultT): string {
  const lines = [
    t('walkthrough.scriptHeading', { title: chapterTitle }),
    t('walkthrough.scriptExported', { date: formatDate(date) }),
    t('walkthrough.scriptNote'),
    '',
    '---',
    '',
  ];
  for (const cue of cues) {
    lines.push(`### [${cue.timestamp}] ${cue.title}`);
    if (cue.factMarker) lines.push(t('walkthrough.scriptAction', { raw: cue.factMarker.raw }));
    lines.push(t('walkthrough.scriptNarration', { narration: cue.narration }), '');
  }
  return lines.join('\n');
}

/** The script prefix + the chapter's title, as a download's file name (".md"). */
export function scriptFileName(chapterTitle: string, t: Translate = defaultT): string {
  return downloadFileName(`${t('walkthrough.scriptFilePrefix')}${chapterTitle}`, 'md');
}
