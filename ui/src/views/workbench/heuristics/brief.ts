// The heuristic brief: a one-screen description of a project built from its
// scan, and, when present, its project map and manifest texts.
import { isSampleProject } from '../../../api/sample';
import type { ProjectMap, ProjectScanResult } from '../../../api/types';
import {
  classifyArchitectureLayers,
  cleanSourceFiles,
  fileNameOf,
  isNoiseSourceFile,
  keySymbolsByPath,
  parseCargoToml,
  parsePackageJson,
  parseReadme,
  roundHalfUp,
  type ManifestInfo,
} from './helpers';
import { scanEvidence, shownOnly } from './evidence';
import { detectDomainProfile } from './profiles';
import type { KeyModuleDetail, RepresentationBrief } from './records';
import { sampleProjectBrief } from './sampleBrief';
import { currentLanguage, heuristicTexts, type Translate } from './texts';

/** Contents of the project's README, "package.json" and "Cargo.toml", each optional. */
export interface ProjectTexts {
  readme?: string;
  packageJson?: string;
  cargoToml?: string;
}

const KEY_FILE_ENDINGS = ['.h', '.hpp', '.cc', '.cu', '.cpp', '.ts'];
const MAX_KEY_MODULES = 6;

// The first test that matches a lower-cased path names its role.
const ROLES: { test: (p: string) => boolean; role: string }[] = [
  { test: (p) => p.endsWith('.h') || p.endsWith('.hpp'), role: 'header' },
  { test: (p) => p.includes('all_reduce') || p.includes('reduce'), role: 'reduce' },
  { test: (p) => p.includes('p2p') || p.includes('transport'), role: 'p2p' },
  { test: (p) => p.includes('topo') || p.includes('graph'), role: 'topo' },
  { test: (p) => ['device', 'kernel', 'prims'].some((s) => p.includes(s)), role: 'device' },
  { test: (p) => p.includes('init'), role: 'init' },
  { test: (p) => p.includes('tuning'), role: 'tuning' },
  { test: (p) => p.includes('ras'), role: 'ras' },
];

function roleOf(path: string, t: Translate): string {
  const p = path.toLowerCase();
  return t(`roles.${ROLES.find((r) => r.test(p))?.role ?? 'other'}`);
}

const firstNonEmpty = (...values: (string | undefined | null)[]) => values.find((v) => typeof v === 'string' && v !== '');

function keyModuleDetails(scan: ProjectScanResult, map: ProjectMap | null | undefined, t: Translate): KeyModuleDetail[] {
  const listed: string[] = [];
  const add = (path: string) => {
    if (!isNoiseSourceFile(path) && !listed.includes(path)) listed.push(path);
  };
  for (const module of map?.modules ?? []) for (const path of module.keyFiles ?? []) add(path);
  for (const path of cleanSourceFiles(scan)) {
    if (listed.length >= MAX_KEY_MODULES) break;
    if (KEY_FILE_ENDINGS.some((ending) => path.endsWith(ending))) add(path);
  }
  const symbols = keySymbolsByPath(scan.coreFileSummaries ?? []);
  // Only names the previews show: a file's stem is no symbol of it.
  const evidence = scanEvidence(scan);
  return listed
    .slice(0, MAX_KEY_MODULES)
    .map((path) => ({ name: fileNameOf(path), path, role: roleOf(path, t), keySymbols: shownOnly(evidence, symbols[path] ?? []) }));
}

/**
 * The brief of a scanned project. Pure: the same scan, map, texts and
 * language give the same brief. The language picks the fixed texts and
 * groups the digits of the line count.
 */
export function extractProjectBrief(
  scan: ProjectScanResult,
  projectMap?: ProjectMap | null,
  texts: ProjectTexts = {},
  locale: string = currentLanguage(),
): RepresentationBrief {
  const t = heuristicTexts(locale);
  if (isSampleProject(scan.sourcePath)) return sampleProjectBrief(scan, t);

  const profile = detectDomainProfile(scan, t);
  let manifest: ManifestInfo = {};
  if (texts.packageJson) manifest = parsePackageJson(texts.packageJson);
  else if (texts.cargoToml) manifest = parseCargoToml(texts.cargoToml);
  const readme = texts.readme ? parseReadme(texts.readme) : {};

  const languages = scan.languages ?? [];
  const mainLanguage = languages[0]?.language ?? 'C++';
  const share =
    scan.totalLines > 0 && languages[0] ? roundHalfUp((languages[0].lineCount / scan.totalLines) * 100) : 70;
  const allLanguages = [mainLanguage, ...languages.slice(1, 3).map((l) => l.language)];
  const techStack = scan.techStack ?? [];
  const techBase = `${allLanguages.join(' / ')} · ${techStack.length > 0 ? techStack.slice(0, 4).join(' + ') : t('brief.techBaseLocal')}`;

  const overview = projectMap?.overview;
  const name =
    firstNonEmpty(overview?.bookTitle, overview?.projectName, readme.title, manifest.name, scan.projectName) ?? '';
  const headline = firstNonEmpty(overview?.oneLiner) ?? profile.headline;
  const problemSolved = firstNonEmpty(overview?.problemSolved) ?? profile.problemSolved;

  let functionalSummary: string;
  if (overview?.summary) functionalSummary = overview.summary;
  else if (manifest.description)
    functionalSummary = t('brief.summaryFromManifest', { name, description: manifest.description, fileCount: scan.fileCount });
  else if (readme.summary && !readme.summary.startsWith('Optimized')) functionalSummary = readme.summary;
  else functionalSummary = t('brief.summaryFromHeadline', { headline });

  const modules = projectMap?.modules ?? [];
  const layers = projectMap?.layers ?? [];
  const architectureLayers =
    layers.length > 0
      ? layers.map((layer, i) =>
          t('brief.mapLayer', { number: `0${i + 1}`, name: layer.name, description: layer.description }),
        )
      : classifyArchitectureLayers(scan.sourceFiles ?? [], t).map((layer, i) =>
          t('brief.scanLayer', {
            number: `0${i + 1}`,
            name: layer.name,
            files: layer.representativeFiles.map(fileNameOf).join(', '),
            fileCount: layer.fileCount,
            percentage: layer.percentage,
          }),
        );

  const totalLines = scan.totalLines.toLocaleString(locale);
  return {
    title: t('brief.title', { name }),
    headline,
    functionalSummary,
    analogy: profile.analogy,
    problemSolved,
    // Size and language only: the scan cannot tell how the layers depend on each other.
    structuralSummary: t('brief.structuralSummary', { fileCount: scan.fileCount, totalLines, language: mainLanguage, share }),
    coreFunctions: profile.coreFunctions.map((f) => ({ ...f })),
    codebaseModules: modules.map((module) => ({
      id: module.id,
      name: module.title,
      description: module.coreFocus || module.summary,
      whyNeeded: module.whyExists || module.keyTakeaway || '',
      keyFiles: module.keyFiles,
    })),
    workflowSteps: profile.workflowSteps.map((s) => ({ ...s })),
    keyFeatures: profile.coreFunctions.map((f) => t('brief.keyFeature', { name: f.name, description: f.description })),
    architectureLayers,
    techBase,
    metrics: { totalFiles: scan.fileCount, totalLines: scan.totalLines, primaryLanguage: mainLanguage },
    domainPurpose: problemSolved,
    dataPipelineFlow: profile.dataPipelineFlow,
    targetAudience: profile.targetAudience,
    usageForm: profile.usageForm,
    boundarySafeguards: [...profile.boundarySafeguards],
    keyModuleDetails: keyModuleDetails(scan, projectMap, t),
  };
}
