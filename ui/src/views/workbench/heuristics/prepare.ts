// What the heuristic tiers need of every file of a scan, worked out ahead a
// few parts per task: a large project's brief and topics then draw at once,
// without holding the window for the whole list of files.
import type { ProjectScanResult } from '../../../api/types';
import { scanEvidenceInParts } from './evidence';
import { factFiles, nameIndexInParts } from './facts';
import { layersInParts } from './helpers';
import { inTasks, type Parts } from './parts';
import { currentLanguage } from './texts';

// The first number written in a language loads its rules for digits (the
// brief writes the line count so).
function* numberRules(locale: string): Parts<void> {
  (0).toLocaleString(locale);
  yield;
}

/** Resolves once the scan's per-file work is done; a small project's is done at once. */
export const prepareScan = (scan: ProjectScanResult, locale: string = currentLanguage()): Promise<void> =>
  inTasks([
    () => numberRules(locale),
    () => layersInParts(scan.sourceFiles ?? []),
    () => nameIndexInParts(factFiles(scan)),
    () => scanEvidenceInParts(scan),
  ]);
