// Work over every file of a scan, written in parts: a large project's scan
// holds tens of thousands of files, and the window draws nothing while a task
// runs. The same computation runs whole where its result is needed at once,
// or a few parts per task ahead of time.

/** Files worked on between two chances to stop. */
export const PART = 1000;

/** A computation that yields between its parts and returns its result. */
export type Parts<T> = Generator<void, T, void>;

/** Runs a computation to its end at once. */
export function whole<T>(parts: Parts<T>): T {
  for (;;) {
    const step = parts.next();
    if (step.done) return step.value;
  }
}

/** Calls `each` on every item, yielding after every `PART` of them. */
export function* eachInParts<T>(items: readonly T[], each: (item: T, index: number) => void): Parts<void> {
  for (let i = 0; i < items.length; i++) {
    each(items[i], i);
    if (i % PART === PART - 1 && i + 1 < items.length) yield;
  }
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Runs computations one after another, leaving the rest for a later task
 * whenever the current one has run for `budgetMs`: what fits in one task
 * finishes without waiting at all.
 */
export async function inTasks(computations: readonly (() => Parts<unknown>)[], budgetMs = 15): Promise<void> {
  let started = performance.now();
  for (const start of computations) {
    const parts = start();
    while (!parts.next().done) {
      if (performance.now() - started < budgetMs) continue;
      await nextTask();
      started = performance.now();
    }
  }
}
