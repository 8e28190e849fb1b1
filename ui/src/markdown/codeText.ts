// Which Shiki grammar a text is highlighted with, and HTML escaping of source
// text: shared by the highlighter, its worker and the views that show code.

/** Language rows: Shiki name, texts a hint may contain, endings a path may have. First match wins. */
const LANGUAGE_ROWS: [string, string[], string[]][] = [
  ['typescript', ['typescript'], ['.ts', '.tsx']],
  ['javascript', ['javascript'], ['.js', '.jsx', '.mjs', '.cjs']],
  ['rust', ['rust'], ['.rs']],
  ['python', ['python'], ['.py']],
  ['go', ['go'], ['.go']],
  ['java', ['java'], ['.java']],
  ['csharp', ['c#', 'csharp'], ['.cs', '.csx']],
  ['kotlin', ['kotlin'], ['.kt', '.kts']],
  ['swift', ['swift'], ['.swift']],
  ['php', ['php'], ['.php']],
  ['ruby', ['ruby'], ['.rb']],
  ['dart', ['dart'], ['.dart']],
  ['scala', ['scala'], ['.scala', '.sc']],
  ['lua', ['lua'], ['.lua']],
  ['vue', ['vue'], ['.vue']],
  ['svelte', ['svelte'], ['.svelte']],
  ['cpp', ['cuda', 'c++'], ['.cu', '.cpp', '.cc', '.cxx', '.hpp', '.hxx', '.hh']],
  ['c', [], ['.c', '.h']],
  ['json', ['json'], ['.json']],
  ['markdown', ['markdown'], ['.md']],
  ['html', ['html'], ['.html', '.htm']],
  ['css', ['css'], ['.css', '.scss']],
  ['shellscript', ['bash', 'shell'], ['.sh', '.bash']],
];

/** The language rows as [name, hints, endings], for tables that choose among fewer grammars. */
export const CODE_LANGUAGE_ROWS: readonly (readonly [string, readonly string[], readonly string[]])[] = LANGUAGE_ROWS;

/** The Shiki language for a language hint and a file path; "text" when none fits. */
export function shikiLanguage(hint: string | null | undefined, filePath: string | null | undefined): string {
  const h = (hint ?? '').trim().toLowerCase();
  const p = (filePath ?? '').toLowerCase();
  for (const [language, hints, endings] of LANGUAGE_ROWS) {
    if ((h !== '' && hints.some((word) => h.includes(word))) || endings.some((ending) => p.endsWith(ending))) return language;
  }
  return 'text';
}

/** Escapes text for HTML: & < > " ' become entities. */
export function escapeHtml(text: string): string {
  return text
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#039;');
}

/** Lines escaped for HTML, an empty line as one space (so its row keeps its height). */
export const escapedLines = (lines: readonly string[]) => lines.map((line) => (line === '' ? ' ' : escapeHtml(line)));
