// What the scan shows of a project, so the heuristic tiers present only
// files, folders and names that exist: a default name the project lacks is
// left out, and a line that names something the scan does not show is dropped.
import type { ProjectScanResult } from '../../../api/types';
import { fileNameOf } from './helpers';
import { eachInParts, whole, type Parts } from './parts';

export interface ScanEvidence {
  files: Set<string>;
  fileNames: Set<string>;
  folders: Set<string>;
  /** Every identifier that occurs in the scan's file previews. */
  names: Set<string>;
}

const IDENTIFIER = /[A-Za-z_$][\w$]*/g;

// Each tier asks for the evidence of the same scan: it is worked out once per
// list of files and of previews.
const computed = new WeakMap<object, { summaries: unknown; evidence: ScanEvidence }>();
const NO_FILES: readonly string[] = [];

/** Works out what a scan shows, in parts (once per list of files and of previews). */
export function* scanEvidenceInParts(scan: Pick<ProjectScanResult, 'sourceFiles' | 'coreFileSummaries'>): Parts<ScanEvidence> {
  const sourceFiles = scan.sourceFiles ?? NO_FILES;
  const known = computed.get(sourceFiles);
  if (known && known.summaries === scan.coreFileSummaries) return known.evidence;
  const files = new Set(sourceFiles);
  const fileNames = new Set<string>();
  const folders = new Set<string>();
  yield* eachInParts(sourceFiles, (path) => {
    fileNames.add(fileNameOf(path));
    // Every folder above the file: the path up to each "/".
    for (let slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) folders.add(path.slice(0, slash));
  });
  const names = new Set<string>();
  for (const summary of scan.coreFileSummaries ?? []) {
    for (const match of (summary.preview ?? '').matchAll(IDENTIFIER)) names.add(match[0]);
  }
  const evidence = { files, fileNames, folders, names };
  computed.set(sourceFiles, { summaries: scan.coreFileSummaries, evidence });
  return evidence;
}

export const scanEvidence = (scan: Pick<ProjectScanResult, 'sourceFiles' | 'coreFileSummaries'>): ScanEvidence =>
  whole(scanEvidenceInParts(scan));

/** Whether the scan shows a file, a folder or a name written as `text` (a trailing "()" allowed). */
export function shows(evidence: ScanEvidence, text: string): boolean {
  const token = text.trim().replace(/\(\)$/, '');
  if (evidence.files.has(token) || evidence.fileNames.has(token)) return true;
  if (evidence.folders.has(token.replace(/\/+$/, ''))) return true;
  if (evidence.names.has(token)) return true;
  // "module.member": every part must occur.
  return token.includes('.') && token.split('.').every((part) => part !== '' && evidence.names.has(part));
}

const NUMBERED = /^(\s*)\d+\.\s/;

/**
 * The Markdown without the lines whose code spans name something the scan
 * does not show; numbered lists are renumbered, and a heading left without
 * any text under it goes too.
 */
export function keepShownLines(markdown: string, evidence: ScanEvidence): string {
  const kept = markdown
    .split('\n')
    .filter((line) => [...line.matchAll(/`([^`\n]+)`/g)].every((span) => shows(evidence, span[1])));
  const out: string[] = [];
  let number = 0;
  for (const line of kept) {
    const numbered = NUMBERED.exec(line);
    if (numbered) {
      number += 1;
      out.push(line.replace(NUMBERED, `${numbered[1]}${number}. `));
      continue;
    }
    if (line.trim() !== '') number = 0;
    out.push(line);
  }
  // A heading followed only by blank lines up to the next heading or the end.
  const result = out.filter((line, i) => {
    if (!line.startsWith('#')) return true;
    for (let j = i + 1; j < out.length; j += 1) {
      if (out[j].startsWith('#')) return false;
      if (out[j].trim() !== '') return true;
    }
    return false;
  });
  return result.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

/** The entries the scan shows, in their order. */
export const shownOnly = (evidence: ScanEvidence, names: readonly string[]) => names.filter((name) => shows(evidence, name));
export const existingFiles = (evidence: ScanEvidence, paths: readonly string[]) => paths.filter((path) => evidence.files.has(path));
