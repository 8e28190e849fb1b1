// The four Mermaid flowcharts of a project map, drawn from its own layers,
// modules and learning path. Every map the interface shows passes through
// here, whatever diagram texts its file holds, so the diagrams always follow
// the map's current lists. Ids and labels are cleaned so that no text of a
// model or a project can change the diagram's syntax.
import i18next from 'i18next';
import type {
  ProjectMap,
  ProjectMapDiagrams,
  ProjectMapLayer,
  ProjectMapLearningStep,
  ProjectMapModule,
} from '../api/types';

type Layer = Pick<ProjectMapLayer, 'id' | 'name' | 'moduleIds'>;
type Module = Pick<ProjectMapModule, 'id' | 'title' | 'keyFiles' | 'dependsOn' | 'order'>;
type Step = Pick<ProjectMapLearningStep, 'id' | 'title'>;

const PLACEHOLDER_KEYS = {
  architectureLayers: 'messages.map.noLayers',
  moduleDependencies: 'messages.map.noDependencies',
  dataFlow: 'messages.map.noDataFlow',
  learningPath: 'messages.map.noLearningPath',
} as const;

/** The single node an empty diagram shows, in the interface language. */
function placeholder(kind: keyof typeof PLACEHOLDER_KEYS): string {
  return `  empty["${mermaidLabel(i18next.t(PLACEHOLDER_KEYS[kind]))}"]`;
}

const LABEL_LIMIT = 96;

/** Every code unit outside ASCII letters, digits and '_' becomes '_'; never empty, never starting with a digit. */
export function mermaidNodeId(id: string): string {
  const cleaned = id.replace(/[^A-Za-z0-9_]/g, '_');
  if (cleaned === '') return 'node';
  return /^[0-9]/.test(cleaned) ? `n_${cleaned}` : cleaned;
}

