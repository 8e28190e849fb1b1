// The main window's outline flow: plan a whole-project outline with the
// current generation settings, hold it as a draft for the editor, and create
// the book only when the user confirms it. Nothing is written before that.
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { buildBookRecords, newBookId } from '../api/bookRecords';
import { getApiKeyStatus, saveBookOutline } from '../api/commands';
import { trackEvent } from '../api/telemetry';
import type { BookDraft, BookSummary, ProjectScanResult } from '../api/types';
import { describeLlmError } from '../llm';
import { planArchitectureOutline } from '../pipeline/outlinePlanner';
import type { GenerationSettings } from './generationSettings';

export interface OutlineFlowContext {
  scan: ProjectScanResult | null;
  settings: GenerationSettings;
  reloadBooks: () => Promise<unknown>;
  setErrorMessage: (text: string | null) => void;
  setNoticeMessage: (text: string | null) => void;
  setActiveBook: (book: BookSummary) => void;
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
}

export function useOutlineFlow(context: OutlineFlowContext): OutlineFlow {
  const { t } = useTranslation();
  const { scan, settings, reloadBooks, setErrorMessage, setNoticeMessage, setActiveBook } = context;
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
      setErrorMessage(null);
      setNoticeMessage(null);
      const projectName = scan.projectName;
      const { depthMode: depth, readerProfile: profile, bookLanguage: language } = chosen;
      trackEvent('outline_generate_start', { projectName, depthMode: depth, readerProfile: profile, bookLanguage: language });
      try {
        const status = await getApiKeyStatus();
        if (!status?.configured) throw new Error(t('app.apiKeyRequired'));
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
        setNoticeMessage(t('app.outlineReadyConfirm'));
        setPhase(null);
      } catch (error) {
        if (controller.signal.aborted) {
          setNoticeMessage(t('app.outlineCancelled'));
          setPhase(null);
        } else {
          const text = describeLlmError(error);
          setErrorMessage(text);
          setPhase('failed');
          trackEvent('outline_generate_fail', { projectName, error: text });
        }
      } finally {
        if (controllerRef.current === controller) controllerRef.current = null;
        setGenerating(false);
      }
    },
    [scan, settings, setErrorMessage, setNoticeMessage, t],
  );

  const confirmOutline = useCallback(
    async (given?: BookDraft) => {
      const current = given ?? draft;
      if (!current || !scan) return undefined;
      setSavingOutline(true);
      setErrorMessage(null);
      try {
        const { outline, glossary } = current;
        // The editor may have changed the title and the number of chapters.
        const meta = { ...current.meta, title: outline.bookTitle, chapterCount: outline.chapters.length };
        const saved = await saveBookOutline(scan.sourcePath, meta, outline, glossary);
        await reloadBooks();
        const summary: BookSummary = {
          id: saved.bookId,
          title: outline.bookTitle,
          projectName: scan.projectName,
          sourcePath: scan.sourcePath,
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
        setActiveBook(summary);
        trackEvent(
          'outline_save',
          { projectName: scan.projectName, bookId: saved.bookId, title: outline.bookTitle, chaptersCount: outline.chapters.length, topic: meta.topic ?? '' },
          { instant: true },
        );
        setNoticeMessage(t('app.outlineSaved', { title: outline.bookTitle }));
        setDraft(null);
        return summary;
      } catch (error) {
        setErrorMessage(describeLlmError(error));
        throw error;
      } finally {
        setSavingOutline(false);
      }
    },
    [draft, scan, reloadBooks, setActiveBook, setErrorMessage, setNoticeMessage, t],
  );

  const discardOutline = useCallback(() => {
    setDraft(null);
    setNoticeMessage(null);
  }, [setNoticeMessage]);

  const cancelOutlineGeneration = useCallback(() => {
    controllerRef.current?.abort();
    controllerRef.current = null;
    setGenerating(false);
    setPhase(null);
  }, []);

  return {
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
