// The fixed brief of the built-in sample project, a miniature proxy-based
// reactive state core with its virtual nodes and renderer.
import type { ProjectScanResult } from '../../../api/types';
import type { RepresentationBrief } from './records';
import type { Translate } from './texts';

const range = (count: number) => Array.from({ length: count }, (_, i) => i + 1);

export function sampleProjectBrief(scan: Pick<ProjectScanResult, 'fileCount' | 'totalLines'>, t: Translate): RepresentationBrief {
  const text = (name: string) => t(`sample.${name}`);
  const coreFunctions = range(4).map((n) => ({
    name: text(`functions.f${n}.name`),
    description: text(`functions.f${n}.description`),
    whyNeeded: text(`functions.f${n}.whyNeeded`),
  }));
  const problemSolved = text('problemSolved');
  return {
    title: text('title'),
    headline: text('headline'),
    functionalSummary: text('functionalSummary'),
    analogy: text('analogy'),
    problemSolved,
    structuralSummary: text('structuralSummary'),
    coreFunctions,
    workflowSteps: range(4).map((n) => ({ step: n, title: text(`steps.s${n}.title`), description: text(`steps.s${n}.description`) })),
    keyFeatures: coreFunctions.map((f) => t('brief.keyFeature', { name: f.name, description: f.description })),
    architectureLayers: range(4).map((n) => text(`layers.l${n}`)),
    techBase: text('techBase'),
    metrics: {
      totalFiles: scan.fileCount || 3,
      totalLines: scan.totalLines || 8420,
      primaryLanguage: 'TypeScript',
    },
    domainPurpose: problemSolved,
    dataPipelineFlow: text('dataPipelineFlow'),
    targetAudience: text('targetAudience'),
    usageForm: text('usageForm'),
    boundarySafeguards: range(3).map((n) => text(`safeguards.g${n}`)),
  };
}
