// The five heuristic perspective paragraphs of a scanned project: entry and
// function, runtime flow, layering, boundaries, and primitives.
import { isSampleProject } from '../../../api/sample';
import type { ProjectScanResult } from '../../../api/types';
import { existingFiles, keepShownLines, scanEvidence, shownOnly } from './evidence';
import { anyOf, cleanSourceFiles, exportedSymbolsByPath, fileNameOf, findFileByCandidates, isNoiseSourceFile } from './helpers';
import { paragraphKind } from './projectKind';
import { PARAGRAPH_DIMENSIONS, type AdaptiveParagraphItem } from './records';
import { currentLanguage, heuristicTexts, type Translate } from './texts';

/** The five paragraph titles, in order. */
export const paragraphTitles = (t: Translate = heuristicTexts()) =>
  PARAGRAPH_DIMENSIONS.map((_, i) => t(`paragraphs.titles.p${i + 1}`));

interface ParagraphBody {
  content: string;
  keyFiles: string[];
  keySymbols: string[];
  /** The label is the caption's key under the kind's anchors in the tables. */
  anchor: [path: string, startLine: number, endLine: number, label: string];
}

function assemble(bodies: ParagraphBody[], kind: string, t: Translate): AdaptiveParagraphItem[] {
  const titles = paragraphTitles(t);
  return bodies.map((body, i) => ({
    id: `p${i + 1}`,
    index: i + 1,
    title: titles[i],
    dimension: PARAGRAPH_DIMENSIONS[i],
    content: body.content,
    keyFiles: body.keyFiles,
    keySymbols: body.keySymbols,
    factAnchors: [
      { path: body.anchor[0], startLine: body.anchor[1], endLine: body.anchor[2], label: t(`paragraphs.anchors.${kind}.${body.anchor[3]}`) },
    ],
  }));
}

function gpuParagraphs(files: readonly string[], t: Translate): ParagraphBody[] {
  const find = (candidates: string[]) => findFileByCandidates(files, candidates, candidates[0]);
  const f1 = find(['src/init.cc', 'init.cc']);
  const f2 = find(['src/include/nccl.h', 'include/nccl.h', 'nccl.h']);
  const f3 = find(['src/collectives/all_reduce.cc', 'all_reduce.cc', 'src/enqueue.cc', 'enqueue.cc']);
  const f4 = find(['src/graph/topo.cc', 'topo.cc', 'src/graph/tuning.cc']);
  const f5 = find(['src/misc/ras.cc', 'ras.cc', 'src/misc/progress_monitor.cc']);
  const f6 = find(['src/device/prims_ll.h', 'prims_ll.h', 'src/channel.cc', 'channel.cc']);
  return [
    {
      keyFiles: [f1, f2],
      keySymbols: ['ncclCommInitRank', 'ncclCommInitAll', 'ncclGetUniqueId'],
      anchor: [f1, 1, 35, 'p1'],
      content: t('paragraphs.bodies.gpu.p1'),
    },
    {
      keyFiles: [f3, 'src/enqueue.cc'],
      keySymbols: ['ncclAllReduce', 'ncclEnqueueCheck', 'ncclSaveKernel'],
      anchor: [f3, 1, 30, 'p2'],
      content: t('paragraphs.bodies.gpu.p2'),
    },
    {
      keyFiles: [f4, 'src/transport/transport.cc'],
      keySymbols: ['ncclTopoComputePaths', 'ncclTransportP2p', 'ncclGraphSearch'],
      anchor: [f4, 1, 35, 'p3'],
      content: t('paragraphs.bodies.gpu.p3'),
    },
    {
      keyFiles: [f5, 'src/misc/progress_monitor.cc'],
      keySymbols: ['ncclProgressMonitor', 'ncclSetRasError', 'ncclCommAbort'],
      anchor: [f5, 1, 30, 'p4'],
      content: t('paragraphs.bodies.gpu.p4'),
    },
    {
      keyFiles: [f6, 'src/channel.cc'],
      keySymbols: ['ncclChannel', 'ncclTopoSystem', 'Primitives'],
      anchor: [f6, 1, 30, 'p5'],
      content: t('paragraphs.bodies.gpu.p5'),
    },
  ];
}

