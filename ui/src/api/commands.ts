// One asynchronous wrapper per host command that the interface uses. Each
// builds the command's argument object with the host's camelCase keys, answers
// calls about the built-in sample book itself, and otherwise goes through
// invokeCommand.
import { invokeCommand } from './invoke';
import { loadSampleSource, sampleIdentity } from './sampleSource';
import {
  sampleChangeReport,
  sampleFactValidation,
  sampleFileView,
  sampleKeyFileValidation,
  sampleSearch,
  sampleSlice,
  sampleSnippet,
} from './sampleShortcuts';
import type {
  AccountServiceReply,
  AccountState,
  ApiKeyStatus,
  BookExportInput,
  BookGlossary,
  BookMeta,
  BookNote,
  BookOutline,
  BookSearchHit,
  BookSummary,
  CaptchaChallenge,
  CaptchaTrajectoryPoint,
  CaptchaVerifyResult,
  ChangeImpactReport,
  ChapterSourceSlice,
  CloneDestination,
  ClonedRepository,
  DataDirInfo,
  ExportResult,
  ExportSettings,
  FactValidation,
  FeedbackForm,
  FileKnowledge,
  FourLayerExplainRecord,
  GenerationState,
  GitCloneSettings,
  IncrementalChangeReport,
  KeyFileValidation,
  KnowledgeBuildResult,
  KnowledgeSearchResult,
  LlmConfig,
  LoadedBook,
  MergedFullBook,
  ProjectFileList,
  ProjectMap,
  ProjectScanResult,
  RunStep,
  ReadingState,
  SavedBookOutline,
  SavedChapter,
  SendCodeReply,
  SessionTokensReply,
  SourceFileView,
  SourceSnippet,
  StatEvent,
} from './types';

/** Sent between windows and inside a window to show the settings; payload {tab}. */
export const OPEN_SETTINGS_EVENT = 'quorvelant:open-settings';
/** Sent whenever an account page has reloaded the account state; no payload. */
export const ACCOUNT_CHANGED_EVENT = 'quorvelant:account-changed';

const isBook = (text: string | null | undefined) => sampleIdentity?.isSampleBook(text) ?? false;
const isProject = (text: string | null | undefined) => sampleIdentity?.isSampleProject(text) ?? false;
const isSampleSource = (sourcePath: string | null | undefined) => isProject(sourcePath) || isBook(sourcePath);

// ------------------------------------------------------------------ settings

export const getApiKeyStatus = () => invokeCommand<ApiKeyStatus>('get_api_key_status');
export const getApiKey = () => invokeCommand<string>('get_api_key');
export const getLlmConfig = () => invokeCommand<LlmConfig>('get_llm_config');
export const setLlmConfig = (config: LlmConfig) => invokeCommand<null>('set_llm_config', { config });

export const getExportSettings = () => invokeCommand<ExportSettings>('get_export_settings');
export const setExportDirectory = (directory: string) =>
  invokeCommand<null>('set_export_directory', { directory });
export const clearExportDirectory = () => invokeCommand<null>('clear_export_directory');

export const getDataDirectoryInfo = () => invokeCommand<DataDirInfo>('get_data_directory_info');
export const setDataDirectory = (directory: string, migrateExisting: boolean = true) =>
  invokeCommand<DataDirInfo>('set_data_directory_command', { directory, migrateExisting });
export const resetDataDirectory = () => invokeCommand<DataDirInfo>('reset_data_directory_command');
export const openInFileManager = (path: string) => invokeCommand<null>('open_in_file_manager', { path });

// --------------------------------------------------------------------- books

/** The host's books with the built-in sample first (or in place of a disk copy of it). */
export async function listBooks(): Promise<BookSummary[]> {
  const sample = sampleIdentity ? (await loadSampleSource()).sampleBookSummary() : undefined;
  let books: BookSummary[];
  try {
    books = await invokeCommand<BookSummary[]>('list_books_command');
  } catch (error) {
    if (sample) return [sample];
    throw error;
  }
  if (!sample) return books;
  const list = Array.isArray(books) ? books : [];
  const isSampleEntry = (book: BookSummary) => isBook(book?.id) || isBook(book?.bookPath);
  if (list.some(isSampleEntry)) return list.map((book) => (isSampleEntry(book) ? sample : book));
  return [sample, ...list];
}

