// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { caretInGroupsAsLookbehind, withCaretInGroupsSafe } from './caretInGroups';

const LB = '(?<![\\s\\S])';

describe('caretInGroupsAsLookbehind', () => {
  it.each([
    // A "^" inside a group becomes the look-behind; one at the top stays an anchor.
    ['(^[\\t ]+)?(//)', true, `(${LB}[\\t ]+)?(//)`],
    ['^#include', true, '^#include'],
    ['(?:x|^y)', false, `(?:x|${LB}y)`],
    ['((a)^b)', false, `((a)${LB}b)`],
    // Not a caret of its own: negated classes, escaped carets, carets in classes.
    ['([^"\\\\])', true, '([^"\\\\])'],
    ['(\\^x)', true, '(\\^x)'],
    ['([a^])', false, '([a^])'],
    // Nested classes under the v flag; a "[" in a class is a character without it.
    ['([[^a]--[b]]^)', true, `([[^a]--[b]]${LB})`],
    ['([[]^)', false, `([[]${LB})`],
    ['(\\)^)', false, `(\\)${LB})`],
  ])('%s', (source, unicodeSets, expected) => {
    expect(caretInGroupsAsLookbehind(source, unicodeSets)).toBe(expected);
  });
});

describe('withCaretInGroupsSafe', () => {
  const line = '  const step1 = "<step 1>"; // starts part 1\n';

  it('finds a grouped-caret pattern past the start as before, and keeps the flags', () => {
    // As the grammars hold them (the `v` flag written through the constructor for the type checker's target).
    for (const regex of [new RegExp('(^[\\t ]+)?((\\/\\/)(?:\\p{space}*((@)internal)(?=\\p{space}|(?=\\n?$)))?)', 'dgv'), /(?:^[\t ]+)?(\/\/)/dgu]) {
      const safe = withCaretInGroupsSafe(regex);
      expect(safe.flags).toBe(regex.flags);
      for (const start of [0, 20]) {
        regex.lastIndex = start;
        safe.lastIndex = start;
        const [want, got] = [regex.exec(line), safe.exec(line)];
        expect([got?.index, got?.[0], got?.indices?.[0]]).toEqual([want?.index, want?.[0], want?.indices?.[0]]);
      }
      // Where the grouped caret does match (the start of the line), it still does.
      regex.lastIndex = 0;
      safe.lastIndex = 0;
      expect(safe.exec('  // x')?.[1]).toBe(regex.exec('  // x')?.[1]);
    }
  });

  it('leaves expressions without a grouped caret, and multi-line ones, as they are', () => {
    for (const regex of [new RegExp('^//', 'dgv'), /a(b)/dg, /(^a)/gm]) expect(withCaretInGroupsSafe(regex)).toBe(regex);
  });
});