function reactivityParagraphs(files: readonly string[], t: Translate): ParagraphBody[] {
  const find = (name: string) => {
    const full = `packages/reactivity/src/${name}`;
    return findFileByCandidates(files, [full, name], full);
  };
  const [r1, r2, r3, r4, r5] = ['reactive.ts', 'effect.ts', 'baseHandlers.ts', 'dep.ts', 'ref.ts'].map(find);
  return [
    {
      keyFiles: [r1, r5],
      keySymbols: ['reactive', 'ref', 'shallowReactive', 'readonly'],
      anchor: [r1, 1, 35, 'p1'],
      content: t('paragraphs.bodies.reactivity.p1'),
    },
    {
      keyFiles: [r2, r3],
      keySymbols: ['track', 'trigger', 'ReactiveEffect', 'activeEffect'],
      anchor: [r2, 1, 35, 'p2'],
      content: t('paragraphs.bodies.reactivity.p2'),
    },
    {
      keyFiles: [r3, r4],
      keySymbols: ['mutableHandlers', 'readonlyHandlers', 'effectScope'],
      anchor: [r3, 1, 35, 'p3'],
      content: t('paragraphs.bodies.reactivity.p3'),
    },
    {
      keyFiles: [r2, r1],
      keySymbols: ['ReactiveFlags', 'pauseTracking', 'resetTracking'],
      anchor: [r2, 35, 70, 'p4'],
      content: t('paragraphs.bodies.reactivity.p4'),
    },
    {
      keyFiles: [r4, r5],
      keySymbols: ['targetMap', 'createDep', 'toRaw', 'unref'],
      anchor: [r4, 1, 30, 'p5'],
      content: t('paragraphs.bodies.reactivity.p5'),
    },
  ];
}

function desktopParagraphs(files: readonly string[], t: Translate): ParagraphBody[] {
  const find = (candidates: string[]) => findFileByCandidates(files, candidates, candidates[0]);
  const shell = find(['src-tauri/src/main.rs', 'main.rs']);
  const front = find(['src/main.tsx', 'main.tsx', 'src/main.ts', 'main.ts']);
  const commands = find(['src-tauri/src/commands.rs', 'commands.rs', 'src-tauri/src/lib.rs', 'lib.rs']);
  const bridge = find(['src/api/invoke.ts', 'invoke.ts', 'src/api.ts', 'api.ts']);
  const app = find(['src/App.tsx', 'App.tsx', 'src/App.vue', 'App.vue']);
  const errors = find(['src-tauri/src/error.rs', 'error.rs', 'src-tauri/src/security.rs', 'security.rs']);
  const state = find(['src-tauri/src/state.rs', 'state.rs', 'src-tauri/src/models.rs', 'models.rs', 'src/types.ts', 'types.ts']);
  return [
    {
      keyFiles: [shell, front],
      keySymbols: ['main', 'run', 'Builder'],
      anchor: [shell, 1, 35, 'p1'],
      content: t('paragraphs.bodies.desktop.p1'),
    },
    {
      keyFiles: [commands, bridge],
      keySymbols: ['invoke', 'invoke_handler', 'generate_handler'],
      anchor: [commands, 1, 35, 'p2'],
      content: t('paragraphs.bodies.desktop.p2'),
    },
    {
      keyFiles: [app, commands],
      keySymbols: ['App', 'Router', 'State'],
      anchor: [app, 1, 30, 'p3'],
      content: t('paragraphs.bodies.desktop.p3'),
    },
    {
      keyFiles: [errors],
      keySymbols: ['Error', 'Result', 'allowlist'],
      anchor: [errors, 1, 30, 'p4'],
      content: t('paragraphs.bodies.desktop.p4'),
    },
    {
      keyFiles: [state],
      keySymbols: ['AppState', 'Mutex', 'serde'],
      anchor: [state, 1, 30, 'p5'],
      content: t('paragraphs.bodies.desktop.p5'),
    },
  ];
}

