// Generation profiles: what a book's depth mode, reader profile and token
// strategy mean for the generation code — chapter caps, word ranges, token
// limits and source budgets, the writing guides that go into prompts, the
// estimates and the hints shown beside the settings. Pure functions and
// constant tables; nothing is stored.
import i18next from 'i18next';
import type { BookOutline, OutlineChapter } from '../api/types';
import { normalizeBookLanguage } from './languagePacks';
import { formatNumberRange } from '../locales/format';
import { DEFAULT_EXCLUDED_PATHS } from './defaultExclusions';

export type DepthMode = 'quick' | 'standard' | 'deep';
export type TokenStrategy = 'unlimited' | 'economical';

export const DEPTH_MODES: readonly DepthMode[] = ['quick', 'standard', 'deep'];
export const READER_PROFILES = ['beginner', 'experienced', 'maintainer'] as const;
export const TOKEN_STRATEGIES: readonly TokenStrategy[] = ['unlimited', 'economical'];

export const DEFAULT_GENERATION_SETTINGS = {
  depthMode: 'standard',
  readerProfile: 'experienced',
  bookLanguage: 'zh-CN',
  tokenStrategy: 'unlimited',
  excludedPaths: DEFAULT_EXCLUDED_PATHS,
} as const;

type DepthTable<T> = Record<DepthMode, T>;
type StrategyTable<T> = Record<TokenStrategy, DepthTable<T>>;

const CHAPTER_CAP: DepthTable<number> = { quick: 8, standard: 14, deep: 25 };

const WORD_RANGE: StrategyTable<string> = {
  economical: { quick: '1200-1800', standard: '2000-3000', deep: '3500-5000' },
  unlimited: { quick: '2000-3000', standard: '4000-6000', deep: '7000-9000' },
};
const MAX_OUTPUT: StrategyTable<number> = {
  economical: { quick: 2048, standard: 4096, deep: 6144 },
  unlimited: { quick: 4096, standard: 8192, deep: 12288 },
};
const SOURCE_BUDGET: StrategyTable<number> = {
  economical: { quick: 60000, standard: 100000, deep: 160000 },
  unlimited: { quick: 150000, standard: 300000, deep: 450000 },
};
const INPUT_ESTIMATE: StrategyTable<number> = {
  economical: { quick: 15000, standard: 25000, deep: 40000 },
  unlimited: { quick: 35000, standard: 75000, deep: 110000 },
};

function strategyOf(strategy: string | null | undefined): TokenStrategy {
  return strategy === 'economical' ? 'economical' : 'unlimited';
}

/** quick and deep as given; any other depth is standard. */
function depthOf(depth: string | null | undefined): DepthMode {
  return depth === 'quick' || depth === 'deep' ? depth : 'standard';
}

export function maxChaptersForDepth(depth: string): number {
  return CHAPTER_CAP[depthOf(depth)];
}
export function targetWordRange(depth: string, strategy: string = 'unlimited'): string {
  return WORD_RANGE[strategyOf(strategy)][depthOf(depth)];
}
export function chapterMaxOutputTokens(depth: string, strategy: string = 'unlimited'): number {
  return MAX_OUTPUT[strategyOf(strategy)][depthOf(depth)];
}
export function chapterSourceBudget(depth: string, strategy: string = 'unlimited'): number {
  return SOURCE_BUDGET[strategyOf(strategy)][depthOf(depth)];
}
export function chapterInputTokenEstimate(depth: string, strategy: string = 'unlimited'): number {
  return INPUT_ESTIMATE[strategyOf(strategy)][depthOf(depth)];
}

// ------------------------------------------------------------ writing guides

