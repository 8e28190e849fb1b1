// The diagrams of a page take turns to be drawn. The library lays a diagram
// out in tasks that cannot be cut shorter (its first one also loads the
// library), long enough to stall a page that scrolls. So a diagram is drawn
// only once the page has not scrolled (nor been given new diagrams) for a
// moment, only once it is near the view (within a window's height of it),
// the nearest first, and one at a time, the next after the last has been
// painted. A diagram the reader scrolls past waits until it is near again.

/** How long the page must have been still before a diagram is drawn (ms). */
export const STILL_MS = 250;

interface Turn {
  /** Where the diagram stands; null while it is not in the page. */
  place: () => Element | null;
  draw: () => Promise<void>;
}

const waiting = new Set<Turn>();
let drawing = false;
let timer: ReturnType<typeof setTimeout> | null = null;
/** When the page last scrolled, or a diagram was last queued (a chapter that has just opened may be scrolled at once). */
let lastMoveAt = Number.NEGATIVE_INFINITY;
let listening = false;

function onScroll() {
  lastMoveAt = performance.now();
  if (waiting.size > 0) wake(STILL_MS);
}

function wake(delay: number) {
  if (drawing || timer !== null || waiting.size === 0) return;
  timer = setTimeout(() => {
    timer = null;
    next();
  }, delay);
}

/** How far (px) a place is from the view; 0 inside it, or for a place that cannot be measured. */
function distanceFromView(turn: Turn): number {
  const element = turn.place();
  if (!element || !element.isConnected) return 0;
  const box = element.getBoundingClientRect();
  const height = window.innerHeight;
  if (box.bottom < 0) return -box.bottom;
  if (box.top > height) return box.top - height;
  return 0;
}

/** Calls `then` in the first task after the page has drawn `frames` frames (a hidden page draws none: it waits). */
function afterFrames(frames: number, then: () => void) {
  requestAnimationFrame(() => {
    if (frames > 1) afterFrames(frames - 1, then);
    else setTimeout(then, 0);
  });
}

function next() {
  if (drawing || waiting.size === 0) return;
  const stillFor = performance.now() - lastMoveAt;
  if (stillFor < STILL_MS) {
    wake(STILL_MS - stillFor);
    return;
  }
  // A long task makes a page that scrolls look still for as long: the page is
  // still once two frames have also passed without a scroll (a scroll made in
  // one frame is reported in the next).
  const seen = lastMoveAt;
  drawing = true;
  afterFrames(2, () => {
    drawing = false;
    if (lastMoveAt !== seen) wake(STILL_MS);
    else drawNearest();
  });
}

function drawNearest() {
  let nearest: Turn | null = null;
  let nearestDistance = Number.POSITIVE_INFINITY;
  for (const turn of waiting) {
    const distance = distanceFromView(turn);
    if (distance < nearestDistance) {
      nearest = turn;
      nearestDistance = distance;
    }
  }
  // None near: the next scroll looks again.
  if (!nearest || nearestDistance > window.innerHeight) return;
  waiting.delete(nearest);
  drawing = true;
  nearest
    .draw()
    .catch(() => undefined)
    .finally(() =>
      afterFrames(1, () => {
        drawing = false;
        wake(0);
      }),
    );
}

/**
 * Notes from now on when the page scrolls. A view that may hold diagrams
 * calls it as it shows, before their code has loaded, so that a diagram
 * that comes while the reader scrolls waits too.
 */
export function watchScrolling(): void {
  if (listening) return;
  listening = true;
  // Scroll events do not bubble: caught on their way down, from any scrolling element.
  document.addEventListener('scroll', onScroll, { capture: true, passive: true });
}

/**
 * Queues the drawing of a diagram that stands at `place()`; `draw` does the
 * work and settles when it is done. Answers a function that takes the turn
 * back, for a diagram that goes away or changes before its turn came.
 */
export function queueDiagram(place: () => Element | null, draw: () => Promise<void>): () => void {
  watchScrolling();
  const turn: Turn = { place, draw };
  waiting.add(turn);
  lastMoveAt = Math.max(lastMoveAt, performance.now());
  wake(0);
  return () => {
    waiting.delete(turn);
  };
}
