// The folders a scan leaves out unless the user's settings say otherwise:
// installed packages, build output and Git's own store. Kept apart from the
// generation profiles so that a window's start-up code can name them without
// loading those.
export const DEFAULT_EXCLUDED_PATHS = ['**/node_modules/**', '**/dist/**', '**/.git/**'] as const;
