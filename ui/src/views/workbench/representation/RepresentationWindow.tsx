// The paragraphs or topics of a project in a window of its own, beside its
// own source pane. The window scans the project itself and shows the tiers
// built from that scan; it never starts a model-built generation.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readSourceFile, scanProject } from '../../../api/commands';
import type { ProjectScanResult } from '../../../api/types';
import { defaultRepresentationProjectName, type RepresentationWindowParams } from '../../../app/router';
import { ThemeToggle } from '../../../app/theme';
import { resolveScanPath } from '../../../pipeline/scanPaths';
import { generateAdaptiveParagraphs } from '../heuristics/paragraphs';
import { generateProjectTopics } from '../heuristics/topics';
import type { LineRange } from '../sourceViewer/SourceCodeViewer';
import { SourcePaneBody } from '../sourceViewer/SourcePaneBody';
import { AdaptiveParagraphsTier } from '../tiers/AdaptiveParagraphsTier';
import { ProjectTopicsTier } from '../tiers/ProjectTopicsTier';
import { headerName, lineCountOf } from '../workbenchData';
import { WorkbenchHeading } from '../WorkbenchHeading';
import { anchorInFile } from '../sourceViewer/linePainter';
import '../workbench.css';
import { representationWindowTitle, useWindowTitle } from '../../../app/windowTitles';

interface ShownFile {
  path: string;
  content: string;
  totalLines: number;
  language: string;
}

const lastExtension = (path: string) => {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return name.includes('.') ? name.slice(name.lastIndexOf('.') + 1) : '';
};

export function RepresentationWindow({ params }: { params: RepresentationWindowParams }) {
  const { t, i18n } = useTranslation();
  const [scan, setScan] = useState<ProjectScanResult | null>(null);
  const [loadError, setLoadError] = useState(false);
  const [sourceOpen, setSourceOpen] = useState(false);
  const [file, setFile] = useState<ShownFile>({ path: '', content: '', totalLines: 0, language: 'code' });
  const [highlight, setHighlight] = useState<LineRange | null>(null);
  const [reading, setReading] = useState(false);
  const lastRead = useRef(0);

  useEffect(() => {
    let current = true;
    scanProject(params.sourcePath)
      .then((result) => current && setScan(result))
      .catch((error: unknown) => {
        console.error('Failed to scan project for representation window:', error);
        if (current) setLoadError(true);
      });
    return () => {
      current = false;
    };
  }, [params.sourcePath]);

  const paragraphs = useMemo(() => (scan ? generateAdaptiveParagraphs(scan, i18n.language) : []), [scan, i18n.language]);
  const topics = useMemo(() => (scan ? generateProjectTopics(scan, i18n.language) : []), [scan, i18n.language]);

  const navigate = (path: string, startLine?: number, endLine?: number) => {
    if (!scan) return;
    const target = resolveScanPath(scan.sourceFiles ?? [], path) ?? path;
    setHighlight(startLine ? { startLine, endLine: endLine || startLine } : null);
    setSourceOpen(true);
    setReading(true);
    const ticket = ++lastRead.current;
    readSourceFile(scan.sourcePath, target)
      .then((view) => {
        if (ticket !== lastRead.current) return;
        const content = view.content ?? '';
        setFile({
          path: target,
          content,
          totalLines: view.totalLines || lineCountOf(content),
          language: view.language || lastExtension(target) || 'code',
        });
      })
      .catch((error: unknown) => {
        console.error('Failed to load source file in standalone window:', error);
        if (ticket === lastRead.current) setFile((shown) => ({ ...shown, path: target }));
      })
      .finally(() => ticket === lastRead.current && setReading(false));
  };

  const closeSource = () => {
    setSourceOpen(false);
    setHighlight(null);
  };

  useWindowTitle(representationWindowTitle(params.tier, params.projectName));

  if (loadError) return <div className="representation-window-message">{t('representation.window.loadError')}</div>;
  if (!scan) {
    return (
      <div className="representation-window-message" role="status">
        <div className="loading-spinner" />
        {t('representation.window.loading')}
      </div>
    );
  }

  const anchor = anchorInFile(highlight, reading ? 0 : file.totalLines);
  // The name the opener gave, else (none given, or a blank one) the scan's.
  const given = params.projectName.trim();
  const shownName = given && given !== defaultRepresentationProjectName() ? given : headerName('', scan);
  return (
    <div className={`representation-window unified-workbench${sourceOpen ? '' : ' code-collapsed'}`}>
      <header className="workbench-topbar">
        <WorkbenchHeading title="Quorvelant" name={shownName} />
        <span className="badge workbench-badge">
          {t(params.tier === 'paragraphs' ? 'representation.tabParagraphs' : 'representation.tabTopics')}
        </span>
        <span className="workbench-topbar-right">
          <ThemeToggle />
        </span>
      </header>
      <div className="workbench-body">
        <section className="workbench-left">
          <div className="workbench-tier">
            {params.tier === 'paragraphs' ? (
              <AdaptiveParagraphsTier
                paragraphs={paragraphs}
                onNavigateToFile={navigate}
                projectName={shownName}
                sourcePath={params.sourcePath}
                isStandaloneWindow
              />
            ) : (
              <ProjectTopicsTier
                topics={topics}
                onNavigateToFile={navigate}
                projectName={shownName}
                sourcePath={params.sourcePath}
                isStandaloneWindow
              />
            )}
          </div>
        </section>
        {sourceOpen && (
          <section className="workbench-source">
            <div className="workbench-source-bar">
              <span className="workbench-source-tab" title={file.path}>
                {file.path || t('representation.window.noFileSelected')}
              </span>
              {anchor && (
                <span className="workbench-anchor-indicator">
                  {t('representation.window.anchorIndicator', { start: anchor.startLine, end: anchor.endLine })}
                </span>
              )}
              <button
                type="button"
                className="btn btn-secondary btn-sm"
                title={t('representation.window.closeSourceTitle')}
                onClick={closeSource}
              >
                {t('representation.window.closeSourceBtn')}
              </button>
            </div>
            <SourcePaneBody
              reading={reading}
              readingText={t('representation.window.loadingCode')}
              filePath={file.path}
              content={file.content}
              totalLines={file.totalLines}
              language={file.language}
              highlight={anchor}
            />
          </section>
        )}
      </div>
    </div>
  );
}
