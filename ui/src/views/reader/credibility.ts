// What the credibility check counts in a chapter: its citations (fact markers
// and fact links, in the reader's one grammar) and its inference marks.
import { parseFactHref, parseFactMarkers, type FactReference } from '../../markdown/factMarkers';

const FACT_LINK = /\]\((fact:\/\/open\/[^)\s]+)\)/g;
const INFERENCE = /\[INFERENCE\]|〔推断[·\s\w]*〕/gu;

/** The chapter's citations: markers first, then fact links; repeats of a path and range dropped. */
export function collectCitations(content: string): FactReference[] {
  const found: FactReference[] = parseFactMarkers(content).map(({ path, startLine, endLine, raw }) => ({ path, startLine, endLine, raw }));
  for (const link of content.matchAll(FACT_LINK)) {
    const ref = parseFactHref(link[1]);
    if (ref) found.push(ref);
  }
  const seen = new Set<string>();
  return found.filter((ref) => {
    const key = `${ref.path}\u0000${ref.startLine}\u0000${ref.endLine}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function countInferences(content: string): number {
  return [...content.matchAll(INFERENCE)].length;
}

export type SpotCheckStatus = 'checking' | 'verified' | 'failed' | 'unchecked';

export interface SpotCheckRow {
  fact: FactReference;
  status: SpotCheckStatus;
  snippet?: string;
  lineCount?: number;
  reason?: string;
}

/** Up to `count` citations in a random order (Fisher–Yates). */
export function pickRandom<T>(items: T[], count: number, random: () => number = Math.random): T[] {
  const copy = [...items];
  for (let i = copy.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy.slice(0, count);
}

/** Verified rows in percent of the rows that were checked against the source; 0 while checking. */
export function spotCheckScore(rows: SpotCheckRow[]): { score: number; verified: number; checked: number } {
  const verified = rows.filter((row) => row.status === 'verified').length;
  const checked = rows.filter((row) => row.status === 'verified' || row.status === 'failed').length;
  if (rows.some((row) => row.status === 'checking')) return { score: 0, verified, checked };
  return { score: checked === 0 ? 100 : Math.round((verified / checked) * 100), verified, checked };
}
