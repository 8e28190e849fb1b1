// @vitest-environment node
// @vitest-environment node
// (Checked with the build tools' settings: it reads the sources and asks fontconfig.)
// Every symbol the interface draws (in its message tables, components and
// styles) has a glyph in a font the setup installs, so none is drawn as an
// empty box. The fonts are those fontconfig offers the web view.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SOURCE = fileURLToPath(new URL('..', import.meta.url));

/** The code point ranges some installed font covers, from fontconfig's charsets. */
function installedRanges(): [number, number][] {
  const charsets = execFileSync('fc-list', ['--format', '%{charset}\n'], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  const ranges: [number, number][] = [];
  for (const token of charsets.split(/\s+/)) {
    if (!token) continue;
    const [first, last] = token.split('-').map((hex: string) => parseInt(hex, 16));
    ranges.push([first, last ?? first]);
  }
  return ranges;
}

function* sourceFiles(dir: string): Generator<string> {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      // The sample book's text is the book's, not the interface's.
      if (relative(SOURCE, path) !== join('api', 'sample')) yield* sourceFiles(path);
    } else if (/\.(tsx?|json|css)$/.test(name) && !/\.test\.tsx?$/.test(name)) {
      yield path;
    }
  }
}

// Symbols, punctuation and other marks beyond ASCII (letters and digits are the fonts' own business).
const SYMBOL = /[\p{S}\p{P}\p{No}]/u;

describe('the glyphs the interface draws', () => {
  it('each has a glyph in an installed font', () => {
    const ranges = installedRanges();
    expect(ranges.length).toBeGreaterThan(0);
    const covered = (codePoint: number) => ranges.some(([first, last]) => codePoint >= first && codePoint <= last);
    const missing = new Map<string, string>();
    for (const file of sourceFiles(SOURCE)) {
      for (const char of readFileSync(file, 'utf8')) {
        const codePoint = char.codePointAt(0) as number;
        if (codePoint < 0x80 || !SYMBOL.test(char) || covered(codePoint) || missing.has(char)) continue;
        missing.set(char, `U+${codePoint.toString(16).toUpperCase()} in ${relative(SOURCE, file)}`);
      }
    }
    expect([...missing.values()]).toEqual([]);
  });
});
