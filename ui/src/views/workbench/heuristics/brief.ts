// The heuristic brief: a one-screen description of a project built from its
// scan, and, when present, its project map and manifest texts.
import i18next from 'i18next';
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

/** Contents of the project's README, "package.json" and "Cargo.toml", each optional. */
export interface ProjectTexts {
  readme?: string;
  packageJson?: string;
  cargoToml?: string;
}

const KEY_FILE_ENDINGS = ['.h', '.hpp', '.cc', '.cu', '.cpp', '.ts'];
const MAX_KEY_MODULES = 6;

const ROLES: { test: (p: string) => boolean; role: string }[] = [
  { test: (p) => p.endsWith('.h') || p.endsWith('.hpp'), role: '对外公共接口声明与核心常量定义' },
  { test: (p) => p.includes('all_reduce') || p.includes('reduce'), role: 'AllReduce 规约聚合核心算子' },
  { test: (p) => p.includes('p2p') || p.includes('transport'), role: '点对点跨卡零拷贝直传通道' },
  { test: (p) => p.includes('topo') || p.includes('graph'), role: '硬件拓扑感知与通信环路构建' },
  { test: (p) => ['device', 'kernel', 'prims'].some((s) => p.includes(s)), role: 'GPU 设备端汇编级规约执行内核' },
  { test: (p) => p.includes('init'), role: '全局初始化与通信域生命周期管理' },
  { test: (p) => p.includes('tuning'), role: '算法与通信协议自适应调优中枢' },
  { test: (p) => p.includes('ras'), role: '高可用容错与链路死锁监控' },
];
const DEFAULT_ROLE = '系统核心业务实现模块';

function roleOf(path: string): string {
  const p = path.toLowerCase();
  return ROLES.find((r) => r.test(p))?.role ?? DEFAULT_ROLE;
}

const firstNonEmpty = (...values: (string | undefined | null)[]) => values.find((v) => typeof v === 'string' && v !== '');

function keyModuleDetails(scan: ProjectScanResult, map: ProjectMap | null | undefined): KeyModuleDetail[] {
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
    .map((path) => ({ name: fileNameOf(path), path, role: roleOf(path), keySymbols: shownOnly(evidence, symbols[path] ?? []) }));
}

/**
 * The brief of a scanned project. Pure: the same scan, map, texts and locale
 * give the same brief. The locale only groups the digits of the line count.
 */
export function extractProjectBrief(
  scan: ProjectScanResult,
  projectMap?: ProjectMap | null,
  texts: ProjectTexts = {},
  locale: string = i18next.language || 'zh-CN',
): RepresentationBrief {
  if (isSampleProject(scan.sourcePath)) return sampleProjectBrief(scan);

  const profile = detectDomainProfile(scan);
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
  const techBase = `${allLanguages.join(' / ')} · ${techStack.length > 0 ? techStack.slice(0, 4).join(' + ') : '本地工程环境'}`;

  const overview = projectMap?.overview;
  const name =
    firstNonEmpty(overview?.bookTitle, overview?.projectName, readme.title, manifest.name, scan.projectName) ?? '';
  const headline = firstNonEmpty(overview?.oneLiner) ?? profile.headline;
  const problemSolved = firstNonEmpty(overview?.problemSolved) ?? profile.problemSolved;

  let functionalSummary: string;
  if (overview?.summary) functionalSummary = overview.summary;
  else if (manifest.description)
    functionalSummary = `《${name}》：${manifest.description}。全工程由 ${scan.fileCount} 个源文件组织构建，面向该领域的痛点提供系统化的高效解决方案。`;
  else if (readme.summary && !readme.summary.startsWith('Optimized')) functionalSummary = readme.summary;
  else functionalSummary = `${headline}。`;

  const modules = projectMap?.modules ?? [];
  const layers = projectMap?.layers ?? [];
  const architectureLayers =
    layers.length > 0
      ? layers.map((layer, i) => `0${i + 1} ${layer.name}：${layer.description}`)
      : classifyArchitectureLayers(scan.sourceFiles ?? []).map(
          (layer, i) =>
            `0${i + 1} ${layer.name} (${layer.representativeFiles.map(fileNameOf).join(', ')} 等 ${layer.fileCount} 个源文件，占比 ${layer.percentage}%)`,
        );

  const totalLines = scan.totalLines.toLocaleString(locale);
  return {
    title: `${name} 架构与功能透视概览`,
    headline,
    functionalSummary,
    analogy: profile.analogy,
    problemSolved,
    // Size and language only: the scan cannot tell how the layers depend on each other.
    structuralSummary: `全工程共由 ${scan.fileCount} 个源文件组织构建，代码规模约 ${totalLines} 行，主导语言为 ${mainLanguage}（代码行数占比约 ${share}%）。`,
    coreFunctions: profile.coreFunctions.map((f) => ({ ...f })),
    codebaseModules: modules.map((module) => ({
      id: module.id,
      name: module.title,
      description: module.coreFocus || module.summary,
      whyNeeded: module.whyExists || module.keyTakeaway || '',
      keyFiles: module.keyFiles,
    })),
    workflowSteps: profile.workflowSteps.map((s) => ({ ...s })),
    keyFeatures: profile.coreFunctions.map((f) => `${f.name}：${f.description}`),
    architectureLayers,
    techBase,
    metrics: { totalFiles: scan.fileCount, totalLines: scan.totalLines, primaryLanguage: mainLanguage },
    domainPurpose: problemSolved,
    dataPipelineFlow: profile.dataPipelineFlow,
    targetAudience: profile.targetAudience,
    usageForm: profile.usageForm,
    boundarySafeguards: [...profile.boundarySafeguards],
    keyModuleDetails: keyModuleDetails(scan, projectMap),
  };
}
