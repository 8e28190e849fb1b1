// The project page once a project is scanned: on the left the project told at
// four depths (brief, paragraphs, topics, book), on the right, on demand, its
// source with the lines the left side points to.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { listProjectFiles, readSourceFile } from '../../api/commands';
import { failureText, keyed, noticeText, type NoticeText } from '../../app/notices';
import { isSampleBook, isSampleProject } from '../../api/sample';
import type { BookSummary, ProjectMap, ProjectScanResult } from '../../api/types';
import { BookShelf } from '../../app/BookShelf';
import { prepareHighlighting } from '../../markdown/highlight';
import { useSourceLeavesMachine } from '../../llm/useSourceLeavesMachine';
import { extractProjectBrief, type ProjectTexts } from './heuristics/brief';
import { generateAdaptiveParagraphs } from './heuristics/paragraphs';
import { generateProjectTopics } from './heuristics/topics';
import { isModelTier, readRepresentationCache, type RepresentationSet, type RepresentationTier } from './representation/cache';
import { RepresentationBar, type TierSource } from './representation/RepresentationBar';
import { useModelRepresentation } from './representation/useModelRepresentation';
import type { LineRange } from './sourceViewer/SourceCodeViewer';
import { SourcePaneBody } from './sourceViewer/SourcePaneBody';
import { AdaptiveParagraphsTier } from './tiers/AdaptiveParagraphsTier';
import { ProjectBriefTier } from './tiers/ProjectBriefTier';
import { ProjectTopicsTier } from './tiers/ProjectTopicsTier';
import { headerName, initialFile, lineCountOf, manifestPaths, resolveListedPath } from './workbenchData';
import { WorkbenchHeading } from './WorkbenchHeading';
import { anchorInFile } from './sourceViewer/linePainter';
import { useShownProjectMap } from '../projectMap/useShownProjectMap';
import './workbench.css';

export type WorkbenchTier = 'brief' | 'paragraphs' | 'topics' | 'book';

export interface UnifiedWorkbenchProps {
  scanResult: ProjectScanResult;
  /** This project's books, newest first. */
  projectBooks: BookSummary[];
  activeBook?: BookSummary | null;
  projectMap?: ProjectMap | null;
  /** An outline draft; a new one switches to the book tier. */
  bookDraft?: unknown;
  onDeleteBook?: (book: BookSummary) => void;
  onOpenBook?: (book: BookSummary) => void;
  onCloseProject?: () => void;
  onOpenSettings?: (tab: string) => void;
  /** Asked by the topics panel for a book about one topic (title and chapter count). */
  onStartGenerateTopicBook?: (topic: string, suggestedChapters: number) => void;
  /** What the book tier shows: the project's books, planning and the workspace (else the books alone). */
  bookTier?: ReactNode;
}

interface OpenFile {
  /** The file's text, or why it could not be read (worded when shown). */
  content: string | NoticeText;
  totalLines: number;
  language: string;
}

const TIERS: { id: WorkbenchTier; icon: string; key: string }[] = [
  { id: 'brief', icon: '📌', key: 'Brief' },
  { id: 'paragraphs', icon: '⚡', key: 'Paragraphs' },
  { id: 'topics', icon: '🏷️', key: 'Topics' },
  { id: 'book', icon: '📚', key: 'Book' },
];

/** The project's README, package.json and Cargo.toml as read; empty for the built-in sample. */
function useManifests(scan: ProjectScanResult) {
  const [texts, setTexts] = useState<ProjectTexts>({});
  const [version, setVersion] = useState(0);
  useEffect(() => {
    let current = true;
    if (isSampleProject(scan.sourcePath) || isSampleBook(scan.sourcePath)) {
      setTexts({});
      return;
    }
    const paths = manifestPaths(scan.sourceFiles ?? []);
    const read = async (path: string | undefined) => {
      if (!path) return undefined;
      try {
        const view = await readSourceFile(scan.sourcePath, path);
        return view.content || undefined;
      } catch {
        return undefined;
      }
    };
    void Promise.all([read(paths.readme), read(paths.packageJson), read(paths.cargoToml)]).then(
      ([readme, packageJson, cargoToml]) => {
        if (current) setTexts({ readme, packageJson, cargoToml });
      },
    );
    return () => {
      current = false;
    };
  }, [scan, version]);
  return { texts, refresh: useCallback(() => setVersion((v) => v + 1), []) };
}


