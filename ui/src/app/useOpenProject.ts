// The main window's open-a-project flow: the native folder picker, the
// open-and-clone dialog, recent projects, the scan and what follows it (the
// stored project map, the notices). `App` composes it.
import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getApiKeyStatus, listBooks, loadProjectMapForSource, scanProject } from '../api/commands';
import { errorText } from '../api/invoke';
import { hostErrorText } from '../api/hostErrors';
import { trackEvent } from '../api/telemetry';
import type { BookSummary, ProjectMap, ProjectScanResult } from '../api/types';
import { openDialog } from '../shell/dialog';
import type { OpenProjectMode } from '../views/workbench/openProject/OpenProjectModal';
import { prepareScan } from '../views/workbench/heuristics/prepare';
import {
  readRecentProjects,
  rememberRecentProject,
  type RecentProject,
} from '../views/workbench/openProject/projectStores';
import { DEFAULT_GENERATION_SETTINGS } from '../pipeline/profiles';
import type { ProjectMapBuildOutcome } from '../pipeline/projectMapBuilder';
import { booksForProject } from './bookHelpers';
import type { NoticeBoard } from './Notice';
import { failureText, keyed, worded, type NoticeText } from './notices';

const MAP_DELAY_MS = 200;

/**
 * The notice's word on the map built after a scan. A failed model build is
 * said as such, with the map shown instead: the earlier model-built map or the
 * heuristic one; a failure met before (nothing was asked now) says so.
 */
function mapBuildNote(outcome: ProjectMapBuildOutcome): NoticeText {
  const { map, failure } = outcome;
  if (failure === null) return keyed(map.mapSource === 'ai' ? 'app.mapReadyOpenFirst' : 'app.heuristicMapReady');
  const key = map.mapSource === 'ai' ? 'app.mapBuildFailedEarlierKept' : 'app.mapBuildFailedHeuristic';
  const note = keyed(key, { detail: outcome.sayFailure ? worded(outcome.sayFailure) : failure });
  return outcome.earlier ? [note, keyed('app.mapNotAskedAgain')] : note;
}

/** The scan's warning (a scan that stopped early), worded whenever it is shown. */
function scanWarningText(scan: ProjectScanResult): NoticeText | null {
  const warning = scan.scanWarning;
  return warning ? worded(() => hostErrorText(warning)) : null;
}

export interface OpenProjectHooks {
  /** The window's notices: the project's (its scan and its map) are raised there. */
  notices: Pick<NoticeBoard, 'show' | 'clear'>;
  /** Called once a scan succeeded, inside a low-priority update: show the project. */
  onProjectScanned: (scan: ProjectScanResult, books: BookSummary[]) => void;
  /** The generation settings the model-built map after a scan is made for. */
  mapSettings?: { depthMode: string; readerProfile: string };
}