export async function deleteBook(bookPath: string): Promise<void> {
  if (isBook(bookPath)) return;
  await invokeCommand<null>('delete_book_command', { bookPath });
}

export const saveBookOutline = (sourcePath: string, meta: BookMeta, outline: BookOutline, glossary: BookGlossary) =>
  invokeCommand<SavedBookOutline>('save_book_outline_command', { sourcePath, meta, outline, glossary });

export async function loadBook(bookPath: string): Promise<LoadedBook> {
  if (isBook(bookPath)) return (await loadSampleSource()).sampleLoadedBook();
  return invokeCommand<LoadedBook>('load_book_command', { bookPath });
}

/**
 * What a window needs for its first screen: every chapter listed, the text of
 * `chapterId` alone (of the first chapter when the book has no such chapter),
 * marked `partial`. The built-in sample comes whole.
 */
export async function loadBookFirstScreen(bookPath: string, chapterId: string): Promise<LoadedBook> {
  if (isBook(bookPath)) return loadBook(bookPath);
  return invokeCommand<LoadedBook>('load_book_command', { bookPath, firstScreenChapterId: chapterId });
}

/**
 * What the book workspace shows: every chapter listed, the text of the latest
 * (the highest order) alone, marked `partial`, with `fullBookMerged` in place of
 * the merged text. The built-in sample comes whole.
 */
export async function loadBookLatestChapter(bookPath: string): Promise<LoadedBook> {
  if (isBook(bookPath)) return loadBook(bookPath);
  return invokeCommand<LoadedBook>('load_book_command', { bookPath, latestChapterOnly: true });
}

export const saveChapter = (bookPath: string, chapterId: string, order: number, title: string, content: string) =>
  invokeCommand<SavedChapter>('save_chapter_command', { bookPath, chapterId, order, title, content });

export const updateGenerationState = (bookPath: string, state: GenerationState) =>
  invokeCommand<null>('update_generation_state_command', { bookPath, state });

export const mergeFullBook = (
  bookPath: string,
  prefaceMd: string,
  prerequisitesAppendixMd: string,
  glossaryAppendixMd: string,
  aboutProjectMd: string,
  readingPath: string[],
) =>
  invokeCommand<MergedFullBook>('merge_full_book_command', {
    bookPath,
    prefaceMd,
    prerequisitesAppendixMd,
    glossaryAppendixMd,
    aboutProjectMd,
    readingPath,
  });

/**
 * Begins a run of the book in this window's page: the host holds it while the
 * page lives (see pipeline/bookFeed, the book's live run). Refused while
 * another run of the book lives.
 */
export const beginBookRun = (bookPath: string) => invokeCommand<{ runId: number }>('begin_book_run_command', { bookPath });
/** Tells every window the step the run has come to (see pipeline/runStep). */
export const bookRunStep = (bookPath: string, runId: number, step: RunStep) =>
  invokeCommand<null>('book_run_step_command', { bookPath, runId, step });
export const endBookRun = (bookPath: string, runId: number) => invokeCommand<null>('end_book_run_command', { bookPath, runId });

export async function searchBook(bookPath: string, query: string): Promise<BookSearchHit[]> {
  if (isBook(bookPath)) return sampleSearch(await loadSampleSource(), query);
  return invokeCommand<BookSearchHit[]>('search_book_command', { bookPath, query });
}

export const saveReadingState = (bookPath: string, state: ReadingState) =>
  invokeCommand<null>('save_reading_state_command', { bookPath, state });
export const loadReadingState = (bookPath: string) =>
  invokeCommand<ReadingState | null>('load_reading_state_command', { bookPath });

