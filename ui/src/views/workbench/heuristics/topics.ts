// The heuristic core topics of a scanned project (two to seven).
import { isSampleProject } from '../../../api/sample';
import type { ProjectScanResult } from '../../../api/types';
import { existingFiles, keepShownLines, scanEvidence, shows } from './evidence';
import { fileLine, mainSourceFiles, namedFiles, readingOrder, scanFacts, startReason } from './facts';
import { cleanSourceFiles, distinctFileLabels, findFileByCandidates } from './helpers';
import { topicKind } from './projectKind';
import type { RepresentationTopic } from './records';
import { currentLanguage, heuristicTexts, type Translate } from './texts';

type Row = Omit<RepresentationTopic, 'sourceFiles'>;

/** A topic with its files, fields in the record's order. */
const withFiles = ({ id, title, tag, architectureRole, description, complexityScore, entrySymbol, minChaptersNeeded }: Row, sourceFiles: string[]): RepresentationTopic => ({
  id,
  title,
  tag,
  architectureRole,
  description,
  sourceFiles,
  complexityScore,
  ...(entrySymbol !== undefined ? { entrySymbol } : {}),
  minChaptersNeeded,
});

const section = (t: Translate, mission: string, mechanism: string, essence: string) =>
  t('topics.section', { mission, mechanism, essence });

/**
 * A fixed topic; its title, role and description are the table's texts under
 * its id. The tag is a key of the tag table, which names it in the interface
 * language.
 */
const topic = (
  t: Translate,
  id: string,
  tag: string,
  entrySymbol: string,
  complexityScore: number,
  minChaptersNeeded: number,
): Row => {
  const text = (name: string) => t(`topics.items.${id}.${name}`);
  return {
    id,
    title: text('title'),
    tag,
    architectureRole: text('role'),
    description: section(t, text('mission'), text('mechanism'), text('essence')),
    complexityScore,
    entrySymbol,
    minChaptersNeeded,
  };
};

function gpuTopics(files: readonly string[], t: Translate): RepresentationTopic[] {
  const g = [
    'src/graph/topo.cc',
    'src/collectives/all_reduce.cc',
    'src/enqueue.cc',
    'src/channel.cc',
    'src/transport/transport.cc',
    'src/transport/p2p.cc',
    'src/transport/net.cc',
    'src/proxy.cc',
    'src/device/prims_ll.h',
    'src/misc/ras.cc',
    'src/misc/progress_monitor.cc',
  ].map((full) => findFileByCandidates(files, [full, full.slice(full.lastIndexOf('/') + 1)], full));
  const rows: [Row, string[]][] = [
    [
      topic(t, 't1-gpu-topo', '核心基石', 'ncclTopoComputePaths', 5, 6),
      [g[0], 'src/graph/connect.cc', 'src/graph/tuning.cc', 'src/graph/xml.cc'],
    ],
    [
      topic(t, 't2-gpu-protocol', '通信中枢', 'ncclEnqueueCheck', 5, 7),
      [g[1], g[2], g[3], 'src/include/channel.h'],
    ],
    [
      topic(t, 't3-gpu-collectives', '核心引擎', 'ncclAllReduce', 5, 8),
      [g[1], 'src/collectives/all_gather.cc', 'src/collectives/reduce_scatter.cc', 'src/collectives/broadcast.cc'],
    ],
    [
      topic(t, 't4-gpu-transport', '底层原语', 'ncclTransportP2p', 4, 5),
      [g[4], g[5], g[6], 'src/transport/shm.cc'],
    ],
    [
      topic(t, 't5-gpu-proxy', '异步调度', 'ncclProxyProgress', 4, 4),
      [g[7], 'src/misc/ring.cc', 'src/include/proxy.h', 'src/transport/net_socket.cc'],
    ],
    [
      topic(t, 't6-gpu-device', '底层原语', 'Primitives', 5, 6),
      [g[8], 'src/device/prims_simple.h', 'src/device/common.h'],
    ],
    [
      topic(t, 't7-gpu-ras', '安全边界', 'ncclProgressMonitor', 4, 3),
      [g[9], g[10], 'src/misc/profiler.cc', 'src/misc/param.cc'],
    ],
  ];
  return rows.map(([row, sourceFiles]) => withFiles(row, sourceFiles));
}

