// The model-built generation of the workbench's tiers: started by itself for
// a project whose tiers the model has not written (never for the sample) when
// a model can be reached, and again by the trigger buttons. One runs at a
// time; a new scan stops it. A tier whose request failed is not asked again by
// itself while its failure is remembered (see failureMemory): its failure is
// said instead, for as long as the tier shows, with a way to ask again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isSampleBook, isSampleProject } from '../../../api/sample';
import type { ProjectMap, ProjectScanResult } from '../../../api/types';
import { classifyModelError, type ModelFailure } from '../../../llm/errors';
import { failureScope, forgetModelFailure, recallModelFailure, rememberModelFailure, settingsFingerprint } from '../../../llm/failureMemory';
import { canReachModel } from '../../../llm/locality';
import { isAbortError } from '../../../llm/retry';
import { resolveLlmSettings } from '../../../llm/settings';
import { isModelTier, readRepresentationCache, representationCacheKey, type RepresentationSet, type RepresentationTier } from './cache';

const ALL_TIERS: readonly RepresentationTier[] = ['brief', 'paragraphs', 'topics'];
const COMPLETED_SHOWN_MS = 4000;

/** A failure of the whole generation (no model, no sources): said in place of the tiers' own. */
export interface GenerationFailure {
  failure: ModelFailure | string;
  /** Met on an earlier visit: nothing was asked now. */
  earlier: boolean;
}

export type TierFailures = Partial<Record<RepresentationTier, ModelFailure | string>>;

async function currentFingerprint(): Promise<string> {
  try {
    return settingsFingerprint(await resolveLlmSettings());
  } catch {
    return '';
  }
}

export function useModelRepresentation(scan: ProjectScanResult, projectMap: ProjectMap | null) {
  const { t } = useTranslation();
  const key = representationCacheKey(scan.sourcePath, scan.sourceHash);
  const scopeOf = useCallback(
    (kind: 'tiers' | RepresentationTier) => failureScope(kind, scan.sourcePath, scan.sourceHash),
    [scan.sourcePath, scan.sourceHash],
  );
  const [generated, setGenerated] = useState<{ key: string; set: RepresentationSet } | null>(null);
  const [generating, setGenerating] = useState(false);
  const [status, setStatus] = useState('');
  const [wholeFailure, setWholeFailure] = useState<GenerationFailure | null>(null);
  // Tier failures remembered from an earlier visit whose set is no longer cached.
  const [recalled, setRecalled] = useState<TierFailures>({});
  const [dismissed, setDismissed] = useState(false);
  const running = useRef<AbortController | null>(null);
  const started = useRef('');
  // Clears the "completed" word a while after it showed; stopped when the view goes.
  const completedTimer = useRef(0);

  const current = (): RepresentationSet | null =>
    generated?.key === key ? generated.set : readRepresentationCache(scan.sourcePath, scan.sourceHash);

  const start = useCallback(
    async (tiers: readonly RepresentationTier[] = ALL_TIERS) => {
      if (running.current) return;
      const controller = new AbortController();
      running.current = controller;
      const live = () => running.current === controller;
      setGenerating(true);
      setWholeFailure(null);
      setDismissed(false);
      setStatus(t('representation.aiPreparing'));
      const settings = await currentFingerprint();
      const earlier = generated?.key === key ? generated.set : readRepresentationCache(scan.sourcePath, scan.sourceHash);
      try {
        const { generateRepresentation } = await import('./generate');
        const set = await generateRepresentation({
          scan,
          projectMap,
          signal: controller.signal,
          onProgress: (text) => live() && setStatus(text),
          tiers,
          earlier,
        });
        if (!live()) return;
        setGenerated({ key, set });
        setRecalled({});
        forgetModelFailure(scopeOf('tiers'));
        for (const tier of tiers) {
          const failure = set.fallbacks?.[tier];
          if (failure && typeof failure === 'object') rememberModelFailure(scopeOf(tier), settings, failure);
          else forgetModelFailure(scopeOf(tier));
        }
        if (tiers.some((tier) => set.fallbacks?.[tier])) {
          setStatus('');
        } else {
          const done = t('representation.aiCompleted');
          setStatus(done);
          window.clearTimeout(completedTimer.current);
          completedTimer.current = window.setTimeout(
            () => live() || setStatus((shown) => (shown === done ? '' : shown)),
            COMPLETED_SHOWN_MS,
          );
        }
      } catch (failure) {
        if (!live() || isAbortError(failure)) return;
        console.error('[UnifiedWorkbench] AI Representation generation failed:', failure);
        const record = classifyModelError(failure);
        rememberModelFailure(scopeOf('tiers'), settings, record);
        setStatus('');
        setWholeFailure({ failure: record, earlier: false });
      } finally {
        if (live()) {
          running.current = null;
          setGenerating(false);
        }
      }
    },
    [scan, projectMap, key, scopeOf, t, generated],
  );

  useEffect(() => {
    running.current?.abort();
    running.current = null;
    setGenerating(false);
    setStatus('');
    setWholeFailure(null);
    setRecalled({});
    setDismissed(false);
    const sample = isSampleProject(scan.sourcePath) || isSampleBook(scan.sourcePath);
    const cached = readRepresentationCache(scan.sourcePath, scan.sourceHash);
    const unwritten = ALL_TIERS.filter((tier) => !(cached && isModelTier(cached, tier)));
    if (sample || started.current === key || unwritten.length === 0) return;
    started.current = key;
    let alive = true;
    resolveLlmSettings()
      .then((settings) => {
        if (!alive || !canReachModel(settings)) return;
        const fingerprint = settingsFingerprint(settings);
        const whole = recallModelFailure(scopeOf('tiers'), fingerprint);
        if (whole) {
          setWholeFailure({ failure: whole, earlier: true });
          return;
        }
        // A tier whose failure will come back (or came in this run) is not asked again by itself.
        const remembered: TierFailures = {};
        for (const tier of unwritten) {
          const failure = recallModelFailure(scopeOf(tier), fingerprint);
          if (failure) remembered[tier] = failure;
        }
        setRecalled(remembered);
        const ask = unwritten.filter((tier) => !remembered[tier]);
        if (ask.length > 0) void start(ask);
      })
      .catch(() => undefined);
    return () => {
      alive = false;
    };
    // Only a new scan starts it by itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  useEffect(
    () => () => {
      running.current?.abort();
      window.clearTimeout(completedTimer.current);
    },
    [],
  );

  const set = current();
  // A tier the set shows as it was before (or as its fallback) still carries its failure.
  const tierFailures: TierFailures = { ...recalled, ...(set?.fallbacks ?? {}) };
  for (const tier of ALL_TIERS) if (set && !set.fallbacks?.[tier] && isModelTier(set, tier)) delete tierFailures[tier];

  return {
    generated: generated?.key === key ? generated.set : null,
    generating,
    status,
    wholeFailure: dismissed ? null : wholeFailure,
    tierFailures: dismissed ? {} : tierFailures,
    /** Every tier that failed, whether or not its line was closed. */
    failedTiers: ALL_TIERS.filter((tier) => tierFailures[tier]),
    dismiss: () => setDismissed(true),
    start,
  };
}
