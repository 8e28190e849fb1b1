import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { readSourceSnippet } from '../../api/commands';
import { downloadText, notSavedText } from '../../app/download';
import { keyed, noticeText, type NoticeText } from '../../app/notices';
import { useCurrentTheme } from '../../app/theme';
import type { FactReference } from '../../markdown/factMarkers';
import { highlightCodeLines } from '../../markdown/highlight';
import { buildWalkthroughCues, scriptFileName, walkthroughScript } from './walkthrough';

export interface ChapterWalkthroughPanelProps {
  isOpen: boolean;
  chapterTitle: string;
  chapterContent: string;
  sourcePath: string;
  onClose: () => void;
  onNavigateToCode?: (marker: FactReference) => void;
}

const RATES = [1, 1.25, 1.5];

/** The web view's speech synthesis, where it offers one. */
function speech(): SpeechSynthesis | null {
  return typeof window !== 'undefined' && 'speechSynthesis' in window && typeof SpeechSynthesisUtterance !== 'undefined'
    ? window.speechSynthesis
    : null;
}

interface Spotlight {
  lines: string[];
  html: boolean;
}

/** A section told as a narrated walkthrough with a spotlight on the cited code. */
/** The node a cue dwells on: the two fixed ones in the interface language, a file's stem as written. */
const nodeLabel = (node: string, t: (key: string) => string) =>
  node === 'ArchitectureRoot' ? t('walkthrough.nodeRoot') : node === 'ModuleCore' ? t('walkthrough.nodeModule') : node;

