// WebKit's regular-expression engine takes a pattern whose first term is an
// optional group holding "^" (TextMate grammars write comments as
// `(^[ \t]+)?(//)`) as anchored to the start of the text, and never finds it
// further on in a line: a line comment after code stays uncoloured. Without
// the `m` flag "^" means the start of the text, which "(?<![\s\S])" says as
// well; written that way inside groups, the pattern finds what it finds in
// every engine.
const START_OF_TEXT = '(?<![\\s\\S])';

/** `source` with every "^" inside a group (outside character classes) written as a look-behind. */
export function caretInGroupsAsLookbehind(source: string, unicodeSets: boolean): string {
  let out = '';
  let groups = 0;
  let classes = 0;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') {
      out += source.slice(i, i + 2);
      i++;
      continue;
    }
    if (classes > 0) {
      // Classes nest only under the `v` flag; elsewhere a "[" in a class is a character.
      if (c === '[' && unicodeSets) classes++;
      else if (c === ']') classes--;
      out += c;
      continue;
    }
    if (c === '[') classes++;
    else if (c === '(') groups++;
    else if (c === ')') groups = Math.max(0, groups - 1);
    out += c === '^' && groups > 0 ? START_OF_TEXT : c;
  }
  return out;
}

const rewritten = new WeakMap<RegExp, RegExp>();

/** The same expression, safe from the anchoring fault; the expression itself when nothing changes. */
export function withCaretInGroupsSafe(regex: RegExp): RegExp {
  if (regex.multiline || !regex.source.includes('^')) return regex;
  let safe = rewritten.get(regex);
  if (!safe) {
    const source = caretInGroupsAsLookbehind(regex.source, regex.flags.includes('v'));
    // The translated expressions are a subclass that carries how to read its
    // groups and searches: it is kept, with its options.
    const Kind = regex.constructor as new (source: string, flags: string, options?: unknown) => RegExp;
    const options = (regex as RegExp & { rawOptions?: unknown }).rawOptions;
    safe = source === regex.source ? regex : new Kind(source, regex.flags, options);
    rewritten.set(regex, safe);
  }
  return safe;
}
