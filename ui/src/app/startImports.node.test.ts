// @vitest-environment node
// (Checked with the build tools' settings: it reads the sources.)
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

// A window evaluates every module its start reaches through static imports
// before it first paints. The model library and the reply-check library are
// half a megabyte of code and about 13 MB of the page's memory; they load only
// when model work starts, through dynamic imports.
const MODEL_LIBRARIES = /^(ai|zod)(\/|$)|^@ai-sdk\//;
const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function resolveLocal(from: string, spec: string): string | null {
  const base = path.resolve(path.dirname(from), spec);
  for (const suffix of ['', '.ts', '.tsx', '/index.ts', '/index.tsx']) {
    const file = base + suffix;
    if (/\.tsx?$/.test(file) && existsSync(file) && statSync(file).isFile()) return file;
  }
  return null;
}

/** The modules a file imports for their values (type-only imports are erased by the build). */
function valueImports(file: string): string[] {
  const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, false);
  const specs: string[] = [];
  for (const statement of source.statements) {
    if (ts.isImportDeclaration(statement)) {
      const clause = statement.importClause;
      const bindings = clause?.namedBindings;
      const typesOnly =
        clause !== undefined &&
        (clause.isTypeOnly ||
          (!clause.name && bindings !== undefined && ts.isNamedImports(bindings) && bindings.elements.length > 0 && bindings.elements.every((e) => e.isTypeOnly)));
      if (!typesOnly) specs.push((statement.moduleSpecifier as ts.StringLiteral).text);
    } else if (ts.isExportDeclaration(statement) && statement.moduleSpecifier && !statement.isTypeOnly) {
      specs.push((statement.moduleSpecifier as ts.StringLiteral).text);
    }
  }
  return specs;
}

/** Each static path from the start files to a model library, as a chain of file names. */
function chainsToModelLibraries(starts: string[]): string[] {
  const parent = new Map<string, string | null>(starts.map((s) => [s, null]));
  const queue = [...starts];
  const chains: string[] = [];
  const chainTo = (file: string) => {
    const names: string[] = [];
    for (let at: string | null | undefined = file; at; at = parent.get(at)) names.unshift(path.relative(SRC, at));
    return names.join(' → ');
  };
  while (queue.length > 0) {
    const file = queue.shift()!;
    for (const spec of valueImports(file)) {
      if (MODEL_LIBRARIES.test(spec)) chains.push(`${chainTo(file)} → ${spec}`);
      if (!spec.startsWith('.')) continue;
      const next = resolveLocal(file, spec);
      if (!next || parent.has(next)) continue;
      parent.set(next, file);
      queue.push(next);
    }
  }
  return chains;
}

describe('a window start', () => {
  // The entry, and the view each kind of window loads first.
  it.each([
    ['main', 'app/App.tsx'],
    ['reader', 'views/reader/ReaderWindow.tsx'],
    ['project map', 'views/projectMap/ProjectMapWindow.tsx'],
    ['representation', 'views/workbench/representation/RepresentationWindow.tsx'],
    ['code', 'views/codeWorkspace/CodeWindow.tsx'],
  ])('of the %s window reaches no model library through static imports', (_kind, view) => {
    const starts = ['main.tsx', view].map((name) => path.join(SRC, name));
    expect(chainsToModelLibraries(starts)).toEqual([]);
  });

  it('would name the chain that brings one in', () => {
    // The check itself: the planner imports the reply-check library directly.
    const chains = chainsToModelLibraries([path.join(SRC, 'app/useOutlineFlow.ts'), path.join(SRC, 'pipeline/topicPlanner.ts')]);
    expect(chains.some((chain) => chain.includes('pipeline/outlinePlanner.ts → zod'))).toBe(true);
  });
});
