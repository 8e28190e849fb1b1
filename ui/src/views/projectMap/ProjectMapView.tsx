import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ProjectMap, ProjectMapLayer, ProjectMapModule, ProjectScanResult } from '../../api/types';
import { MermaidDiagram } from '../../markdown/MermaidDiagram';
import { isDegenerateRange, withMapDiagrams } from '../../pipeline/mapDiagrams';
import {
  applyMapViewDefaults,
  groupModulesIntoBands,
  layerNameOf,
  moduleRelations,
} from './mapViewModel';
import './projectMap.css';
import { useShownProjectMap } from './useShownProjectMap';

export interface OpenFunctionRequest {
  filePath: string;
  startLine: number;
  endLine: number;
}

export interface ProjectMapViewProps {
  map: ProjectMap;
  scan?: ProjectScanResult | null;
  loading?: boolean;
  layout?: 'reader';
  onSelectChapter?: (id: string) => void;
  onOpenFunction?: (request: OpenFunctionRequest) => void;
  onOpenFile?: (path: string) => void;
  canJumpToBook?: boolean;
}

type Tab = 'path' | 'dependencies' | 'dataFlow' | 'symbols';

const lineOr1 = (line: number | null | undefined) => (line ? line : 1);

/** A project map for reading: hero, layered canvas beside an inspector, and four tabs. */
export function ProjectMapView({
  map,
  scan = null,
  loading = false,
  onSelectChapter,
  onOpenFunction,
  onOpenFile,
  canJumpToBook = false,
}: ProjectMapViewProps) {
  const { t, i18n } = useTranslation();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>('path');
  const [openStepId, setOpenStepId] = useState<string | null>(null);
  const localized = useShownProjectMap(map);
  const shown = useMemo(() => withMapDiagrams(applyMapViewDefaults(localized)), [localized]);

  if (loading) return <div className="project-map-panel project-map-panel-reader pm-loading">{t('projectMap.buildingMap')}</div>;

  const { overview, modules, learningPath } = shown;
  const layers = Array.isArray(shown.layers) ? shown.layers : [];
  const keyFunctions = (Array.isArray(shown.keyFunctions) ? shown.keyFunctions : []).filter(
    (entry) => !isDegenerateRange(entry.startLine, entry.endLine),
  );
  const tabs: Tab[] = keyFunctions.length > 0 ? ['path', 'dependencies', 'dataFlow', 'symbols'] : ['path', 'dependencies', 'dataFlow'];
  const tabLabels: Record<Tab, string> = {
    path: t('projectMap.tabsPath'),
    dependencies: t('projectMap.tabsDependencies'),
    dataFlow: t('projectMap.tabsDataFlow'),
    symbols: t('projectMap.tabsSymbols'),
  };
  const selected = modules.find((module) => module.id === selectedId) ?? null;
  const openFile = (path: string) =>
    onOpenFile ? onOpenFile(path) : onOpenFunction?.({ filePath: path, startLine: 1, endLine: 1 });
  const digits = (count: number) => count.toLocaleString(i18n.language);
  const techStack = overview?.techStack ?? [];

  return (
    <div className="project-map-panel project-map-panel-reader">
      <section className="pm-hero">
        <p className="pm-hero-oneliner">{overview?.oneLiner}</p>
        {overview?.problemSolved ? <p className="pm-hero-problem">{overview.problemSolved}</p> : null}
        <div className="pm-hero-chips">
          {techStack.slice(0, 4).map((entry) => (
            <span key={entry} className="pm-chip">
              {entry}
            </span>
          ))}
          <span className="pm-chip is-quiet">{t('projectMap.modulesCount', { count: modules.length })}</span>
          <span className="pm-chip is-quiet">{t('projectMap.layersCount', { count: layers.length })}</span>
          {scan ? (
            <span className="pm-chip is-quiet">{t('projectMap.linesCount', { count: scan.totalLines, replace: { count: digits(scan.totalLines) } })}</span>
          ) : null}
        </div>
      </section>

      <section className="pm-explorer">
        <div className="pm-explorer-map">
          <ProjectMapCanvas
            layers={layers}
            modules={modules}
            selectedId={selected ? selected.id : null}
            onSelect={(id) => setSelectedId((current) => (current === id ? null : id))}
          />
        </div>
        <ModuleInspector
          module={selected}
          modules={modules}
          layerName={selected ? layerNameOf(layers, selected.id) : undefined}
          overview={overview}
          scan={scan}
          canJumpToBook={canJumpToBook}
          onSelectModule={setSelectedId}
          onSelectChapter={onSelectChapter}
          onClear={() => setSelectedId(null)}
          onOpenFile={openFile}
        />
      </section>

      <section className="pm-tabs">
        <div className="pm-tab-bar" role="tablist">
          {tabs.map((name) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              data-tab={name}
              className={tab === name ? 'pm-tab is-active' : 'pm-tab'}
              onClick={() => setTab(name)}
            >
              {tabLabels[name]}
            </button>
          ))}
        </div>
        <div className="pm-tab-body">
          {tab === 'path' ? (
            <>
              <ol className="pm-stepper">
                {learningPath.map((step, index) => {
                  const open = openStepId === step.id;
                  return (
                    <li key={`${step.id}-${index}`} className={open ? 'pm-step is-open' : 'pm-step'} data-step={step.id}>
                      <button
                        type="button"
                        className="pm-step-head"
                        aria-expanded={open}
                        onClick={() => setOpenStepId(open ? null : step.id)}
                      >
                        <span className="pm-step-index">{index + 1}</span>
                        <span className="pm-step-title">{step.title}</span>
                        <span className="pm-step-caret">{open ? '▾' : '▸'}</span>
                      </button>
                      {open ? (
                        <div className="pm-step-body">
                          <p>
                            <strong>{t('projectMap.whyReadFirst')}</strong> {step.whyFirst ?? step.reason}
                          </p>
                          <p>
                            <strong>{t('projectMap.whatYouLearn')}</strong> {step.afterReading}
                          </p>
                          {step.skipIf ? <p>{t('projectMap.canSkip', { reason: step.skipIf })}</p> : null}
                          <div className="pm-step-actions">
                            {canJumpToBook ? (
                              <button
                                type="button"
                                className="btn btn-secondary btn-sm pm-step-chapter"
                                onClick={() => onSelectChapter?.(step.chapterId ?? step.id)}
                              >
                                {t('projectMap.viewBookChapter')}
                              </button>
                            ) : null}
                            {step.filePath ? (
                              <button
                                type="button"
                                className="btn btn-secondary btn-sm pm-step-source"
                                onClick={() =>
                                  onOpenFunction?.({
                                    filePath: step.filePath as string,
                                    startLine: lineOr1(step.startLine),
                                    endLine: lineOr1(step.endLine),
                                  })
                                }
                              >
                                {t('projectMap.viewSource')}
                              </button>
                            ) : null}
                          </div>
                        </div>
                      ) : null}
                    </li>
                  );
                })}
              </ol>
              <p className="pm-tab-hint">{t('projectMap.dependencyOrderNote')}</p>
            </>
          ) : null}
          {tab === 'dependencies' ? (
            <MermaidDiagram chart={shown.diagrams.moduleDependencies} variant="project-map" size="compact" />
          ) : null}
          {tab === 'dataFlow' ? <MermaidDiagram chart={shown.diagrams.dataFlow} variant="project-map" size="compact" /> : null}
          {tab === 'symbols' && keyFunctions.length > 0 ? (
            <ul className="pm-symbol-list">
              {keyFunctions.map((entry, index) => (
                <li key={`${entry.filePath}:${entry.name}:${index}`}>
                  <button
                    type="button"
                    className="pm-symbol-link"
                    onClick={() =>
                      onOpenFunction?.({ filePath: entry.filePath, startLine: entry.startLine, endLine: entry.endLine })
                    }
                  >
                    {entry.name}
                  </button>
                  <span className="pm-symbol-path">
                    {entry.filePath}:{entry.startLine}
                  </span>
                  {entry.significance ? <p className="pm-symbol-note">{entry.significance}</p> : null}
                </li>
              ))}
            </ul>
          ) : null}
        </div>
      </section>
    </div>
  );
}

