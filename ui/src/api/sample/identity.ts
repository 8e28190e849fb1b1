// Identity of the built-in sample book and its project, and the two tests
// that tell whether an id or a path refers to them.

export const SAMPLE_BOOK_ID = 'official-sample-vue3-core';
export const SAMPLE_BOOK_PATH = 'official-samples/vue3-core-analysis';
export const SAMPLE_SOURCE_PATH = 'sample-projects/vue3-core';

/** Update time of the sample's state, build time of its map and time of its scan. */
export const SAMPLE_FIXED_TIME = '2026-09-22T00:00:00Z';
export const SAMPLE_MAP_SOURCE = 'official-sample';
export const SAMPLE_SUMMARY_PROJECT_NAME = 'vue-next-core';
export const SAMPLE_SCAN_PROJECT_NAME = 'vue3-core';
export const SAMPLE_SUMMARY_SOURCE_HASH = 'vue3-sample-hash-official';
export const SAMPLE_SCAN_SOURCE_HASH = 'vue3-core-sample-hash';

export const SAMPLE_FILE_PATHS = {
  reactive: 'packages/reactivity/src/reactive.ts',
  vnode: 'packages/runtime-core/src/vnode.ts',
  renderer: 'packages/runtime-core/src/renderer.ts',
} as const;

export const SAMPLE_CHAPTER_IDS = ['ch-vue3-1', 'ch-vue3-2', 'ch-vue3-3'] as const;

/**
 * Whether a book id or book path names the sample book. Only the sample's own
 * identifiers count: a real book whose path merely contains them is not the
 * sample, so its calls still reach the host.
 */
export function isSampleBook(text: string | null | undefined): boolean {
  if (!text) return false;
  return text === SAMPLE_BOOK_ID || text === SAMPLE_BOOK_PATH;
}

/**
 * Whether a source path names the sample project. A real folder such as
 * ".../vue3-core" or ".../vue3-core-fork" is a real project, not the sample.
 */
export function isSampleProject(text: string | null | undefined): boolean {
  if (!text) return false;
  return text === SAMPLE_SOURCE_PATH;
}