export function ChapterWalkthroughPanel({
  isOpen,
  chapterTitle,
  chapterContent,
  sourcePath,
  onClose,
  onNavigateToCode,
}: ChapterWalkthroughPanelProps) {
  const theme = useCurrentTheme();
  const { t, i18n } = useTranslation();
  const cues = useMemo(() => buildWalkthroughCues(chapterContent, chapterTitle, t), [chapterContent, chapterTitle, t]);
  const [index, setIndex] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [rate, setRate] = useState(1);
  const [spotlight, setSpotlight] = useState<Spotlight | null>(null);
  const [spotLoading, setSpotLoading] = useState(false);
  const [copied, setCopied] = useState(false);
  // Kept as what it says, so a toast on screen follows a language switch.
  const [toast, setToast] = useState<NoticeText>('');
  const [toastFailed, setToastFailed] = useState(false);
  const toastTimer = useRef<number | undefined>(undefined);
  const timers = useRef<number[]>([]);

  const later = (ms: number, run: () => void) => timers.current.push(window.setTimeout(run, ms));
  useEffect(
    () => () => {
      timers.current.forEach((timer) => window.clearTimeout(timer));
      window.clearTimeout(toastTimer.current);
    },
    [],
  );

  useEffect(() => setIndex(0), [cues]);

  const cue = cues[Math.min(index, cues.length - 1)];
  const marker = cue?.factMarker;

  // Spotlight of the cue's cited lines.
  useEffect(() => {
    setSpotlight(null);
    if (!isOpen || !marker || !sourcePath) return;
    let live = true;
    setSpotLoading(true);
    readSourceSnippet(sourcePath, marker.path, marker.startLine, marker.endLine)
      .then(async (snippet) => {
        const lines = await highlightCodeLines(snippet.content, snippet.language || 'typescript', snippet.path, theme).catch(
          () => null,
        );
        if (!live) return;
        setSpotlight(lines && lines.length > 0 ? { lines, html: true } : { lines: snippet.content.split('\n'), html: false });
      })
      .catch((error: unknown) => {
        console.error('Failed to load spotlight code:', error);
        if (live) setSpotlight(null);
      })
      .finally(() => {
        if (live) setSpotLoading(false);
      });
    return () => {
      live = false;
    };
  }, [isOpen, marker, sourcePath, theme]);

  // Speech of the current cue while playing; the next cue follows at its end.
  useEffect(() => {
    const synth = speech();
    if (!synth || !isOpen || !playing || !cue) return;
    synth.cancel();
    const utterance = new SpeechSynthesisUtterance(cue.narration);
    utterance.lang = i18n.language || 'zh-CN';
    utterance.rate = rate;
    utterance.onend = () => {
      if (index + 1 < cues.length) setIndex(index + 1);
      else setPlaying(false);
    };
    utterance.onerror = () => setPlaying(false);
    synth.speak(utterance);
    return () => {
      utterance.onend = null;
      utterance.onerror = null;
    };
  }, [isOpen, playing, cue, index, cues.length, rate, i18n.language]);

  useEffect(() => {
    if (isOpen) return;
    speech()?.cancel();
    setPlaying(false);
  }, [isOpen]);

  if (!isOpen) return null;

  const stopSpeech = () => speech()?.cancel();
  const goTo = (next: number) => {
    stopSpeech();
    setIndex(next);
  };
  const close = () => {
    stopSpeech();
    setPlaying(false);
    onClose();
  };

  const exportScript = () => {
    const script = walkthroughScript(cues, chapterTitle, new Date(), t);
    void navigator.clipboard
      ?.writeText(script)
      .then(() => {
        setCopied(true);
        later(2500, () => setCopied(false));
      })
      .catch((error: unknown) => console.error('Failed to copy the walkthrough script:', error));
    window.clearTimeout(toastTimer.current);
    setToast('');
    void downloadText(scriptFileName(chapterTitle, t), script).then((outcome) => {
      window.clearTimeout(toastTimer.current);
      if (outcome.status === 'failed') {
        // Said until the next export: the file the user asked for is not there.
        setToastFailed(true);
        setToast(
          notSavedText('walkthrough.scriptNotSaved', outcome),
        );
        return;
      }
      setToastFailed(false);
      setToast(keyed('walkthrough.toastScript'));
      toastTimer.current = window.setTimeout(() => setToast(''), 3500);
    });
  };
  const shownToast = noticeText(toast, t);

  return (
    <div className="modal-backdrop walkthrough-backdrop" onClick={close}>
      <div className="modal-content walkthrough-modal" role="dialog" aria-modal="true" aria-label={chapterTitle} onClick={(event) => event.stopPropagation()}>
        <header className="walkthrough-header">
          <span className="walkthrough-live">{t('walkthrough.live')}</span>
          <h2>{chapterTitle}</h2>
          <div className="walkthrough-header-actions">
            <button type="button" className="btn btn-secondary btn-sm" title={t('walkthrough.exportScriptTitle')} onClick={exportScript}>
              {copied ? t('walkthrough.scriptCopied') : t('walkthrough.exportScript')}
            </button>
            <button type="button" className="walkthrough-close" title={t('walkthrough.close')} aria-label={t('walkthrough.close')} onClick={close}>
              ✕
            </button>
          </div>
        </header>
        {shownToast && (
          <div className={toastFailed ? 'walkthrough-toast error' : 'walkthrough-toast'} role="status">
            {shownToast}
          </div>
        )}
        {cue ? (
          <div className="walkthrough-body">
            <section className="walkthrough-scene">
              <div className="walkthrough-scene-card">
                <div className="walkthrough-scene-meta">
                  <span>⏱️ {cue.timestamp}</span>
                  <span>
                    {t('walkthrough.sceneCount', { index: index + 1, count: cues.length })}
                  </span>
                </div>
                <h3>{cue.title}</h3>
                {cue.nodeHighlight && <p className="walkthrough-node">{t('walkthrough.nodeHighlight', { node: nodeLabel(cue.nodeHighlight, t) })}</p>}
                <div className="walkthrough-narration">
                  <strong>{t('walkthrough.narrator')}</strong>
                  {playing && <span className="walkthrough-bars">▍▎▌▋▎</span>}
                  <p>{cue.narration}</p>
                </div>
              </div>
              <div className="walkthrough-timeline">
                {cues.map((item, at) => (
                  <button
                    key={item.id}
                    type="button"
                    className={at === index ? 'active' : at < index ? 'passed' : ''}
                    title={`${item.timestamp} - ${item.title}`}
                    aria-label={`${item.timestamp} - ${item.title}`}
                    onClick={() => goTo(at)}
                  />
                ))}
              </div>
            </section>
            <section className="walkthrough-spotlight">
              <div className="walkthrough-spotlight-head">
                <span>🔦</span>
                <strong>{t('walkthrough.spotlight')}</strong>
                {marker && (
                  <button
                    type="button"
                    className="btn btn-secondary btn-sm"
                    title={t('walkthrough.jumpTitle')}
                    onClick={() => {
                      close();
                      onNavigateToCode?.(marker);
                    }}
                  >
                    {t('walkthrough.jump')}
                  </button>
                )}
              </div>
              {marker ? (
                <>
                  <div className="walkthrough-spotlight-bar">
                    <span>
                      📄 {marker.path} : L{marker.startLine} - L{marker.endLine}
                    </span>
                    <span className="walkthrough-verified">{t('walkthrough.verified')}</span>
                  </div>
                  {spotLoading ? (
                    <p className="walkthrough-spotlight-loading">{t('walkthrough.spotlightLoading')}</p>
                  ) : spotlight?.html ? (
                    <pre className="walkthrough-code" dangerouslySetInnerHTML={{ __html: spotlight.lines.join('\n') }} />
                  ) : (
                    <pre className="walkthrough-code">{spotlight?.lines.join('\n') ?? ''}</pre>
                  )}
                </>
              ) : (
                <div className="walkthrough-spotlight-empty">
                  <span>🏛️</span>
                  <strong>{t('walkthrough.overviewTitle')}</strong>
                  <p>{t('walkthrough.overviewText')}</p>
                </div>
              )}
            </section>
          </div>
        ) : (
          <div className="walkthrough-body walkthrough-empty">
            <p>{t('walkthrough.empty')}</p>
          </div>
        )}
        <footer className="walkthrough-footer">
          <div className="walkthrough-controls">
            <button type="button" className="btn btn-secondary btn-sm" disabled={index === 0 || !cue} onClick={() => goTo(index - 1)}>
              {t('walkthrough.previous')}
            </button>
            {playing ? (
              <button
                type="button"
                className="btn btn-primary btn-sm"
                onClick={() => {
                  stopSpeech();
                  setPlaying(false);
                }}
              >
                {t('walkthrough.pause')}
              </button>
            ) : (
              <button type="button" className="btn btn-primary btn-sm" disabled={!cue} onClick={() => setPlaying(true)}>
                {t('walkthrough.play')}
              </button>
            )}
            <button type="button" className="btn btn-secondary btn-sm" disabled={index >= cues.length - 1} onClick={() => goTo(index + 1)}>
              {t('walkthrough.next')}
            </button>
            <label className="walkthrough-rate">
              {t('walkthrough.rate')}
              <select value={rate} onChange={(event) => setRate(Number(event.target.value))}>
                {RATES.map((value) => (
                  <option key={value} value={value}>
                    {value}x
                  </option>
                ))}
              </select>
            </label>
          </div>
          <p className="walkthrough-hint">{t('walkthrough.hint')}</p>
        </footer>
      </div>
    </div>
  );
}
