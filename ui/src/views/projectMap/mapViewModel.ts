// What the project-map view and window compute from a map before drawing it:
// the descriptive texts a heuristic map leaves empty, the layer bands of the
// canvas, the relations of a selected module and whether the map's language
// differs from the interface's.
import i18next from 'i18next';
import type { ProjectMap, ProjectMapLayer, ProjectMapModule } from '../../api/types';

const SENTENCE_END = /[。！？\n]/;

/** The first sentence of a text (up to and with "。", "！" or "？"), shortened to `limit` UTF-16 units with "…". */
export function firstSentence(text: string | null | undefined, limit = 80): string {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return '';
  const end = trimmed.search(SENTENCE_END);
  let sentence = trimmed;
  if (end > 0) {
    const mark = trimmed[end];
    sentence = trimmed.slice(0, mark === '\n' ? end : end + 1);
  }
  sentence = sentence.trim();
  return sentence.length > limit ? `${sentence.slice(0, limit - 1)}…` : sentence;
}

const missing = (value: unknown): value is null | undefined => value === undefined || value === null;
const GOAL_MARK = '项目目标';

/** The problem a summary states after "项目目标" (up to a second one), without "*", "：" and ":". */
function problemFromSummary(summary: string): string {
  const start = summary.indexOf(GOAL_MARK);
  if (start < 0) return firstSentence(summary, 100);
  const rest = summary.slice(start + GOAL_MARK.length);
  const next = rest.indexOf(GOAL_MARK);
  return (next < 0 ? rest : rest.slice(0, next)).replace(/[*：:]/g, '').trim();
}

/**
 * A copy of the map with the texts a heuristic map leaves out filled in
 * (present values, empty texts included, are kept); a missing map is
 * answered as it is. The default texts are in the interface language.
 */
export function applyMapViewDefaults<M extends ProjectMap | null | undefined>(map: M): M {
  if (!map) return map;
  const modules = (Array.isArray(map.modules) ? map.modules : []).map((module) => ({
    ...module,
    whyExists: missing(module.whyExists) ? (module.coreFocus ?? module.summary) : module.whyExists,
    keyTakeaway: missing(module.keyTakeaway) ? firstSentence(module.summary ?? '', 56) : module.keyTakeaway,
  }));
  const learningPath = (Array.isArray(map.learningPath) ? map.learningPath : []).map((step, index) => {
    const title = step.title ?? '';
    return {
      ...step,
      whyFirst: missing(step.whyFirst)
        ? (step.reason ?? i18next.t('messages.map.whyFirst', { step: index + 1, title }))
        : step.whyFirst,
      afterReading: missing(step.afterReading) ? i18next.t('messages.map.afterReading', { title }) : step.afterReading,
    };
  });
  const overview = map.overview ?? ({} as ProjectMap['overview']);
  const summary = overview.summary ?? '';
  return {
    ...map,
    modules,
    learningPath,
    overview: {
      ...overview,
      oneLiner: missing(overview.oneLiner) ? firstSentence(summary, 48) : overview.oneLiner,
      problemSolved: missing(overview.problemSolved) ? problemFromSummary(summary) : overview.problemSolved,
    },
  };
}

export interface ModuleBand {
  id: string;
  name: string;
  description: string;
  items: ProjectMapModule[];
}

export const UNLAYERED_BAND_ID = '__unlayered';

/** Stable by `order`: equal orders keep the order they came in. */
const byOrder = (modules: ProjectMapModule[]) =>
  modules
    .map((module, index) => ({ module, index }))
    .sort((a, b) => (a.module.order ?? 0) - (b.module.order ?? 0) || a.index - b.index)
    .map(({ module }) => module);

/** One band per layer that names a module, then one band of the modules no layer names. */
export function groupModulesIntoBands(
  layers: readonly ProjectMapLayer[],
  modules: readonly ProjectMapModule[],
  otherName: string,
  otherDescription: string,
): ModuleBand[] {
  const bands: ModuleBand[] = [];
  const placed = new Set<string>();
  for (const layer of layers ?? []) {
    const items = (layer.moduleIds ?? []).flatMap((id) => {
      const module = modules.find((candidate) => candidate.id === id);
      return module ? [module] : [];
    });
    if (items.length === 0) continue;
    for (const module of items) placed.add(module.id);
    bands.push({ id: layer.id, name: layer.name, description: layer.description, items: byOrder(items) });
  }
  const rest = modules.filter((module) => !placed.has(module.id));
  if (rest.length > 0) bands.push({ id: UNLAYERED_BAND_ID, name: otherName, description: otherDescription, items: byOrder(rest) });
  return bands;
}

/** The modules a module depends on (that exist, in its `dependsOn` order) and those that depend on it (map order). */
export function moduleRelations(module: ProjectMapModule, modules: readonly ProjectMapModule[]) {
  const upstream = (module.dependsOn ?? []).flatMap((id) => {
    const found = modules.find((candidate) => candidate.id === id);
    return found ? [found] : [];
  });
  const downstream = modules.filter((candidate) => (candidate.dependsOn ?? []).includes(module.id));
  return { upstream, downstream };
}

/** The name of the first layer that holds the module, if any. */
export function layerNameOf(layers: readonly ProjectMapLayer[], moduleId: string): string | undefined {
  return layers.find((layer) => (layer.moduleIds ?? []).includes(moduleId))?.name;
}

const IDEOGRAPH = /[\u4e00-\u9fa5]/;
const KANA = /[\u3040-\u30ff]/;
const isChineseLanguage = (language: string) => language === 'zh-CN' || language === 'zh-TW';

/**
 * Whether a map is written in another language than `language` (a book
 * language code). Under a Chinese interface only the map's recorded
 * `language` counts; under any other, Chinese ideographs in its first texts
 * do, except that under a Japanese interface texts with kana are Japanese.
 */
export function mapLanguageMismatch(map: ProjectMap | null | undefined, language: string): boolean {
  if (!map) return false;
  if (isChineseLanguage(language)) return !!map.language && !map.language.startsWith('zh');
  const first = Array.isArray(map.modules) ? map.modules[0] : undefined;
  const probe = [map.overview?.summary, map.overview?.oneLiner, first?.title, first?.summary]
    .map((text) => text ?? '')
    .join(' ');
  if (!IDEOGRAPH.test(probe)) return false;
  return !(language === 'ja-JP' && KANA.test(probe));
}
