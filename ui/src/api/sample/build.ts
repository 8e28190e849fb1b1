// Assembles one language's sample book from its texts and the structure that
// every language shares: ids, orders, file paths, counts and line ranges.
import type { FileSummary, ProjectMap, ProjectScanResult } from '../types';
import {
  SAMPLE_CHAPTER_IDS,
  SAMPLE_FILE_PATHS,
  SAMPLE_FIXED_TIME,
  SAMPLE_MAP_SOURCE,
  SAMPLE_SCAN_PROJECT_NAME,
  SAMPLE_SCAN_SOURCE_HASH,
  SAMPLE_SOURCE_PATH,
} from './identity';
import type { SampleBookData, SampleExplainRule, SampleTexts } from './sampleTypes';
import { SAMPLE_SOURCE_FILES_EN } from './sourceFilesEn';
import { SAMPLE_SOURCE_FILES_ZH } from './sourceFilesZh';

const { reactive: REACTIVE, vnode: VNODE, renderer: RENDERER } = SAMPLE_FILE_PATHS;
const [CH1, CH2, CH3] = SAMPLE_CHAPTER_IDS;

/** Keywords of the six explanation rules that every language has, in rule order. */
const SHARED_KEYWORDS: readonly string[][] = [
  ['proxy', 'reactive'],
  ['track', 'targetmap'],
  ['trigger'],
  ['ref', 'refimpl', '.value'],
  ['vnode', 'shapeflag'],
  ['patch', 'diff', 'renderer'],
];

/** The package dependency chart, the same in every language. */
const MODULE_DEPENDENCIES_DIAGRAM = [
  'flowchart LR',
  '  reactivity["@vue/reactivity"] --> runtimeCore["@vue/runtime-core"]',
  '  runtimeCore --> runtimeDom["@vue/runtime-dom"]',
].join('\n');

export function sourceFilesOf(variant: 'zh' | 'en'): Readonly<Record<string, string>> {
  return variant === 'zh' ? SAMPLE_SOURCE_FILES_ZH : SAMPLE_SOURCE_FILES_EN;
}

/** Number of lines of a file text that ends with a line break. */
export function lineCountOf(text: string): number {
  return text.endsWith('\n') ? text.split('\n').length - 1 : text.split('\n').length;
}

/**
 * First and last line (1-based) of the declaration that begins with `head`:
 * from its line to the first later line that closes it at the same indentation.
 */
export function declarationRange(text: string, head: string): { startLine: number; endLine: number } {
  const lines = text.split('\n');
  const start = lines.findIndex((line) => line.trimStart().startsWith(head));
  if (start < 0) throw new Error(`sample source has no declaration "${head}"`);
  const indent = lines[start].length - lines[start].trimStart().length;
  const closing = ' '.repeat(indent) + '}';
  const end = lines.findIndex((line, index) => index > start && line === closing);
  if (end < 0) throw new Error(`sample source never closes "${head}"`);
  return { startLine: start + 1, endLine: end + 1 };
}