export function buildReaderProfileGuide(profile: string): string {
  if (profile === 'beginner') {
    return [
      '读者画像：小白（刚接触该项目或该语言栈）',
      '- 每个技术术语首次出现时，用一句话的类比或例子解释清楚',
      '- walkthrough 先整体后局部，并经常说明「这一步在做什么」',
      '- 可以保留设计思考，但不要堆砌未解释的高级概念',
      '- Mermaid 图优先使用步骤少而清晰的 flowchart',
    ].join('\n');
  }
  if (profile === 'maintainer') {
    return [
      '读者画像：维护者（需改代码、查 bug、做二次开发）',
      '- 极其硬核：少铺垫，多讲核心数据结构的内存布局、调用链、状态变化、错误路径以及性能与并发',
      '- walkthrough 逐行走读关键分支、宏或模板展开后的行为以及边界防护',
      '- 设计思考聚焦权衡取舍、扩展点、ABI 兼容性、与相邻模块的契约以及锁竞争',
      '- 自测题围绕真实的线上排障、死锁推理和重构影响',
    ].join('\n');
  }
  return [
    '读者画像：有经验开发者（熟悉语言，不熟悉本项目）',
    '- 背景与深度平衡：读者懂语法，但不了解项目的来龙去脉',
    '- walkthrough、架构定位与数据流三者并重',
    '- 术语无需逐字解释，但项目特有的缩写首次出现时要说明',
  ].join('\n');
}

export function buildTokenStrategyGuide(strategy: string): string {
  if (strategyOf(strategy) === 'economical') {
    return [
      'Token 策略：⚡ 节约 Token 模式',
      '- 使用最简洁、信息密度最高的技术语言，不要铺垫、注水或修辞',
      '- 聚焦主干：优先讲清核心数据结构与主调用链，罕见分支与冗长推演从略',
    ].join('\n');
  }
  return [
    'Token 策略：🔥 极致品质模式（不计 Token 消耗）',
    '- 不设 Token 上限是为了消除人为截断，让复杂机制讲完整，而不是为了凑篇幅',
    '- 用最简洁、信息密度最高的表述，不要重复',
    '- 篇幅来自技术覆盖面（内存布局、并发时序、全部错误分支、底层系统调用、设计权衡），而不是啰嗦',
    '- 不跳过任何关键机制或错误分支，深入展开内存布局、锁竞争与故障恢复链路',
    '- 分析时逐一对照源码的「L{num}: 」行号前缀',
  ].join('\n');
}

const DEEP_STEPS = [
  '- 正文规划 4–6 个核心 ## 小节，每个小节按以下五步逐级深入：',
  '  1) 模块的直觉与心智模型，以及缺少它系统会遭遇的灾难',
  '  2) 数据结构与内存布局（字段表、对齐、伪共享填充、锁与原子变量设计）',
  '  3) 场景驱动的逐步 walkthrough，引用 [FACT:path:start-end]，讲清调用、参数流转、关键分支与错误分支',
  '  4) 并发控制与底层或硬件交互（无锁 CAS、内存屏障、DMA、内核调用、硬件卸载）',
  '  5) 生产环境的坑与故障恢复链路，至少 2–3 个真实的高可用或高并发陷阱',
  '- 2–3 张高保真 Mermaid 图，节点使用真实的函数与条件',
  '- 必须包含「## 本章思考与自测」小节：3 道深度问题，并给出源码级解析',
];

export function buildDepthModeGuide(depth: string, strategy: string): string {
  const economical = strategyOf(strategy) === 'economical';
  let lines: string[];
  switch (depthOf(depth)) {
    case 'quick':
      lines = [
        '深度模式：快速',
        economical
          ? '- 篇幅参考：约 1200-1800 字，保留 1–2 个 ## 核心小节，言简意赅直击核心'
          : '- 篇幅参考：约 2000-3000 字，保留 2 个 ## 核心小节，快速讲透',
        '- walkthrough 只覆盖主路径，次要分支与冗长的踩坑故事从略',
        '- 1 张 Mermaid 图即可，自测题可以更简短',
      ];
      break;
    case 'deep':
      lines = [
        '深度模式：深度（追求最极致的技术内容与工程硬核细节）',
        economical
          ? '- 篇幅参考：约 3500-5000 字，分 3–4 个小节，语言紧凑、信息密集'
          : '- 篇幅参考：约 6500-8500 字，篇幅来自 4-6 个技术维度的展开，不注水、不重复',
        ...DEEP_STEPS,
      ];
      break;
    default:
      lines = [
        '深度模式：标准',
        economical
          ? '- 2–3 个 ## 小节（篇幅参考：约 2000-3000 字）+ walkthrough + 设计思考 + 小结，紧凑精炼'
          : '- 3 个 ## 小节 + walkthrough + 设计思考 + 小结（篇幅参考：约 4000-5500 字），信息密度优先',
        '- 覆盖主路径以及 1–2 个重要分支',
        '- 1–2 张 Mermaid 图，3 道中等深度的自测题',
      ];
  }
  return [...lines, buildTokenStrategyGuide(strategy)].join('\n');
}

