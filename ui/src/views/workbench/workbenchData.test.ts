// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { headerName, initialFile, manifestPaths, resolveListedPath } from './workbenchData';

describe('workbench data', () => {
  it('takes the first README, package.json and Cargo.toml in list order, letter case aside', () => {
    expect(
      manifestPaths(['pkg/readme.md', 'README.md', 'docs/README.zh-CN.md', 'web/Package.JSON', 'package.json', 'cargo.toml']),
    ).toEqual({ readme: 'pkg/readme.md', packageJson: 'web/Package.JSON', cargoToml: 'cargo.toml' });
    expect(manifestPaths(['src/readme.md.bak', 'README_ZH.md'])).toEqual({
      readme: 'README_ZH.md',
      packageJson: undefined,
      cargoToml: undefined,
    });
  });

  it.each([
    ['src/main.ts', 'src/main.ts'],
    ['main.ts', 'src/main.ts'],
    ['/work/app/src/lib/util.ts', 'src/lib/util.ts'],
    ['commands', 'src/commands/transfer.ts'],
    ['missing.ts', 'missing.ts'],
  ])('a panel path %s means the listed %s', (path, listed) => {
    expect(resolveListedPath(['src/main.ts', 'src/lib/util.ts', 'src/commands/transfer.ts'], path)).toBe(listed);
  });

  it("opens the project's own entry file, else an index, main or App file, else the first", () => {
    expect(initialFile({ entryFiles: ['b.ts'] }, ['a.ts', 'b.ts'])).toBe('b.ts');
    // Entry files come in byte order: a benchmark's or a package's is not the project's.
    expect(initialFile({ entryFiles: ['benchmarks/jsx/src/index.ts', 'packages/x/index.ts', 'src/index.ts'] }, [])).toBe('src/index.ts');
    expect(initialFile({ entryFiles: ['a/b/main.go', 'cmd/main.go'] }, [])).toBe('cmd/main.go');
    expect(initialFile({ entryFiles: [] }, ['a.ts', 'src/App.tsx'])).toBe('src/App.tsx');
    expect(initialFile({ entryFiles: [] }, ['a.ts'])).toBe('a.ts');
    expect(initialFile({ entryFiles: [] }, [])).toBe('');
  });

  // Project shapes as the scan reports them: its folder as given, its name from the host.
  it.each([
    ['an open file', 'src/deep/nested/bootstrap.py', '/home/me/ledger', 'ledger', 'bootstrap.py'],
    ['a folder opened with a trailing slash', '', '/home/me/ledger/', 'ledger', 'ledger'],
    ['a dotted folder', '', '/home/me/.config.d', '.config.d', '.config.d'],
    ['a clone named from its address', '', '/data/cloned-repos/ledger-remote', 'ledger-remote', 'ledger-remote'],
    ['a scan without a name, opened with a trailing slash', '', '/home/me/ledger//', '', 'ledger'],
    ['a scan whose name is blank', '', '/srv', '  ', 'srv'],
    ['the root folder', '', '/', 'unknown', 'unknown'],
  ])('the top bar names %s', (_shape, selectedFile, sourcePath, projectName, shown) => {
    expect(headerName(selectedFile, { sourcePath, projectName })).toBe(shown);
  });
});
