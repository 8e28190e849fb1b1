// Which grammar highlights a file: the host's language id (a hint) and the
// file's path, matched against one table per highlighter, first row wins.

interface Row {
  language: string;
  hints: string[];
  endings: string[];
}

const SHIKI_ROWS: Row[] = [
  { language: 'typescript', hints: ['typescript'], endings: ['.ts', '.tsx'] },
  { language: 'javascript', hints: ['javascript'], endings: ['.js', '.jsx', '.mjs', '.cjs'] },
  { language: 'rust', hints: ['rust'], endings: ['.rs'] },
  { language: 'python', hints: ['python'], endings: ['.py'] },
  { language: 'go', hints: ['go'], endings: ['.go'] },
  { language: 'java', hints: ['java'], endings: ['.java'] },
  { language: 'csharp', hints: ['c#', 'csharp'], endings: ['.cs', '.csx'] },
  { language: 'kotlin', hints: ['kotlin'], endings: ['.kt', '.kts'] },
  { language: 'swift', hints: ['swift'], endings: ['.swift'] },
  { language: 'php', hints: ['php'], endings: ['.php'] },
  { language: 'ruby', hints: ['ruby'], endings: ['.rb'] },
  { language: 'dart', hints: ['dart'], endings: ['.dart'] },
  { language: 'scala', hints: ['scala'], endings: ['.scala', '.sc'] },
  { language: 'lua', hints: ['lua'], endings: ['.lua'] },
  { language: 'vue', hints: ['vue'], endings: ['.vue'] },
  { language: 'svelte', hints: ['svelte'], endings: ['.svelte'] },
  { language: 'cpp', hints: ['cuda', 'c++'], endings: ['.cu', '.cpp', '.cc', '.cxx', '.hpp', '.hxx', '.hh'] },
  { language: 'c', hints: [], endings: ['.c', '.h'] },
  { language: 'json', hints: ['json'], endings: ['.json'] },
  { language: 'markdown', hints: ['markdown'], endings: ['.md'] },
  { language: 'html', hints: ['html'], endings: ['.html', '.htm'] },
  { language: 'css', hints: ['css'], endings: ['.css', '.scss'] },
  { language: 'shellscript', hints: ['bash', 'shell'], endings: ['.sh', '.bash'] },
];

const PRISM_ROWS: Row[] = SHIKI_ROWS.filter((row) =>
  [
    'typescript',
    'javascript',
    'rust',
    'python',
    'go',
    'java',
    'csharp',
    'kotlin',
    'swift',
    'php',
    'ruby',
    'dart',
    'scala',
    'lua',
    'cpp',
    'c',
    'json',
    'markdown',
  ].includes(row.language),
).map((row) => {
  if (row.language === 'javascript') return { ...row, endings: row.endings.filter((e) => e !== '.cjs') };
  if (row.language === 'cpp') return { ...row, endings: row.endings.filter((e) => e !== '.hxx' && e !== '.hh') };
  return row;
});

function pick(rows: Row[], hint: string | null | undefined, path: string | null | undefined, otherwise: string): string {
  const h = (hint ?? '').toLowerCase().trim();
  const p = (path ?? '').toLowerCase();
  const row = rows.find(
    (r) => (h !== '' && r.hints.some((text) => h.includes(text))) || r.endings.some((ending) => p.endsWith(ending)),
  );
  return row ? row.language : otherwise;
}

/** The Shiki grammar for a file, or "text" for none. */
export function shikiLanguageFor(hint: string | null | undefined, path: string | null | undefined): string {
  return pick(SHIKI_ROWS, hint, path, 'text');
}

/** The Prism grammar name for a file, or "clike" for none. */
export function prismLanguageFor(hint: string | null | undefined, path: string | null | undefined): string {
  return pick(PRISM_ROWS, hint, path, 'clike');
}

/** Escapes text for HTML: & < > " ' become entities. */
export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}
