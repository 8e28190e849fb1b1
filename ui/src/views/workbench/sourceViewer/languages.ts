// Which Prism grammar highlights a file: the rows of the Shiki table that
// Prism also has (a few endings fewer), else "clike". The host's language id
// is the hint; the file's path the ending.
import { CODE_LANGUAGE_ROWS } from '../../../markdown/codeText';

export { escapeHtml } from '../../../markdown/codeText';

interface Row {
  language: string;
  hints: readonly string[];
  endings: readonly string[];
}

const PRISM_ROWS: Row[] = CODE_LANGUAGE_ROWS.map(([language, hints, endings]): Row => ({ language, hints, endings })).filter((row) =>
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

/** The Prism grammar name for a file, or "clike" for none. */
export function prismLanguageFor(hint: string | null | undefined, path: string | null | undefined): string {
  const h = (hint ?? '').toLowerCase().trim();
  const p = (path ?? '').toLowerCase();
  const row = PRISM_ROWS.find(
    (r) => (h !== '' && r.hints.some((text) => h.includes(text))) || r.endings.some((ending) => p.endsWith(ending)),
  );
  return row ? row.language : 'clike';
}
