// The topics the topic-book form offers, drawn from the project map and the scan.
import type { ProjectMap, ProjectScanResult } from '../api/types';

/** At most 8 topics to offer: concept terms, learning steps and their concepts, modules, core modules. */
export function suggestTopics(scan: ProjectScanResult | null, projectMap: ProjectMap | null | undefined): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const offer = (raw: string | undefined) => {
    if (!raw || out.length >= 8) return;
    const text = raw
      .trim()
      .replace(/^[\d.\-、\s]+/, '')
      .replace(/\([^)]*\)|（[^）]*）/g, '')
      .trim();
    if (text.length < 3 || text.length > 25 || seen.has(text.toLowerCase())) return;
    seen.add(text.toLowerCase());
    out.push(text);
  };
  for (const entry of projectMap?.conceptDistribution ?? []) offer(entry.term);
  for (const step of projectMap?.learningPath ?? []) {
    offer(step.title);
    (step.keyConcepts ?? []).forEach(offer);
  }
  for (const module of projectMap?.modules ?? []) {
    offer(module.title);
    if (module.coreFocus && module.coreFocus.length <= 20) offer(module.coreFocus);
  }
  (scan?.coreModules ?? []).forEach(offer);
  return out;
}
