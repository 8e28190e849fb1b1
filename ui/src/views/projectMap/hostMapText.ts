// The fixed texts the host writes into a map it builds without a language
// model (Chinese in the file), shown in the interface language: layer names
// and descriptions, for a scan-made map its module, reading-order and
// overview texts (both forms of its summary), for a book-made map its chapter
// focus, front-matter steps and reading reasons. Texts the host did not write,
// or no longer recognisable, stay as stored. Every view that shows a map the
// host made takes it through here (see useShownProjectMap).
import type { MapText, ProjectMap, ProjectMapLayer, ProjectMapLearningStep, ProjectMapModule } from '../../api/types';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

const LAYER_KEYS: Record<string, string> = {
  src: 'layerSrc',
  lib: 'layerLib',
  inc: 'layerInclude',
  include: 'layerInclude',
  doc: 'layerDocs',
  docs: 'layerDocs',
  test: 'layerTests',
  tests: 'layerTests',
  root: 'layerRoot',
};

const HOST_TEXTS = {
  entryTitle: '程序入口',
  entryFocus: '理解程序从哪里启动、主流程如何展开',
};

function layerName(key: string, t: Translate): string {
  const known = LAYER_KEYS[key];
  return known ? t(`mapHeuristics.${known}`) : t('mapHeuristics.layerDir', { key });
}

/** The host's name of a region made of one top-level file. */
const hostFileName = (key: string) => `${key} 文件`;

function localizeLayer(layer: ProjectMapLayer, t: Translate): ProjectMapLayer {
  if (!layer.id.startsWith('layer-')) return layer;
  const key = layer.id.slice('layer-'.length);
  const description = /^聚合 (\d+) 个书籍模块，主要覆盖 (.*) (目录下|文件中)的关键源码。$/.exec(layer.description ?? '');
  const descriptionKey = description?.[3] === '文件中' ? 'mapHeuristics.layerFileDescription' : 'mapHeuristics.layerDescription';
  let name = layer.name;
  if (layer.name === layerName(key, zhCN)) name = layerName(key, t);
  else if (layer.name === hostFileName(key)) name = t('mapHeuristics.layerFile', { key });
  return {
    ...layer,
    name,
    description: description ? t(descriptionKey, { count: Number(description[1]), key: description[2] }) : layer.description,
  };
}

/** The host's own Chinese texts, to recognise what it wrote. */
const ZH: Record<string, string> = {
  layerSrc: '源码核心层',
  layerLib: '库与公共组件层',
  layerInclude: '头文件与接口层',
  layerDocs: '文档层',
  layerTests: '测试与验证层',
  layerRoot: '项目根目录',
};
const zhCN: Translate = (key, values) => {
  const name = key.replace(/^mapHeuristics\./, '');
  if (name === 'layerDir') return `${String(values?.key)}/ 模块区`;
  return ZH[name] ?? key;
};

// Simplified Chinese keeps the host's digits as written.
const count = (value: string, language: string) => (language === 'zh-CN' ? value : Number(value).toLocaleString(language));

/**
 * The lines the scan writes as its dependency summary ("核心模块: src",
 * "入口文件: 无", "- Python: 3 文件, 120 行"), as sentences; null when a line
 * is not one of them.
 */
function dependencyFacts(summary: string, t: Translate, language: string): string | null {
  const list = (items: string) => items.split(', ').join(t('mapHeuristics.listSeparator'));
  const facts: string[] = [];
  const shares: string[] = [];
  for (const line of summary.split('\n').map((text) => text.trim()).filter(Boolean)) {
    const labelled = /^(核心第三方依赖|核心模块|入口文件): (.*)$/.exec(line);
    const share = /^- (.+): (\d+) 文件, (\d+) 行$/.exec(line);
    if (labelled) {
      const key = { 核心第三方依赖: 'factDependencies', 核心模块: 'factCoreModules', 入口文件: 'factEntryFiles' }[labelled[1]];
      facts.push(labelled[2] === '无' ? t(`mapHeuristics.${key}None`) : t(`mapHeuristics.${key}`, { items: list(labelled[2]) }));
    } else if (share) {
      // Documents and data (Markdown, JSON) are listed with their files only: the scan counts no lines of them.
      shares.push(
        share[3] === '0'
          ? t('mapHeuristics.languageShareFiles', { language: share[1], files: count(share[2], language) })
          : t('mapHeuristics.languageShare', { language: share[1], files: count(share[2], language), lines: count(share[3], language) }),
      );
    } else if (line !== '语言分布:') {
      return null;
    }
  }
  if (shares.length > 0) facts.push(t('mapHeuristics.factLanguages', { items: shares.join(t('mapHeuristics.listSeparator')) }));
  if (facts.length === 0) return null;
  return facts.reduce((first, next) => t('common.sentenceJoin', { first, next }));
}

