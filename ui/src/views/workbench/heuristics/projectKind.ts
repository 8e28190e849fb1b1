// The kinds of project the heuristic paragraphs and topics tell apart.
import { isSampleProject } from '../../../api/sample';
import type { ProjectScanResult } from '../../../api/types';
import { cleanSourceFiles } from './helpers';

export type ProjectKind = 'gpu' | 'desktop' | 'reactivity' | 'general';

type KindScan = Pick<ProjectScanResult, 'sourcePath' | 'techStack' | 'sourceFiles'>;

const GPU_LABEL = /cuda|nccl|gpu|opencl|mpi/i;
const GPU_PATH = /src\/collectives|src\/graph|src\/transport|src\/device|nccl/i;

function isGpu(scan: KindScan, files: readonly string[]): boolean {
  return (scan.techStack ?? []).some((label) => GPU_LABEL.test(label)) || files.some((path) => GPU_PATH.test(path));
}

function isDesktop(scan: KindScan, files: readonly string[]): boolean {
  return (
    (scan.techStack ?? []).some((label) => label.toLowerCase().includes('tauri')) ||
    files.some((path) => path.includes('src-tauri'))
  );
}

function isReactivity(scan: KindScan, files: readonly string[], markers: string[]): boolean {
  return isSampleProject(scan.sourcePath) || files.some((path) => markers.some((m) => path.includes(m)));
}

/** The kind the paragraphs take: GPU, desktop shell, reactivity, else general. */
export function paragraphKind(scan: KindScan): ProjectKind {
  const files = cleanSourceFiles(scan);
  if (isGpu(scan, files)) return 'gpu';
  if (isDesktop(scan, files)) return 'desktop';
  if (isReactivity(scan, files, ['packages/reactivity', 'reactive.ts'])) return 'reactivity';
  return 'general';
}

/** The kind the topics take: GPU, reactivity, desktop shell, else general. */
export function topicKind(scan: KindScan): ProjectKind {
  const files = cleanSourceFiles(scan);
  if (isGpu(scan, files)) return 'gpu';
  if (isReactivity(scan, files, ['packages/reactivity', 'packages/runtime-core'])) return 'reactivity';
  if (isDesktop(scan, files)) return 'desktop';
  return 'general';
}
