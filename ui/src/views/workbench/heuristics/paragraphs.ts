// The five heuristic perspective paragraphs of a scanned project: entry and
// function, runtime flow, layering, boundaries, and primitives.
import { isSampleProject } from '../../../api/sample';
import type { ProjectScanResult } from '../../../api/types';
import { existingFiles, keepShownLines, scanEvidence, shownOnly } from './evidence';
import {
  CHECK_WORDS,
  INTERFACE_WORDS,
  TYPE_WORDS,
  folderLines,
  namedFiles,
  namedLine,
  readingOrder,
  scanFacts,
  startReason,
} from './facts';
import { cleanSourceFiles, findFileByCandidates, roundHalfUp } from './helpers';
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

/**
 * The paragraphs of a project without a profile: what the scan shows, in the
 * five dimensions. A file gets a role only where its name says so; otherwise
 * a paragraph names files, sizes, folders and the names the previews define,
 * or says that the scan does not show it.
 */
function generalParagraphs(scan: ProjectScanResult, t: Translate, language: string): ParagraphBody[] {
  const facts = scanFacts(scan);
  const sep = t('paragraphs.listSeparator');
  const code = (text: string) => `\`${text}\``;
  const main = scan.languages?.[0];
  const first = facts.entries[0] ?? facts.files[0] ?? '';
  const symbolsOf = (path: string) => (facts.symbols[path] ?? []).slice(0, 3);
  const withSymbols = Object.keys(facts.symbols).find((path) => facts.files.includes(path));

  const order = readingOrder(facts, 4);
  const interfaces = namedFiles(facts.files, INTERFACE_WORDS, 4);
  const checks = namedFiles(facts.files, CHECK_WORDS, 4);
  const types = namedFiles(facts.files, TYPE_WORDS, 4);
  const folderFirst = facts.folders[0] ? facts.files.find((path) => path.startsWith(`${facts.folders[0].name}/`)) : undefined;
  const names = [...new Set(Object.values(facts.symbols).flat())].slice(0, 6);
  const optional = (key: string, list: string[]) => (list.length > 0 ? t(key, { list: list.join('\n') }) : '');
  const anchorOf = (path: string | undefined) => path || first;

  return [
    {
      keyFiles: [...new Set([first, ...facts.entries.slice(1, 2)])].filter(Boolean),
      keySymbols: symbolsOf(first),
      anchor: [first, 1, 35, 'p1'],
      content: t('paragraphs.bodies.general.p1', {
        start:
          facts.entries.length > 0
            ? t('paragraphs.bodies.general.p1Entries', { entries: facts.entries.slice(0, 3).map(code).join(sep) })
            : t('paragraphs.bodies.general.p1NoEntry', { first: code(first) }),
        facts: [
          // The main language only when the scan counted one.
          main
            ? t('paragraphs.bodies.general.p1Language', {
                language: main.language,
                share: scan.totalLines > 0 ? roundHalfUp((main.lineCount / scan.totalLines) * 100) : 100,
              })
            : '',
          t('paragraphs.bodies.general.p1Size', { files: scan.fileCount, lines: scan.totalLines.toLocaleString(language) }),
          withSymbols
            ? t('paragraphs.bodies.general.p1Defines', { file: code(withSymbols), names: symbolsOf(withSymbols).map(code).join(sep) })
            : '',
        ]
          .filter(Boolean)
          .join('\n'),
      }),
    },
    {
      keyFiles: order.slice(0, 2),
      keySymbols: order.flatMap(symbolsOf).slice(0, 3),
      anchor: [anchorOf(order[0]), 1, 30, 'p2'],
      content: t('paragraphs.bodies.general.p2', {
        steps: order.map((path, i) => `${i + 1}. ${code(path)} — ${startReason(facts, path, t, i)}`).join('\n'),
        interfaces: optional('paragraphs.bodies.general.p2Interfaces', interfaces.map((file) => namedLine(file, t))),
      }),
    },
    {
      keyFiles: folderFirst ? [folderFirst] : [],
      keySymbols: folderFirst ? symbolsOf(folderFirst).slice(0, 2) : [],
      anchor: [anchorOf(folderFirst), 1, 25, folderFirst ? 'p3' : 'start'],
      content: t('paragraphs.bodies.general.p3', {
        folders:
          facts.folders.length > 0
            ? folderLines(facts, t).join('\n')
            : t('paragraphs.bodies.general.p3Flat', { files: facts.files.length, count: facts.files.length }),
        modules: optional(
          'paragraphs.bodies.general.p3Modules',
          (scan.coreModules ?? []).slice(0, 4).map((module) => `- ${code(module)}`),
        ),
      }),
    },
    {
      keyFiles: checks.map((file) => file.path).slice(0, 2),
      keySymbols: checks.flatMap((file) => symbolsOf(file.path)).slice(0, 2),
      anchor: [anchorOf(checks[0]?.path), 1, 25, checks.length > 0 ? 'p4' : 'start'],
      content:
        checks.length > 0
          ? t('paragraphs.bodies.general.p4', { list: checks.map((file) => namedLine(file, t)).join('\n') })
          : t('paragraphs.bodies.general.p4None'),
    },
    {
      keyFiles: types.map((file) => file.path).slice(0, 2),
      keySymbols: types.flatMap((file) => symbolsOf(file.path)).slice(0, 2),
      anchor: [anchorOf(types[0]?.path), 1, 25, types.length > 0 ? 'p5' : 'start'],
      content:
        (types.length > 0
          ? t('paragraphs.bodies.general.p5', { list: types.map((file) => namedLine(file, t)).join('\n') })
          : t('paragraphs.bodies.general.p5None')) +
        optional('paragraphs.bodies.general.p5Names', names.length > 0 ? [names.map(code).join(sep)] : []),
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
      bodies = generalParagraphs(scan, t, language);
  }
  return assemble(isSampleProject(scan.sourcePath) ? bodies : keepShown(scan, bodies), kind, t);
}
