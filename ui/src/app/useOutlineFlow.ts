// The main window's outline flow: plan a whole-project outline with the
// current generation settings, hold it as a draft for the editor, and create
// the book only when the user confirms it. Nothing is written before that.
import { useCallback, useRef, useState } from 'react';
import { buildBookRecords, newBookId } from '../api/bookRecords';
import { getApiKeyStatus, saveBookOutline } from '../api/commands';
import { trackEvent } from '../api/telemetry';
import type { BookDraft, BookSummary, ProjectMap, ProjectScanResult } from '../api/types';
import { describeLlmError } from '../llm';
import type { planTopicOutline } from '../pipeline/topicPlanner';
import type { GenerationSettings } from './generationSettings';
import type { NoticeBoard } from './Notice';
import { KeyedError, failureText, keyed, type NoticeKind, type NoticeText } from './notices';

export interface OutlineFlowContext {
  scan: ProjectScanResult | null;
  settings: GenerationSettings;
  reloadBooks: () => Promise<unknown>;
  /** The window's notices: the outline's are raised there. */
  notices: Pick<NoticeBoard, 'show' | 'clear'>;
  setActiveBook: (book: BookSummary) => void;
  /** For topic books: the project map and the project's books, newest first. */
  projectMap?: ProjectMap | null;
  projectBooks?: readonly BookSummary[];
  /** Starts the background run of a saved book (the pipeline provider's runFullBook). */
  runFullBook?: (request: { bookSummary: BookSummary }) => Promise<unknown>;
}

export interface TopicRequest {
  topic: string;
  depthMode: string;
  readerProfile: string;
  bookLanguage?: string;
  suggestedChapters?: number | null;
}

export interface OutlineFlow {
  generating: boolean;
  phase: string | null;
  draft: BookDraft | null;
  setDraft: (draft: BookDraft | null) => void;
  savingOutline: boolean;
  startOutlineGeneration: (depthMode?: string, readerProfile?: string, tokenStrategy?: string, bookLanguage?: string) => Promise<void>;
  confirmOutline: (draft?: BookDraft) => Promise<BookSummary | undefined>;
  discardOutline: () => void;
  cancelOutlineGeneration: () => void;
  startTopicOutlineGeneration: (request: TopicRequest) => Promise<void>;
  /** Plans, saves and starts the run of a topic book; answers the new book, or nothing when it failed or was cancelled. */
  startTopicFullBook: (request: TopicRequest) => Promise<BookSummary | undefined>;
}

function summaryOf(draft: BookDraft, saved: { bookId: string; bookPath: string }, scan: ProjectScanResult): BookSummary {
  const { outline, meta } = draft;
  return {
    id: saved.bookId,
    title: outline.bookTitle,
    projectName: scan.projectName,
    sourcePath: scan.sourcePath,
    sourceHash: meta.sourceHash,
    version: 1,
    status: 'draft',
    chapterCount: outline.chapters.length,
    completedChapterCount: 0,
    updatedAt: new Date().toISOString(),
    bookPath: saved.bookPath,
    bookLanguage: meta.bookLanguage,
    topic: meta.topic ?? null,
    bookType: meta.bookType ?? null,
  };
}

/** The note that the plan was cut to the chapter cap, when it was. */
function cutNote(planned: { outline: { chapters: unknown[] }; droppedChapters: number }): NoticeText | null {
  if (planned.droppedChapters <= 0) return null;
  const kept = planned.outline.chapters.length;
  return keyed('app.outlineChaptersCut', { total: kept + planned.droppedChapters, count: kept });
}

/** A notice followed by the note that the plan was cut to the chapter cap, when it was. */
function withCutNote(notice: NoticeText, planned: { outline: { chapters: unknown[] }; droppedChapters: number }): NoticeText {
  const note = cutNote(planned);
  return note ? [notice, note] : notice;
}

const apiKeyRequired = () => new KeyedError('app.apiKeyRequired');

