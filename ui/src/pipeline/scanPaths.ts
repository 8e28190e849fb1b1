// Paths a model names, matched to the scan's own entries.

/** The scan's entry for a path: the same text with '/' separators, else the first entry with that file name. */
export function matchScanSourcePath(sourceFiles: readonly string[], path: string): string | null {
  const normalized = path.replace(/\\/g, '/');
  if (sourceFiles.includes(normalized)) return normalized;
  const name = normalized.slice(normalized.lastIndexOf('/') + 1);
  if (!name) return null;
  return sourceFiles.find((file) => file.endsWith(`/${name}`) || file === name) ?? null;
}

/** The same matcher under the name the project map and the representation tiers use. */
export const resolveScanPath = matchScanSourcePath;