function reactivityTopics(t: Translate): RepresentationTopic[] {
  const under = (names: string[]) => names.map((name) => `packages/reactivity/src/${name}`);
  const rows: [Row, string[]][] = [
    [
      topic(t, 't1-vue-traps', '核心基石', 'reactive', 4, 5),
      under(['reactive.ts', 'baseHandlers.ts', 'collectionHandlers.ts']),
    ],
    [
      topic(t, 't2-vue-effect', '核心动力', 'effect', 5, 6),
      under(['effect.ts', 'dep.ts']),
    ],
    [
      topic(t, 't3-vue-computed', '派生状态', 'computed', 4, 4),
      under(['computed.ts']),
    ],
    [
      topic(t, 't4-vue-scope', '生命周期', 'effectScope', 4, 4),
      under(['effectScope.ts']),
    ],
    [
      topic(t, 't5-vue-ref', '数据模型', 'ref', 3, 3),
      under(['ref.ts']),
    ],
    [
      topic(t, 't6-vue-guards', '边界保护', 'readonly', 3, 3),
      under(['reactive.ts', 'baseHandlers.ts']),
    ],
  ];
  return rows.map(([row, sourceFiles]) => withFiles(row, sourceFiles));
}

function desktopTopics(files: readonly string[], t: Translate): RepresentationTopic[] {
  const matching = (keywords: string[]) =>
    files.filter((path) => keywords.some((k) => path.toLowerCase().includes(k))).slice(0, 4);
  const rows: [Row, string[]][] = [
    [
      topic(t, 't1-desktop-shell', '核心基石', 'main', 4, 5),
      matching(['src-tauri/src/main', 'src-tauri/src/lib', 'main.rs', 'lib.rs']),
    ],
    [
      topic(t, 't2-desktop-ipc', '通信中枢', 'invoke_handler', 5, 6),
      matching(['command', 'invoke', 'ipc', 'api']),
    ],
    [
      topic(t, 't3-desktop-state', '状态动力', 'AppState', 4, 4),
      matching(['state', 'store', 'context', 'hooks']),
    ],
    [
      topic(t, 't4-desktop-storage', '持久存储', 'save', 4, 4),
      matching(['storage', 'db', 'fs', 'file', 'cache']),
    ],
    [
      topic(t, 't5-desktop-ui', '交互呈现', 'App', 3, 4),
      matching(['components', 'views', 'pages', 'app.']),
    ],
    [
      topic(t, 't6-desktop-security', '安全边界', 'allowlist', 3, 3),
      matching(['security', 'permission', 'capabilit', 'error', 'guard']),
    ],
  ];
  return rows.map(([row, sourceFiles]) => withFiles(row, sourceFiles));
}

// The general rows: id, tag, complexity, minimum chapters, and the words a
// file's name must hold to belong to the row.
const GENERAL_ROWS: { id: string; tag: string; complexity: number; chapters: number; words: string[] }[] = [
  { id: 'topic-core-domain', tag: '核心引擎', complexity: 5, chapters: 7, words: ['service', 'core', 'domain', 'pipeline', 'engine', 'logic', 'processor', 'compute', 'kernel'] },
  { id: 'topic-ipc-contract', tag: '通信中枢', complexity: 4, chapters: 5, words: ['command', 'api', 'ipc', 'route', 'network', 'client', 'rpc', 'controller', 'transport'] },
  { id: 'topic-state-governance', tag: '状态动力', complexity: 4, chapters: 4, words: ['context', 'store', 'state', 'hook', 'signal', 'model', 'flow'] },
  { id: 'topic-persistence-engine', tag: '持久存储', complexity: 4, chapters: 5, words: ['storage', 'db', 'cache', 'index', 'persist', 'fs', 'file', 'repository'] },
  { id: 'topic-ui-presentation', tag: '交互呈现', complexity: 3, chapters: 4, words: ['component', 'view', 'page', 'layout', 'viewer', 'editor', 'renderer'] },
  { id: 'topic-safety-boundary', tag: '安全边界', complexity: 4, chapters: 3, words: ['guard', 'error', 'auth', 'license', 'safe', 'boundary', 'validator', 'check'] },
];

const FALLBACK_TAGS = ['核心基石', '业务引擎', '关键支撑'];

/**
 * The topics of a project without a profile. A row is a topic when some file's
 * name holds one of its words; its title names those words, and its
 * description lists the files with what the scan knows of them (size, the
 * names they define) and where to start. Nothing is said of what the code
 * does: the scan cannot show it.
 */