export interface ProjectMapCanvasProps {
  layers: readonly ProjectMapLayer[];
  modules: readonly ProjectMapModule[];
  selectedId: string | null;
  onSelect: (id: string) => void;
}

/** The modules in stacked layer bands; a selected module marks what it depends on and what depends on it. */
export function ProjectMapCanvas({ layers, modules, selectedId, onSelect }: ProjectMapCanvasProps) {
  const { t } = useTranslation();
  const bands = groupModulesIntoBands(layers, modules, t('projectMap.otherModules'), t('projectMap.unlayeredDesc'));
  const selected = selectedId === null ? undefined : modules.find((module) => module.id === selectedId);
  const mark = (module: ProjectMapModule): string => {
    if (!selected) return '';
    if (module.id === selected.id) return 'is-selected';
    if ((selected.dependsOn ?? []).includes(module.id)) return 'is-upstream';
    if ((module.dependsOn ?? []).includes(selected.id)) return 'is-downstream';
    return 'is-dim';
  };
  return (
    <div className="pm-canvas">
      {bands.map((band, index) => (
        <div key={band.id} className="pm-band-wrap">
          {index > 0 ? (
            <div className="pm-band-arrow" aria-hidden="true">
              ↓
            </div>
          ) : null}
          <div className="pm-band" data-band={band.id}>
            <div className="pm-band-head">
              <span className="pm-band-name">{band.name}</span>
              <span className="pm-band-desc">{band.description}</span>
            </div>
            <div className="pm-band-nodes">
              {band.items.map((module) => {
                const files = module.keyFiles ?? [];
                const depends = module.dependsOn ?? [];
                return (
                  <button
                    key={module.id}
                    type="button"
                    className={['pm-node', mark(module)].filter(Boolean).join(' ')}
                    data-module={module.id}
                    aria-pressed={module.id === selected?.id}
                    onClick={() => onSelect(module.id)}
                  >
                    <span className="pm-node-title">{module.title}</span>
                    <span className="pm-node-takeaway">{module.keyTakeaway ?? module.coreFocus}</span>
                    <span className="pm-node-meta">
                      {files.length > 0 ? t('projectMap.filesCount', { count: files.length }) : '—'}
                      {depends.length > 0 ? t('projectMap.dependsOnCount', { count: depends.length }) : ''}
                    </span>
                  </button>
                );
              })}
            </div>
          </div>
        </div>
      ))}
      {selected ? (
        <div className="pm-canvas-legend">
          <span>
            <i className="pm-legend-dot is-upstream" /> {t('projectMap.legendDependedBy')}
          </span>
          <span>
            <i className="pm-legend-dot is-selected" /> {t('projectMap.legendCurrent')}
          </span>
          <span>
            <i className="pm-legend-dot is-downstream" /> {t('projectMap.legendDependsOn')}
          </span>
        </div>
      ) : (
        <p className="pm-canvas-legend pm-canvas-tip">{t('projectMap.canvasTip')}</p>
      )}
    </div>
  );
}