export function useOutlineFlow(context: OutlineFlowContext): OutlineFlow {
  const { scan, settings, reloadBooks, notices, setActiveBook } = context;
  const { show: showNotice, clear: clearNotices } = notices;
  // The outline's notices: one at a time, the newest in place of the older.
  const say = useCallback(
    (kind: NoticeKind, message: NoticeText) => showNotice({ concern: 'outline', kind, message }),
    [showNotice],
  );
  const sayFailure = useCallback((error: unknown) => say('error', failureText(error, describeLlmError)), [say]);
  const clearOutlineNotices = useCallback(() => clearNotices({ concern: 'outline' }), [clearNotices]);
  const { projectMap, projectBooks, runFullBook } = context;
  const [generating, setGenerating] = useState(false);
  const [phase, setPhase] = useState<string | null>(null);
  const [draft, setDraft] = useState<BookDraft | null>(null);
  const [savingOutline, setSavingOutline] = useState(false);
  const controllerRef = useRef<AbortController | null>(null);

  const startOutlineGeneration = useCallback(
    async (depthMode?: string, readerProfile?: string, tokenStrategy?: string, bookLanguage?: string) => {
      if (!scan) return;
      const chosen = {
        depthMode: depthMode ?? settings.depthMode,
        readerProfile: readerProfile ?? settings.readerProfile,
        tokenStrategy: tokenStrategy ?? settings.tokenStrategy,
        bookLanguage: bookLanguage ?? settings.bookLanguage,
      };
      settings.setDepthMode(chosen.depthMode);
      settings.setReaderProfile(chosen.readerProfile);
      settings.setTokenStrategy(chosen.tokenStrategy);
      settings.setBookLanguage(chosen.bookLanguage);

      const controller = new AbortController();
      controllerRef.current = controller;
      setGenerating(true);
      clearOutlineNotices();
      const projectName = scan.projectName;
      const { depthMode: depth, readerProfile: profile, bookLanguage: language } = chosen;
      trackEvent('outline_generate_start', { projectName, depthMode: depth, readerProfile: profile, bookLanguage: language });
      try {
        const status = await getApiKeyStatus();
        if (!status?.configured) throw apiKeyRequired();
        const { planArchitectureOutline } = await import('../pipeline/outlinePlanner');
        const planned = await planArchitectureOutline({ scan, ...chosen, signal: controller.signal });
        if (controller.signal.aborted) return;
        const next = buildBookRecords({
          bookId: newBookId(),
          scan,
          outline: planned.outline,
          glossary: planned.glossary,
          ...chosen,
          modelId: planned.modelId,
          promptVersion: planned.promptVersion,
        });
        trackEvent(
          'outline_generate_success',
          { projectName, chaptersCount: planned.outline.chapters.length, depthMode: depth, readerProfile: profile, bookLanguage: language },
          { instant: true },
        );
        setDraft(next);
        say('success', withCutNote(keyed('app.outlineReadyConfirm'), planned));
        setPhase(null);
      } catch (error) {
        if (controller.signal.aborted) {
          say('success', keyed('app.outlineCancelled'));
          setPhase(null);
        } else {
          sayFailure(error);
          setPhase('failed');
          trackEvent('outline_generate_fail', { projectName, error: describeLlmError(error) });
        }
      } finally {
        if (controllerRef.current === controller) controllerRef.current = null;
        setGenerating(false);
      }
    },
    [scan, settings, clearOutlineNotices, say, sayFailure],
  );

  const confirmOutline = useCallback(
    async (given?: BookDraft) => {
      const current = given ?? draft;
      if (!current || !scan) return undefined;
      setSavingOutline(true);
      clearNotices({ concern: 'outline', kind: 'error' });
      try {
        const { outline, glossary } = current;
        // The editor may have changed the title and the number of chapters.
        const meta = { ...current.meta, title: outline.bookTitle, chapterCount: outline.chapters.length };
        const saved = await saveBookOutline(scan.sourcePath, meta, outline, glossary);
        await reloadBooks();
        const summary = summaryOf({ ...current, meta }, saved, scan);
        setActiveBook(summary);
        trackEvent(
          'outline_save',
          { projectName: scan.projectName, bookId: saved.bookId, title: outline.bookTitle, chaptersCount: outline.chapters.length, topic: meta.topic ?? '' },
          { instant: true },
        );
        say('success', keyed('app.outlineSaved', { title: outline.bookTitle }));
        setDraft(null);
        return summary;
      } catch (error) {
        sayFailure(error);
        throw error;
      } finally {
        setSavingOutline(false);
      }
    },
    [draft, scan, reloadBooks, setActiveBook, clearNotices, say, sayFailure],
  );

  const discardOutline = useCallback(() => {
    setDraft(null);
    clearOutlineNotices();
  }, [clearOutlineNotices]);

  const cancelOutlineGeneration = useCallback(() => {
    controllerRef.current?.abort();
    controllerRef.current = null;
    setGenerating(false);
    setPhase(null);
  }, []);

  // Both topic flows share the planner's inputs.
  const planTopic = useCallback(
    (request: TopicRequest, signal: AbortSignal) => {
      if (!scan) throw new Error('no scan');
      return import('../pipeline/topicPlanner').then(({ planTopicOutline }) => planTopicOutline({
        topic: request.topic,
        scan,
        projectMap,
        books: projectBooks ?? [],
        depthMode: request.depthMode,
        readerProfile: request.readerProfile,
        tokenStrategy: settings.tokenStrategy,
        bookLanguage: request.bookLanguage ?? settings.bookLanguage,
        suggestedChapters: request.suggestedChapters,
        signal,
      }));
    },
    [scan, projectMap, projectBooks, settings.tokenStrategy, settings.bookLanguage],
  );

  const topicDraft = useCallback(
    (request: TopicRequest, planned: Awaited<ReturnType<typeof planTopicOutline>>) => {
      if (!scan) throw new Error('no scan');
      return buildBookRecords({
        bookId: newBookId(),
        scan,
        outline: planned.outline,
        glossary: planned.glossary,
        depthMode: request.depthMode,
        readerProfile: request.readerProfile,
        tokenStrategy: settings.tokenStrategy,
        bookLanguage: request.bookLanguage ?? settings.bookLanguage,
        modelId: planned.modelId,
        promptVersion: planned.promptVersion,
        topic: request.topic,
        bookType: 'topic',
      });
    },
    [scan, settings.tokenStrategy, settings.bookLanguage],
  );

  const startTopicOutlineGeneration = useCallback(
    async (request: TopicRequest) => {
      if (!scan) return;
      const controller = new AbortController();
      controllerRef.current = controller;
      const bookLanguage = request.bookLanguage ?? settings.bookLanguage;
      const projectName = scan.projectName;
      const { topic, depthMode, readerProfile } = request;
      setGenerating(true);
      setPhase('architecture');
      clearOutlineNotices();
      trackEvent('topic_outline_generate_start', { projectName, topic, depthMode, readerProfile, bookLanguage });
      try {
        const status = await getApiKeyStatus();
        if (!status?.configured) throw apiKeyRequired();
        const planned = await planTopic({ ...request, bookLanguage }, controller.signal);
        if (controller.signal.aborted) return;
        const next = topicDraft({ ...request, bookLanguage }, planned);
        trackEvent(
          'topic_outline_generate_success',
          { projectName, topic, chaptersCount: planned.outline.chapters.length, depthMode, readerProfile, bookLanguage },
          { instant: true },
        );
        setDraft(next);
        say('success', withCutNote(keyed('app.topicOutlineReadyConfirm'), planned));
        setPhase(null);
      } catch (error) {
        if (controller.signal.aborted) {
          say('success', keyed('app.outlineCancelled'));
          setPhase(null);
        } else {
          sayFailure(error);
          setPhase('failed');
          trackEvent('topic_outline_generate_fail', { projectName, topic, error: describeLlmError(error) });
        }
      } finally {
        if (controllerRef.current === controller) controllerRef.current = null;
        setGenerating(false);
      }
    },
    [scan, settings.bookLanguage, planTopic, topicDraft, clearOutlineNotices, say, sayFailure],
  );

  // A cancel while the topic is planned really cancels: the plan is dropped,
  // nothing is saved and no run starts. A cancel while the outline is being
  // saved keeps the saved outline and starts no run.
  const startTopicFullBook = useCallback(
    async (request: TopicRequest) => {
      if (!scan) return undefined;
      const controller = new AbortController();
      controllerRef.current = controller;
      const bookLanguage = request.bookLanguage ?? settings.bookLanguage;
      const { topic, depthMode } = request;
      setGenerating(true);
      clearOutlineNotices();
      trackEvent('topic_full_book_start', { projectName: scan.projectName, topic, depthMode, bookLanguage }, { instant: true });
      try {
        const status = await getApiKeyStatus();
        if (!status?.configured) throw apiKeyRequired();
        say('success', keyed('app.planningTopicPipeline', { topic }));
        const planned = await planTopic({ ...request, bookLanguage }, controller.signal);
        if (controller.signal.aborted) throw new Error('cancelled');
        const next = topicDraft({ ...request, bookLanguage }, planned);
        const saved = await saveBookOutline(scan.sourcePath, next.meta, next.outline, next.glossary);
        await reloadBooks();
        if (controller.signal.aborted) {
          // Cancelled while the outline was being saved: it stays on the shelf, unwritten.
          say('success', keyed('app.topicOutlineSaved', { title: next.outline.bookTitle }));
          return undefined;
        }
        const summary = summaryOf(next, saved, scan);
        runFullBook?.({ bookSummary: summary }).catch((error) => console.warn('Pipeline run failed:', error));
        setActiveBook(summary);
        // The run's own notices follow; a plan cut to the chapter cap is said meanwhile.
        const note = cutNote(planned);
        if (note) say('warning', note);
        else clearOutlineNotices();
        return summary;
      } catch (error) {
        if (controller.signal.aborted) {
          say('success', keyed('app.outlineCancelled'));
        } else {
          sayFailure(error);
        }
        return undefined;
      } finally {
        if (controllerRef.current === controller) controllerRef.current = null;
        setGenerating(false);
      }
    },
    [scan, settings.bookLanguage, planTopic, topicDraft, reloadBooks, runFullBook, setActiveBook, clearOutlineNotices, say, sayFailure],
  );

  return {
    startTopicOutlineGeneration,
    startTopicFullBook,
    generating,
    phase,
    draft,
    setDraft,
    savingOutline,
    startOutlineGeneration,
    confirmOutline,
    discardOutline,
    cancelOutlineGeneration,
  };
}