export function buildDepthModeOutlineGuide(depth: string, strategy: string): string {
  switch (depthOf(depth)) {
    case 'quick':
      return '深度模式=快速：章节规划 6–8 章，宜少而粗，每章 summary 1–2 句，keyFiles 3 个，避免拆过细。';
    case 'deep':
      return strategyOf(strategy) === 'economical'
        ? '深度模式=深度（节约 Token）：目标规划 12–15 章，拆解核心子系统，每章 summary 2–3 句，keyFiles 3–4 个。'
        : '深度模式=深度（极致品质）：必须规划 20–25 章，绝不少于 18 章；每个核心子系统、端到端生命周期调用链、并发与 IO 机制、错误恢复与底层权衡都拆成独立章节；每章 summary 写 3–5 句可操作的描述并点名具体函数链；每章 keyFiles 4-5 个；dependsOn 给出阅读顺序；绝不把多个复杂机制合并进少数几章。';
    default:
      return '深度模式=标准：目标规划 10–14 章，章节粒度适中，每章 summary 2–4 句，keyFiles 3–4 个。';
  }
}

export function buildReaderProfileOutlineGuide(profile: string): string {
  if (profile === 'beginner') {
    return '读者画像=小白：章节顺序从「项目怎么跑起来」到子系统；glossary plainExplanation 必填且口语化。';
  }
  if (profile === 'maintainer') {
    return '读者画像=维护者：大纲含调试/扩展/配置相关章节权重；glossary 偏契约与内部 API。';
  }
  return '读者画像=有经验开发者：宏观架构与核心模块均衡；glossary 定义准确即可。';
}

// ----------------------------------------------------------------- estimates

export interface EstimatedChapter extends OutlineChapter {
  estimatedInputTokens: number;
  estimatedOutputTokens: number;
  estimatedDurationMinutes: number;
  status: string;
}

export interface EstimatedOutline extends BookOutline {
  chapters: EstimatedChapter[];
  estimatedTotalTokens: number;
  estimatedDurationMinutes: number;
  estimatedCostCny: number;
}

function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

export function estimateOutline(outline: BookOutline, depth: string, strategy: string = 'unlimited'): EstimatedOutline {
  const input = chapterInputTokenEstimate(depth, strategy);
  const output = chapterMaxOutputTokens(depth, strategy);
  const minutes = Math.max(2, roundHalfUp(output / 1200));
  const chapters: EstimatedChapter[] = (outline.chapters ?? []).map((chapter) => ({
    ...chapter,
    estimatedInputTokens: input,
    estimatedOutputTokens: output,
    estimatedDurationMinutes: minutes,
    status: chapter.status || 'pending',
  }));
  const inputTotal = input * chapters.length;
  const outputTotal = output * chapters.length;
  const cost = (inputTotal / 1e6) * 2 + (outputTotal / 1e6) * 8 + 0.35;
  return {
    ...outline,
    chapters,
    estimatedTotalTokens: inputTotal + outputTotal,
    estimatedDurationMinutes: 3 + minutes * chapters.length,
    estimatedCostCny: Math.round(cost * 100) / 100,
  };
}

export function estimatePlaceholderOutline(depth: string, strategy: string = 'unlimited'): EstimatedOutline {
  const chapters: OutlineChapter[] = Array.from({ length: maxChaptersForDepth(depth) }, (_, i) => ({
    id: `placeholder-${i + 1}`,
    order: i + 1,
    title: '',
    summary: '',
    keyFiles: [],
    dependsOn: [],
    status: 'pending',
  }));
  return estimateOutline({ bookTitle: '', summary: '', chapters }, depth, strategy);
}

/** A count's text by the language's plural category ("{n}" stands for the number); `other` serves any category left out. */
type CountTexts = Partial<Record<Intl.LDMLPluralRule, string>> & { other: string };

interface EstimateTexts {
  chapters: CountTexts;
  minutes: string;
  cost: string;
  words: string;
  outlineOverhead: string;
}

