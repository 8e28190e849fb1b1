// Whether this window is the one the user is in. Every window's page shares
// one web process, so a window behind the one in use draws what can wait a
// little later and leaves that window the process. A window is not in use
// while another (of the application or of the desktop) has the focus, nor
// from the moment it opens a window of its own (which takes the focus a
// moment later) until the user comes back to it.
import { useEffect, useRef, useState } from 'react';

const INPUT_EVENTS = ['focus', 'pointerdown', 'keydown'] as const;

let handedOver = false;
let watching = false;

function comeBack() {
  handedOver = false;
}

/** This window opens another window, which will take the focus. */
export function handOverFocus(): void {
  handedOver = true;
  if (watching) return;
  watching = true;
  for (const type of INPUT_EVENTS) window.addEventListener(type, comeBack, true);
}

export function windowInUse(): boolean {
  return !handedOver && document.hasFocus();
}

/**
 * `value`, or while the window is not in use the value shown before, until
 * the window is in use again (the user comes back to it) or `waitMs` have
 * passed since it began to wait.
 */
export function useWhenInUse<T>(value: T, before: T, waitMs: number): T {
  const [shown, setShown] = useState<T>(() => (windowInUse() ? value : before));
  const latest = useRef(value);
  useEffect(() => {
    latest.current = value;
  });
  const held = shown !== value && !windowInUse();
  if (shown !== value && !held) setShown(() => value);
  useEffect(() => {
    if (!held) return;
    const release = () => {
      comeBack();
      setShown(() => latest.current);
    };
    const timer = window.setTimeout(release, waitMs);
    for (const type of INPUT_EVENTS) window.addEventListener(type, release, true);
    return () => {
      window.clearTimeout(timer);
      for (const type of INPUT_EVENTS) window.removeEventListener(type, release, true);
    };
  }, [held, waitMs]);
  return held ? shown : value;
}