export const loadBookNotes = (bookPath: string) => invokeCommand<BookNote[]>('load_book_notes_command', { bookPath });
export const saveBookNote = (bookPath: string, note: BookNote) =>
  invokeCommand<BookNote>('save_book_note_command', { bookPath, note });
export const deleteBookNote = (bookPath: string, noteId: string) =>
  invokeCommand<boolean>('delete_book_note_command', { bookPath, noteId });
/** `bookLanguage`: the language the book is shown in, for a book without one of its own (the built-in sample). */
export const exportBookNotesMarkdown = (bookPath: string, bookTitle: string, bookLanguage?: string) =>
  invokeCommand<string>('export_book_notes_markdown_command', { bookPath, bookTitle, ...(bookLanguage ? { bookLanguage } : {}) });

export async function detectIncrementalChanges(bookPath: string, sourcePath: string): Promise<IncrementalChangeReport> {
  if (isBook(bookPath) || isProject(sourcePath)) return sampleChangeReport();
  return invokeCommand<IncrementalChangeReport>('detect_incremental_changes_command', { bookPath, sourcePath });
}

/**
 * Records in the book's meta, in place, the source tree a finished update or regeneration wrote it
 * from. The host takes only a hash the book can vouch for (its stopped update's, one its change
 * detection saw, or the project's now) and never creates a book.
 */
export const recordBookSourceHash = (bookPath: string, sourceHash: string, lastIncrementalAt?: string) =>
  invokeCommand<null>('record_book_source_hash_command', { bookPath, sourceHash, ...(lastIncrementalAt ? { lastIncrementalAt } : {}) });

/**
 * Records in the book's meta, in place, the project's source as it is now as the source the book
 * is written from (before a run writes its first chapter), with the tree's fingerprint for later
 * change detection; answers its hash. The built-in sample is never written.
 */
export async function recordBookSourceNow(bookPath: string): Promise<string> {
  if (isBook(bookPath)) return (await loadSampleSource()).sampleBookSummary().sourceHash ?? '';
  const reply = await invokeCommand<{ sourceHash: string }>('record_book_source_now_command', { bookPath });
  return reply.sourceHash;
}

/** The project's tree hash as it is now, by the rule of the hash a book stores. */
export async function sourceFingerprint(sourcePath: string): Promise<string> {
  // The built-in sample never changes: it is as its book was written from.
  if (isSampleSource(sourcePath)) return (await loadSampleSource()).sampleBookSummary().sourceHash ?? '';
  const reply = await invokeCommand<{ sourceHash: string }>('source_fingerprint_command', { sourcePath });
  return reply.sourceHash;
}

export const queryGitDiffImpact = (sourcePath: string, topic: string, keyFiles: string[] = [], bookPath?: string | null) =>
  invokeCommand<ChangeImpactReport>('query_git_diff_impact_command', {
    sourcePath,
    topic,
    keyFiles,
    bookPath: bookPath ? bookPath : null,
  });

// ------------------------------------------------------------ project intake

/**
 * Scans a project. With `reuseCurrent`, the host answers with the scan it has
 * kept of the project (with the same exclusions) as long as nothing in the
 * project has changed since, and scans only otherwise.
 */
export async function scanProject(
  sourcePath: string,
  excludedPaths: string[] = [],
  options: { reuseCurrent?: boolean } = {},
): Promise<ProjectScanResult> {
  if (isSampleSource(sourcePath)) return (await loadSampleSource()).sampleScanResult();
  return invokeCommand<ProjectScanResult>('scan_project_command', {
    sourcePath,
    excludedPaths,
    ...(options.reuseCurrent ? { reuseCurrent: true } : {}),
  });
}

export async function listProjectFiles(sourcePath: string, excludedPaths: string[] = []): Promise<ProjectFileList> {
  if (isSampleSource(sourcePath)) return (await loadSampleSource()).SAMPLE_FILE_LIST;
  return invokeCommand<ProjectFileList>('list_project_files_command', { sourcePath, excludedPaths });
}

