import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getApiKeyStatus, loadBook } from '../../api/commands';
import { isSampleBook, isSampleProject } from '../../api/sample';
import type { LoadedBook, ProjectMap, ProjectScanResult } from '../../api/types';
import { Notice } from '../../app/Notice';
import { KeyedError, failureText, keyed, noticeText, worded, type NoticeText } from '../../app/notices';
import type { ProjectMapWindowParams } from '../../app/router';
import { ThemeToggle } from '../../app/theme';
import { openCodeWindow, openReaderWindow } from '../../app/windows';
import { describeModelFailure, modelFailureDetails } from '../../llm/errors';
import { resolveChapterId, resolveStepChapters } from '../../pipeline/chapterMatching';
import { normalizeBookLanguage } from '../../pipeline/languagePacks';
import type { ProjectMapBookContext } from '../../pipeline/projectMapBuilder';
import { normalizeGenerationState } from '../../pipeline/generationState';
import { toBookSummary } from '../reader/readerState';
import { mapLanguageMismatch } from './mapViewModel';
import { formatDateTime } from '../../locales/format';
import { ProjectMapView, type OpenFunctionRequest } from './ProjectMapView';
import { useShownProjectMap } from './useShownProjectMap';
import { askBookMapData, takeMapWindowData } from './mapPrefetch';
import { onBookChange } from '../../app/useBookFeed';
import './projectMap.css';
import { mapWindowTitle, useWindowTitle } from '../../app/windowTitles';

/** The reader's summary of a loaded book, its generation state normalised. */
function summaryOf(book: LoadedBook, bookId: string) {
  return toBookSummary(
    { ...book, state: normalizeGenerationState(book.state, bookId), fullBookContent: book.fullBookContent ?? null },
    bookId,
  );
}

/**
 * The project map of one source folder in a window of its own: loads the
 * scan, the book and the stored map, builds and translates the map with the
 * model, and opens chapters in the reader window and files in the code window.
 */