function generalTopics(scan: ProjectScanResult, t: Translate): RepresentationTopic[] {
  const facts = scanFacts(scan);
  const s = facts.files;
  const sep = t('paragraphs.listSeparator');
  const quoted = (words: string[]) => words.map((word) => t('facts.quote', { word })).join(sep);
  const describe = (intro: string, files: string[]) => {
    const first = readingOrder({ ...facts, files }, 1)[0] ?? files[0];
    return t('topics.general.description', {
      intro,
      files: files.map((path) => fileLine(facts, path, t)).join('\n'),
      start: first ? t('topics.general.start', { file: `\`${first}\``, reason: startReason(facts, first, t) }) : '',
    }).trim();
  };
  const row = (id: string, tag: string, title: string, intro: string, files: string[], complexityScore: number, minChaptersNeeded: number, named = true) =>
    withFiles(
      {
        id,
        title,
        tag,
        architectureRole: t('topics.general.role', { files: distinctFileLabels(files).join(sep) }),
        description: describe(intro, files),
        complexityScore,
        // A fallback topic names no entry symbol.
        entrySymbol: named ? files.map((path) => facts.symbols[path]?.[0]).find(Boolean) : undefined,
        minChaptersNeeded,
      },
      files,
    );

  const out: RepresentationTopic[] = [];
  GENERAL_ROWS.forEach(({ id, tag, complexity, chapters, words }, i) => {
    const found = namedFiles(s, words);
    const files = found.map((file) => file.path).slice(0, 4);
    const said = [...new Set(found.map((file) => file.word))];
    if (found.length > 0) {
      out.push(row(id, tag, t('topics.general.title', { words: quoted(said) }), t('topics.general.namedIntro', { words: quoted(said) }), files, complexity, chapters));
    } else if (i === 0) {
      out.push(row(id, tag, t('topics.general.mainTitle'), t('topics.general.mainIntro'), mainSourceFiles(facts, 4), complexity, chapters));
    }
  });

  if (out.length < 3) {
    const modules = (scan.coreModules ?? []).slice(0, 4);
    // Without core modules, the project's largest top-level folder stands in (none when all files sit at the root).
    (modules.length > 0 ? modules : facts.folders.slice(0, 1).map((folder) => folder.name)).forEach((module, v) => {
      const folder = module.replace(/\\/g, '/').replace(/\/+$/, '');
      const parts = folder.split('/');
      const c = parts[parts.length - 1] || module;
      // The module's own files: a folder of the same name elsewhere in the tree is another module.
      const files = s.filter((path) => path.startsWith(`${folder}/`)).slice(0, 4);
      const topic = row(
        `topic-fallback-${v + 1}`,
        FALLBACK_TAGS[Math.min(v, FALLBACK_TAGS.length - 1)],
        t('topics.fallback.title', { name: c }),
        t('topics.fallback.intro', { name: `\`${c}\`` }),
        files,
        4,
        v === 0 ? 5 : 4,
        false,
      );
      out.push(topic);
    });
  }
  return out;
}

/**
 * The topics with only what the scan shows: files that exist, an entry symbol
 * that occurs in the previews (else none), description lines that name
 * nothing else. A topic left without any file goes, while two others remain.
 */
function keepShown(scan: ProjectScanResult, topics: RepresentationTopic[]): RepresentationTopic[] {
  const evidence = scanEvidence(scan);
  const shown = topics.map(({ entrySymbol, sourceFiles, ...row }) =>
    withFiles(
      {
        ...row,
        description: keepShownLines(row.description, evidence),
        entrySymbol: entrySymbol !== undefined && shows(evidence, entrySymbol) ? entrySymbol : undefined,
      },
      existingFiles(evidence, sourceFiles),
    ),
  );
  const filed = shown.filter((topic) => topic.sourceFiles.length > 0);
  return filed.length >= 2 ? filed : shown;
}

/** Two to seven topics, in the given language. Pure. */
export function generateProjectTopics(scan: ProjectScanResult, language: string = currentLanguage()): RepresentationTopic[] {
  const files = cleanSourceFiles(scan);
  const t = heuristicTexts(language);
  let topics: RepresentationTopic[];
  switch (topicKind(scan)) {
    case 'gpu':
      topics = gpuTopics(files, t);
      break;
    case 'reactivity':
      topics = reactivityTopics(t);
      break;
    case 'desktop':
      topics = desktopTopics(files, t);
      break;
    default:
      topics = generalTopics(scan, t);
  }
  return isSampleProject(scan.sourcePath) ? topics : keepShown(scan, topics);
}