export function UnifiedWorkbench({
  scanResult,
  projectBooks,
  projectMap = null,
  bookDraft,
  onDeleteBook,
  onOpenBook,
  onCloseProject,
  onOpenSettings,
  onStartGenerateTopicBook,
  bookTier,
}: UnifiedWorkbenchProps) {
  const { t, i18n } = useTranslation();
  const [tier, setTier] = useState<WorkbenchTier>('brief');
  const [sourceCollapsed, setSourceCollapsed] = useState(true);
  const [files, setFiles] = useState<string[]>([]);
  const [selectedFile, setSelectedFile] = useState('');
  const [openFile, setOpenFile] = useState<OpenFile>({ content: '', totalLines: 0, language: 'typescript' });
  const [highlight, setHighlight] = useState<LineRange | null>(null);
  const [readingFile, setReadingFile] = useState(false);
  const manifests = useManifests(scanResult);
  const sourceLeaves = useSourceLeavesMachine();
  const model = useModelRepresentation(scanResult, projectMap);
  // The brief quotes the map: what the host wrote into it, in the interface language.
  const shownMap = useShownProjectMap(projectMap);

  // The tiers: the set just generated, else a cached set for this scan, else the heuristics. A tier
  // the model did not write is the heuristics' in the interface language of now, not of when it was
  // stored; so are all of the built-in sample's, which no model writes.
  // Each tier is worked out on its own, so the brief alone is worked out again
  // when the project's manifests or its map arrive.
  const stored = useMemo(() => {
    const set = model.generated ?? readRepresentationCache(scanResult.sourcePath, scanResult.sourceHash);
    const sample = isSampleProject(scanResult.sourcePath) || isSampleBook(scanResult.sourcePath);
    return { set, kept: (tier: RepresentationTier) => (set && !sample && isModelTier(set, tier) ? set : null) };
  }, [scanResult.sourcePath, scanResult.sourceHash, model.generated]);
  const brief = useMemo(
    () => stored.kept('brief')?.brief ?? extractProjectBrief(scanResult, shownMap, manifests.texts, i18n.language),
    [stored, scanResult, shownMap, manifests.texts, i18n.language],
  );
  // The paragraphs are worked out only while their tier shows: a large project's
  // take a while, and nothing else on the page needs them.
  const paragraphsShown = tier === 'paragraphs';
  const paragraphs = useMemo(
    () =>
      paragraphsShown
        ? stored.kept('paragraphs')?.paragraphs ?? generateAdaptiveParagraphs(scanResult, i18n.language)
        : [],
    [paragraphsShown, stored, scanResult, i18n.language],
  );
  // The topics are worked out in a render of their own once the page shows
  // (only their count is on screen before their tier is opened).
  const deferredScan = useDeferredValue<ProjectScanResult | null>(scanResult, null);
  const topicsScan = tier === 'topics' ? scanResult : deferredScan;
  const topics = useMemo(
    () => (topicsScan ? stored.kept('topics')?.topics ?? generateProjectTopics(topicsScan, i18n.language) : null),
    [stored, topicsScan, i18n.language],
  );
  const representation = useMemo(
    (): Pick<RepresentationSet, 'brief' | 'paragraphs' | 'topics' | 'isAiGenerated' | 'modelTiers'> => ({
      brief,
      paragraphs,
      topics: topics ?? [],
      isAiGenerated: Boolean(stored.set?.isAiGenerated),
      modelTiers: stored.set?.modelTiers,
    }),
    [brief, paragraphs, topics, stored],
  );
  const fromModel = (tier: RepresentationTier) => isModelTier(representation, tier);
  const trigger = () => void model.start();
  // Where the tier shown came from: a fallback is called one for as long as it shows.
  const sourceOf = (of: RepresentationTier): TierSource =>
    fromModel(of) ? 'model' : model.failedTiers.includes(of) ? 'fallback' : 'scan';
  const everyTier: RepresentationTier[] = ['brief', 'paragraphs', 'topics'];
  const shownSource: TierSource =
    tier !== 'book'
      ? sourceOf(tier)
      : everyTier.some((of) => sourceOf(of) === 'fallback')
        ? 'fallback'
        : everyTier.some(fromModel)
          ? 'model'
          : 'scan';

  // The file list of the source pane; an answer for an earlier scan is dropped.
  useEffect(() => {
    let current = true;
    setFiles([]);
    setSelectedFile('');
    setHighlight(null);
    listProjectFiles(scanResult.sourcePath)
      .then((list) => (list.files?.length ? list.files : (scanResult.sourceFiles ?? [])))
      .catch(() => scanResult.sourceFiles ?? [])
      .then((list) => {
        if (!current) return;
        setFiles(list);
        const sample = isSampleProject(scanResult.sourcePath) || isSampleBook(scanResult.sourcePath);
        const first = sample ? (list.find((path) => path.includes('reactive.ts')) ?? list[0] ?? '') : initialFile(scanResult, list);
        // A file the user navigated to before the list arrived stays selected.
        setSelectedFile((current) => current || first);
      });
    return () => {
      current = false;
    };
  }, [scanResult]);

  // The selected file as read (the last read to finish wins).
  useEffect(() => {
    if (!selectedFile) return;
    prepareHighlighting(selectedFile);
    setReadingFile(true);
    readSourceFile(scanResult.sourcePath, selectedFile)
      .then((view) => {
        const content = view.content ?? '';
        setOpenFile({
          content,
          totalLines: view.totalLines || lineCountOf(content),
          language: view.language || (selectedFile.endsWith('.ts') ? 'typescript' : 'javascript'),
        });
      })
      .catch((error: unknown) =>
        setOpenFile({
          content: keyed('representation.cannotReadSource', { filePath: selectedFile, err: failureText(error) }),
          totalLines: 2,
          language: 'typescript',
        }),
      )
      .finally(() => setReadingFile(false));
  }, [scanResult.sourcePath, selectedFile]);

  // A new outline draft is worked on in the book tier.
  const lastDraft = useRef(bookDraft);
  useEffect(() => {
    if (bookDraft && bookDraft !== lastDraft.current) setTier('book');
    lastDraft.current = bookDraft;
  }, [bookDraft]);

  const navigateToFile = useCallback(
    (path: string, startLine?: number, endLine?: number) => {
      setSourceCollapsed(false);
      const target = resolveListedPath(files, path);
      setSelectedFile((current) => (current === target ? current : target));
      if (startLine) setHighlight({ startLine, endLine: endLine || startLine });
    },
    [files],
  );

  const closeSource = () => {
    setSourceCollapsed(true);
    setHighlight(null);
  };

  const showSource = !sourceCollapsed && tier !== 'book';
  const active = headerName(selectedFile, scanResult);
  const generateTopicBook = onStartGenerateTopicBook
    ? (title: string, _files: string[], chapters: number) => {
        onStartGenerateTopicBook(title, chapters);
        setTier('book');
      }
    : undefined;

  const anchor = anchorInFile(highlight, readingFile ? 0 : openFile.totalLines);
  return (
    <div className={`unified-workbench${showSource ? (anchor ? ' with-evidence' : '') : ' code-collapsed'}`}>
      <header className="workbench-topbar">
        <WorkbenchHeading
          dots
          title={t('workbench.appTitle')}
          name={active}
          sentence={(name) => t('workbench.subTitle', { active: name })}
        />
        <span className="badge workbench-badge">{t('workbench.badge')}</span>
        <span className="workbench-topbar-right">
          <span
            className={`workbench-security-pill${sourceLeaves ? ' remote' : ''}`}
            title={t(sourceLeaves ? 'workbench.securityPillRemoteTitle' : 'workbench.securityPillTitle')}
          >
            {t(sourceLeaves ? 'workbench.securityPillRemote' : 'workbench.securityPill')}
          </span>
          {tier !== 'book' && (
            <button
              type="button"
              className="btn btn-secondary btn-sm workbench-source-toggle"
              title={t(sourceCollapsed ? 'workbench.toggleExpandTitle' : 'workbench.toggleCollapseTitle')}
              onClick={() => (sourceCollapsed ? setSourceCollapsed(false) : closeSource())}
            >
              {t(sourceCollapsed ? 'workbench.toggleExpand' : 'workbench.toggleCollapse')}
            </button>
          )}
          {onCloseProject && (
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              title={t('app.openAnotherProject')}
              onClick={onCloseProject}
            >
              {t('workbench.openOtherProject')}
            </button>
          )}
          {onOpenSettings && (
            <button
              type="button"
              className="btn btn-secondary btn-sm"
              title={t('app.settingsTitle')}
              onClick={() => onOpenSettings('model')}
            >
              {t('app.settings')}
            </button>
          )}
        </span>
      </header>

      <div className="workbench-body">
        <section className="workbench-left">
          <RepresentationBar
            source={shownSource}
            anyFromModel={representation.isAiGenerated}
            fromModel={fromModel}
            model={model}
          />

          <div className="workbench-tabs" role="tablist">
            {TIERS.map(({ id, icon, key }) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tier === id}
                data-tier={id}
                className={`workbench-tab${tier === id ? ' active' : ''}`}
                title={t(`representation.tab${key}Title`)}
                onClick={() => setTier(id)}
              >
                <span aria-hidden="true">{icon}</span> <span className="workbench-tab-name">{t(`representation.tab${key}`)}</span>
                {(id !== 'topics' || topics) && (
                  <span className="workbench-tab-badge">
                    {t(`representation.tab${key}Badge`, { count: representation.topics.length })}
                  </span>
                )}
              </button>
            ))}
          </div>

          <div className="workbench-tier">
            {tier === 'brief' && (
              <ProjectBriefTier
                brief={representation.brief}
                scanResult={scanResult}
                onNavigateToFile={(path) => navigateToFile(path, 1, 1)}
                onRefreshMeta={manifests.refresh}
                isAiGenerated={fromModel('brief')}
                isAiGenerating={model.generating}
                onTriggerAiGeneration={trigger}
              />
            )}
            {tier === 'paragraphs' && (
              <AdaptiveParagraphsTier
                paragraphs={representation.paragraphs}
                onNavigateToFile={navigateToFile}
                projectName={scanResult.projectName}
                sourcePath={scanResult.sourcePath}
                isAiGenerated={fromModel('paragraphs')}
                isAiGenerating={model.generating}
                onTriggerAiGeneration={trigger}
              />
            )}
            {tier === 'topics' && (
              <ProjectTopicsTier
                topics={representation.topics}
                onNavigateToFile={navigateToFile}
                onGenerateTopicBook={generateTopicBook}
                projectName={scanResult.projectName}
                sourcePath={scanResult.sourcePath}
                isAiGenerated={fromModel('topics')}
                isAiGenerating={model.generating}
                onTriggerAiGeneration={trigger}
              />
            )}
            {tier === 'book' && (
              // The book tier panel the main window supplies, else the project's books alone.
              <div className="workbench-book-tier">
                {bookTier ?? <BookShelf books={projectBooks} onSelect={(book) => onOpenBook?.(book)} onDelete={onDeleteBook} />}
              </div>
            )}
          </div>
        </section>

        {showSource && (
          <>
            {/* Between the two panes only while the source shows lines the left side cites. */}
            {anchor && (
              <button
                type="button"
                className="workbench-connector"
                title={t('workbench.collapseSourceChipTitle')}
                onClick={closeSource}
              >
                <span>{t('workbench.sourceEvidenceChip')}</span>
                <span>{t('workbench.collapseSourceArrowHint')}</span>
              </button>
            )}
            <section className="workbench-source">
              <div className="workbench-source-bar">
                <span className="workbench-source-tab" title={selectedFile}>
                  {selectedFile || t('representation.window.noFileSelected')}
                </span>
                {anchor && (
                  <span className="workbench-anchor-indicator">
                    {t('representation.window.anchorIndicator', { start: anchor.startLine, end: anchor.endLine })}
                  </span>
                )}
                {files.length > 1 && (
                  <select
                    className="workbench-file-select"
                    aria-label={t('workbench.quickSelectFile')}
                    title={t('workbench.quickSelectFile')}
                    value={selectedFile}
                    onChange={(event) => {
                      setHighlight(null);
                      setSelectedFile(event.target.value);
                    }}
                  >
                    {!files.includes(selectedFile) && selectedFile && <option value={selectedFile}>{selectedFile}</option>}
                    {files.map((path) => (
                      <option key={path} value={path}>
                        {path}
                      </option>
                    ))}
                  </select>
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
                reading={readingFile}
                readingText={t('workbench.readingSource')}
                filePath={selectedFile}
                content={noticeText(openFile.content, t)}
                totalLines={openFile.totalLines}
                language={openFile.language}
                highlight={anchor}
              />
              <footer className={`workbench-source-footer${sourceLeaves ? ' remote' : ''}`}>
                {t(sourceLeaves ? 'workbench.footerRemote' : 'workbench.footerSecurity')}
              </footer>
            </section>
          </>
        )}
      </div>
    </div>
  );
}
