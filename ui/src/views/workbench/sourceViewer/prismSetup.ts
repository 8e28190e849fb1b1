// Prism must not scan the page for code blocks on its own; this flag is read
// when Prism loads, so this module is imported before it.
const scope = globalThis as { Prism?: { manual?: boolean } };
scope.Prism = { ...scope.Prism, manual: true };