/**
 * The overview summary of a scan-made map in either of the host's two forms:
 * "{name} 共 {files} 个源文件、{lines} 行代码。建议先阅读入口与核心模块，再深入子系统。"
 * and, with a dependency summary, "{summary}。{name} 共 {files} 个源文件、{lines} 行代码。".
 * Null when the text is neither.
 */
function scanMapSummary(text: string, name: string, t: Translate, language: string): string | null {
  const values = (files: string, lines: string) => ({ name, files: count(files, language), lines: count(lines, language) });
  const plain = /^(.+) 共 (\d+) 个源文件、(\d+) 行代码。建议先阅读入口与核心模块，再深入子系统。$/.exec(text);
  if (plain && plain[1] === name) return t('mapHeuristics.summary', values(plain[2], plain[3]));
  // Simplified Chinese reads the host's lines as they are, but for a language of no counted lines.
  if (language === 'zh-CN' && !/^- .+: \d+ 文件, 0 行(?=$|。)/m.test(text)) return null;
  const withFacts = /^([^]*)。(.+) 共 (\d+) 个源文件、(\d+) 行代码。$/.exec(text);
  if (!withFacts || withFacts[2] !== name) return null;
  const facts = dependencyFacts(withFacts[1], t, language);
  return facts === null ? null : t('mapHeuristics.summaryWithFacts', { facts, ...values(withFacts[3], withFacts[4]) });
}

function localizeModule(module: ProjectMapModule, t: Translate): ProjectMapModule {
  const out = { ...module };
  if (module.id === 'mod-entry') {
    if (module.title === HOST_TEXTS.entryTitle) out.title = t('mapHeuristics.entryTitle');
    const files = /^入口文件：(.*)$/.exec(module.summary ?? '');
    if (files) out.summary = t('mapHeuristics.entrySummary', { files: files[1].split('、').join(t('mapHeuristics.listSeparator')) });
    if (module.coreFocus === HOST_TEXTS.entryFocus) out.coreFocus = t('mapHeuristics.entryFocus');
    return out;
  }
  const segment = /^mod-seg-(.+)$/.exec(module.id);
  if (segment) {
    const key = segment[1];
    if (module.title === layerName(key, zhCN)) out.title = layerName(key, t);
    else if (module.title === hostFileName(key)) out.title = t('mapHeuristics.layerFile', { key });
    if (module.summary === `按顶层目录聚合的模块：${key}`) out.summary = t('mapHeuristics.segSummary', { key });
    if (module.summary === `顶层源文件：${key}`) out.summary = t('mapHeuristics.segFileSummary', { key });
    if (module.coreFocus === `浏览 ${key} 下的主要源文件`) out.coreFocus = t('mapHeuristics.segFocus', { key });
    if (module.coreFocus === `阅读 ${key} 文件的源码`) out.coreFocus = t('mapHeuristics.segFileFocus', { key });
    return out;
  }
  const core = /^扫描识别的核心模块：(.*)$/.exec(module.summary ?? '');
  if (core) {
    const name = core[1];
    out.summary = t('mapHeuristics.coreSummary', { name });
    if (module.coreFocus === `${name} 目录/模块下的关键实现与协作关系`) out.coreFocus = t('mapHeuristics.coreFocus', { name });
  }
  return out;
}

