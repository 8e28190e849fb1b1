// The representation cache in local storage: the tiers of a project kept
// under its source path and content hash, so a project whose files did not
// change is shown again without any model call. The cache keeps a bounded
// number of entries and drops the oldest first, so a full storage never
// turns every opening into a new generation.
import type { AdaptiveParagraphItem, RepresentationBrief, RepresentationTopic } from '../heuristics/records';
import type { ModelFailure } from '../../../llm/errors';

export type RepresentationTier = 'brief' | 'paragraphs' | 'topics';

export interface RepresentationSet {
  brief: RepresentationBrief;
  paragraphs: AdaptiveParagraphItem[];
  topics: RepresentationTopic[];
  generatedAt: string;
  /** True when at least one tier was written by the model. */
  isAiGenerated: boolean;
  modelId: string;
  /** The tiers the model wrote; absent on older entries, where it means all three. */
  modelTiers?: RepresentationTier[];
  /**
   * Why the model's last call for a tier failed: a failure record (a plain
   * text in sets cached by older versions). The tier then shows its heuristic
   * form, or, when it is among `modelTiers`, what the model wrote before.
   */
  fallbacks?: Partial<Record<RepresentationTier, ModelFailure | string>>;
}

const KEY_PREFIX = 'quorvelant_rep_v4_';
/** Entries kept at most; the oldest go first. */
export const REPRESENTATION_CACHE_LIMIT = 24;

export function representationCacheKey(sourcePath: string, sourceHash: string | null | undefined): string {
  return `${KEY_PREFIX}${sourcePath.replace(/\\/g, '/')}_${sourceHash || 'latest'}`;
}

/** Whether the set's tier was written by the model. */
export function isModelTier(set: Pick<RepresentationSet, 'isAiGenerated' | 'modelTiers'>, tier: RepresentationTier): boolean {
  if (!set.isAiGenerated) return false;
  return set.modelTiers ? set.modelTiers.includes(tier) : true;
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

/** The cache's keys, oldest entry first (an unreadable entry counts as oldest). */
function cachedKeysOldestFirst(storage: Storage): string[] {
  const entries: { key: string; at: string }[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (!key?.startsWith(KEY_PREFIX)) continue;
    let at = '';
    try {
      at = String((JSON.parse(storage.getItem(key) ?? 'null') as { generatedAt?: unknown } | null)?.generatedAt ?? '');
    } catch {
      // stays oldest
    }
    entries.push({ key, at });
  }
  return entries.sort((a, b) => a.at.localeCompare(b.at)).map((entry) => entry.key);
}

/**
 * Stores a set. Older entries beyond the limit are dropped, and while the
 * storage is full the oldest remaining entries are dropped until the set fits;
 * a storage that still cannot take it is ignored.
 */
export function writeRepresentationCache(
  sourcePath: string,
  sourceHash: string | null | undefined,
  set: RepresentationSet,
): void {
  let storage: Storage;
  try {
    storage = window.localStorage;
  } catch {
    return;
  }
  const key = representationCacheKey(sourcePath, sourceHash);
  const value = JSON.stringify(set);
  try {
    const others = cachedKeysOldestFirst(storage).filter((k) => k !== key);
    while (others.length >= REPRESENTATION_CACHE_LIMIT) storage.removeItem(others.shift() as string);
    for (;;) {
      try {
        storage.setItem(key, value);
        return;
      } catch {
        const oldest = others.shift();
        if (!oldest) return;
        storage.removeItem(oldest);
      }
    }
  } catch {
    // A storage that cannot be listed or written only means the tiers are computed again.
  }
}
