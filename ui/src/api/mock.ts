// Canned answers for every host command, used when the interface runs in a
// plain browser (development server, browser tests). It reads no file, sends
// no request and writes nothing; only the small account record changes.
import type {
  AccountState,
  BookSummary,
  ChangeImpactReport,
  DataDirInfo,
  LoadedBook,
  ProjectMap,
  ProjectMapSource,
  ProjectScanResult,
  SourceSymbol,
} from './types';

type Args = Record<string, unknown>;

export const MOCK_PROJECT_NAME = 'sample-project';
export const MOCK_SOURCE_PATH = 'fixtures/sample-project';
export const MOCK_BOOK_ID = 'a1111111-1111-4111-8111-111111111111';
export const MOCK_BOOK_TITLE = 'Sample Counter 源码解读（Fixture）';
export const MOCK_BOOK_PATH = 'fixtures/v0.5-sample-book';
/** Stands in for the data directory in every path answer. */
export const MOCK_DATA_DIR = '/home/mock/.local/share/Quorvelant';

export const MOCK_SOURCE =
  [
    'fn main() {',
    '    let greeting = greet("Quorvelant");',
    '    println!("{}", greeting);',
    '}',
    '',
    'fn greet(name: &str) -> String {',
    '    format!("Hello, {name}!")',
    '}',
  ].join('\n') + '\n';

const MOCK_SYMBOLS: SourceSymbol[] = [
  { name: 'main', kind: 'function', startLine: 1, endLine: 4 },
  { name: 'greet', kind: 'function', startLine: 6, endLine: 8 },
];

const CHAPTER_1 = `# 模块架构与目录组织

这个最小项目只有一个 Rust 源文件，用来演示一本书如何把论断和源码行对应起来。

## 目录组织

\`src/main.rs\` 包含了全部逻辑 [FACT:src/main.rs:1-8]，它是 Quorvelant 事实校验的测试夹具（fixture）。

\`\`\`mermaid
flowchart LR
  file[main.rs] --> main[main]
  file --> greet[greet]
\`\`\`

## 设计观察

[INFERENCE] 把问候语的拼接放进独立的 \`greet\` 函数，是为了让入口函数只负责流程编排。
`;

const CHAPTER_2 = `# 核心入口与调用流转

程序从 \`main\` 函数开始执行，调用 \`greet\` 生成问候语后打印出来。

## 主函数

\`\`\`rust
fn main() {
    let greeting = greet("Quorvelant");
    println!("{}", greeting);
}
\`\`\`

问候语的拼接逻辑位于 \`greet\` 函数中 [FACT:src/main.rs:6-8]。
`;

const DEFAULT_ACCOUNT: AccountState = {
  apiBase: 'http://127.0.0.1:8787',
  loggedIn: false,
  user: null,
  officialBuild: false,
  reachable: true,
  connectError: null,
};

let mockAccountState: AccountState = { ...DEFAULT_ACCOUNT };

/** Starts the account record over, as a page reload does. */
export function resetMockAccountState(): void {
  mockAccountState = { ...DEFAULT_ACCOUNT };
}

const MOCK_SEND_CODE = '246810';
const MOCK_TOKEN = 'mock-token';

