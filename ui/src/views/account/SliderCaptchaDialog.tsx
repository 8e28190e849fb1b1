import { useCallback, useEffect, useRef, useState, type MouseEvent, type TouchEvent } from 'react';
import i18next from 'i18next';
import { useTranslation } from 'react-i18next';
import { accountCaptchaChallenge, accountCaptchaVerify } from '../../api/commands';
import { formatInvokeError } from '../../api/invoke';
import type { CaptchaChallenge, CaptchaTrajectoryPoint } from '../../api/types';
import {
  clampOffset,
  drawChallenge,
  FILL_EXTRA,
  HANDLE_INSET,
  PICTURE_HEIGHT,
  PICTURE_WIDTH,
  PIECE_WIDTH,
  PIECE_X,
} from './captchaDrawing';
import { noticeText, worded, type NoticeText } from '../../app/notices';
import './account.css';

const SUCCESS_DELAY_MS = 360;
const RETRY_DELAY_MS = 700;

type Status = 'idle' | 'success' | 'error';

export interface SliderCaptchaDialogProps {
  onSuccess: (captchaToken: string) => void;
  onClose: () => void;
}

function isBlankFailure(error: unknown): boolean {
  if (error === undefined || error === null) return true;
  if (typeof error === 'string') return error.trim() === '';
  if (error instanceof Error) return error.message.trim() === '';
  return false;
}

function pointerOf(event: { clientX: number; clientY: number } | undefined): { x: number; y: number } | null {
  return event ? { x: event.clientX, y: event.clientY } : null;
}

