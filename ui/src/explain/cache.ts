// The two caches of model explanations in the web view's local storage: the
// code workspace's four-layer explanations per project (mirrored into the
// book's store on the host) and the reader's passage explanations per book.
// Each operation reads the whole array, changes it and writes it back in one
// synchronous step.
import { saveFourLayerExplain } from '../api/commands';
import { newBookId } from '../api/bookRecords';
import { isSampleBook } from '../api/sample/identity';
import type { FourLayerExplainRecord } from '../api/types';
import { currentUiLanguage } from '../app/i18n';
import type { FourLayerExplanation } from './services';

export const FOUR_LAYER_CACHE_KEY = 'quorvelant-four-layer-explain-v1';
export const SELECTION_CACHE_KEY = 'quorvelant-ai-explain-v1';
/** Entries kept per project or per book at each save. */
export const CACHE_GROUP_LIMIT = 200;

export interface SelectionExplainRecord {
  id: string;
  bookId: string;
  sectionId: string;
  sectionTitle: string;
  quote: string;
  filePath?: string;
  selectionRange?: { startLine: number; endLine: number };
  /** The passage is code (lines of a source file, or of a code block of the chapter), not prose. */
  code?: boolean;
  professional: string;
  plainExplanation: string;
  metaphor: string;
  deepDive?: string;
  updatedAt: string;
}

export type SelectionExplainInput = Omit<SelectionExplainRecord, 'id' | 'updatedAt'> & {
  id?: string;
  updatedAt?: string;
};

export interface SelectionPanelProps {
  quote: string;
  professional: string;
  plainExplanation: string;
  metaphor: string;
  deepDive?: string;
  filePath?: string;
  selectionRange?: { startLine: number; endLine: number };
  code?: boolean;
}

/** A missing key, text that is not JSON and JSON that is not an array all read as empty. */
function readArray<T>(key: string): T[] {
  let text: string | null;
  try {
    text = localStorage.getItem(key);
  } catch {
    return [];
  }
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value as T[]) : [];
  } catch {
    return [];
  }
}

function writeArray<T>(key: string, entries: T[]): void {
  localStorage.setItem(key, JSON.stringify(entries));
}

/** The group's first `limit` entries followed by every other group's, each in its former order. */
function keepGroup<T>(entries: T[], inGroup: (entry: T) => boolean): T[] {
  const own = entries.filter(inGroup).slice(0, CACHE_GROUP_LIMIT);
  return [...own, ...entries.filter((entry) => !inGroup(entry))];
}

/** Replaces the entry at `at` in place, or puts the record at the front. */
function placed<T>(entries: T[], at: number, record: T): T[] {
  if (at >= 0) return entries.map((entry, i) => (i === at ? record : entry));
  return [record, ...entries];
}

const nowIso = () => new Date().toISOString();

// ------------------------------------------------------------ four layers

/** The host's explanation key: file path and symbol name trimmed and lower-cased. */
export function explainKey(filePath: string, symbolName: string): string {
  return `${filePath.trim().toLowerCase()}::${symbolName.trim().toLowerCase()}`;
}

const sameFourLayer = (entry: FourLayerExplainRecord, projectId: string, key: string) =>
  entry?.projectId === projectId &&
  typeof entry.filePath === 'string' &&
  typeof entry.symbolName === 'string' &&
  explainKey(entry.filePath, entry.symbolName) === key;

export function findCachedFourLayer(
  projectId: string,
  filePath: string,
  symbolName: string,
): FourLayerExplainRecord | undefined {
  const key = explainKey(filePath, symbolName);
  return readArray<FourLayerExplainRecord>(FOUR_LAYER_CACHE_KEY).find((entry) => sameFourLayer(entry, projectId, key));
}

export function saveCachedFourLayer(
  projectId: string,
  explanation: FourLayerExplanation,
  bookPath?: string | null,
): FourLayerExplainRecord {
  const entries = readArray<FourLayerExplainRecord>(FOUR_LAYER_CACHE_KEY);
  const key = explainKey(explanation.filePath, explanation.symbolName);
  const at = entries.findIndex((entry) => sameFourLayer(entry, projectId, key));
  const record: FourLayerExplainRecord = {
    id: at >= 0 ? entries[at].id : newBookId(),
    projectId,
    symbolName: explanation.symbolName,
    filePath: explanation.filePath,
    architectureContext: explanation.architectureContext,
    responsibility: explanation.responsibility,
    codeDeepDive: explanation.codeDeepDive,
    designRationale: explanation.designRationale,
    summary: explanation.summary,
    lineByLine: explanation.lineByLine,
    snippetStartLine: explanation.snippetStartLine,
    snippetEndLine: explanation.snippetEndLine,
    updatedAt: nowIso(),
  };
  const next = keepGroup(placed(entries, at, record), (entry) => entry?.projectId === projectId);
  writeArray(FOUR_LAYER_CACHE_KEY, next);
  if (bookPath) {
    saveFourLayerExplain(bookPath, record).catch((error: unknown) => {
      console.error('Failed to persist four layer explain to disk:', error);
    });
  }
  return record;
}