export async function validateKeyFiles(sourcePath: string, keyFiles: string[]): Promise<KeyFileValidation> {
  if (isSampleSource(sourcePath)) return sampleKeyFileValidation(keyFiles);
  return invokeCommand<KeyFileValidation>('validate_key_files_command', { sourcePath, keyFiles });
}

export async function sliceChapterSources(
  sourcePath: string,
  keyFiles: string[],
  maxChars?: number | null,
): Promise<ChapterSourceSlice> {
  if (isSampleSource(sourcePath)) return sampleSlice(await loadSampleSource(), keyFiles);
  return invokeCommand<ChapterSourceSlice>('slice_chapter_sources_command', {
    sourcePath,
    keyFiles,
    maxChars: maxChars ?? null,
  });
}

export async function validateChapterFacts(sourcePath: string, chapterMarkdown: string): Promise<FactValidation> {
  if (isSampleSource(sourcePath)) return sampleFactValidation(await loadSampleSource(), chapterMarkdown);
  return invokeCommand<FactValidation>('validate_chapter_facts_command', { sourcePath, chapterMarkdown });
}

// Only the sample project reads the sample's files: a real project may hold
// files with the same paths.
export async function readSourceFile(sourcePath: string, filePath: string): Promise<SourceFileView> {
  if (isSampleSource(sourcePath)) return sampleFileView(await loadSampleSource(), filePath);
  return invokeCommand<SourceFileView>('read_source_file_command', { sourcePath, filePath });
}

export async function readSourceSnippet(
  sourcePath: string,
  filePath: string,
  startLine: number,
  endLine: number,
): Promise<SourceSnippet> {
  if (isSampleSource(sourcePath)) {
    return sampleSnippet(await loadSampleSource(), filePath, startLine, endLine);
  }
  return invokeCommand<SourceSnippet>('read_source_snippet_command', { sourcePath, filePath, startLine, endLine });
}

export const getGitCloneSettings = () => invokeCommand<GitCloneSettings>('get_git_clone_settings_command');
export const resolveCloneDestination = (url: string, parentDir?: string | null) =>
  invokeCommand<CloneDestination>('resolve_clone_destination_command', { url, parentDir });
export const cloneGitRepository = (url: string, targetDir?: string | null, branch?: string | null, depth?: number | null) =>
  invokeCommand<ClonedRepository>('clone_git_repository_command', { url, targetDir, branch, depth });

// --------------------------------------------------------------- project map

export async function loadProjectMap(bookPath: string): Promise<ProjectMap> {
  if (isBook(bookPath) || isProject(bookPath)) return (await loadSampleSource()).sampleProjectMap();
  return invokeCommand<ProjectMap>('load_project_map_command', { bookPath });
}

export async function loadProjectMapForSource(sourcePath: string, bookPath?: string | null): Promise<ProjectMap | null> {
  if (isSampleSource(sourcePath) || isBook(bookPath)) return (await loadSampleSource()).sampleProjectMap();
  return invokeCommand<ProjectMap | null>('load_project_map_for_source_command', { sourcePath, bookPath });
}

export async function buildProjectMapFromScan(scan: ProjectScanResult): Promise<ProjectMap> {
  if (isProject(scan?.sourcePath)) return (await loadSampleSource()).sampleProjectMap();
  return invokeCommand<ProjectMap>('build_project_map_from_scan_command', { scan });
}

export async function saveProjectMap(sourcePath: string, map: ProjectMap, bookPath?: string | null): Promise<void> {
  if (isProject(sourcePath) || isBook(bookPath)) return;
  await invokeCommand<null>('save_project_map_command', { sourcePath, bookPath, map });
}

// ----------------------------------------------------------- knowledge index

export const rebuildKnowledgeIndex = (bookPath: string, sourcePath?: string | null) =>
  invokeCommand<KnowledgeBuildResult>('rebuild_knowledge_index_command', { bookPath, sourcePath });
