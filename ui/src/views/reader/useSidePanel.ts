// The reader's side panel: whether it is open, the tab shown and its width
// (kept within the window as it is resized or dragged).
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { draggedPanelWidth, resizedPanelWidth, SIDE_PANEL_DEFAULT } from './readerState';
import type { SideTab } from './readerTypes';

export function useSidePanel() {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<SideTab>('source');
  const [width, setWidth] = useState(SIDE_PANEL_DEFAULT);
  const containerRef = useRef<HTMLDivElement | null>(null);

  const containerWidth = useCallback(() => containerRef.current?.clientWidth || window.innerWidth, []);

  useEffect(() => {
    const onResize = () => setWidth((current) => resizedPanelWidth(current, containerWidth()));
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [containerWidth]);

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const startX = event.clientX;
    const startWidth = width;
    const container = containerWidth();
    const onMove = (move: PointerEvent) => setWidth(draggedPanelWidth(startWidth, startX, move.clientX, container));
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    event.preventDefault();
  };

  /** Opens the panel on a tab. */
  const show = useCallback((shown: SideTab) => {
    setOpen(true);
    setTab(shown);
  }, []);

  return { open, setOpen, tab, setTab, show, width, setWidth, containerRef, containerWidth, startDrag };
}

export type SidePanel = ReturnType<typeof useSidePanel>;
