// The workbench's choices that depend only on data: which files feed the
// brief, which file the source pane opens first, which listed file a panel's
// path means, and what the top bar names.
import type { ProjectScanResult } from '../../api/types';

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1).toLowerCase();
const README_NAMES = new Set(['readme.md', 'readme_zh.md', 'readme.zh-cn.md']);

/** The first README, "package.json" and "Cargo.toml" in the scan's source list (a nested one may come first). */
export function manifestPaths(sourceFiles: readonly string[]): { readme?: string; packageJson?: string; cargoToml?: string } {
  return {
    readme: sourceFiles.find((path) => README_NAMES.has(fileName(path))),
    packageJson: sourceFiles.find((path) => fileName(path) === 'package.json'),
    cargoToml: sourceFiles.find((path) => fileName(path) === 'cargo.toml'),
  };
}

/**
 * The entry file to open first: one of the project's own (in its root or
 * below "src/") before those of its examples, benchmarks or packages, then
 * the shallowest, then by name.
 */
export function preferredEntryFile(entryFiles: readonly string[] | undefined): string | undefined {
  const rank = (path: string) => [!path.includes('/') || path.startsWith('src/') ? 0 : 1, path.split('/').length - 1];
  return [...(entryFiles ?? [])].sort((a, b) => {
    const [ownA, depthA] = rank(a);
    const [ownB, depthB] = rank(b);
    return ownA - ownB || depthA - depthB || (a < b ? -1 : a > b ? 1 : 0);
  })[0];
}

/** The file the source pane shows first: the preferred entry file, else a likely entry by name, else the first. */
export function initialFile(scan: Pick<ProjectScanResult, 'entryFiles'>, files: readonly string[]): string {
  return (
    preferredEntryFile(scan.entryFiles) ??
    files.find((path) => path.includes('index') || path.includes('main') || path.includes('App')) ??
    files[0] ??
    ''
  );
}

/** The listed file a panel's path stands for: itself, else the first that ends with it, that it ends with, or that contains it. */
export function resolveListedPath(files: readonly string[], path: string): string {
  if (files.includes(path)) return path;
  return (
    files.find((file) => file.endsWith(path)) ??
    files.find((file) => path.endsWith(file)) ??
    files.find((file) => file.includes(path)) ??
    path
  );
}

/** The last name of a path, trailing slashes left aside ("" for the root). */
export function lastPathName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1);
}

/** What the top bar names after its "/": the open file, else the project, else the project's folder. */
export function headerName(selectedFile: string, scan: Pick<ProjectScanResult, 'projectName' | 'sourcePath'>): string {
  return lastPathName(selectedFile) || (scan.projectName ?? '').trim() || lastPathName(scan.sourcePath ?? '');
}

/** The number of lines of a text split at line feeds. */
export function lineCountOf(content: string): number {
  return content.split("\n").length;
}
