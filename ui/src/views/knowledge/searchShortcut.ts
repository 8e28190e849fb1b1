// The key that opens the knowledge search, apart from the dialog's own code:
// a window listens for it from the start and loads the dialog when it is used.

/** Ctrl (or Command) + K anywhere in the window toggles the dialog. */
export function isSearchShortcut(event: globalThis.KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k';
}