/** Appends stored records the local cache lacks; a local entry always wins. */
export function mergeFourLayerFromDisk(records: FourLayerExplainRecord[]): void {
  if (!records || records.length === 0) return;
  const entries = readArray<FourLayerExplainRecord>(FOUR_LAYER_CACHE_KEY);
  let appended = false;
  for (const record of records) {
    if (!record || typeof record.filePath !== 'string' || typeof record.symbolName !== 'string') continue;
    const key = explainKey(record.filePath, record.symbolName);
    if (entries.some((entry) => sameFourLayer(entry, record.projectId, key))) continue;
    entries.push(record);
    appended = true;
  }
  if (appended) writeArray(FOUR_LAYER_CACHE_KEY, entries);
}

// ------------------------------------------------------------ reader passages

/** A quote trimmed with every run of white space made one space; letter case kept. */
export function normalizeQuote(text: string): string {
  return text.trim().replace(/\s+/g, ' ');
}

const sameSelection = (entry: SelectionExplainRecord, bookId: string, sectionId: string, quote: string) =>
  entry?.bookId === bookId &&
  entry.sectionId === sectionId &&
  typeof entry.quote === 'string' &&
  normalizeQuote(entry.quote) === quote;

export async function findCachedSelectionExplain(
  bookId: string,
  sectionId: string,
  text: string,
  language?: string | null,
): Promise<SelectionExplainRecord | undefined> {
  const quote = normalizeQuote(text);
  if (!quote) return undefined;
  const found = readArray<SelectionExplainRecord>(SELECTION_CACHE_KEY).find((entry) =>
    sameSelection(entry, bookId, sectionId, quote),
  );
  if (found || !isSampleBook(bookId)) return found;
  const lang = language ?? currentUiLanguage();
  // The sample's data loads only when its book asks.
  const { sampleExplain, sampleSectionTitle } = await import('../api/sample');
  const sample = sampleExplain(text, lang);
  return {
    id: `sample-${text.slice(0, 12)}`,
    bookId,
    sectionId,
    sectionTitle: sampleSectionTitle(lang),
    quote: text.trim(),
    professional: sample.professional,
    plainExplanation: sample.plainExplanation,
    metaphor: sample.metaphor,
    deepDive: sample.deepDive,
    updatedAt: nowIso(),
  };
}

/** A random entry id: a UUID, or "explain-" and 8 base-36 characters where UUIDs are unavailable. */
function newEntryId(): string {
  try {
    return newBookId();
  } catch {
    return `explain-${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
  }
}

export function saveSelectionExplain(input: SelectionExplainInput): SelectionExplainRecord {
  const entries = readArray<SelectionExplainRecord>(SELECTION_CACHE_KEY);
  const quote = normalizeQuote(input.quote);
  const at = entries.findIndex((entry) => sameSelection(entry, input.bookId, input.sectionId, quote));
  const record: SelectionExplainRecord = {
    id: input.id ?? (at >= 0 ? entries[at].id : newEntryId()),
    bookId: input.bookId,
    sectionId: input.sectionId,
    sectionTitle: input.sectionTitle,
    quote: input.quote.trim(),
    filePath: input.filePath,
    selectionRange: input.selectionRange,
    ...(input.code !== undefined ? { code: input.code } : {}),
    professional: input.professional,
    plainExplanation: input.plainExplanation,
    metaphor: input.metaphor,
    deepDive: input.deepDive,
    updatedAt: input.updatedAt ?? nowIso(),
  };
  const next = keepGroup(placed(entries, at, record), (entry) => entry?.bookId === input.bookId);
  writeArray(SELECTION_CACHE_KEY, next);
  return record;
}

export function toSelectionPanelProps(record: SelectionExplainRecord): SelectionPanelProps {
  return {
    quote: record.quote,
    professional: record.professional,
    plainExplanation: record.plainExplanation,
    metaphor: record.metaphor,
    deepDive: record.deepDive,
    filePath: record.filePath,
    selectionRange: record.selectionRange,
    ...(typeof record.code === 'boolean' ? { code: record.code } : {}),
  };
}
