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

/**
 * A library package as the scanner reports it: a JSON-token library in one
 * package folder, no entry file, Python previews (which name no exports the
 * symbol patterns catch), tests and docs beside it.
 */
export const LIBRARY_SCAN = scanOf({
  projectName: 'pyjwt',
  sourcePath: '/work/pyjwt',
  fileCount: 14,
  totalLines: 4210,
  languages: [{ language: 'Python', fileCount: 14, lineCount: 4210 }],
  techStack: ['Python'],
  coreModules: ['jwt'],
  entryFiles: [],
  dependencySummary: '核心第三方依赖: cryptography, typing_extensions\n核心模块: jwt\n入口文件: 无\n语言分布:\n- Python: 14 文件, 4210 行',
  sourceFiles: [
    'docs/conf.py',
    'jwt/__init__.py',
    'jwt/algorithms.py',
    'jwt/api_jwk.py',
    'jwt/api_jws.py',
    'jwt/api_jwt.py',
    'jwt/exceptions.py',
    'jwt/help.py',
    'jwt/jwk_set_cache.py',
    'jwt/jwks_client.py',
    'jwt/types.py',
    'jwt/utils.py',
    'jwt/warnings.py',
    'tests/test_api_jwt.py',
  ],
  coreFileSummaries: [
    { path: 'jwt/algorithms.py', lineCount: 880, preview: 'class Algorithm:\n    """\n    The interface for an algorithm used to sign and verify tokens.\n    """' },
    { path: 'jwt/api_jws.py', lineCount: 360, preview: 'class PyJWS:\n    header_typ = "JWT"\n\n    def __init__(self, algorithms=None, options=None) -> None:' },
    { path: 'jwt/api_jwt.py', lineCount: 340, preview: 'class PyJWT:\n    def __init__(self, options=None) -> None:' },
    { path: 'jwt/api_jwk.py', lineCount: 150, preview: 'class PyJWK:\n    def __init__(self, jwk_data, algorithm=None) -> None:' },
    { path: 'jwt/jwks_client.py', lineCount: 130, preview: 'class PyJWKClient:\n    def __init__(self, uri: str, cache_keys: bool = False, max_cached_keys: int = 16):' },
    { path: 'jwt/jwk_set_cache.py', lineCount: 32, preview: 'class JWKSetCache:\n    def __init__(self, lifespan: int) -> None:\n        self.jwk_set_with_timestamp = None' },
    { path: 'jwt/exceptions.py', lineCount: 78, preview: 'class PyJWTError(Exception):\n    """\n    Base class for all exceptions\n    """' },
    { path: 'jwt/__init__.py', lineCount: 70, preview: '__version__ = "2.9.0"\n__all__ = [\n    "PyJWS",\n    "PyJWT",' },
  ],
});

/**
 * An application as the scanner reports it: a web task board with an entry
 * script, one package of views, models and a database module, and tests.
 */
export const APP_SCAN = scanOf({
  projectName: 'taskboard',
  sourcePath: '/work/taskboard',
  fileCount: 9,
  totalLines: 1268,
  languages: [
    { language: 'Python', fileCount: 7, lineCount: 1090 },
    { language: 'JavaScript', fileCount: 2, lineCount: 178 },
  ],
  techStack: ['Python', 'Flask', 'SQLite'],
  coreModules: ['taskboard'],
  entryFiles: ['app.py'],
  dependencySummary: '核心第三方依赖: flask, flask-login\n核心模块: taskboard\n入口文件: app.py\n语言分布:\n- Python: 7 文件, 1090 行\n- JavaScript: 2 文件, 178 行',
  sourceFiles: [
    'app.py',
    'taskboard/__init__.py',
    'taskboard/views.py',
    'taskboard/models.py',
    'taskboard/db.py',
    'taskboard/forms.py',
    'taskboard/static/board.js',
    'taskboard/static/drag.js',
    'tests/test_views.py',
  ],
  coreFileSummaries: [
    { path: 'app.py', lineCount: 24, preview: 'app = create_app()\n\nif __name__ == "__main__":\n    app.run(debug=True)' },
    { path: 'taskboard/views.py', lineCount: 410, preview: 'bp = Blueprint("board", __name__)\n\n@bp.route("/")\ndef index():' },
    { path: 'taskboard/models.py', lineCount: 260, preview: 'class Task(db.Model):\n    id = db.Column(db.Integer, primary_key=True)' },
    { path: 'taskboard/db.py', lineCount: 120, preview: 'def get_db():\n    if "db" not in g:\n        g.db = sqlite3.connect(current_app.config["DATABASE"])' },
    { path: 'taskboard/static/board.js', lineCount: 140, preview: 'export function renderBoard(tasks) {\nexport function moveCard(card, column) {' },
  ],
});