/** A label safe inside `["…"]`: no double quotes, brackets, '<', '>', '#' or ';', one line, at most 96 units. */
export function mermaidLabel(text: string): string {
  return text
    .replace(/"/g, "'")
    .replace(/\[/g, '（')
    .replace(/\]/g, '）')
    .replace(/[<>#;]/g, '')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, LABEL_LIMIT);
}

/** The last path piece ('\' read as '/'), or the whole text when that piece is empty. */
export function fileBaseName(path: string): string {
  const normalized = path.replace(/\\/g, '/');
  const base = normalized.slice(normalized.lastIndexOf('/') + 1);
  return base === '' ? path : base;
}

const node = (id: string, label: string, indent = '  ') => `${indent}${id}["${label}"]`;
const edge = (from: string, to: string) => `  ${from} --> ${to}`;
const firstKeyFile = (module: Module): string | undefined => module.keyFiles?.[0];

function firstModuleById(modules: readonly Module[]): Map<string, Module> {
  const byId = new Map<string, Module>();
  for (const module of modules) if (!byId.has(module.id)) byId.set(module.id, module);
  return byId;
}

/** One subgraph per layer that names an existing module; no edges. */
export function buildLayersDiagram(layers: readonly Layer[], modules: readonly Module[]): string {
  const byId = firstModuleById(modules);
  const lines = ['flowchart TB'];
  for (const layer of layers) {
    const nodes: string[] = [];
    for (const id of layer.moduleIds ?? []) {
      const module = byId.get(id);
      if (!module) continue;
      const file = firstKeyFile(module);
      const label = mermaidLabel(file ? `${module.title} · ${fileBaseName(file)}` : module.title);
      nodes.push(node(mermaidNodeId(id), label, '    '));
    }
    if (nodes.length === 0) continue;
    lines.push(`  subgraph ${mermaidNodeId(layer.id)}["${mermaidLabel(layer.name)}"]`, ...nodes, '  end');
  }
  if (lines.length === 1) lines.push(placeholder('architectureLayers'));
  return lines.join('\n');
}

/** Every module and every dependency it names, then an edge from each dependency to its dependant. */
export function buildModuleDependencyDiagram(modules: readonly Module[]): string {
  if (modules.length === 0) return ['flowchart LR', placeholder('moduleDependencies')].join('\n');
  const byId = firstModuleById(modules);
  const lines = ['flowchart LR'];
  const drawn = new Set<string>();
  const draw = (id: string, label: string) => {
    const nodeId = mermaidNodeId(id);
    if (drawn.has(nodeId)) return;
    drawn.add(nodeId);
    lines.push(node(nodeId, mermaidLabel(label)));
  };
  for (const module of modules) {
    draw(module.id, module.title);
    for (const dependency of module.dependsOn ?? []) draw(dependency, byId.get(dependency)?.title ?? dependency);
  }
  for (const module of modules) {
    for (const dependency of module.dependsOn ?? []) lines.push(edge(mermaidNodeId(dependency), mermaidNodeId(module.id)));
  }
  return lines.join('\n');
}

/** The modules in `order` (stable), labelled by their first key file; chained when no dependency links them. */
export function buildDataFlowDiagram(modules: readonly Module[]): string {
  if (modules.length === 0) return ['flowchart LR', placeholder('dataFlow')].join('\n');
  const sorted = [...modules].sort((a, b) => a.order - b.order);
  const lines = ['flowchart LR'];
  const nodeIds = sorted.map((module) => mermaidNodeId(module.id));
  sorted.forEach((module, i) => {
    const file = firstKeyFile(module);
    lines.push(node(nodeIds[i], mermaidLabel(file ? fileBaseName(file) : module.title)));
  });
  const known = new Set(nodeIds);
  const edges: string[] = [];
  sorted.forEach((module, i) => {
    for (const dependency of module.dependsOn ?? []) {
      const from = mermaidNodeId(dependency);
      if (known.has(from) && from !== nodeIds[i]) edges.push(edge(from, nodeIds[i]));
    }
  });
  if (edges.length === 0 && nodeIds.length > 1) {
    for (let i = 1; i < nodeIds.length; i++) edges.push(edge(nodeIds[i - 1], nodeIds[i]));
  }
  return [...lines, ...edges].join('\n');
}

/** The steps numbered from 1 in one chain; top to bottom beyond four steps. */
export function buildLearningPathDiagram(steps: readonly Step[]): string {
  const header = steps.length > 4 ? 'flowchart TB' : 'flowchart LR';
  if (steps.length === 0) return [header, placeholder('learningPath')].join('\n');
  const lines = [header];
  steps.forEach((step, i) => {
    const id = mermaidNodeId(step.id);
    lines.push(node(id, `${i + 1}. ${mermaidLabel(step.title)}`));
    if (i > 0) lines.push(edge(mermaidNodeId(steps[i - 1].id), id));
  });
  return lines.join('\n');
}

export function buildMapDiagrams(
  layers: readonly Layer[],
  modules: readonly Module[],
  learningPath: readonly Step[],
): Required<ProjectMapDiagrams> {
  return {
    architectureLayers: buildLayersDiagram(layers, modules),
    moduleDependencies: buildModuleDependencyDiagram(modules),
    dataFlow: buildDataFlowDiagram(modules),
    learningPath: buildLearningPathDiagram(learningPath),
  };
}

/** The map with its diagrams redrawn from its own lists; nothing else changes. */
export function withMapDiagrams<T extends Pick<ProjectMap, 'layers' | 'modules' | 'learningPath' | 'diagrams'>>(map: T): T {
  const list = <E>(value: E[] | undefined): E[] => (Array.isArray(value) ? value : []);
  return { ...map, diagrams: buildMapDiagrams(list(map.layers), list(map.modules), list(map.learningPath)) };
}

/** A line range that says nothing: both ends at most 1. */
export function isDegenerateRange(startLine: number | null | undefined, endLine: number | null | undefined): boolean {
  return (startLine ?? 0) <= 1 && (endLine ?? 0) <= 1;
}
