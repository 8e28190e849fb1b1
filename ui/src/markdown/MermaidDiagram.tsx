import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { useCurrentTheme } from '../app/theme';
import {
  diagramZoomLevels,
  fixSvgSize,
  isMermaidErrorSvg,
  normalizeMermaidText,
  type ZoomLevels,
  withoutLabelMarkup,
} from './mermaidText';
import { obtainDiagram } from './diagramAsk';
import { queueDiagram } from './diagramQueue';
import { sanitizeDiagramSvg } from './sanitize';

export interface MermaidDiagramProps {
  chart: string;
  variant?: 'default' | 'project-map';
  size?: 'default' | 'compact';
}

type MermaidApi = (typeof import('mermaid'))['default'];
let library: Promise<MermaidApi> | null = null;

/**
 * The library, loaded on the first diagram of the page. Its code is run in a
 * long task of its own, and the first diagram is laid out only after the next
 * frame: the two in one task would stall every window of the web process
 * for as long as both.
 */
function loadMermaid(): Promise<MermaidApi> {
  library ??= import('mermaid').then(
    (module) =>
      new Promise<MermaidApi>((resolve) =>
        requestAnimationFrame(() =>
          setTimeout(() => resolve(module.default), 0),
        ),
      ),
  );
  return library;
}

const MIN_ZOOM = 0.2;
const MAX_ZOOM = 5;
const clampZoom = (zoom: number) => Math.round(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom)) * 100) / 100;

function randomId(): string {
  let out = '';
  while (out.length < 8) out += Math.floor(Math.random() * 36).toString(36);
  return `mermaid-${out}`;
}

/** Where an element stands in the element that scrolls it: its offset from that one's top, and its height. */
interface ScrollerPlace {
  scroller: Element;
  top: number;
  height: number;
}

function scrollerOf(element: Element): Element | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return document.scrollingElement;
}

/** The height an element takes in the page, with its margins. */
function outerHeight(element: Element): number {
  const style = getComputedStyle(element);
  return element.getBoundingClientRect().height + (parseFloat(style.marginTop) || 0) + (parseFloat(style.marginBottom) || 0);
}

function placeInScroller(element: Element | null): ScrollerPlace | null {
  const scroller = element && scrollerOf(element);
  if (!element || !scroller) return null;
  const origin = scroller === document.scrollingElement ? 0 : scroller.getBoundingClientRect().top;
  return { scroller, top: element.getBoundingClientRect().top - origin + scroller.scrollTop, height: outerHeight(element) };
}

/** A Mermaid diagram from model-written text, with a readable fallback and an enlarged view. */
export function MermaidDiagram({ chart, variant = 'default', size = 'default' }: MermaidDiagramProps) {
  const { t } = useTranslation();
  const theme = useCurrentTheme();
  const [viewId] = useState(randomId);
  const [svg, setSvg] = useState<string | null>(null);
  const [error, setError] = useState(false);
  const [zoomOpen, setZoomOpen] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const grownFrom = useRef<ScrollerPlace | null>(null);
  const projectMap = variant === 'project-map';
  const compact = projectMap && size === 'compact';

  useEffect(() => {
    let live = true;
    const renderId = [viewId, theme, variant, size].join('-');
    setSvg(null);
    setError(false);
    const text = withoutLabelMarkup(normalizeMermaidText(chart));
    const giveBack = queueDiagram(
      () => box.current,
      async () => {
        const fontSize = compact ? 14 : projectMap ? 16 : 15;
        const useMaxWidth = !projectMap || compact;
        try {
          // Drawn in the diagram page when there is one, else here.
          const drawn = await obtainDiagram({ id: renderId, text, theme, fontSize, useMaxWidth }, loadMermaid);
          if (!live) return;
          if ('error' in drawn) throw new Error(drawn.error);
          grownFrom.current = placeInScroller(box.current);
          if (isMermaidErrorSvg(drawn.svg)) setError(true);
          else setSvg(sanitizeDiagramSvg(drawn.svg));
        } catch (failure: unknown) {
          console.error('Mermaid render error:', failure);
          if (live) setError(true);
        }
      },
    );
    return () => {
      live = false;
      giveBack();
      document.getElementById(renderId)?.remove();
      document.getElementById(`d${renderId}`)?.remove();
    };
  }, [chart, theme, variant, size, viewId, compact, projectMap]);

  // A diagram drawn above the part of the page in view grows there without
  // moving the text the reader looks at.
  useLayoutEffect(() => {
    const from = grownFrom.current;
    grownFrom.current = null;
    const element = box.current;
    if (!from || !element) return;
    const grown = outerHeight(element) - from.height;
    if (grown !== 0 && from.top < from.scroller.scrollTop) from.scroller.scrollTop += grown;
  }, [svg, error]);

  if (error) {
    if (projectMap) return <div ref={box} className="mermaid-fallback">{t('mermaid.parseError')}</div>;
    return (
      <div ref={box} className="mermaid-fallback mermaid-fallback-book">
        <div className="mermaid-fallback-title">{t('mermaid.syntaxFallbackTitle')}</div>
        <div className="mermaid-fallback-desc">{t('mermaid.syntaxFallbackDesc')}</div>
        <details>
          <summary>{t('mermaid.viewSource')}</summary>
          <pre className="mermaid-fallback-source">{chart}</pre>
        </details>
      </div>
    );
  }
  if (!svg) {
    return (
      <div ref={box} className="mermaid-loading">
        {t('mermaid.rendering')}
      </div>
    );
  }

  const wrapperClass = [
    'mermaid-wrapper',
    projectMap ? 'mermaid-wrapper-project-map' : '',
    compact ? 'mermaid-wrapper-project-map-compact' : '',
  ]
    .filter(Boolean)
    .join(' ');
  return (
    <>
      <div
        ref={box}
        className={wrapperClass}
        tabIndex={0}
        role="button"
        title={t('mermaid.doubleClickZoom')}
        onDoubleClick={() => setZoomOpen(true)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') setZoomOpen(true);
        }}
        // Sanitised above: strict mode alone lets a label's image load.
        dangerouslySetInnerHTML={{ __html: svg }}
      />
      {projectMap && <div className="mermaid-hint">{t('mermaid.doubleClickHint')}</div>}
      {zoomOpen && <MermaidLightbox svg={svg} onClose={() => setZoomOpen(false)} />}
    </>
  );
}