export const ensureKnowledgeIndex = (bookPath: string, sourcePath?: string | null) =>
  invokeCommand<KnowledgeBuildResult>('ensure_knowledge_index_command', { bookPath, sourcePath });
export const queryFileKnowledge = (bookPath: string, filePath: string) =>
  invokeCommand<FileKnowledge>('query_file_knowledge_command', { bookPath, filePath });
export const searchUnifiedKnowledge = (bookPath: string, query: string, category?: string | null) =>
  invokeCommand<KnowledgeSearchResult>('search_unified_knowledge_command', { bookPath, query, category });
export const saveFourLayerExplain = (bookPath: string, record: FourLayerExplainRecord) =>
  invokeCommand<null>('save_four_layer_explain_command', { bookPath, record });
export const loadFourLayerExplains = (bookPath: string) =>
  invokeCommand<FourLayerExplainRecord[]>('load_four_layer_explains_command', { bookPath });

// -------------------------------------------------------------------- export

export const exportBookEpub = (bookPath: string, exportInput?: BookExportInput | null, customExportDir?: string | null) =>
  invokeCommand<ExportResult>('export_book_epub_command', { bookPath, exportInput, customExportDir });
export const exportBookPdf = (bookPath: string, exportInput?: BookExportInput | null, customExportDir?: string | null) =>
  invokeCommand<ExportResult>('export_book_pdf_command', { bookPath, exportInput, customExportDir });

// ------------------------------------------------------------------- account

export const accountGetState = () => invokeCommand<AccountState>('account_get_state');
export const accountCaptchaChallenge = () => invokeCommand<CaptchaChallenge>('account_captcha_challenge');
export const accountCaptchaVerify = (
  challengeId: string,
  userX: number,
  durationMs: number,
  trajectory: CaptchaTrajectoryPoint[],
) => invokeCommand<CaptchaVerifyResult>('account_captcha_verify', { challengeId, userX, durationMs, trajectory });
export const accountSendCode = (identifier: string, kind: string, captchaToken?: string | null) =>
  invokeCommand<SendCodeReply>('account_send_code', { identifier, kind, captchaToken });
export const accountVerifyCode = (identifier: string, code: string) =>
  invokeCommand<SessionTokensReply>('account_verify_code', { identifier, code });
export const accountApplySessionTokens = (accessToken: string, refreshToken: string) =>
  invokeCommand<null>('account_apply_session_tokens', { accessToken, refreshToken });
export const accountLogout = () => invokeCommand<null>('account_logout');
export const accountSetApiBase = (apiBase: string) => invokeCommand<unknown>('account_set_api_base', { apiBase });
export const accountBind = (identifier: string, code: string) =>
  invokeCommand<AccountServiceReply>('account_bind', { identifier, code });
export const accountLoginPassword = (identifier: string, password: string) =>
  invokeCommand<SessionTokensReply>('account_login_password', { identifier, password });
export const accountSetPassword = (newPassword: string, oldPassword?: string | null) =>
  invokeCommand<AccountServiceReply>('account_set_password', { newPassword, oldPassword });
export const accountResetPassword = (identifier: string, code: string, newPassword: string) =>
  invokeCommand<AccountServiceReply>('account_reset_password', { identifier, code, newPassword });
export const accountUnbindIdentifier = (kind: string) =>
  invokeCommand<AccountServiceReply>('account_unbind_identifier', { kind });
export const accountDeleteAccount = () => invokeCommand<AccountServiceReply>('account_delete_account');
export const feedbackSubmit = (form: FeedbackForm) =>
  invokeCommand<AccountServiceReply>('feedback_submit', {
    category: form.category,
    title: form.title,
    body: form.body,
    contact: form.contact,
    attachLogs: form.attachLogs ?? false,
  });
export const accountReportStats = (events: StatEvent[]) =>
  invokeCommand<AccountServiceReply>('account_report_stats', { events });
export const accountReportCrash = (report: unknown) =>
  invokeCommand<AccountServiceReply>('account_report_crash', { report });
