// Translating a project map of any origin into another language: one
// structured call carries the map's descriptive texts, and the reply's texts
// are merged back by id (key functions by name) into a copy of the map,
// whose diagrams are redrawn before it is stored.
import { z } from 'zod';
import { saveProjectMap } from '../api/commands';
import type { ProjectMap } from '../api/types';
import { MODEL_ROLES, createLanguageModel, generateStructured } from '../llm';
import { getLanguagePack, normalizeBookLanguage } from './languagePacks';
import { buildMapDiagrams } from './mapDiagrams';
import { definedMembers, projectMapTitle } from './projectMapBuilder';

const text = z.string();
const texts = z.array(z.string());

/** The translator's reply: no coercion, null refused everywhere, texts may be empty. */
export const ProjectMapTranslationSchema = z.object({
  overview: z.object({ oneLiner: text.optional(), problemSolved: text.optional(), summary: text.optional() }),
  layers: z.array(z.object({ id: text, name: text, description: text.optional() })),
  modules: z.array(
    z.object({
      id: text,
      title: text,
      summary: text,
      whyExists: text.optional(),
      keyTakeaway: text.optional(),
      coreFocus: text.optional(),
    }),
  ),
  learningPath: z.array(
    z.object({
      id: text,
      title: text,
      whyFirst: text.optional(),
      afterReading: text.optional(),
      reason: text.optional(),
      goals: texts.optional(),
      explanations: texts.optional(),
      nextPreview: text.optional(),
    }),
  ),
  concepts: z.array(z.object({ term: text, chapterTitle: text })).optional(),
  keyFunctions: z.array(z.object({ name: text, significance: text.optional() })).optional(),
});

export type ProjectMapTranslation = z.infer<typeof ProjectMapTranslationSchema>;

/** A copy without null or undefined members, so the payload leaves absent texts out. */
function present<T extends object>(value: T): Partial<T> {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined && v !== null)) as Partial<T>;
}

const listOf = <T>(value: T[] | undefined | null): T[] => (Array.isArray(value) ? value : []);

/** The descriptive texts of a map, as the translator receives them. */
export function translationPayload(map: ProjectMap): string {
  const payload = {
    overview: present({
      oneLiner: map.overview?.oneLiner,
      problemSolved: map.overview?.problemSolved,
      summary: map.overview?.summary,
    }),
    layers: listOf(map.layers).map((layer) => present({ id: layer.id, name: layer.name, description: layer.description })),
    modules: listOf(map.modules).map((module) =>
      present({
        id: module.id,
        title: module.title,
        summary: module.summary,
        whyExists: module.whyExists,
        keyTakeaway: module.keyTakeaway,
        coreFocus: module.coreFocus,
      }),
    ),
    learningPath: listOf(map.learningPath).map((step) =>
      present({
        id: step.id,
        title: step.title,
        whyFirst: step.whyFirst,
        afterReading: step.afterReading,
        reason: step.reason,
        goals: step.goals,
        explanations: step.explanations,
        nextPreview: step.nextPreview,
      }),
    ),
    concepts: listOf(map.conceptDistribution).map((concept) =>
      present({ term: concept.term, chapterTitle: concept.chapterTitle }),
    ),
    keyFunctions: listOf(map.keyFunctions).map((fn) => present({ name: fn.name, significance: fn.significance })),
  };
  return JSON.stringify(payload, null, 2);
}

export function translationSystemPrompt(languageName: string): string {
  return [
    'You are a distinguished system architect and technical translator.',
    `Translate the descriptive natural-language fields of the given project architecture map into ${languageName}.`,
    '',
    'Requirements:',
    `1. Translate every title, name, summary, whyExists, keyTakeaway, coreFocus, whyFirst, afterReading, reason, goals, explanations, oneLiner, problemSolved and significance text into natural, fluent ${languageName}.`,
    "2. Strictly preserve every 'id', file path, function, class and variable name, line number and the JSON hierarchy.",
    '3. Keep terminology accurate, concise and professional.',
    '4. Output valid JSON that follows the schema.',
  ].join('\n');
}

/** The reply's entries by key; a repeated key keeps its last entry. */
function byKey<T>(entries: readonly T[] | undefined, key: (entry: T) => string): Map<string, T> {
  return new Map((entries ?? []).map((entry) => [key(entry), entry]));
}

/** The map with the reply's texts merged in; ids, files, lines, origin and concepts stay. */
export function mergeMapTranslation(map: ProjectMap, reply: ProjectMapTranslation, language: string): ProjectMap {
  const target = normalizeBookLanguage(language);
  const layers = byKey(reply.layers, (layer) => layer.id);
  const modules = byKey(reply.modules, (module) => module.id);
  const steps = byKey(reply.learningPath, (step) => step.id);
  const functions = byKey(reply.keyFunctions, (fn) => fn.name);

  const mergedLayers = listOf(map.layers).map((layer) => {
    const t = layers.get(layer.id);
    if (!t) return layer;
    return { ...layer, name: t.name, description: t.description ?? layer.description };
  });
  const mergedModules = listOf(map.modules).map((module) => {
    const t = modules.get(module.id);
    // The reply's id is the module's own, so taking it along changes nothing.
    return t ? { ...module, ...definedMembers(t) } : module;
  });
  const mergedSteps = listOf(map.learningPath).map((step) => {
    const t = steps.get(step.id);
    return t ? { ...step, ...definedMembers(t) } : step;
  });
  const mergedFunctions = listOf(map.keyFunctions).map((fn) => {
    const t = functions.get(fn.name);
    return t?.significance !== undefined ? { ...fn, significance: t.significance } : fn;
  });
  return {
    ...map,
    language: target,
    overview: {
      ...map.overview,
      bookTitle: projectMapTitle(map.overview?.projectName ?? '', target),
      ...definedMembers(reply.overview),
    },
    layers: mergedLayers,
    modules: mergedModules,
    learningPath: mergedSteps,
    keyFunctions: mergedFunctions,
    diagrams: buildMapDiagrams(mergedLayers, mergedModules, mergedSteps),
  };
}

/** Translates a map's descriptive texts into `language`, stores the result and answers it. */
export async function translateProjectMap(
  map: ProjectMap,
  language: string,
  sourcePath: string,
  bookPath?: string | null,
): Promise<ProjectMap> {
  const select = await createLanguageModel();
  const languageName = getLanguagePack(normalizeBookLanguage(language)).outputLanguageName;
  const reply = await generateStructured({
    model: select(MODEL_ROLES.analysis),
    schema: ProjectMapTranslationSchema,
    system: translationSystemPrompt(languageName),
    prompt: `Translate this project map content into ${languageName}:\n\n${translationPayload(map)}`,
    temperature: 0.1,
    maxOutputTokens: 8192,
  });
  const translated = mergeMapTranslation(map, reply, language);
  await saveProjectMap(sourcePath, translated, bookPath);
  return translated;
}