export function useOpenProject({ notices, onProjectScanned, mapSettings }: OpenProjectHooks) {
  const { show: showNotice, clear: clearNotices } = notices;
  const { t } = useTranslation();
  const mapSettingsRef = useRef(mapSettings ?? DEFAULT_GENERATION_SETTINGS);
  mapSettingsRef.current = mapSettings ?? DEFAULT_GENERATION_SETTINGS;
  const [scanning, setScanning] = useState(false);
  const [recentProjects, setRecentProjects] = useState<RecentProject[]>([]);
  const [projectMap, setProjectMap] = useState<ProjectMap | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialogMode, setDialogMode] = useState<OpenProjectMode | undefined>(undefined);

  useEffect(() => setRecentProjects(readRecentProjects()), []);

  const loadOpenProjectMap = useCallback(async (sourcePath: string) => {
    try {
      setProjectMap(await loadProjectMapForSource(sourcePath));
    } catch {
      setProjectMap(null);
    }
  }, []);

  const scanAndOpen = useCallback(
    async (path: string) => {
      setScanning(true);
      clearNotices();
      trackEvent('project_scan_start', { path });
      let result: ProjectScanResult;
      let hasBooks: boolean;
      try {
        result = await scanProject(path, [...DEFAULT_GENERATION_SETTINGS.excludedPaths]);
        // A project cloned through the dialog keeps what its entry says of it (kind and
        // address); anything else is remembered as a local folder.
        const known = readRecentProjects().find((entry) => entry.path === result.sourcePath);
        setRecentProjects(
          rememberRecentProject({
            path: result.sourcePath,
            name: result.projectName,
            kind: known?.kind,
            gitUrl: known?.gitUrl,
          }),
        );
        const books = await listBooks();
        void loadOpenProjectMap(path);
        // A large project's files are sorted out a part at a time before its
        // page draws, instead of in one long task when the brief first shows.
        await prepareScan(result);
        trackEvent(
          'project_scan_success',
          {
            projectName: result.projectName,
            filesCount: result.fileCount,
            totalLines: result.totalLines,
            languages: result.languages.map((stat) => stat.language),
          },
          { instant: true },
        );
        const warning = scanWarningText(result);
        startTransition(() => {
          onProjectScanned(result, books);
          if (warning) showNotice({ concern: 'project', kind: 'warning', message: warning });
        });
        hasBooks = booksForProject(books, result.sourcePath).length > 0;
      } catch (error) {
        showNotice({ concern: 'project', kind: 'error', message: failureText(error) });
        trackEvent('project_scan_fail', { path, error: errorText(error) });
        setScanning(false);
        return;
      }
      setScanning(false);
      // In the background: without a model, a notice on what to do next; with
      // one, the model-built map (or the heuristic one when the model fails).
      // A failure is a warning (with its details behind a toggle); so is a scan that stopped early.
      const scanWarning = scanWarningText(result);
      const notify = (text: NoticeText, failed = false, details?: string | null) =>
        showNotice({
          concern: 'project',
          kind: failed || scanWarning ? 'warning' : 'success',
          message: scanWarning ? [scanWarning, text] : text,
          details,
        });
      window.setTimeout(() => {
        void (async () => {
          let status;
          try {
            status = await getApiKeyStatus();
          } catch (error) {
            console.warn('The model key status could not be read:', error);
            return;
          }
          if (!status?.configured) {
            notify(keyed(hasBooks ? 'app.existingBooksDirect' : 'app.scanDoneConfigKey'));
            return;
          }
          try {
            const { buildProjectMapWithAi } = await import('../pipeline/projectMapBuilder');
            const outcome = await buildProjectMapWithAi({
              scan: result,
              depthMode: mapSettingsRef.current.depthMode,
              readerProfile: mapSettingsRef.current.readerProfile,
              silent: true,
            });
            setProjectMap(outcome.map);
            const mapNote = mapBuildNote(outcome);
            notify(keyed(hasBooks ? 'app.existingBooksWithMap' : 'app.scanDoneWithMap', { mapNote }), outcome.failure !== null, outcome.details);
          } catch (error) {
            console.warn('AI project map auto-generation failed:', error);
            notify(keyed('app.mapNotGenerated', { detail: failureText(error) }), true);
          }
        })();
      }, MAP_DELAY_MS);
    },
    [loadOpenProjectMap, onProjectScanned, showNotice, clearNotices],
  );

  const openProjectDialog = useCallback((mode?: OpenProjectMode) => {
    setDialogMode(mode);
    setDialogOpen(true);
  }, []);

  /** The native folder picker; if it cannot be shown, the open-project dialog instead. */
  const openProjectFolder = useCallback(async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({
        directory: true,
        multiple: false,
        title: t('setupTexts.folderDialogTitle'),
      });
    } catch (error) {
      console.warn('The folder dialog could not be shown:', error);
      openProjectDialog('local');
      return;
    }
    if (typeof chosen === 'string' && chosen) await scanAndOpen(chosen);
  }, [openProjectDialog, scanAndOpen, t]);

  return {
    scanning,
    recentProjects,
    projectMap,
    setProjectMap,
    scanAndOpen,
    openProjectFolder,
    dialog: {
      isOpen: dialogOpen,
      initialMode: dialogMode,
      open: openProjectDialog,
      onClose: () => setDialogOpen(false),
      onProjectSelected: (path: string) => {
        setDialogOpen(false);
        void scanAndOpen(path);
      },
    },
  };
}
