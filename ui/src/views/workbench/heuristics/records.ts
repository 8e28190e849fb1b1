// The three tiers in which the workbench presents a scanned project: a
// one-screen brief, five perspective paragraphs and a list of core topics.
// The heuristic builders of this folder fill them from the scan alone; a
// model-built variant of the same shape may replace them.

export interface BriefCoreFunction {
  name: string;
  description: string;
  whyNeeded: string;
  /** Only model-built briefs name files for a function. */
  keyFiles?: string[];
}

export interface BriefModule {
  id: string;
  name: string;
  description: string;
  whyNeeded: string;
  keyFiles: string[];
  /** Only model-built briefs name symbols for a module. */
  keySymbols?: string[];
}

export interface BriefWorkflowStep {
  step: number;
  title: string;
  description: string;
}

export interface BriefMetrics {
  totalFiles: number;
  totalLines: number;
  primaryLanguage: string;
}

export interface KeyModuleDetail {
  name: string;
  path: string;
  role: string;
  keySymbols: string[];
}

export interface RepresentationBrief {
  title: string;
  headline: string;
  functionalSummary: string;
  analogy: string;
  problemSolved: string;
  structuralSummary: string;
  coreFunctions: BriefCoreFunction[];
  /** Modules of the project map; absent from the built-in sample's brief. */
  codebaseModules?: BriefModule[];
  workflowSteps: BriefWorkflowStep[];
  keyFeatures: string[];
  architectureLayers: string[];
  techBase: string;
  metrics: BriefMetrics;
  domainPurpose?: string;
  dataPipelineFlow?: string;
  targetAudience?: string;
  usageForm?: string;
  boundarySafeguards?: string[];
  /** Up to six key files; only the heuristic builder fills it. */
  keyModuleDetails?: KeyModuleDetail[];
}

export type ParagraphDimension = 'function' | 'workflow' | 'structure' | 'boundary' | 'primitive';

export const PARAGRAPH_DIMENSIONS: readonly ParagraphDimension[] = [
  'function',
  'workflow',
  'structure',
  'boundary',
  'primitive',
];

export interface FactAnchorItem {
  path: string;
  startLine: number;
  endLine: number;
  label: string;
}

export interface AdaptiveParagraphItem {
  id: string;
  index: number;
  title: string;
  dimension: ParagraphDimension;
  /** Markdown. */
  content: string;
  keyFiles: string[];
  keySymbols: string[];
  factAnchors: FactAnchorItem[];
}

export interface RepresentationTopic {
  id: string;
  title: string;
  tag: string;
  architectureRole: string;
  /** Markdown. */
  description: string;
  /** At most four paths. */
  sourceFiles: string[];
  /** 1 to 5. */
  complexityScore: number;
  /** Absent on fallback topics. */
  entrySymbol?: string;
  minChaptersNeeded: number;
}

/** The fixed texts of one kind of project, used by the brief. */
export interface DomainProfile {
  id: 'GPU_COMM' | 'DESKTOP_WORKBENCH' | 'FRONTEND_REACTIVITY' | 'GENERAL';
  headline: string;
  analogy: string;
  problemSolved: string;
  coreFunctions: BriefCoreFunction[];
  workflowSteps: BriefWorkflowStep[];
  dataPipelineFlow: string;
  targetAudience: string;
  usageForm: string;
  boundarySafeguards: string[];
}