function generalParagraphs(scan: ProjectScanResult, files: readonly string[], t: Translate): ParagraphBody[] {
  const symbols = exportedSymbolsByPath(scan.coreFileSummaries ?? []);
  const symbolsOf = (path: string) => symbols[path] ?? [];
  const mainLanguage = scan.languages?.[0]?.language ?? 'C++';
  const entries = (scan.entryFiles ?? []).filter((path) => !isNoiseSourceFile(path));
  const containing = (words: string[]) => {
    const any = anyOf(words);
    return files.filter((path) => any.test(path));
  };

  const c = entries[0] ?? files[0] ?? 'src/index.ts';
  const u = entries[1] ?? files[1] ?? '';
  const d = symbolsOf(c);
  const core = containing(['services', 'core', 'lib', 'pipeline', 'src/']);
  const iface = containing(['commands', 'api', 'routes', 'controllers', 'collectives']);
  const state = containing(['context', 'store', 'state', 'hooks', 'graph']);

  const y = iface[0] ?? core[0] ?? c;
  const k = core[0] ?? files[1] ?? c;
  const v = state[0] ?? iface[0] ?? files[2] ?? c;
  const b = containing(['error', 'guard', 'misc', 'auth', 'validate'])[0] ?? v;
  const m = containing(['types', 'models', 'slice', 'include', 'schema', 'index'])[0] ?? files[0] ?? c;

  const pick = (list: string[], count: number, fallback: string[]) => (list.length > 0 ? list.slice(0, count) : fallback);
  const p1Symbols = pick(d, 3, ['main', 'bootstrap']);
  const named = p1Symbols.map((s) => `\`${s}\``).join(t('paragraphs.listSeparator'));
  const tick = (path: string) => `\`${fileNameOf(path)}\``;

  return [
    {
      keyFiles: [c, u].filter(Boolean),
      keySymbols: p1Symbols,
      anchor: [c, 1, 35, 'p1'],
      content: t('paragraphs.bodies.general.p1', {
        language: mainLanguage,
        entry: c,
        helper: u ? t('paragraphs.bodies.general.p1Helper', { file: u }) : '',
        symbols: named,
      }),
    },
    {
      keyFiles: [y, core[0]].filter((path): path is string => Boolean(path)),
      keySymbols: pick(symbolsOf(y), 3, ['dispatch', 'execute']),
      anchor: [y, 1, 30, 'p2'],
      content: t('paragraphs.bodies.general.p2', { file: tick(y) }),
    },
    {
      keyFiles: [k, v],
      keySymbols: pick(symbolsOf(k), 2, ['CoreModule', 'ServiceManager']),
      anchor: [k, 1, 25, 'p3'],
      content: t('paragraphs.bodies.general.p3', { core: tick(k), state: tick(v) }),
    },
    {
      keyFiles: [b],
      keySymbols: pick(symbolsOf(b), 2, ['ErrorBoundary', 'safeExecute']),
      anchor: [b, 1, 25, 'p4'],
      content: t('paragraphs.bodies.general.p4', { file: tick(b) }),
    },
    {
      keyFiles: [m],
      keySymbols: pick(symbolsOf(m), 2, ['DataModel', 'EntitySchema']),
      anchor: [m, 1, 25, 'p5'],
      content: t('paragraphs.bodies.general.p5', { file: tick(m) }),
    },
  ];
}

/**
 * The paragraphs with only what the scan shows: files that exist, names that
 * occur in the previews, lines that name nothing else. The anchor moves to a
 * file that exists when its own does not.
 */
function keepShown(scan: ProjectScanResult, bodies: ParagraphBody[]): ParagraphBody[] {
  const evidence = scanEvidence(scan);
  const fallback = cleanSourceFiles(scan)[0] ?? scan.sourceFiles?.[0];
  return bodies.map((body) => {
    const keyFiles = existingFiles(evidence, body.keyFiles);
    const [path, start, end, label] = body.anchor;
    const anchorPath = evidence.files.has(path) ? path : (keyFiles[0] ?? fallback ?? path);
    return {
      content: keepShownLines(body.content, evidence),
      keyFiles,
      keySymbols: shownOnly(evidence, body.keySymbols),
      anchor: [anchorPath, start, end, label],
    };
  });
}

/** Five paragraphs, one per dimension, with exactly one fact anchor each. Pure. */
export function generateAdaptiveParagraphs(
  scan: ProjectScanResult,
  language: string = currentLanguage(),
): AdaptiveParagraphItem[] {
  const files = cleanSourceFiles(scan);
  const kind = paragraphKind(scan);
  const t = heuristicTexts(language);
  let bodies: ParagraphBody[];
  switch (kind) {
    case 'gpu':
      bodies = gpuParagraphs(files, t);
      break;
    case 'desktop':
      bodies = desktopParagraphs(files, t);
      break;
    case 'reactivity':
      bodies = reactivityParagraphs(files, t);
      break;
    default:
      bodies = generalParagraphs(scan, files, t);
  }
  return assemble(isSampleProject(scan.sourcePath) ? bodies : keepShown(scan, bodies), kind, t);
}
