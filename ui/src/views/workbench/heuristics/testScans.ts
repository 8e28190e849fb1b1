// Scans of small fixture projects, one per kind of project the heuristics
// tell apart, for the tests of this folder.
import type { ProjectScanResult } from '../../../api/types';

export function scanOf(overrides: Partial<ProjectScanResult>): ProjectScanResult {
  return {
    projectName: 'demo',
    sourcePath: '/work/demo',
    sourceHash: 'hash',
    fileCount: 0,
    totalLines: 0,
    languages: [],
    techStack: [],
    coreModules: [],
    entryFiles: [],
    sourceFiles: [],
    directoryTree: '',
    dependencySummary: '',
    coreFileSummaries: [],
    scannedAt: '2026-01-01T00:00:00Z',
    ...overrides,
  };
}

/** A Node service: entry, commands, services, a store, errors and types, plus noise. */
export const GENERAL_SCAN = scanOf({
  projectName: 'ledger-api',
  sourcePath: '/work/ledger-api',
  fileCount: 9,
  totalLines: 12345,
  languages: [
    { language: 'TypeScript', fileCount: 7, lineCount: 10000 },
    { language: 'JavaScript', fileCount: 1, lineCount: 2000 },
    { language: 'Shell', fileCount: 1, lineCount: 345 },
  ],
  techStack: ['Node.js', 'Express', 'PostgreSQL', 'Docker', 'Jest'],
  coreModules: ['src/services', 'src/commands'],
  entryFiles: ['src/main.ts', 'docs/guide.md', 'src/server.ts'],
  sourceFiles: [
    'README.md',
    'src/main.ts',
    'src/server.ts',
    'src/commands/transfer.ts',
    'src/services/ledger.ts',
    'src/state/store.ts',
    'src/errors/guard.ts',
    'src/types.ts',
    'src/tests/ledger.test.ts',
    'scripts/seed.js',
  ],
  coreFileSummaries: [
    { path: 'src/main.ts', lineCount: 40, preview: 'export function bootstrapApp() {}\nexport const PORT = 80;' },
    { path: 'src/commands/transfer.ts', lineCount: 80, preview: 'export class TransferCommand {}\nexport function runTransfer() {}' },
    { path: 'src/services/ledger.ts', lineCount: 120, preview: 'export class LedgerService {}\nexport type Entry = {}' },
  ],
});

/** A collective-communication library recognised by its paths and tech stack. */
export const GPU_SCAN = scanOf({
  projectName: 'nccl',
  sourcePath: '/work/nccl',
  fileCount: 6,
  totalLines: 5000,
  languages: [{ language: 'C++', fileCount: 6, lineCount: 5000 }],
  techStack: ['CUDA'],
  sourceFiles: [
    'src/init.cc',
    'src/include/nccl.h',
    'src/collectives/all_reduce.cc',
    'src/graph/topo.cc',
    'src/misc/ras.cc',
    'src/device/prims_ll.h',
  ],
  coreFileSummaries: [
    { path: 'src/init.cc', lineCount: 100, preview: 'ncclResult_t ncclCommInitRank (ncclComm_t* comm) {\nncclResult_t ncclInit() {' },
  ],
});

/** A desktop application with a native shell folder. */
export const DESKTOP_SCAN = scanOf({
  projectName: 'notes-desk',
  sourcePath: '/work/notes-desk',
  fileCount: 5,
  totalLines: 900,
  languages: [{ language: 'Rust', fileCount: 3, lineCount: 600 }],
  techStack: ['Tauri', 'React'],
  sourceFiles: ['src-tauri/src/main.rs', 'src-tauri/src/commands.rs', 'src/App.tsx', 'src/main.tsx', 'src/state/store.ts'],
});

/** A fork of a reactive front-end core. */
export const REACTIVITY_SCAN = scanOf({
  projectName: 'core-fork',
  sourcePath: '/work/core-fork',
  fileCount: 4,
  totalLines: 3000,
  languages: [{ language: 'TypeScript', fileCount: 4, lineCount: 3000 }],
  techStack: ['TypeScript'],
  sourceFiles: [
    'packages/reactivity/src/reactive.ts',
    'packages/reactivity/src/effect.ts',
    'packages/reactivity/src/ref.ts',
    'packages/runtime-core/src/renderer.ts',
  ],
});