interface Pan {
  x: number;
  y: number;
}

function MermaidLightbox({ svg, onClose }: { svg: string; onClose: () => void }) {
  const { t } = useTranslation();
  const titleId = useId();
  const fixed = useMemo(() => fixSvgSize(svg), [svg]);
  const [levels, setLevels] = useState<ZoomLevels>(() => {
    const boxWidth = Math.min(window.innerWidth * 0.96, 1400);
    const boxHeight = Math.min(window.innerHeight * 0.92, 900) - 52;
    return diagramZoomLevels(boxWidth, boxHeight, fixed.width, fixed.height);
  });
  const [zoom, setZoom] = useState(levels.initial);
  const [pan, setPan] = useState<Pan>({ x: 0, y: 0 });
  const [dragging, setDragging] = useState(false);
  const body = useRef<HTMLDivElement | null>(null);
  const drag = useRef<{ x: number; y: number; pan: Pan } | null>(null);

  // Measured on the real body box once it is laid out.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const box = body.current?.getBoundingClientRect();
      if (!box || box.width === 0) return;
      const measured = diagramZoomLevels(box.width, box.height, fixed.width, fixed.height);
      setLevels(measured);
      setZoom(measured.clearLarge);
    });
    return () => cancelAnimationFrame(frame);
  }, [fixed]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const setLevel = useCallback((next: number) => {
    setZoom(clampZoom(next));
    setPan({ x: 0, y: 0 });
  }, []);

  // The wheel zooms around the pointer; registered by hand so it can keep the page from scrolling.
  const view = useRef({ zoom, pan });
  view.current = { zoom, pan };
  useEffect(() => {
    const element = body.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const { zoom: current, pan: offset } = view.current;
      const box = element.getBoundingClientRect();
      const next = clampZoom(current * (event.deltaY < 0 ? 1.15 : 0.87));
      const px = event.clientX - (box.left + box.width / 2);
      const py = event.clientY - (box.top + box.height / 2);
      setPan({ x: px - (px - offset.x) * (next / current), y: py - (py - offset.y) * (next / current) });
      setZoom(next);
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    drag.current = { x: event.clientX, y: event.clientY, pan };
    setDragging(true);
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start) return;
    setPan({ x: start.pan.x + event.clientX - start.x, y: start.pan.y + event.clientY - start.y });
  };
  const endDrag = () => {
    drag.current = null;
    setDragging(false);
  };

  return (
    <div className="mermaid-lightbox-backdrop" onClick={onClose}>
      <div
        className="mermaid-lightbox"
        role="dialog"
        aria-modal="true"
        aria-label={t('mermaid.ariaZoom')}
        aria-describedby={titleId}
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mermaid-lightbox-header">
          <span id={titleId} className="mermaid-lightbox-title">
            {t('mermaid.lightboxTitle')}
          </span>
          <span className="mermaid-lightbox-tip">{t('mermaid.lightboxTip')}</span>
          <span className="mermaid-lightbox-zoom">{Math.round(zoom * 100)}%</span>
          <span className="mermaid-lightbox-actions">
            <button type="button" title={t('mermaid.zoomIn')} onClick={() => setZoom(clampZoom(zoom * 1.25))}>
              🔍+
            </button>
            <button type="button" title={t('mermaid.zoomOut')} onClick={() => setZoom(clampZoom(zoom / 1.25))}>
              🔍-
            </button>
            <button type="button" title={t('mermaid.clearModeTip')} onClick={() => setLevel(levels.clearLarge)}>
              {t('mermaid.clearMode')}
            </button>
            <button type="button" title={t('mermaid.fitModeTip')} onClick={() => setLevel(levels.fitScreen)}>
              {t('mermaid.fitMode')}
            </button>
            <button type="button" title={t('mermaid.resetMode')} onClick={() => setLevel(1)}>
              1:1
            </button>
            <button type="button" onClick={onClose}>
              {t('mermaid.close')}
            </button>
          </span>
        </div>
        <div
          ref={body}
          className="mermaid-lightbox-body"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onDoubleClick={() => setLevel(zoom >= 0.88 * levels.clearLarge ? levels.fitScreen : levels.clearLarge)}
        >
          <div
            className="mermaid-lightbox-canvas"
            style={{
              transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`,
              transition: dragging ? 'none' : 'transform 0.08s ease-out',
            }}
            dangerouslySetInnerHTML={{ __html: fixed.svg }}
          />
        </div>
      </div>
    </div>
  );
}