export function buildSampleBook(texts: SampleTexts): SampleBookData {
  const files = sourceFilesOf(texts.sources);
  const reactiveText = files[REACTIVE];
  const vnodeText = files[VNODE];
  const rendererText = files[RENDERER];
  const chapterTitles = texts.chapters.map((chapter) => chapter.title);

  const outline = {
    bookTitle: texts.bookTitle,
    summary: texts.outlineSummary,
    chapters: texts.chapters.map((chapter, index) => ({
      id: SAMPLE_CHAPTER_IDS[index],
      order: index + 1,
      title: chapter.title,
      summary: chapter.summary,
      keyFiles: index < 2 ? [REACTIVE] : [VNODE, RENDERER],
      status: 'completed',
    })),
  };

  const glossaryChapters = [CH1, CH1, CH2, CH3];
  const glossary = {
    terms: texts.glossary.map((term, index) => ({
      term: term.term,
      definition: term.definition,
      plainExplanation: term.plainExplanation,
      firstChapterId: glossaryChapters[index],
    })),
  };

  const chapters = texts.chapters.map((chapter, index) => ({
    id: SAMPLE_CHAPTER_IDS[index],
    order: index + 1,
    title: chapter.title,
    fileName: `${SAMPLE_CHAPTER_IDS[index]}.md`,
    content: chapter.content.replace(/\n+$/, ''),
  }));

  const { map } = texts;
  const track = declarationRange(reactiveText, 'export function track');
  const trigger = declarationRange(reactiveText, 'export function trigger');
  const stepRanges = [
    { startLine: track.startLine, endLine: trigger.endLine },
    declarationRange(vnodeText, 'export function createVNode'),
    declarationRange(rendererText, 'function patchKeyedChildren'),
  ];
  const stepKinds = ['concept', 'architecture', 'deep-dive'];
  const stepFiles = [REACTIVE, VNODE, RENDERER];
  const projectMap: ProjectMap = {
    version: 1,
    builtAt: SAMPLE_FIXED_TIME,
    mapSource: SAMPLE_MAP_SOURCE,
    overview: {
      projectName: SAMPLE_SCAN_PROJECT_NAME,
      bookTitle: texts.bookTitle,
      summary: map.summary,
      oneLiner: map.oneLiner,
      problemSolved: map.problemSolved,
      techStack: ['TypeScript', 'ES6 Proxy', 'Virtual DOM', 'Monorepo'],
    },
    layers: [
      { id: 'layer-reactivity', ...map.layers[0], moduleIds: ['mod-reactivity'] },
      { id: 'layer-runtime', ...map.layers[1], moduleIds: ['mod-vnode', 'mod-renderer'] },
    ],
    modules: [
      { id: 'mod-reactivity', ...map.modules[0], keyFiles: [REACTIVE], dependsOn: [], order: 1 },
      { id: 'mod-vnode', ...map.modules[1], keyFiles: [VNODE], dependsOn: [], order: 2 },
      { id: 'mod-renderer', ...map.modules[2], keyFiles: [RENDERER], dependsOn: ['mod-vnode'], order: 3 },
    ],
    learningPath: map.steps.map((step, index) => ({
      id: `step-${index + 1}`,
      title: step.title,
      kind: stepKinds[index],
      reason: step.reason,
      chapterId: SAMPLE_CHAPTER_IDS[index],
      filePath: stepFiles[index],
      ...stepRanges[index],
      goals: [...step.goals],
    })),
    conceptDistribution: map.concepts.map((term, index) => ({
      term,
      chapterId: SAMPLE_CHAPTER_IDS[index],
      chapterTitle: chapterTitles[index],
    })),
    keyFunctions: [
      {
        name: 'reactive',
        kind: 'function',
        filePath: REACTIVE,
        ...declarationRange(reactiveText, 'export function reactive'),
        chapterIds: [CH1],
        factCount: 3,
        significance: map.significance[0],
      },
      {
        name: 'createVNode',
        kind: 'function',
        filePath: VNODE,
        ...declarationRange(vnodeText, 'export function createVNode'),
        chapterIds: [CH2],
        factCount: 2,
        significance: map.significance[1],
      },
      {
        name: 'createRenderer',
        kind: 'function',
        filePath: RENDERER,
        ...declarationRange(rendererText, 'export function createRenderer'),
        chapterIds: [CH3],
        factCount: 4,
        significance: map.significance[2],
      },
    ],
    diagrams: {
      architectureLayers: map.architectureDiagram,
      moduleDependencies: MODULE_DEPENDENCIES_DIAGRAM,
      dataFlow: map.dataFlowDiagram,
    },
  };

  const fileOrder = [REACTIVE, VNODE, RENDERER];
  const coreFileSummaries: FileSummary[] = fileOrder.map((path, index) => ({
    path,
    preview: texts.scan.previews[index],
    lineCount: lineCountOf(files[path]),
  }));
  const totalLines = coreFileSummaries.reduce((sum, file) => sum + file.lineCount, 0);
  const scanResult: ProjectScanResult = {
    projectName: SAMPLE_SCAN_PROJECT_NAME,
    sourcePath: SAMPLE_SOURCE_PATH,
    sourceHash: SAMPLE_SCAN_SOURCE_HASH,
    fileCount: 3,
    totalLines,
    languages: [{ language: 'TypeScript', fileCount: 3, lineCount: totalLines }],
    techStack: ['TypeScript', 'Vue 3', 'Monorepo', 'Reactivity', 'Virtual DOM'],
    coreModules: ['@vue/reactivity', '@vue/runtime-core'],
    entryFiles: [REACTIVE, RENDERER],
    sourceFiles: [...fileOrder],
    directoryTree: texts.scan.directoryTree,
    dependencySummary: texts.scan.dependencySummary,
    coreFileSummaries,
    scannedAt: SAMPLE_FIXED_TIME,
    sourceFilesTotal: 3,
    sourceFilesTruncated: false,
  };

  const explainRules: SampleExplainRule[] = SHARED_KEYWORDS.map((keywords, index) => ({
    matchKeywords: [...keywords, ...texts.explain.extraKeywords[index]],
    entry: texts.explain.entries[index],
  }));

  const bookName = texts.bookTitle.replace(/\s*[（(][^（()）]*[)）]\s*$/u, '');
  const { explain } = texts;
  const fallbackExplain = (selectedText: string) => ({
    professional: explain.fallbackProfessional(bookName, `${Array.from(selectedText).slice(0, 40).join('')}...`),
    plainExplanation: explain.fallbackPlain,
    metaphor: explain.fallbackMetaphor,
    deepDive: explain.fallbackDeepDive,
  });

  return {
    language: texts.language,
    bookTitle: texts.bookTitle,
    sectionTitle: texts.sectionTitle,
    topic: texts.topic,
    outline,
    glossary,
    chapters,
    projectMap,
    scanResult,
    explainRules,
    fallbackExplain,
  };
}
