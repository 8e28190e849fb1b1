// The heuristic brief: a one-screen description of a project built from its
// scan, and, when present, its project map and manifest texts.
import { isSampleProject } from '../../../api/sample';
import type { ProjectMap, ProjectScanResult } from '../../../api/types';
import {
  classifyArchitectureLayers,
  cleanSourceFiles,
  distinctFileLabels,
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
import { CHECK_WORDS, namedFiles, scanFacts, type ScanFacts } from './facts';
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

/**
 * The role of a key file of a project of no known kind, from what the scan
 * shows: an entry file, a package's initialiser or a header by its name, else
 * its size; the GPU roles above would name work the project may not do.
 */
function factRoleOf(path: string, facts: ScanFacts, t: Translate): string {
  if (facts.entries.includes(path)) return t('roles.entry');
  const name = fileNameOf(path);
  if (/^__init__\.py$|^mod\.rs$|^index\.[cm]?[jt]sx?$/.test(name)) return t('roles.packageIndex');
  if (/\.(h|hpp|hh)$/.test(name)) return t('roles.headerFile');
  const lines = facts.lines.get(path);
  return lines !== undefined ? t('roles.lines', { lines }) : t('roles.source');
}

const firstNonEmpty = (...values: (string | undefined | null)[]) => values.find((v) => typeof v === 'string' && v !== '');

function keyModuleDetails(
  scan: ProjectScanResult,
  map: ProjectMap | null | undefined,
  t: Translate,
  facts: ScanFacts | null,
): KeyModuleDetail[] {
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
    .map((path) => ({
      name: fileNameOf(path),
      path,
      role: facts ? factRoleOf(path, facts, t) : roleOf(path, t),
      keySymbols: shownOnly(evidence, symbols[path] ?? []),
    }));
}

const code = (text: string) => `\`${text}\``;

/** The summary of a project of no known kind: its size, languages, entry files and largest folders. */
function factSummary(scan: ProjectScanResult, facts: ScanFacts, locale: string, t: Translate): string {
  const sep = t('paragraphs.listSeparator');
  const sentences = [t('brief.factFiles', { files: scan.fileCount, lines: scan.totalLines.toLocaleString(locale) })];
  const languages = (scan.languages ?? []).slice(0, 3);
  if (languages.length > 0) {
    sentences.push(
      t('brief.factLanguages', { items: languages.map((l) => t('brief.factLanguage', { language: l.language, files: l.fileCount })).join(sep) }),
    );
  }
  sentences.push(
    facts.entries.length > 0
      ? t('brief.factEntries', { items: facts.entries.slice(0, 3).map(code).join(sep) })
      : t('brief.factNoEntries'),
  );
  if (facts.folders.length > 0) {
    sentences.push(
      t('brief.factFolders', {
        items: facts.folders.slice(0, 3).map((folder) => t('brief.factFolder', { folder: code(`${folder.name}/`), files: folder.files })).join(sep),
      }),
    );
  }
  return sentences.reduce((first, next) => t('brief.sentenceJoin', { first, next }));
}

/** How the project is used, where the scan shows it: started from its entry files. */
const factUsage = (facts: ScanFacts, t: Translate) =>
  facts.entries.length > 0 ? t('brief.factUsage', { items: facts.entries.slice(0, 3).map(code).join(t('paragraphs.listSeparator')) }) : '';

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
  // A technology the languages already name is not said twice ("Python · Python").
  const said = new Set(allLanguages.map((language) => language.toLowerCase()));
  const techStack = (scan.techStack ?? []).filter((label) => !said.has(label.toLowerCase()));
  const techBase =
    techStack.length > 0 || (scan.techStack ?? []).length === 0
      ? `${allLanguages.join(' / ')} · ${techStack.length > 0 ? techStack.slice(0, 4).join(' + ') : t('brief.techBaseLocal')}`
      : allLanguages.join(' / ');

  const overview = projectMap?.overview;
  // The host titles a map it makes from a scan "{name} 项目地图": no title of the project's own.
  const mapTitle = projectMap?.mapSource === 'scan-heuristic' ? undefined : overview?.bookTitle;
  const name = firstNonEmpty(mapTitle, overview?.projectName, readme.title, manifest.name, scan.projectName) ?? '';
  // A project of no known kind: what the scan shows, never a capability it cannot see.
  const facts = profile.id === 'GENERAL' ? scanFacts(scan) : null;
  const headline =
    firstNonEmpty(overview?.oneLiner) ??
    (facts
      ? languages[0]
        ? t('brief.factHeadline', { name: scan.projectName, language: mainLanguage, files: scan.fileCount })
        : t('brief.factHeadlineBare', { name: scan.projectName, files: scan.fileCount })
      : profile.headline);
  const problemSolved = firstNonEmpty(overview?.problemSolved) ?? profile.problemSolved;

  let functionalSummary: string;
  if (overview?.summary) functionalSummary = overview.summary;
  else if (manifest.description)
    functionalSummary = t('brief.summaryFromManifest', { name, description: manifest.description, fileCount: scan.fileCount, count: scan.fileCount });
  else if (readme.summary && !readme.summary.startsWith('Optimized')) functionalSummary = readme.summary;
  else if (facts) functionalSummary = factSummary(scan, facts, locale, t);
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
            files: distinctFileLabels(layer.representativeFiles).join(', '),
            fileCount: layer.fileCount,
            count: layer.fileCount,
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
    usageForm: facts ? factUsage(facts, t) : profile.usageForm,
    boundarySafeguards: facts ? namedFiles(facts.files, CHECK_WORDS, 3).map(({ path, word }) => t('facts.namedFile', { file: `\`${path}\``, word })) : [...profile.boundarySafeguards],
    keyModuleDetails: keyModuleDetails(scan, projectMap, t, facts),
  };
}