function localizeStep(
  step: ProjectMapLearningStep,
  stored: Map<string, ProjectMapModule>,
  shown: Map<string, ProjectMapModule>,
  t: Translate,
): ProjectMapLearningStep {
  if (step.id === 'overview' && step.kind === 'overview') {
    const reason = /^先建立全局印象：(\d+) 文件 \/ (\d+) 行 \/ 技术栈 (.*)$/.exec(step.reason ?? '');
    return {
      ...step,
      title: step.title === '项目概览' ? t('mapHeuristics.overviewTitle') : step.title,
      reason: reason
        ? t('mapHeuristics.overviewReason', {
            files: reason[1],
            lines: reason[2],
            stack: reason[3] === '待识别' ? t('mapHeuristics.stackUnknown') : reason[3].split('、').join(t('mapHeuristics.listSeparator')),
          })
        : step.reason,
    };
  }
  const module = shown.get(step.id);
  if (!module) return step;
  const before = stored.get(step.id);
  const after = /^建议在 (.*) 之后阅读。$/.exec(step.reason ?? '');
  let reason = step.reason;
  if (after) {
    // Titles of the modules it depends on, in the interface language where the host wrote them.
    const titles = (before?.dependsOn ?? []).map((id) => shown.get(id)?.title).filter((title): title is string => Boolean(title));
    reason = t('mapHeuristics.readAfter', {
      titles: titles.length > 0 ? titles.join(t('mapHeuristics.listSeparator')) : after[1],
    });
  } else if (before && step.reason === before.coreFocus) {
    reason = module.coreFocus;
  }
  return { ...step, title: step.title === before?.title ? module.title : step.title, reason };
}

/**
 * A fixed text kept as a message key with its values, in the interface
 * language; undefined when there is none or it is not one of the map's own
 * keys (a file written by hand, or by a later version).
 */
export function mapTextSaid(message: MapText | null | undefined, t: Translate): string | undefined {
  if (!message || typeof message.key !== 'string' || !message.key.startsWith('mapHeuristics.')) return undefined;
  const titles = Array.isArray(message.titles) ? message.titles.filter((title) => typeof title === 'string') : [];
  return t(message.key, { titles: titles.join(t('mapHeuristics.listSeparator')) });
}

/** The steps a book map gives its front matter and appendices: id, with the host's title and reason. */
const BOOK_SPECIAL_STEPS: Record<string, [string, string]> = {
  preface: ['前言', '了解本书目标与生成声明。'],
  prerequisites: ['阅读前必读', '补齐阅读本书所需的前置背景。'],
  glossary: ['术语表', '回顾全书关键概念定义。'],
  about: ['关于原项目', '回到原项目背景与仓库信息。'],
};
const BOOK_CHAPTER_FOCUS = '本章核心模块与关键源码文件';

/**
 * A chapter step's reason as a book map writes it without a message key (books
 * stored before the key was kept), in the interface language; `names` gives
 * the chapters a step waits for, by title where they are known.
 */
export function bookStepReasonText(reason: string, t: Translate, names: (written: string) => string = (written) => written): string | null {
  if (reason === '基础模块，建议优先阅读。') return t('mapHeuristics.chapterFirst');
  if (reason === '按大纲顺序继续阅读。') return t('mapHeuristics.chapterInOrder');
  const after = /^依赖 (.*) 后再读本章，便于理解上下文。$/.exec(reason);
  if (after) return t('mapHeuristics.chapterAfter', { titles: names(after[1].split('、').join(t('mapHeuristics.listSeparator'))) });
  const path = /^建议在 (.*) 之后阅读。$/.exec(reason);
  if (path) return t('mapHeuristics.readAfter', { titles: names(path[1].split('、').join(t('mapHeuristics.listSeparator'))) });
  return null;
}

/** A front-matter or appendix step's title and reason, when they are the ones a book map writes. */
export function bookSpecialStepText(step: { id: string; title: string; reason?: string | null }, t: Translate) {
  const special = Object.prototype.hasOwnProperty.call(BOOK_SPECIAL_STEPS, step.id) ? BOOK_SPECIAL_STEPS[step.id] : undefined;
  return {
    title: special && step.title === special[0] ? t(`mapHeuristics.${step.id}Title`) : step.title,
    reason: special && step.reason === special[1] ? t(`mapHeuristics.${step.id}Reason`) : step.reason,
  };
}