function text(args: Args, key: string): string | undefined {
  const value = args[key];
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function positive(args: Args, key: string): number | undefined {
  const value = args[key];
  return typeof value === 'number' && value !== 0 ? value : undefined;
}

function dataDirInfo(): DataDirInfo {
  return {
    currentDataDir: MOCK_DATA_DIR,
    isCustom: false,
    defaultDataDir: MOCK_DATA_DIR,
    booksDir: `${MOCK_DATA_DIR}/books`,
    exportsDir: `${MOCK_DATA_DIR}/exports`,
    projectsDir: `${MOCK_DATA_DIR}/projects`,
    existingBooksCountInDefault: 0,
    currentBooksCount: 0,
  };
}

function bookSummary(): BookSummary {
  return {
    id: MOCK_BOOK_ID,
    title: MOCK_BOOK_TITLE,
    projectName: MOCK_PROJECT_NAME,
    sourcePath: MOCK_SOURCE_PATH,
    bookPath: MOCK_BOOK_PATH,
    version: 1,
    status: 'completed',
    chapterCount: 2,
    completedChapterCount: 2,
    updatedAt: '2026-03-08T00:00:00.000Z',
  };
}

function loadedBook(): LoadedBook {
  const chapters = [
    {
      id: 'ch-1',
      order: 1,
      title: '模块架构与目录组织',
      summary: '项目仅包含一个源文件，作为 FACT 校验用例。',
      keyFiles: ['src/main.rs'],
      status: 'completed',
    },
    {
      id: 'ch-2',
      order: 2,
      title: '核心入口与调用流转',
      summary: 'main 函数与 greet 辅助函数。',
      keyFiles: ['src/main.rs'],
      status: 'completed',
    },
  ];
  return {
    bookPath: MOCK_BOOK_PATH,
    meta: {
      id: MOCK_BOOK_ID,
      title: MOCK_BOOK_TITLE,
      projectName: MOCK_PROJECT_NAME,
      sourcePath: MOCK_SOURCE_PATH,
      status: 'completed',
      depthMode: 'standard',
      readerProfile: 'experienced',
    },
    outline: { bookTitle: MOCK_BOOK_TITLE, summary: '展示最小 sample-project 的架构与 entry point', chapters },
    glossary: {
      terms: [
        { term: 'Crate', definition: 'Rust 编译单元', plainExplanation: '类似于一个库或程序包', firstChapterId: 'ch-1' },
        {
          term: 'FACT',
          definition: '源码行号事实标记',
          plainExplanation: '可直接点击溯源的代码行引用',
          firstChapterId: 'ch-1',
        },
      ],
    },
    state: { phase: 'done', completedChapterIds: ['ch-1', 'ch-2'] },
    chapters: [
      { id: 'ch-1', order: 1, title: chapters[0].title, fileName: '01-architecture.md', content: CHAPTER_1 },
      { id: 'ch-2', order: 2, title: chapters[1].title, fileName: '02-entry-point.md', content: CHAPTER_2 },
    ],
  };
}

function scanResult(args: Args): ProjectScanResult {
  return {
    projectName: MOCK_PROJECT_NAME,
    sourcePath: text(args, 'sourcePath') ?? MOCK_SOURCE_PATH,
    sourceHash: 'sample-hash-123456',
    fileCount: 2,
    totalLines: 15,
    languages: [{ language: 'Rust', fileCount: 1, lineCount: 9 }],
    techStack: ['Rust'],
    coreModules: ['src'],
    entryFiles: ['src/main.rs'],
    sourceFiles: ['src/main.rs', 'README.md'],
    directoryTree: 'src/\n  main.rs\nREADME.md',
    dependencySummary: 'No external dependencies',
    coreFileSummaries: [],
    scannedAt: new Date().toISOString(),
  };
}

/** The fixture project's map, shaped like the host's heuristic maps. */
function projectMap(mapSource: ProjectMapSource): ProjectMap {
  const entryFocus = '理解程序从哪里启动、主流程如何展开';
  return {
    version: 1,
    builtAt: new Date().toISOString(),
    mapSource,
    overview: {
      projectName: MOCK_PROJECT_NAME,
      bookTitle: mapSource === 'book-heuristic' ? MOCK_BOOK_TITLE : `${MOCK_PROJECT_NAME} 项目地图`,
      summary: `No external dependencies。${MOCK_PROJECT_NAME} 共 2 个源文件、15 行代码。`,
      techStack: ['Rust'],
    },
    layers: [
      {
        id: 'layer-src',
        name: '源码核心层',
        description: '聚合 2 个书籍模块，主要覆盖 src 目录下的关键源码。',
        moduleIds: ['mod-entry', 'mod-0-src'],
      },
    ],
    modules: [
      {
        id: 'mod-entry',
        title: '程序入口',
        summary: '入口文件：src/main.rs',
        coreFocus: entryFocus,
        keyFiles: ['src/main.rs'],
        dependsOn: [],
        order: 1,
      },
      {
        id: 'mod-0-src',
        title: 'src',
        summary: '扫描识别的核心模块：src',
        coreFocus: 'src 目录/模块下的关键实现与协作关系',
        keyFiles: ['src/main.rs'],
        dependsOn: ['mod-entry'],
        order: 2,
      },
    ],
    learningPath: [
      { id: 'overview', title: '项目概览', kind: 'overview', reason: '先建立全局印象：2 文件 / 15 行 / 技术栈 Rust' },
      { id: 'mod-entry', title: '程序入口', kind: 'module', reason: entryFocus },
      { id: 'mod-0-src', title: 'src', kind: 'module', reason: '建议在 程序入口 之后阅读。' },
    ],
    conceptDistribution: [],
    keyFunctions: MOCK_SYMBOLS.map(({ name, kind, startLine, endLine }) => ({
      name,
      kind,
      filePath: 'src/main.rs',
      startLine,
      endLine,
      chapterIds: [],
      factCount: 0,
    })),
    diagrams: {
      architectureLayers:
        'flowchart TB\n  subgraph layer_src["源码核心层"]\n    mod_entry["程序入口"]\n    mod_0_src["src"]\n  end',
      moduleDependencies: 'flowchart LR\n  mod_entry["程序入口"]\n  mod_0_src["src"]\n  mod_entry --> mod_0_src',
      dataFlow:
        'flowchart LR\n  overview["项目概览"]\n  mod_entry["程序入口"]\n  overview --> mod_entry\n  mod_0_src["src"]\n  mod_entry --> mod_0_src',
    },
  };
}

const DIFF_HUNK = '@@ -1,8 +1,9 @@\n-fn main() {\n+fn main() -> Result<(), Box<dyn Error>> {\n';

function changeImpact(args: Args): ChangeImpactReport {
  return {
    topic: text(args, 'topic') ?? '主题',
    totalChangedFiles: 1,
    topicChangedFiles: ['src/main.rs'],
    modifiedSymbols: [{ filePath: 'src/main.rs', symbolName: 'fn main()', changeType: 'modified', lineRange: '+1,8' }],
    touchedFacts: [
      {
        raw: '[FACT:src/main.rs:1-8]',
        path: 'src/main.rs',
        startLine: 1,
        endLine: 8,
        chapterTitle: '第一章 · 项目结构与入口',
        chapterId: 'ch-01',
        status: 'modified',
        diffHunk: DIFF_HUNK,
      },
    ],
    diffSnippet: `diff --git a/src/main.rs b/src/main.rs\n${DIFF_HUNK}`,
    summary:
      '检测到 1 个涉及主题的关键文件发生改动，影响了 1 处核心符号逻辑，直接触及专著中 1 处 FACT 事实锚点。建议在合并 AI 代码前重点审查这些受影响的锚点与上下文。',
    hasGit: true,
    gitStatus: 'ok',
    diffScope: 'workingTree',
    factsChecked: typeof args.bookPath === 'string' && args.bookPath !== '',
  };
}

function exportResult(args: Args, format: 'epub' | 'pdf') {
  const dir = text(args, 'customExportDir') ?? `${MOCK_BOOK_PATH}/exports`;
  return { exportPath: `${dir}/sample-book-${Date.now()}.${format}`, format };
}

const ANSWERS: Record<string, (args: Args) => unknown> = {
  list_books_command: () => [bookSummary()],
  load_book_command: () => loadedBook(),
  delete_book_command: () => undefined,
  list_project_files_command: () => ({
    files: ['src/main.rs', 'README.md'],
    fileCount: 2,
    truncated: false,
    entryFiles: ['src/main.rs'],
  }),
  scan_project_command: scanResult,
  load_project_map_command: () => projectMap('book-heuristic'),
  rebuild_project_map_command: () => projectMap('book-heuristic'),
  load_project_map_for_source_command: () => projectMap('scan-heuristic'),
  build_project_map_from_scan_command: () => projectMap('scan-heuristic'),
  generate_project_map_command: () => projectMap('scan-heuristic'),
  save_project_map_command: () => null,
  read_source_file_command: (args) => ({
    path: text(args, 'filePath') ?? 'src/main.rs',
    totalLines: 9,
    content: MOCK_SOURCE,
    language: 'rust',
    symbols: MOCK_SYMBOLS.map((symbol) => ({ ...symbol })),
  }),
  read_source_snippet_command: (args) => ({
    path: text(args, 'filePath') ?? 'src/main.rs',
    startLine: positive(args, 'startLine') ?? 1,
    endLine: positive(args, 'endLine') ?? 8,
    content: MOCK_SOURCE,
    language: 'rust',
  }),
  get_api_key_status: () => ({ configured: true }),
  get_app_paths: () => ({ appDataDir: MOCK_DATA_DIR }),
  get_export_settings: () => ({
    exportDirectory: null,
    defaultMode: 'markdown',
    defaultDirectoryHint: '应用默认导出目录',
  }),
  get_data_directory_info: dataDirInfo,
  set_data_directory_command: dataDirInfo,
  reset_data_directory_command: dataDirInfo,
  load_reading_state_command: () => null,
  save_reading_state_command: () => undefined,
  update_generation_state_command: () => undefined,
  begin_book_run_command: () => ({ runId: 1 }),
  book_run_step_command: () => null,
  end_book_run_command: () => null,
  set_api_key: () => undefined,
  clear_api_key: () => undefined,
  set_export_directory: () => undefined,
  clear_export_directory: () => undefined,
  open_in_file_manager: () => undefined,
  save_four_layer_explain_command: () => undefined,
  search_unified_knowledge_command: (args) => ({
    query: typeof args.query === 'string' ? args.query : '',
    total: 0,
    items: [],
  }),
  get_git_clone_settings_command: () => ({
    defaultParentDir: 'cloned_repos',
    gitAvailable: true,
    gitVersion: 'git version 2.0.0 (mock)',
  }),
  resolve_clone_destination_command: () => ({
    repoName: 'cloned-repo',
    destinationPath: 'cloned_repos/cloned-repo',
  }),
  clone_git_repository_command: (args) => ({
    sourcePath: text(args, 'targetDir') ?? 'G:/mock/cloned-repo',
    projectName: 'cloned-repo',
  }),
  load_book_notes_command: () => [],
  save_book_note_command: (args) => args.note,
  delete_book_note_command: () => true,
  export_book_notes_markdown_command: () => '# Mock Exported Notes\n\n*暂无笔记*',
  load_four_layer_explains_command: () => [],
  export_book_epub_command: (args) => exportResult(args, 'epub'),
  export_book_pdf_command: (args) => exportResult(args, 'pdf'),
  detect_incremental_changes_command: () => ({
    bookId: 'mock-book',
    oldSourceHash: 'abc',
    newSourceHash: 'def',
    changedFiles: [],
    affectedChapterIds: [],
    affectedChapterTitles: [],
    totalChapters: 0,
    canIncremental: true,
    recommendation: '暂未检测到代码变更。',
  }),
  record_book_source_hash_command: () => null,
  record_book_source_now_command: () => ({ sourceHash: 'sample-hash-123456' }),
  query_git_diff_impact_command: changeImpact,
  source_fingerprint_command: (args) => ({ sourcePath: text(args, 'sourcePath') ?? MOCK_SOURCE_PATH, sourceHash: 'sample-hash-123456' }),
  account_get_state: () => ({ ...mockAccountState }),
  account_send_code: () => ({ ok: true, dev_code: MOCK_SEND_CODE }),
  account_verify_code: () => {
    mockAccountState = { ...mockAccountState, loggedIn: true, user: {} };
    return { access_token: MOCK_TOKEN, refresh_token: MOCK_TOKEN };
  },
  account_logout: () => {
    mockAccountState = { ...mockAccountState, loggedIn: false, user: null };
    return undefined;
  },
  account_set_api_base: (args) => {
    if (typeof args.apiBase === 'string') mockAccountState = { ...mockAccountState, apiBase: args.apiBase };
    return { ok: true };
  },
  account_bind: () => ({ ok: true }),
  feedback_submit: () => ({ ok: true }),
  account_report_stats: () => ({ ok: true }),
  account_report_crash: () => ({ ok: true }),
  account_captcha_challenge: () => ({
    challenge_id: `mock_challenge_${Date.now()}`,
    target_x: 150,
    notch_y: 60,
    bg_theme: 1,
  }),
  account_captcha_verify: () => ({ ok: true, captcha_token: `mock_captcha_${Date.now()}` }),
};

/** Answers a host command from canned data; unknown commands get an empty object. */
export function mockInvoke(command: string, args?: Args | null): Promise<unknown> {
  const answer = Object.prototype.hasOwnProperty.call(ANSWERS, command) ? ANSWERS[command] : () => ({});
  return Promise.resolve(answer(args ?? {}));
}