export function ProjectMapWindow({ params }: { params: ProjectMapWindowParams }) {
  const { t, i18n } = useTranslation();
  const { bookId, sourcePath } = params;
  const bookPath = params.bookPath || undefined;
  const projectName = params.projectName || undefined;
  const [scan, setScan] = useState<ProjectScanResult | null>(null);
  const [map, setMap] = useState<ProjectMap | null>(null);
  const [bookContext, setBookContext] = useState<ProjectMapBookContext | null>(null);
  const [loading, setLoading] = useState(true);
  const [generating, setGenerating] = useState(false);
  const [translating, setTranslating] = useState(false);
  // What failed last, closable; a failed build keeps the model's reply behind a toggle.
  // Kept as what it says, so a failure on screen follows a language switch.
  const [notice, setNotice] = useState<{ text: NoticeText; details: NoticeText | null } | null>(null);
  const setError = useCallback(
    (text: NoticeText | null, details: NoticeText | null = null) => setNotice(text === null ? null : { text, details }),
    [],
  );
  // The last build failed: the map shown is the earlier one.
  const [buildFailed, setBuildFailed] = useState(false);
  const targetLanguage = normalizeBookLanguage(i18n.language);
  // A map the host made is shown in the interface language, so it never asks to be translated.
  const shownMap = useShownProjectMap(map);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    // The scan (the one the main window keeps, while the project is
    // unchanged), the book's plan and the stored map, asked for at once; the
    // first load takes what the page asked for as it started.
    const { scan: scanning, plan: planning, stored: storing } = takeMapWindowData(sourcePath, bookPath);
    try {
      let scanned: ProjectScanResult;
      try {
        scanned = await scanning;
      } catch (failure) {
        // The map and the book context shown so far stay.
        setError(failureText(failure));
        return;
      }
      setScan(scanned);
      const [context, stored] = await Promise.all([planning, storing]);
      setBookContext(context);
      setBuildFailed(false);
      setMap(stored && context ? resolveStepChapters(stored, context.outline) : stored);
    } finally {
      setLoading(false);
    }
  }, [sourcePath, bookPath, setError]);

  useEffect(() => {
    void load();
  }, [load]);

  // The built-in sample's map exists per language.
  const sample = isSampleProject(sourcePath) || isSampleBook(bookPath);
  const firstLanguage = useRef(i18n.language);
  useEffect(() => {
    if (sample && i18n.language !== firstLanguage.current) {
      firstLanguage.current = i18n.language;
      void load();
    }
  }, [sample, i18n.language, load]);

  // The book's plan and the map stored with it follow every change to its
  // outline and every run that ends (a finished run stores the map it built
  // again), from whichever window made it; a build or translation under way
  // here keeps what it is making, and only the newest answer is shown.
  const making = useRef(false);
  making.current = generating || translating;
  useEffect(() => {
    if (!bookPath || !bookId) return;
    let live = true;
    let asked = 0;
    const stop = onBookChange((change) => {
      if (change.bookId !== bookId) return;
      const planOrMap = change.change === 'outline' || change.change === 'merged' || change.change === 'files';
      if (!planOrMap && !(change.change === 'state' && change.phase === 'done')) return;
      const mine = ++asked;
      const { plan, stored } = askBookMapData(sourcePath, bookPath);
      void Promise.all([plan, stored]).then(([context, storedMap]) => {
        if (!live || mine !== asked || making.current) return;
        if (context) setBookContext(context);
        if (storedMap) setMap(context ? resolveStepChapters(storedMap, context.outline) : storedMap);
      });
    });
    return () => {
      live = false;
      stop();
    };
  }, [bookId, bookPath, sourcePath]);

  const linked = (next: ProjectMap) => (bookContext ? resolveStepChapters(next, bookContext.outline) : next);

  const generate = async () => {
    if (!scan) return;
    setGenerating(true);
    setError(null);
    try {
      if (!isSampleProject(scan.sourcePath) && !isSampleBook(bookPath)) {
        const status = await getApiKeyStatus();
        if (!status?.configured) throw new KeyedError('projectMap.apiKeyRequired');
      }
      const { buildAiProjectMap } = await import('../../pipeline/projectMapBuilder');
      const built = await buildAiProjectMap({ scan, bookPath, bookContext, targetLanguage });
      setMap(linked(built));
      setBuildFailed(false);
    } catch (failure) {
      setError(
        failureText(failure, describeModelFailure),
        worded(() => modelFailureDetails(failure) ?? ''),
      );
      setBuildFailed(true);
    } finally {
      setGenerating(false);
    }
  };

  const translate = async () => {
    if (!map || !scan) return;
    setTranslating(true);
    setError(null);
    try {
      const { translateProjectMap } = await import('../../pipeline/mapTranslation');
      setMap(linked(await translateProjectMap(map, targetLanguage, scan.sourcePath, bookPath)));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setTranslating(false);
    }
  };

  const openCode = (request?: OpenFunctionRequest) =>
    openCodeWindow({ bookId, sourcePath, bookPath, projectName, ...request }).catch((failure: unknown) =>
      setError(failureText(failure)),
    );

  const openChapter = async (id: string) => {
    if (!bookPath) {
      setError(keyed('projectMap.noBookAssociated'));
      return;
    }
    try {
      const book = await loadBook(bookPath);
      const sectionId = resolveChapterId(id, book.outline, map?.modules ?? [], map?.learningPath ?? []);
      if (!sectionId) {
        setError(keyed('projectMap.chapterNotFound', { id }));
        return;
      }
      setError(null);
      await openReaderWindow(summaryOf(book, bookId), { sectionId });
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const readBook = async () => {
    if (!bookPath) return;
    try {
      await openReaderWindow(summaryOf(await loadBook(bookPath), bookId));
    } catch (failure) {
      console.warn('The book could not be opened:', failure);
    }
  };

  useWindowTitle(mapWindowTitle(projectName || scan?.projectName));

  if (loading) return <div className="project-map-window-shell project-map-window-status">{t('projectMap.loading')}</div>;

  const title = projectName || scan?.projectName || t('projectMap.defaultProjectName');
  const mismatch = mapLanguageMismatch(shownMap, targetLanguage);
  const busy = generating || translating;

  return (
    <div className="project-map-window-shell">
      <header className="reader-window-header">
        <div className="reader-window-title">
          <span className="reader-window-eyebrow">{t('projectMap.standaloneEyebrow')}</span>
          <h1>{title}</h1>
          {map?.mapSource ? (
            <div className="project-map-source-label">
              {t('projectMap.sourceLabel', {
                label: map.mapSource === 'ai' ? t('projectMap.aiDeepExplain') : t('projectMap.heuristicScan'),
              })}
              {mismatch ? (
                <span className="project-map-mismatch-tag">
                  {t('projectMap.languageMismatchNotice', { defaultValue: 'Map in Chinese' })}
                </span>
              ) : null}
              {buildFailed ? (
                <span className="project-map-earlier-tag" role="status">
                  {t('projectMap.earlierMapTag', { builtAt: formatDateTime(map.builtAt, i18n.language) })}
                </span>
              ) : null}
            </div>
          ) : null}
        </div>
        <div className="reader-window-header-actions">
          {map && mismatch ? (
            <button
              type="button"
              className="btn btn-secondary project-map-translate-btn"
              title={t('projectMap.translateTooltip', { defaultValue: 'Translate architecture map to current UI language' })}
              disabled={busy}
              onClick={() => void translate()}
            >
              {translating
                ? t('projectMap.translating', { defaultValue: 'Translating…' })
                : t('projectMap.translateToCurrent', { defaultValue: '🌐 Translate to English' })}
            </button>
          ) : null}
          <button
            type="button"
            className="btn btn-primary project-map-rebuild-btn"
            disabled={busy || !scan}
            onClick={() => void generate()}
          >
            {generating ? t('projectMap.generating') : map ? t('projectMap.regenerate') : t('projectMap.generateMap')}
          </button>
          {bookPath ? (
            <button type="button" className="btn btn-secondary project-map-read-btn" onClick={() => void readBook()}>
              {t('projectMap.readBook')}
            </button>
          ) : null}
          <button type="button" className="btn btn-secondary project-map-code-btn" onClick={() => void openCode()}>
            {t('projectMap.codeWorkspace')}
          </button>
          <ThemeToggle />
        </div>
      </header>
      <main className="project-map-window-main">
        {notice ? (
          <Notice tone="error" details={noticeText(notice.details, t) || null} onClose={() => setError(null)}>
            {noticeText(notice.text, t)}
          </Notice>
        ) : null}
        {map ? (
          <section className="project-map-reader">
            <div className="project-map-heading">
              <span className="reader-window-eyebrow">{t('projectMap.cognitiveMapEyebrow')}</span>
              <h2>{t('projectMap.cognitiveMapTitle')}</h2>
            </div>
            <ProjectMapView
              map={map}
              scan={scan}
              loading={generating}
              layout="reader"
              canJumpToBook={!!bookPath}
              onSelectChapter={(id) => void openChapter(id)}
              onOpenFunction={(request) => void openCode(request)}
              onOpenFile={(filePath) => void openCode({ filePath, startLine: 1, endLine: 1 })}
            />
          </section>
        ) : (
          <section className="project-map-empty">
            <span className="reader-window-eyebrow">{t('projectMap.notGeneratedEyebrow')}</span>
            <h2>{t('projectMap.notGeneratedTitle')}</h2>
            <p>{t('projectMap.notGeneratedDesc')}</p>
            <button
              type="button"
              className="btn btn-primary project-map-generate-btn"
              disabled={generating || !scan}
              onClick={() => void generate()}
            >
              {generating ? t('projectMap.generating') : t('projectMap.generateMap')}
            </button>
          </section>
        )}
      </main>
    </div>
  );
}
