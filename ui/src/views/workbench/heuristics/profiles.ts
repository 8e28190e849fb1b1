// The four kinds of project the brief tells apart, each with fixed texts
// about that kind of system (in the message tables), and the test that
// picks one for a scan.
import type { ProjectScanResult } from '../../../api/types';
import type { DomainProfile } from './records';
import { heuristicTexts, type Translate } from './texts';

type ProfileId = DomainProfile['id'];

/** Where each profile's texts live in the tables, and how many functions it lists. */
const PROFILE_TEXTS: Record<Exclude<ProfileId, 'GENERAL'>, { key: string; functions: number }> = {
  GPU_COMM: { key: 'gpu', functions: 8 },
  DESKTOP_WORKBENCH: { key: 'desktop', functions: 5 },
  FRONTEND_REACTIVITY: { key: 'reactivity', functions: 5 },
};
const WORKFLOW_STEPS = 4;
const SAFEGUARDS = 3;

const range = (count: number) => Array.from({ length: count }, (_, i) => i + 1);

/**
 * A project of no known kind has no fixed texts about what it does: the
 * brief says what its scan shows instead (see brief.ts). Only the readers it
 * addresses are said.
 */
function generalProfile(t: Translate): DomainProfile {
  return {
    id: 'GENERAL',
    headline: '',
    analogy: '',
    problemSolved: '',
    coreFunctions: [],
    workflowSteps: [],
    dataPipelineFlow: '',
    targetAudience: t('profiles.general.targetAudience'),
    usageForm: '',
    boundarySafeguards: [],
  };
}

function profileOf(id: ProfileId, projectName: string, t: Translate): DomainProfile {
  if (id === 'GENERAL') return generalProfile(t);
  const { key, functions } = PROFILE_TEXTS[id];
  const text = (name: string) => t(`profiles.${key}.${name}`, { name: projectName });
  return {
    id,
    headline: text('headline'),
    analogy: text('analogy'),
    problemSolved: text('problemSolved'),
    coreFunctions: range(functions).map((n) => ({
      name: text(`functions.f${n}.name`),
      description: text(`functions.f${n}.description`),
      whyNeeded: text(`functions.f${n}.whyNeeded`),
    })),
    workflowSteps: range(WORKFLOW_STEPS).map((n) => ({
      step: n,
      title: text(`steps.s${n}.title`),
      description: text(`steps.s${n}.description`),
    })),
    dataPipelineFlow: text('dataPipelineFlow'),
    targetAudience: text('targetAudience'),
    usageForm: text('usageForm'),
    boundarySafeguards: range(SAFEGUARDS).map((n) => text(`safeguards.g${n}`)),
  };
}

const RULES: { words: string[]; id: ProfileId }[] = [
  { words: ['nccl', 'cuda', 'nvlink', 'rocm', 'openmpi', 'rdma', 'infiniband'], id: 'GPU_COMM' },
  { words: ['tauri', 'electron', 'quorvelant'], id: 'DESKTOP_WORKBENCH' },
  { words: ['vue', 'react', 'svelte', 'reactivity'], id: 'FRONTEND_REACTIVITY' },
];

/**
 * The profile whose words occur anywhere in the project's name, tech stack,
 * core modules and dependency summary (inside longer words too: "preact"
 * picks the reactive front-end profile).
 */
export function detectDomainProfile(
  scan: Pick<ProjectScanResult, 'projectName' | 'techStack' | 'coreModules' | 'dependencySummary'>,
  t: Translate = heuristicTexts(),
): DomainProfile {
  const haystack = [scan.projectName ?? '', ...(scan.techStack ?? []), ...(scan.coreModules ?? []), scan.dependencySummary ?? '']
    .join(' ')
    .toLowerCase();
  const rule = RULES.find((r) => r.words.some((word) => haystack.includes(word)));
  return profileOf(rule?.id ?? 'GENERAL', scan.projectName, t);
}
