// A run's step: what the run of a book does at this moment. The window that
// runs it tells the host each step; the host tells every window, and each
// says it in the same words, with runStepText.
import type { TFunction } from 'i18next';
import type { RunStep, RunStepKind } from '../api/types';
import { formatWait } from '../llm/errors';

export type { RunStep, RunStepKind };

const KINDS: readonly string[] = ['writing', 'retrying', 'waiting', 'polishing', 'assembling'];
const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : undefined);

/** The step a value carries, or null for anything else (what another window told is checked). */
export function runStepOf(value: unknown): RunStep | null {
  if (value === null || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (!KINDS.includes(v.kind as string)) return null;
  const step: RunStep = { kind: v.kind as RunStepKind };
  const order = count(v.order);
  const attempt = count(v.attempt);
  const waitMs = count(v.waitMs);
  if (order !== undefined) step.order = order;
  if (typeof v.title === 'string') step.title = v.title;
  if (attempt !== undefined) step.attempt = attempt;
  if (waitMs !== undefined) step.waitMs = waitMs;
  if (v.rateLimited === true) step.rateLimited = true;
  if (v.incremental === true) step.incremental = true;
  return step;
}

/** The chapter a step is writing (writing, retrying, waiting for a retry, polishing), if any. */
export const stepChapterOrder = (step: RunStep | null): number | null =>
  step && step.kind !== 'assembling' && step.order !== undefined ? step.order : null;

/** What the run does, in the words every window says it in. */
export function runStepText(step: RunStep, t: TFunction): string {
  const order = step.order ?? '';
  const attempt = step.attempt ?? 1;
  switch (step.kind) {
    case 'writing':
      if (step.attempt) return t('pipeline.retrySent', { order, attempt });
      return step.incremental
        ? t('pipeline.incrementalWriting', { order, title: step.title ?? '' })
        : t('pipeline.writingChapter', { order });
    case 'retrying':
      return t(step.incremental ? 'pipeline.incrementalRetry' : 'pipeline.chapterRetry', { order, attempt });
    case 'waiting':
      return t(step.rateLimited ? 'pipeline.rateLimitedWait' : 'pipeline.requestRetryWait', {
        order,
        attempt,
        wait: formatWait(step.waitMs ?? 0),
      });
    case 'polishing':
      return t(step.incremental ? 'pipeline.incrementalPolishing' : 'pipeline.polishingChapter', { order });
    case 'assembling':
      return t(step.incremental ? 'pipeline.incrementalAssembling' : 'pipeline.generatingFrontmatter');
  }
}
