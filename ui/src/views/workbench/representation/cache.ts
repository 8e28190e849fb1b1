// The representation cache in local storage: the tiers of a project kept
// under its source path and content hash, so a project whose files did not
// change is shown again without any model call.
import type { AdaptiveParagraphItem, RepresentationBrief, RepresentationTopic } from '../heuristics/records';

export interface RepresentationSet {
  brief: RepresentationBrief;
  paragraphs: AdaptiveParagraphItem[];
  topics: RepresentationTopic[];
  generatedAt: string;
  isAiGenerated: boolean;
  modelId: string;
}

export function representationCacheKey(sourcePath: string, sourceHash: string | null | undefined): string {
  return `quorvelant_rep_v4_${sourcePath.replace(/\\/g, '/')}_${sourceHash || 'latest'}`;
}

/** The stored set for a project and hash, or null when none can be read. */
export function readRepresentationCache(sourcePath: string, sourceHash: string | null | undefined): RepresentationSet | null {
  try {
    const raw = window.localStorage.getItem(representationCacheKey(sourcePath, sourceHash));
    if (!raw) return null;
    const value = JSON.parse(raw) as Partial<RepresentationSet> | null;
    if (!value || !value.brief || !Array.isArray(value.paragraphs) || !Array.isArray(value.topics)) return null;
    return value as RepresentationSet;
  } catch {
    return null;
  }
}

/** Stores a set; a storage that cannot take it is ignored. */
export function writeRepresentationCache(
  sourcePath: string,
  sourceHash: string | null | undefined,
  set: RepresentationSet,
): void {
  try {
    window.localStorage.setItem(representationCacheKey(sourcePath, sourceHash), JSON.stringify(set));
  } catch {
    // A full storage only means the next opening computes the tiers again.
  }
}