/** A map built from a book's outline: chapter focus, front-matter steps and reading reasons. */
function localizeBookMap<M extends ProjectMap>(map: M, layers: M['layers'], t: Translate): M {
  const modules = Array.isArray(map.modules) ? map.modules : [];
  const titles = new Map(modules.map((module) => [module.id, mapTextSaid(module.titleMessage, t) ?? module.title]));
  // The chapters a step waits for, by title where the map knows them.
  const chapterNames = (stepId: string) => (written: string) => {
    const ids = modules.find((module) => module.id === stepId)?.dependsOn ?? [];
    const names = ids.map((id) => titles.get(id) ?? id);
    return names.length > 0 ? names.join(t('mapHeuristics.listSeparator')) : written;
  };
  const reasonOf = (step: ProjectMapLearningStep): ProjectMapLearningStep['reason'] =>
    mapTextSaid(step.reasonMessage, t) ?? bookStepReasonText(step.reason ?? '', t, chapterNames(step.id)) ?? step.reason;
  const overview = map.overview
    ? {
        ...map.overview,
        projectName:
          mapTextSaid(map.overview.projectNameMessage, t) ??
          (map.overview.projectName === '项目' ? t('mapHeuristics.bookMapProject') : map.overview.projectName),
        bookTitle:
          mapTextSaid(map.overview.bookTitleMessage, t) ??
          (map.overview.bookTitle === '未命名书籍' ? t('mapHeuristics.bookMapUntitledBook') : map.overview.bookTitle),
      }
    : map.overview;
  return {
    ...map,
    layers,
    overview,
    conceptDistribution: Array.isArray(map.conceptDistribution)
      ? map.conceptDistribution.map((entry) => {
          const said = mapTextSaid(entry.chapterTitleMessage, t);
          if (said !== undefined) return { ...entry, chapterTitle: said };
          if (entry.chapterTitle === '未关联章节') return { ...entry, chapterTitle: t('mapHeuristics.bookMapUnlinkedChapter') };
          return entry.chapterTitle === '章节' ? { ...entry, chapterTitle: t('mapHeuristics.bookMapChapter') } : entry;
        })
      : map.conceptDistribution,
    modules: modules.map((module) => {
      const title = mapTextSaid(module.titleMessage, t) ?? (module.title === '章节' ? t('mapHeuristics.bookMapChapter') : module.title);
      const coreFocus =
        mapTextSaid(module.coreFocusMessage, t) ?? (module.coreFocus === BOOK_CHAPTER_FOCUS ? t('mapHeuristics.chapterFocus') : module.coreFocus);
      return { ...module, title, coreFocus };
    }),
    learningPath: Array.isArray(map.learningPath)
      ? map.learningPath.map((step) => {
          if (step.kind === step.id && Object.prototype.hasOwnProperty.call(BOOK_SPECIAL_STEPS, step.id)) {
            const plain = bookSpecialStepText(step, t);
            return {
              ...step,
              title: mapTextSaid(step.titleMessage, t) ?? plain.title,
              reason: mapTextSaid(step.reasonMessage, t) ?? plain.reason ?? null,
            };
          }
          return { ...step, title: mapTextSaid(step.titleMessage, t) ?? step.title, reason: reasonOf(step) };
        })
      : map.learningPath,
  };
}

/** The map with the host's fixed texts in the interface language; other maps unchanged. */
export function localizeHostMap<M extends ProjectMap | null | undefined>(map: M, t: Translate, language: string): M {
  if (!map || (map.mapSource !== 'scan-heuristic' && map.mapSource !== 'book-heuristic')) return map;
  const layers = Array.isArray(map.layers) ? map.layers.map((layer) => localizeLayer(layer, t)) : map.layers;
  if (map.mapSource !== 'scan-heuristic') return localizeBookMap(map, layers, t);
  const modules = Array.isArray(map.modules) ? map.modules : [];
  const shownModules = modules.map((module) => localizeModule(module, t));
  const stored = new Map(modules.map((module) => [module.id, module]));
  const shown = new Map(shownModules.map((module) => [module.id, module]));
  const overview = map.overview && { ...map.overview };
  if (overview) {
    const name = overview.projectName ?? '';
    if (overview.bookTitle === `${name} 项目地图`) overview.bookTitle = t('mapHeuristics.bookTitle', { name });
    overview.summary = scanMapSummary(overview.summary ?? '', name, t, language) ?? overview.summary;
  }
  return {
    ...map,
    overview,
    layers,
    modules: shownModules,
    learningPath: Array.isArray(map.learningPath)
      ? map.learningPath.map((step) => localizeStep(step, stored, shown, t))
      : map.learningPath,
  };
}

const KNOWN_KINDS = new Set(['overview', 'module', 'chapter', 'preface', 'prerequisites', 'glossary', 'about', 'concept', 'architecture', 'deep-dive']);

/** A learning step's kind as a label: the kinds the host and the sample write, in the interface language; others as written. */
export function stepKindLabel(kind: string | null | undefined, t: Translate): string {
  const key = (kind ?? '').trim().toLowerCase();
  return KNOWN_KINDS.has(key) ? t(`mapHeuristics.kinds.${key}`) : (kind ?? '');
}