export interface ModuleInspectorProps {
  module: ProjectMapModule | null;
  modules: readonly ProjectMapModule[];
  layerName?: string;
  overview: ProjectMap['overview'];
  scan?: ProjectScanResult | null;
  canJumpToBook?: boolean;
  onSelectModule: (id: string) => void;
  onSelectChapter?: (id: string) => void;
  onClear: () => void;
  onOpenFile: (path: string) => void;
}

/** The side panel: the project's facts, or the selected module's role, files and relations. */
export function ModuleInspector({
  module,
  modules,
  layerName,
  overview,
  scan = null,
  canJumpToBook = false,
  onSelectModule,
  onSelectChapter,
  onClear,
  onOpenFile,
}: ModuleInspectorProps) {
  const { t, i18n } = useTranslation();
  const fileLink = (path: string) => (
    <button key={path} type="button" className="pm-file-link" title={path} onClick={() => onOpenFile(path)}>
      {path}
    </button>
  );

  if (!module) {
    const techStack = overview?.techStack ?? [];
    const entryFiles = scan?.entryFiles?.slice(0, 4) ?? [];
    return (
      <aside className="pm-inspector pm-inspector-empty">
        <div className="pm-inspector-eyebrow">{t('projectMap.projectFacts')}</div>
        <dl className="pm-facts">
          {scan ? (
            <>
              <dt>{t('projectMap.scale')}</dt>
              <dd>
                {t('projectMap.scaleValue', {
                  files: scan.fileCount.toLocaleString(i18n.language),
                  lines: scan.totalLines.toLocaleString(i18n.language),
                })}
              </dd>
              <dt>{t('projectMap.entryFile')}</dt>
              <dd className="pm-facts-files">{entryFiles.length > 0 ? entryFiles.map(fileLink) : '—'}</dd>
            </>
          ) : null}
          <dt>{t('projectMap.techStack')}</dt>
          <dd>{techStack.length > 0 ? techStack.join(' · ') : '—'}</dd>
          <dt>{t('projectMap.moduleCount')}</dt>
          <dd>{modules.length}</dd>
        </dl>
        <p className="pm-inspector-hint">{t('projectMap.selectHint')}</p>
      </aside>
    );
  }

  const { upstream, downstream } = moduleRelations(module, modules);
  const relationRow = (kind: 'is-upstream' | 'is-downstream', label: string, items: ProjectMapModule[]) => (
    <div className="pm-relation-row">
      <span className={`pm-relation-tag ${kind}`}>{label}</span>
      <span className="pm-relation-items">
        {items.length > 0
          ? items.map((item) => (
              <button key={item.id} type="button" className="pm-relation-chip" onClick={() => onSelectModule(item.id)}>
                {item.title}
              </button>
            ))
          : '—'}
      </span>
    </div>
  );
  return (
    <aside className="pm-inspector" data-module={module.id}>
      {layerName ? <div className="pm-inspector-eyebrow">{layerName}</div> : null}
      <div className="pm-inspector-head">
        <h3>{module.title}</h3>
        <button type="button" className="pm-inspector-close" aria-label="✕" onClick={onClear}>
          ✕
        </button>
      </div>
      <p className="pm-inspector-takeaway">{module.keyTakeaway ?? module.coreFocus}</p>
      <div className="pm-inspector-block">
        <div className="pm-inspector-label">{t('projectMap.whyExists')}</div>
        <p>{module.whyExists ?? module.coreFocus}</p>
      </div>
      {(module.keyFiles ?? []).length > 0 ? (
        <div className="pm-inspector-block">
          <div className="pm-inspector-label">{t('projectMap.keyFiles')}</div>
          <div className="pm-inspector-files">{module.keyFiles.map(fileLink)}</div>
        </div>
      ) : null}
      {upstream.length > 0 || downstream.length > 0 ? (
        <div className="pm-inspector-block">
          <div className="pm-inspector-label">{t('projectMap.dependencies')}</div>
          {relationRow('is-upstream', t('projectMap.upstream'), upstream)}
          {relationRow('is-downstream', t('projectMap.downstream'), downstream)}
        </div>
      ) : null}
      {canJumpToBook && onSelectChapter ? (
        <button type="button" className="btn btn-secondary btn-sm pm-inspector-action" onClick={() => onSelectChapter(module.id)}>
          {t('projectMap.viewBookChapter')}
        </button>
      ) : null}
    </aside>
  );
}
