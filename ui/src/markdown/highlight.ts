// Syntax highlighting of source text with Shiki, one HTML string per line.
// The highlighter is created once per page, on first use, and loads the
// grammars it lacks on demand; the library itself is loaded only then, so
// pages without code never pay for it.
import type { BundledLanguage, BundledTheme, HighlighterGeneric } from 'shiki';

export type CodeTheme = 'light' | 'dark';

const PRELOADED_LANGUAGES = [
  'typescript',
  'javascript',
  'java',
  'rust',
  'c',
  'cpp',
  'python',
  'go',
  'csharp',
  'kotlin',
  'swift',
  'php',
  'ruby',
  'dart',
  'scala',
  'lua',
  'vue',
  'json',
  'markdown',
  'html',
  'css',
  'shellscript',
];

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

/** The Shiki language for a language hint and a file path; "text" when none fits. */
export function shikiLanguage(hint: string | null | undefined, filePath: string | null | undefined): string {
  const h = (hint ?? '').trim().toLowerCase();
  const p = (filePath ?? '').toLowerCase();
  for (const [language, hints, endings] of LANGUAGE_ROWS) {
    if (hints.some((word) => h.includes(word)) || endings.some((ending) => p.endsWith(ending))) return language;
  }
  return 'text';
}

export function escapeHtml(text: string): string {
  return text
    .replaceAll('&', '&amp;')
    .replaceAll('<', '&lt;')
    .replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;')
    .replaceAll("'", '&#039;');
}

const escapedLines = (code: string) => code.split('\n').map((line) => (line === '' ? ' ' : escapeHtml(line)));

type Highlighter = HighlighterGeneric<BundledLanguage, BundledTheme>;
let highlighter: Promise<Highlighter> | null = null;

function getHighlighter(): Promise<Highlighter> {
  if (!highlighter) {
    // The JavaScript regular-expression engine: no WebAssembly to fetch or compile.
    highlighter = Promise.all([import('shiki'), import('shiki/engine/javascript')])
      .then(([{ createHighlighter }, { createJavaScriptRegexEngine }]) =>
        createHighlighter({
          themes: ['github-dark', 'github-light'],
          langs: PRELOADED_LANGUAGES as BundledLanguage[],
          engine: createJavaScriptRegexEngine(),
        }),
      )
      .catch((error: unknown) => {
        console.warn('[Shiki] Failed to initialize highlighter, falling back to Prism:', error);
        highlighter = null;
        throw error;
      });
  }
  return highlighter as Promise<Highlighter>;
}

function tokenStyle(color: string | undefined, fontStyle: number | undefined): string {
  const parts: string[] = [];
  if (color) parts.push(`color:${color}`);
  const style = fontStyle ?? 0;
  if (style & 1) parts.push('font-style:italic');
  if (style & 2) parts.push('font-weight:bold');
  if (style & 4) parts.push('text-decoration:underline');
  return parts.join(';');
}

/**
 * One HTML string per line of `code` (split at "\n"), or null when
 * highlighting failed. "text", and a language that cannot be loaded, give the
 * lines escaped, an empty line as one space.
 */
export async function highlightCodeLines(
  code: string,
  language: string | null | undefined,
  filePath: string | null | undefined,
  theme: CodeTheme = 'dark',
): Promise<string[] | null> {
  if (code === '') return [];
  const lang = shikiLanguage(language, filePath);
  if (lang === 'text') return escapedLines(code);
  try {
    const shiki = await getHighlighter();
    if (!shiki.getLoadedLanguages().includes(lang)) {
      try {
        await shiki.loadLanguage(lang as BundledLanguage);
      } catch {
        return escapedLines(code);
      }
    }
    const { tokens } = shiki.codeToTokens(code, { lang: lang as BundledLanguage, theme: theme === 'light' ? 'github-light' : 'github-dark' });
    return tokens.map((line) =>
      line.length === 0
        ? ' '
        : line
            .map((token) => {
              const style = tokenStyle(token.color, token.fontStyle);
              return style ? `<span style="${style}">${escapeHtml(token.content)}</span>` : `<span>${escapeHtml(token.content)}</span>`;
            })
            .join(''),
    );
  } catch (error) {
    console.warn('[Shiki] Highlighting error, falling back to Prism:', error);
    return null;
  }
}
