// The reader's AI explanations of a selection (in the chapter or in the source
// pane) and their deeper follow-up: stored answers first, the model only when
// none is stored or a new one is asked for. The sample book has no model
// behind it and always answers from its own explanations.
import { useCallback, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { trackEvent } from '../../api/telemetry';
import { failureText, keyed, noticeText, type NoticeText } from '../../app/notices';
import {
  findCachedSelectionExplain,
  saveSelectionExplain,
  toSelectionPanelProps,
  type SelectionPanelProps,
} from '../../explain/cache';
import type { SelectionDetail } from '../workbench/sourceViewer/SourceCodeViewer';
import { restorePinnedSelection } from '../workbench/sourceViewer/selectionPin';
import { readerSectionEyebrow, type ReaderSection } from './readerSections';
import { explainPanelWidth } from './readerState';
import type { ReaderSource } from './readerTypes';
import type { ReaderSelection } from './useReaderSelection';
import type { SidePanel } from './useSidePanel';

// The model client (and its schema library) loads when the reader first asks
// for an explanation, not with the window; so does the wording of its
// failures, which comes with the client's error kinds. A failure is kept
// worded in the language it is shown in.
const explainServices = () => import('../../explain/services');
const describeFailure = (caught: unknown): Promise<NoticeText> =>
  import('../../llm/errors').then(
    (m) => failureText(caught, m.describeModelFailure),
    () => failureText(caught),
  );

/**
 * A request to the model that Stop may cancel: the one begun last is the one
 * Stop cancels, and one that ended is no longer there to cancel.
 */
function useStoppable() {
  const inFlight = useRef<AbortController | null>(null);
  return useMemo(
    () => ({
      begin() {
        const controller = new AbortController();
        inFlight.current = controller;
        return controller;
      },
      end(controller: AbortController) {
        if (inFlight.current === controller) inFlight.current = null;
      },
      /** Cancels the request on its way; false when there is none. */
      stop() {
        const controller = inFlight.current;
        if (!controller) return false;
        inFlight.current = null;
        controller.abort();
        return true;
      },
    }),
    [],
  );
}

interface ExplanationOptions {
  bookId: string;
  /** The sample book answers from its stored explanations only. */
  sample: boolean;
  bookTitle: string;
  current: ReaderSection | undefined;
  source: ReaderSource | null;
  selection: ReaderSelection;
  side: SidePanel;
}

export function useExplanations({ bookId, sample, bookTitle, current, source, selection, side }: ExplanationOptions) {
  const { t, i18n } = useTranslation();
  const [explanation, setExplanation] = useState<SelectionPanelProps | null>(null);
  const [loading, setLoading] = useState(false);
  const [deepening, setDeepening] = useState(false);
  const [error, setError] = useState<NoticeText>('');
  const [deepError, setDeepError] = useState<NoticeText>('');
  const [fromCache, setFromCache] = useState(false);
  const [stopped, setStopped] = useState(false);
  const [deepStopped, setDeepStopped] = useState(false);
  // The explanation and the deep dive on their way to the model, so that Stop cancels their requests.
  const explainInFlight = useStoppable();
  const deepInFlight = useStoppable();
  // Each explanation asked for; an answer to an older one is stored but not shown.
  const explainRequest = useRef(0);

  const sectionContext = (section: ReaderSection) => ({
    bookTitle,
    sectionLabel: readerSectionEyebrow(section),
    sectionTitle: section.title,
  });

  const explainSelection = async (regenerate = false, fromViewer: SelectionDetail | null = null) => {
    const { selectedText, sourceSelection } = selection;
    const viewer = fromViewer ?? sourceSelection;
    const viewerText = viewer?.text.trim() ?? '';
    const useSource = viewerText !== '' && (side.tab === 'source' || selectedText.trim() === viewerText || !!fromViewer);
    const fallback = regenerate ? (explanation?.quote ?? '') : '';
    const text = (useSource ? viewerText : selectedText || fallback).trim();
    if (!text || !current) return;
    const section = current;
    selection.pinSelection();
    const range = useSource && viewer ? { startLine: viewer.startLine, endLine: viewer.endLine } : null;
    // Lines of the source pane, or of a code block of the chapter; prose otherwise.
    const code = useSource || selection.selectedInCode;
    if (useSource) {
      selection.setSelectionRange(range);
      selection.setSelectedText(text);
    }
    side.setOpen(true);
    side.setTab('ai');
    side.setWidth(explainPanelWidth(side.containerWidth()));
    setDeepError('');
    setDeepStopped(false);
    requestAnimationFrame(() => restorePinnedSelection());
    const request = ++explainRequest.current;
    const stillWanted = () => request === explainRequest.current;

    // The sample book has no model behind it: it always answers from its own explanations.
    if (!regenerate || sample) {
      const cached = await findCachedSelectionExplain(bookId, section.id, text, i18n.language);
      if (!stillWanted()) return;
      if (cached) {
        setExplanation(toSelectionPanelProps(cached));
        setError('');
        setLoading(false);
        setStopped(false);
        setFromCache(true);
        if (cached.selectionRange) selection.setSelectionRange(cached.selectionRange);
        return;
      }
    }
    setExplanation({ quote: text, professional: '', plainExplanation: '', metaphor: '', code });
    setFromCache(false);
    setError('');
    setStopped(false);
    setLoading(true);
    const controller = explainInFlight.begin();
    try {
      const { modelConfigured, explainReaderSelection } = await explainServices();
      if (!(await modelConfigured())) {
        if (stillWanted()) setError(keyed('bookReader.apiKeyRequired'));
        return;
      }
      const answer = await explainReaderSelection({
        ...sectionContext(section),
        selectedText: text,
        signal: controller.signal,
      });
      const filePath = useSource && source ? source.filePath || source.label.split(':')[0] : undefined;
      const shown: SelectionPanelProps = {
        quote: answer.quote,
        professional: answer.professional,
        plainExplanation: answer.plainExplanation,
        metaphor: answer.metaphor,
        ...(range ? { selectionRange: range } : {}),
        ...(filePath ? { filePath } : {}),
        code,
      };
      trackEvent('ai_explain_success', { bookId, isFromSource: useSource });
      // The answer is kept even when the reader has moved on; it is shown only where it was asked.
      saveSelectionExplain({ bookId, sectionId: section.id, sectionTitle: section.title, ...shown });
      if (stillWanted()) setExplanation(shown);
    } catch (caught) {
      // Stopped by the reader: no failure to tell.
      if (controller.signal.aborted) return;
      // The model's raw reply never reaches the panel: one sentence of what happened.
      const message = await describeFailure(caught);
      trackEvent('ai_explain_fail', { bookId, error: noticeText(message) });
      if (stillWanted()) setError(message);
    } finally {
      explainInFlight.end(controller);
      if (stillWanted()) setLoading(false);
    }
  };

  /** Cancels the explanation on its way; the panel then offers to ask again. */
  const stopExplaining = useCallback(() => {
    if (!explainInFlight.stop()) return;
    explainRequest.current += 1;
    setLoading(false);
    setError('');
    setStopped(true);
  }, [explainInFlight]);

  /** Cancels the deep dive on its way; the explanation stays, and the deep dive can be asked again. */
  const stopDeepening = useCallback(() => {
    if (!deepInFlight.stop()) return;
    explainRequest.current += 1;
    setDeepening(false);
    setDeepError('');
    setDeepStopped(true);
  }, [deepInFlight]);

  const deepenExplanation = async () => {
    const shown = explanation;
    if (!current || !shown) return;
    const section = current;
    if (sample) {
      const request = explainRequest.current;
      const stored = await findCachedSelectionExplain(bookId, section.id, shown.quote, i18n.language);
      if (request !== explainRequest.current) return;
      setExplanation({ ...shown, deepDive: stored?.deepDive ?? shown.deepDive });
      setFromCache(true);
      return;
    }
    const request = explainRequest.current;
    const stillWanted = () => request === explainRequest.current;
    setDeepening(true);
    setDeepError('');
    setDeepStopped(false);
    setFromCache(false);
    const controller = deepInFlight.begin();
    try {
      const { modelConfigured, deepenReaderSelection } = await explainServices();
      if (!(await modelConfigured())) {
        if (stillWanted()) setDeepError(keyed('bookReader.apiKeyRequired'));
        return;
      }
      const deepDive = await deepenReaderSelection({
        ...sectionContext(section),
        selectedText: shown.quote,
        professional: shown.professional,
        plainExplanation: shown.plainExplanation,
        metaphor: shown.metaphor,
        signal: controller.signal,
      });
      const deeper = { ...shown, deepDive };
      saveSelectionExplain({ bookId, sectionId: section.id, sectionTitle: section.title, ...deeper });
      if (stillWanted()) setExplanation(deeper);
    } catch (caught) {
      // Stopped by the reader: no failure to tell.
      if (controller.signal.aborted) return;
      const message = await describeFailure(caught);
      if (stillWanted()) setDeepError(message);
    } finally {
      deepInFlight.end(controller);
      if (stillWanted()) setDeepening(false);
    }
  };

  /** Forgets the explanation shown (another section opened); an answer still on its way is not shown. */
  const reset = useCallback(() => {
    setExplanation(null);
    setLoading(false);
    setDeepening(false);
    setError('');
    setDeepError('');
    setFromCache(false);
    setStopped(false);
    setDeepStopped(false);
    explainRequest.current += 1;
  }, []);

  const dismissErrors = useCallback(() => {
    setError('');
    setDeepError('');
  }, []);

  return {
    explanation,
    loading,
    deepening,
    // Worded in the language of the moment: an error on screen follows a switch.
    error: noticeText(error, t),
    deepError: noticeText(deepError, t),
    dismissErrors,
    fromCache,
    stopped,
    stopExplaining,
    deepStopped,
    stopDeepening,
    explaining: loading || deepening,
    explainSelection,
    deepenExplanation,
    reset,
  };
}

export type Explanations = ReturnType<typeof useExplanations>;
