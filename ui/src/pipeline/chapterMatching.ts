// Which book chapter a learning step or a module of a project map stands for.
// Model replies and maps built before the book rarely name the book's chapter
// ids exactly, so a reference is resolved against the outline by a fixed
// cascade of exact and fuzzy matches over ids, titles and key files. Pure
// functions over the lists they are given.
import type {
  OutlineChapter,
  ProjectMap,
  ProjectMapLearningStep,
  ProjectMapModule,
} from '../api/types';

/** The book's front and back matter: chapter ids that no outline lists. */
export const SPECIAL_CHAPTER_IDS: readonly string[] = ['preface', 'prerequisites', 'glossary', 'about', 'overview'];

type Chapter = Pick<OutlineChapter, 'id' | 'title' | 'keyFiles'>;
/** An outline as the matchers read it: its chapters only. */
type ChapterList = { chapters?: readonly Chapter[] } | null | undefined;
type Module = Pick<ProjectMapModule, 'id' | 'title' | 'keyFiles'>;
type Step = Pick<ProjectMapLearningStep, 'id' | 'title' | 'chapterId'>;

/** Trimmed, lower-cased, without whitespace, '_', '-', '.', '/' or '\'. */
export function normalizeMatchKey(text: string | null | undefined): string {
  return (text ?? '').trim().toLowerCase().replace(/[\s_\-./\\]/g, '');
}

const slashed = (path: string) => path.replace(/\\/g, '/').trim();

/** The last path piece without its extension (a leading dot is no extension). */
export function fileStem(path: string): string {
  const normalized = path.replace(/\\/g, '/');
  let base = normalized.slice(normalized.lastIndexOf('/') + 1);
  if (base === '') base = normalized;
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
}

const stemKey = (path: string) => normalizeMatchKey(fileStem(path));

/** The same file: equal paths, one ending in '/' + the other, else the same normalised stem. */
export function isSameSourceFile(a: string, b: string): boolean {
  const x = slashed(a);
  const y = slashed(b);
  if (x === y || x.endsWith(`/${y}`) || y.endsWith(`/${x}`)) return true;
  return stemKey(a) === stemKey(b);
}

const ID_PREFIXES = [/^lp_/i, /^step[-_]?/i, /^mod[-_]?/i, /^chapter[-_]?/i];

/** Removes, once each and in order, a leading "lp_", "step", "mod" and "chapter" (with '-' or '_'). */
export function stripIdPrefix(id: string): string {
  let out = id;
  for (const prefix of ID_PREFIXES) out = out.replace(prefix, '');
  return out.trim();
}

const containsEither = (a: string, b: string) => a.includes(b) || b.includes(a);
const shareFile = (a: readonly string[], b: readonly string[]) => a.some((x) => b.some((y) => isSameSourceFile(x, y)));

export function findModuleByKey<M extends Module>(key: string, modules: readonly M[]): M | undefined {
  const exact = modules.find((module) => module.id === key);
  if (exact) return exact;
  const k = normalizeMatchKey(stripIdPrefix(key));
  if (k === '') return undefined;
  return modules.find(
    (module) =>
      normalizeMatchKey(module.id) === k ||
      normalizeMatchKey(stripIdPrefix(module.id)) === k ||
      normalizeMatchKey(module.title).includes(k) ||
      (module.keyFiles ?? []).some((file) => stemKey(file) === k),
  );
}

export function findChapterForModule(module: Module, chapters: readonly Chapter[]): Chapter | undefined {
  const byId = chapters.find((chapter) => chapter.id === module.id);
  if (byId) return byId;
  const t = normalizeMatchKey(module.title);
  return (
    chapters.find((chapter) => normalizeMatchKey(chapter.title) === t) ??
    chapters.find((chapter) => containsEither(normalizeMatchKey(chapter.title), t)) ??
    ((module.keyFiles ?? []).length > 0
      ? chapters.find((chapter) => shareFile(module.keyFiles, chapter.keyFiles ?? []))
      : undefined)
  );
}

export function findChapterByKey(key: string, chapters: readonly Chapter[]): Chapter | undefined {
  const k = normalizeMatchKey(key);
  if (k === '') return undefined;
  const files = (chapter: Chapter) => chapter.keyFiles ?? [];
  return (
    chapters.find((chapter) => normalizeMatchKey(chapter.id) === k) ??
    chapters.find((chapter) => containsEither(normalizeMatchKey(chapter.title), k)) ??
    chapters.find((chapter) => files(chapter).some((file) => stemKey(file) === k)) ??
    chapters.find((chapter) =>
      files(chapter).some(
        (file) => containsEither(stemKey(file), k) || normalizeMatchKey(slashed(file)).includes(k),
      ),
    )
  );
}

/**
 * The chapter a reference stands for (an outline chapter's id or a special
 * id), or null. The first rule that finds one wins: the reference itself; the
 * chapter of the step with that id; the chapter of the module it names; a
 * chapter matched by the reference as text; a chapter titled like that step.
 */
export function resolveChapterId(
  id: string,
  outline: ChapterList,
  modules: readonly Module[] = [],
  steps: readonly Step[] = [],
): string | null {
  const chapters: readonly Chapter[] = outline?.chapters ?? [];
  const isChapter = (value: string | null | undefined) => !!value && chapters.some((chapter) => chapter.id === value);
  if (isChapter(id) || SPECIAL_CHAPTER_IDS.includes(id)) return id;

  const step = steps.find((candidate) => candidate.id === id);
  if (step && isChapter(step.chapterId)) return step.chapterId as string;

  const module = findModuleByKey(id, modules);
  const ofModule = module && findChapterForModule(module, chapters);
  if (ofModule) return ofModule.id;

  const byText = findChapterByKey(stripIdPrefix(id), chapters);
  if (byText) return byText.id;

  if (step) {
    const t = normalizeMatchKey(step.title);
    const byTitle =
      chapters.find((chapter) => normalizeMatchKey(chapter.title) === t) ??
      chapters.find((chapter) => containsEither(normalizeMatchKey(chapter.title), t));
    if (byTitle) return byTitle.id;
  }
  return null;
}

/**
 * Steps whose chapter id is not an outline chapter's get the chapter that
 * their chapter id (or their own id when they have none) resolves to, judged
 * against the steps as they were before this pass; the rest stay as they are.
 */
export function linkStepsToChapters<S extends Step>(
  steps: readonly S[],
  outline: ChapterList,
  modules: readonly Module[],
): S[] {
  const chapters = outline?.chapters ?? [];
  return steps.map((step) => {
    if (step.chapterId && chapters.some((chapter) => chapter.id === step.chapterId)) return step;
    const resolved = resolveChapterId(step.chapterId ?? step.id, outline, modules, steps);
    return resolved === null ? step : { ...step, chapterId: resolved };
  });
}

/** The map with its learning steps pointed at the outline's chapters; nothing else changes. */
export function resolveStepChapters(map: ProjectMap, outline: ChapterList): ProjectMap {
  const steps = Array.isArray(map.learningPath) ? map.learningPath : [];
  const modules = Array.isArray(map.modules) ? map.modules : [];
  return { ...map, learningPath: linkStepsToChapters(steps, outline, modules) };
}