// The estimate is in yuan: outside Chinese its currency is named so that it
// is never read as yen (CN¥ or CNY, or the language's own word for it).
export const ESTIMATE_TEXTS: Record<string, EstimateTexts> = {
  'zh-CN': { chapters: { other: '预计 {n} 章' }, minutes: '约 {n} 分钟', cost: 'API 约 ¥{n}', words: '每章约 {n} 字', outlineOverhead: '（含大纲一次调用）' },
  'zh-TW': { chapters: { other: '預計 {n} 章' }, minutes: '約 {n} 分鐘', cost: 'API 約 ¥{n}', words: '每章約 {n} 字', outlineOverhead: '（含大綱一次呼叫）' },
  'ja-JP': { chapters: { other: '推定 {n} 章' }, minutes: '約 {n} 分', cost: 'API 約 {n} 人民元', words: '各章約 {n} 文字', outlineOverhead: '（目次生成1回を含む）' },
  'ko-KR': { chapters: { other: '예상 {n}장' }, minutes: '약 {n}분', cost: 'API 약 CN¥{n}', words: '장당 약 {n}자', outlineOverhead: ' (목차 생성 1회 포함)' },
  'en-US': { chapters: { one: 'Est. {n} chapter', other: 'Est. {n} chapters' }, minutes: '~{n} min', cost: 'API approx. CN¥{n}', words: '~{n} words/chap', outlineOverhead: ' (incl. 1 outline call)' },
  'de-DE': { chapters: { other: 'Geschätzt {n} Kapitel' }, minutes: 'ca. {n} Min.', cost: 'API ca. {n} CNY', words: 'ca. {n} Wörter/Kapitel', outlineOverhead: ' (inkl. 1 Gliederungsaufruf)' },
  'fr-FR': { chapters: { one: 'Estimé {n} chapitre', other: 'Estimé {n} chapitres' }, minutes: 'env. {n} min', cost: 'API env. {n} CNY', words: 'env. {n} mots/chapitre', outlineOverhead: ' (incl. 1 appel plan)' },
  'es-ES': { chapters: { one: 'Est. {n} capítulo', other: 'Est. {n} capítulos' }, minutes: 'aprox. {n} min', cost: 'API aprox. {n} CNY', words: 'aprox. {n} palabras/capítulo', outlineOverhead: ' (incl. 1 llamada de esquema)' },
  'pt-BR': { chapters: { one: 'Est. {n} capítulo', other: 'Est. {n} capítulos' }, minutes: 'aprox. {n} min', cost: 'API aprox. CN¥ {n}', words: 'aprox. {n} palavras/capítulo', outlineOverhead: ' (incl. 1 chamada de sumário)' },
  'ru-RU': {
    chapters: { one: 'Примерно {n} глава', few: 'Примерно {n} главы', many: 'Примерно {n} глав', other: 'Примерно {n} главы' },
    minutes: 'около {n} мин', cost: 'API около {n} CNY', words: 'около {n} слов на главу', outlineOverhead: ' (вкл. 1 вызов структуры)' },
};

function storedUiLanguage(): string | null {
  try {
    return window.localStorage.getItem('qvl_ui_language');
  } catch {
    return null;
  }
}

function estimateLanguage(uiLanguage?: string | null): string {
  return normalizeBookLanguage(uiLanguage || i18next.language || storedUiLanguage() || 'zh-CN');
}

interface EstimateSource {
  chapters?: unknown[];
  estimatedDurationMinutes?: unknown;
  estimatedCostCny?: unknown;
}

const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/**
 * The outline's time and cost: summed from its chapters' own estimates when
 * every chapter has them (so they follow chapters added, removed or edited
 * after planning), else the totals stored with it.
 */
function outlineTotals(outline: EstimateSource): { minutes: unknown; cost: unknown } {
  const chapters = Array.isArray(outline.chapters) ? (outline.chapters as Partial<EstimatedChapter>[]) : [];
  const estimated = chapters.length > 0 && chapters.every((c) => c && isCount(c.estimatedInputTokens) && isCount(c.estimatedOutputTokens) && isCount(c.estimatedDurationMinutes));
  if (!estimated) return { minutes: outline.estimatedDurationMinutes, cost: outline.estimatedCostCny };
  const sum = (pick: (c: Partial<EstimatedChapter>) => number | undefined) => chapters.reduce((total, c) => total + (pick(c) ?? 0), 0);
  const cost = (sum((c) => c.estimatedInputTokens) / 1e6) * 2 + (sum((c) => c.estimatedOutputTokens) / 1e6) * 8 + 0.35;
  return { minutes: 3 + sum((c) => c.estimatedDurationMinutes), cost: Math.round(cost * 100) / 100 };
}