/** The jigsaw slider in front of every request for a verification code. */
export function SliderCaptchaDialog({ onSuccess, onClose }: SliderCaptchaDialogProps) {
  const { t } = useTranslation();
  const [challenge, setChallenge] = useState<CaptchaChallenge | null>(null);
  const [loading, setLoading] = useState(false);
  // Kept as what it says, so a failure on screen follows a language switch.
  const [loadError, setLoadError] = useState<NoticeText | null>(null);
  const [status, setStatus] = useState<Status>('idle');
  const [statusText, setStatusText] = useState('');
  const [offset, setOffset] = useState(0);
  const [fillWidth, setFillWidth] = useState(0);
  const [hintVisible, setHintVisible] = useState(true);

  const pictureRef = useRef<HTMLCanvasElement>(null);
  const pieceRef = useRef<HTMLCanvasElement>(null);
  const drag = useRef({ active: false, startX: 0, startTime: 0, offset: 0, trajectory: [] as CaptchaTrajectoryPoint[] });
  const current = useRef({ challenge, status, onSuccess, onClose });
  current.current = { challenge, status, onSuccess, onClose };

  const resetSlider = () => {
    drag.current.offset = 0;
    setOffset(0);
    setFillWidth(0);
    setHintVisible(true);
    setStatus('idle');
    setStatusText('');
  };

  const loadChallenge = useCallback(async () => {
    setLoading(true);
    setLoadError(null);
    resetSlider();
    // The old challenge goes at once: a failed fetch must not leave it to be
    // dragged and verified with its spent id.
    setChallenge(null);
    try {
      setChallenge(await accountCaptchaChallenge());
    } catch (error) {
      const said = formatInvokeError(error);
      setLoadError(worded(() => i18next.t('captcha.fetchFail') + said));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadChallenge();
    // the first challenge is fetched once, when the dialog opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (challenge && pictureRef.current && pieceRef.current) {
      drawChallenge(pictureRef.current, pieceRef.current, challenge, t('captcha.watermark'));
    }
  }, [challenge, t]);

  const release = useCallback(async () => {
    const d = drag.current;
    const active = current.current.challenge;
    if (!d.active || !active) return;
    d.active = false;
    const userX = d.offset + PIECE_X;
    const duration = Math.round(performance.now() - d.startTime);
    try {
      const result = await accountCaptchaVerify(active.challenge_id, userX, duration, d.trajectory);
      const token = result && typeof result === 'object' ? result.captcha_token : undefined;
      if (result?.ok === true && typeof token === 'string' && token !== '') {
        setStatus('success');
        setStatusText(t('captcha.pass', { seconds: (duration / 1000).toFixed(1) }));
        window.setTimeout(() => current.current.onSuccess(token), SUCCESS_DELAY_MS);
      }
    } catch (error) {
      setStatus('error');
      setStatusText(isBlankFailure(error) ? t('captcha.fail') : formatInvokeError(error));
      window.setTimeout(() => void loadChallenge(), RETRY_DELAY_MS);
    }
  }, [loadChallenge, t]);

  useEffect(() => {
    const move = (point: { x: number; y: number } | null) => {
      const d = drag.current;
      if (!d.active || !point) return;
      d.offset = clampOffset(point.x - d.startX);
      setOffset(d.offset);
      setFillWidth(d.offset + FILL_EXTRA);
      d.trajectory.push({
        x: Math.round(d.offset),
        y: Math.round(point.y),
        t: Math.round(performance.now() - d.startTime),
      });
    };
    const onMouseMove = (event: globalThis.MouseEvent) => move(pointerOf(event));
    const onTouchMove = (event: globalThis.TouchEvent) => move(pointerOf(event.touches[0]));
    const onRelease = () => void release();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') current.current.onClose();
    };
    window.addEventListener('mousemove', onMouseMove);
    window.addEventListener('touchmove', onTouchMove);
    window.addEventListener('mouseup', onRelease);
    window.addEventListener('touchend', onRelease);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousemove', onMouseMove);
      window.removeEventListener('touchmove', onTouchMove);
      window.removeEventListener('mouseup', onRelease);
      window.removeEventListener('touchend', onRelease);
      window.removeEventListener('keydown', onKey);
    };
  }, [release]);

  const start = (point: { x: number; y: number } | null) => {
    if (!point || !challenge || status === 'success') return;
    drag.current = {
      active: true,
      startX: point.x,
      startTime: performance.now(),
      offset: 0,
      trajectory: [{ x: 0, y: Math.round(point.y), t: 0 }],
    };
    setHintVisible(false);
  };

  const handleMark = status === 'success' ? '✓' : status === 'error' ? '✕' : '›';

  return (
    <div className="captcha-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="captcha-dialog" role="dialog" aria-modal="true" aria-label={t('captcha.title')}>
        <div className="captcha-title-row">
          <span className="captcha-title">
            <span aria-hidden="true">🛡️</span> {t('captcha.title')}
          </span>
          <span className="captcha-title-actions">
            <button
              type="button"
              className="captcha-refresh"
              disabled={loading}
              onClick={() => void loadChallenge()}
            >
              <span className={loading ? 'captcha-refresh-icon loading' : 'captcha-refresh-icon'} aria-hidden="true">
                ↻
              </span>
              {t('captcha.refresh')}
            </button>
            <button type="button" className="captcha-close" title={t('common.close')} onClick={onClose}>
              ✕
            </button>
          </span>
        </div>
        <p className="captcha-desc">{t('captcha.desc')}</p>

        <div className="captcha-picture" style={{ width: PICTURE_WIDTH, height: PICTURE_HEIGHT }}>
          <canvas ref={pictureRef} width={PICTURE_WIDTH} height={PICTURE_HEIGHT} />
          <canvas
            ref={pieceRef}
            className="captcha-piece"
            width={PIECE_WIDTH}
            height={PICTURE_HEIGHT}
            style={{ transform: `translateX(${offset}px)` }}
          />
          {statusText && <div className={`captcha-status-bar ${status === 'success' ? 'success' : 'error'}`}>{statusText}</div>}
          {loadError && (
            <div className="captcha-load-error">
              <span>{noticeText(loadError, t)}</span>
              <button type="button" className="secondary-button btn-sm" onClick={() => void loadChallenge()}>
                {t('captcha.retry')}
              </button>
            </div>
          )}
        </div>

        <div className="captcha-slider" style={{ width: PICTURE_WIDTH }}>
          <div className={`captcha-slider-fill ${status}`} style={{ width: fillWidth }} />
          {hintVisible && <span className="captcha-slider-hint">{t('captcha.sliderPrompt')}</span>}
          <div
            className={`captcha-slider-handle ${status}`}
            style={{ left: offset + HANDLE_INSET }}
            onMouseDown={(event: MouseEvent) => start(pointerOf(event))}
            onTouchStart={(event: TouchEvent) => start(pointerOf(event.touches[0]))}
          >
            {handleMark}
          </div>
        </div>

        <div className="captcha-footer">
          <span className="captcha-shield">{t('captcha.shield')}</span>
          <button type="button" className="secondary-button btn-sm captcha-cancel" onClick={onClose}>
            {t('captcha.cancel')}
          </button>
        </div>
      </div>
    </div>
  );
}