/** A count in the language's plural form. */
function countText(texts: CountTexts, n: number, language: string): string {
  const category = new Intl.PluralRules(language).select(n);
  return (texts[category] ?? texts.other).replace('{n}', String(n));
}

/** One line: chapters · minutes · cost [· words], then the outline-call overhead. */
export function formatEstimateLine(
  outline: EstimateSource,
  depth?: string | null,
  strategy: string = 'unlimited',
  uiLanguage?: string | null,
): string {
  const language = estimateLanguage(uiLanguage);
  const texts = ESTIMATE_TEXTS[language];
  const fill = (template: string, value: string | number) => template.replace('{n}', String(value));
  // An outline planned without estimates (the built-in sample's) shows only what it has.
  const { minutes, cost } = outlineTotals(outline);
  const parts = [countText(texts.chapters, outline.chapters?.length ?? 0, language)];
  if (typeof minutes === 'number') parts.push(fill(texts.minutes, minutes));
  if (typeof cost === 'number') {
    const amount =
      language === 'zh-CN' ? cost.toFixed(1) : cost.toLocaleString(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    parts.push(fill(texts.cost, amount));
  }
  if (depth) parts.push(fill(texts.words, formatNumberRange(targetWordRange(depth, strategy), language)));
  return parts.join(' · ') + texts.outlineOverhead;
}

// ---------------------------------------------------------------- spec hints

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface DepthSpec {
  /** Words per chapter as the texts take them: the range as the language writes it, and the figure its noun agrees with (the upper one). */
  words: { words: string; count: number };
  maxChapters: number;
  sectionHint: string;
  speedHint: string;
  costHint: string;
}

export function describeDepthSpec(depth: string, strategy: string, t: Translate): DepthSpec {
  const eco = strategyOf(strategy) === 'economical';
  const range = targetWordRange(depth, strategy);
  const words = { words: formatNumberRange(range), count: Number(range.split('-').pop()) };
  const base = { words, maxChapters: maxChaptersForDepth(depth) };
  switch (depthOf(depth)) {
    case 'quick':
      return {
        ...base,
        sectionHint: t(eco ? 'generation.specs.quick.sectionEco' : 'generation.specs.quick.sectionUnl'),
        speedHint: t('generation.specs.quick.speed'),
        costHint: t(eco ? 'generation.specs.quick.costEco' : 'generation.specs.quick.costUnl'),
      };
    case 'deep':
      return {
        ...base,
        sectionHint: t(eco ? 'generation.specs.deep.sectionEco' : 'generation.specs.deep.sectionUnl'),
        speedHint: t(eco ? 'generation.specs.deep.speedEco' : 'generation.specs.deep.speedUnl'),
        costHint: t(eco ? 'generation.specs.deep.costEco' : 'generation.specs.deep.costUnl'),
      };
    default:
      return {
        ...base,
        sectionHint: t(eco ? 'generation.specs.standard.sectionEco' : 'generation.specs.standard.sectionUnl'),
        speedHint: t('generation.specs.standard.speed'),
        costHint: t('generation.specs.standard.cost'),
      };
  }
}

export function describeProfileSpec(profile: string, t: Translate): { toneHint: string; outlineHint: string } {
  const which = profile === 'beginner' || profile === 'maintainer' ? profile : 'experienced';
  return {
    toneHint: t(`generation.specs.profiles.${which}Tone`),
    outlineHint: t(`generation.specs.profiles.${which}Outline`),
  };
}

/** The stored settings of a book's meta, with the defaults for absent values. */
export function bookSettingsOf(meta: Record<string, unknown> | null | undefined) {
  const text = (key: string, fallback: string) => {
    const value = meta?.[key];
    return typeof value === 'string' && value ? value : fallback;
  };
  return {
    depthMode: text('depthMode', DEFAULT_GENERATION_SETTINGS.depthMode),
    readerProfile: text('readerProfile', DEFAULT_GENERATION_SETTINGS.readerProfile),
    tokenStrategy: text('tokenStrategy', DEFAULT_GENERATION_SETTINGS.tokenStrategy),
    bookLanguage: text('bookLanguage', DEFAULT_GENERATION_SETTINGS.bookLanguage),
  };
}
