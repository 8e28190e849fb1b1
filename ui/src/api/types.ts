// Records exchanged with the host commands. Field names are the host's
// camelCase keys; account-service replies keep the service's snake_case keys.

// ---------------------------------------------------------------- settings

export interface ApiKeyStatus {
  configured: boolean;
}

export interface LlmProviderConfig {
  providerId: string;
  apiKey: string;
  baseUrl: string;
  model: string;
  customModels: string[];
}

export interface LlmConfig {
  activeProviderId: string;
  providers: Record<string, LlmProviderConfig>;
}

export interface ExportSettings {
  exportDirectory: string | null;
  defaultMode: string;
  defaultDirectoryHint: string;
}

export interface DataDirInfo {
  currentDataDir: string;
  isCustom: boolean;
  defaultDataDir: string;
  booksDir: string;
  exportsDir: string;
  projectsDir: string;
  existingBooksCountInDefault: number;
  currentBooksCount: number;
}

export interface AppPaths {
  appDataDir: string;
}

// ----------------------------------------------------------- project intake

export interface LanguageStat {
  language: string;
  fileCount: number;
  lineCount: number;
}

export interface FileSummary {
  path: string;
  lineCount: number;
  preview: string;
}

export interface ProjectScanResult {
  projectName: string;
  sourcePath: string;
  sourceHash: string;
  fileCount: number;
  totalLines: number;
  languages: LanguageStat[];
  techStack: string[];
  coreModules: string[];
  entryFiles: string[];
  sourceFiles: string[];
  directoryTree: string;
  dependencySummary: string;
  coreFileSummaries: FileSummary[];
  scannedAt: string;
  sourceFilesTotal?: number;
  sourceFilesTruncated?: boolean;
  scanWarning?: string | null;
}

export interface ProjectFileList {
  files: string[];
  fileCount: number;
  truncated: boolean;
  entryFiles: string[];
  warning?: string | null;
}

export interface ClonedRepository {
  sourcePath: string;
  projectName: string;
}

export interface CloneDestination {
  repoName: string;
  destinationPath: string;
}

export interface GitCloneSettings {
  defaultParentDir: string;
  gitAvailable: boolean;
  gitVersion: string;
}

export interface KeyFileValidation {
  valid: string[];
  invalid: string[];
}

export interface ChapterSourceSlice {
  coverageNote: string;
  content: string;
  fileLineCounts: { path: string; lineCount: number }[];
  symbols: { path: string; symbols: SourceSymbol[] }[];
}

export interface FactMarker {
  raw?: string;
  path: string;
  startLine: number;
  endLine: number;
}

export interface FactValidation {
  valid: FactMarker[];
  invalid: { marker: FactMarker | string; reason: string }[];
}

export interface SourceSymbol {
  name: string;
  kind: string;
  startLine: number;
  endLine: number;
}

export interface SourceFileView {
  path: string;
  totalLines: number;
  content: string;
  language: string;
  symbols?: SourceSymbol[];
}

export interface SourceSnippet {
  path: string;
  startLine: number;
  endLine: number;
  content: string;
  language: string;
}

// -------------------------------------------------------------- project map

// The project-map records as the host writes them: fields in declared order,
// optional fields left out when empty, except a step's `reason` (null).

/**
 * A fixed text the application wrote into a map, kept beside the text as a
 * message key with its values (chapter titles), to be worded in the interface
 * language.
 */
export interface MapText {
  key: string;
  titles?: string[];
}

export interface ProjectMapOverview {
  projectName: string;
  bookTitle: string;
  summary: string;
  oneLiner?: string;
  problemSolved?: string;
  techStack: string[];
  projectNameMessage?: MapText;
  bookTitleMessage?: MapText;
}

export interface ProjectMapLayer {
  id: string;
  name: string;
  description: string;
  moduleIds: string[];
}

export interface ProjectMapModule {
  id: string;
  title: string;
  summary: string;
  coreFocus: string;
  whyExists?: string;
  keyTakeaway?: string;
  keyFiles: string[];
  dependsOn: string[];
  order: number;
  titleMessage?: MapText;
  coreFocusMessage?: MapText;
}

export interface LearningStepQuiz {
  question: string;
  answer: string;
  options?: string[];
}

export interface ProjectMapLearningStep {
  id: string;
  title: string;
  kind: string;
  reason: string | null;
  whyFirst?: string;
  afterReading?: string;
  skipIf?: string;
  chapterId?: string;
  estimatedMinutes?: number;
  filePath?: string;
  startLine?: number;
  endLine?: number;
  codeSnippet?: string;
  goals?: string[];
  explanations?: string[];
  keyConcepts?: string[];
  quiz?: LearningStepQuiz[];
  nextPreview?: string;
  titleMessage?: MapText;
  reasonMessage?: MapText;
}

export interface ConceptDistributionEntry {
  term: string;
  chapterId: string;
  chapterTitle: string;
  chapterTitleMessage?: MapText;
}

export interface KeyFunctionEntry {
  name: string;
  kind: string;
  filePath: string;
  startLine: number;
  endLine: number;
  chapterIds: string[];
  factCount: number;
  significance?: string;
}

/** Mermaid flowchart texts. */
export interface ProjectMapDiagrams {
  architectureLayers: string;
  moduleDependencies: string;
  dataFlow: string;
  learningPath?: string;
}

export type ProjectMapSource = 'ai' | 'scan-heuristic' | 'book-heuristic' | 'official-sample' | (string & {});

export interface ProjectMap {
  version: number;
  builtAt: string;
  mapSource?: ProjectMapSource;
  promptVersion?: string;
  language?: string;
  overview: ProjectMapOverview;
  layers: ProjectMapLayer[];
  modules: ProjectMapModule[];
  learningPath: ProjectMapLearningStep[];
  conceptDistribution: ConceptDistributionEntry[];
  keyFunctions: KeyFunctionEntry[];
  diagrams: ProjectMapDiagrams;
}

// ------------------------------------------------------------------- books

export type BookStatus = 'draft' | 'generating' | 'completed' | 'failed' | 'cancelled' | (string & {});

export interface BookSummary {
  id: string;
  title: string;
  projectName: string;
  sourcePath: string;
  sourceHash?: string;
  version?: number;
  status: BookStatus;
  chapterCount: number;
  completedChapterCount: number;
  updatedAt: string;
  topic?: string | null;
  bookType?: string | null;
  bookPath: string;
  /** Carried by the summaries the interface builds itself (after saving an outline). */
  bookLanguage?: string | null;
  /** With the status "generating": whether a window writes the book now (false: its run was interrupted). */
  runLive?: boolean;
}

/**
 * A book's meta.json. The host keeps it as a free-form object (unknown keys
 * survive every write); these members are the ones the application knows.
 */
export interface BookMeta {
  id: string;
  title?: string;
  projectName?: string;
  sourcePath?: string;
  sourceHash?: string;
  createdAt?: string;
  updatedAt?: string;
  version?: number;
  modelId?: string;
  promptVersion?: string;
  status?: BookStatus;
  depthMode?: 'quick' | 'standard' | 'deep' | (string & {});
  readerProfile?: 'beginner' | 'experienced' | 'maintainer' | (string & {});
  bookLanguage?: string;
  tokenStrategy?: 'unlimited' | 'economical' | (string & {});
  chapterCount?: number;
  completedChapterCount?: number;
  estimatedCostCny?: number;
  techStack?: string[];
  topic?: string | null;
  bookType?: 'topic' | 'general' | (string & {}) | null;
  cacheKeyPrefix?: string;
  lastIncrementalAt?: string;
  [extra: string]: unknown;
}

export type OutlineChapterStatus = 'pending' | 'generating' | 'completed' | 'failed' | 'skipped' | (string & {});

/** One planned chapter of outline.json. */
export interface OutlineChapter {
  id: string;
  order: number;
  title: string;
  summary: string;
  keyFiles: string[];
  dependsOn?: string[];
  estimatedInputTokens?: number;
  estimatedOutputTokens?: number;
  estimatedDurationMinutes?: number;
  status?: OutlineChapterStatus;
  [extra: string]: unknown;
}

/** A book's outline.json; `readingPath` appears once the book is merged. */
export interface BookOutline {
  bookTitle: string;
  summary: string;
  chapters: OutlineChapter[];
  excludedPaths?: string[];
  estimatedTotalTokens?: number;
  estimatedDurationMinutes?: number;
  estimatedCostCny?: number;
  readingPath?: string[];
  [extra: string]: unknown;
}

export interface GlossaryTerm {
  term: string;
  definition: string;
  plainExplanation: string;
  firstChapterId: string;
  aliases?: string[];
  [extra: string]: unknown;
}

/** A book's glossary.json. */
export interface BookGlossary {
  terms: GlossaryTerm[];
  [extra: string]: unknown;
}

export type GenerationPhase =
  | 'scan'
  | 'architecture'
  | 'writing'
  | 'adjacentPolish'
  | 'bookPolish'
  | 'done'
  | 'failed'
  | 'cancelled';

/** A book's state.json, as the pipeline sends it whole. */
export interface GenerationState {
  bookId?: string;
  phase?: GenerationPhase | (string & {});
  currentChapterId?: string | null;
  completedChapterIds?: string[];
  failedChapterIds?: string[];
  updatedAt?: string;
  cancelled?: boolean;
  /** Set when an update of changed chapters was stopped: what is left to rewrite. */
  incrementalUpdate?: IncrementalUpdateLeft;
  /** Set with the phase "failed": why the run failed, as it was said when it did. */
  failureReason?: string;
  /** With the reason: what the failure says, so that it is worded in the language on screen (see pipeline/failureWords). */
  failureWords?: unknown;
  [extra: string]: unknown;
}

/** The chapters an update of changed chapters had still to rewrite when it stopped, and the source it was for. */
export interface IncrementalUpdateLeft {
  chapterIds: string[];
  newSourceHash: string | null;
  /** The run regenerated the whole book (every chapter) rather than the changed chapters. */
  wholeBook?: boolean;
}

/** One chapter file of a book as the host loads it. */
export interface BookChapterEntry {
  id: string;
  order: number;
  title: string;
  fileName: string;
  content: string;
  /**
   * In an answer that leaves chapters' texts out (`latestChapterOnly`): the
   * length of this chapter's text once trimmed, as `content.trim().length` gives it.
   */
  textLength?: number;
}

/** The whole book as load_book_command answers it. */
export interface LoadedBook {
  bookPath: string;
  meta: BookMeta;
  outline: BookOutline;
  glossary: BookGlossary;
  state: GenerationState;
  chapters: BookChapterEntry[];
  fullBookContent?: string | null;
  /** A first screen's answer: only one chapter carries its text, the whole book is still to be loaded. */
  partial?: boolean;
  /** A partial answer without the merged text: whether the book has one. */
  fullBookMerged?: boolean;
  /** The revision of the book's last change before it was read (see pipeline/bookFeed). */
  revision?: number;
  /**
   * The book's run as the host knows it after that revision: {step} while a
   * window writes the book, null when none does. Absent where no host follows
   * runs (the built-in sample, a page outside the application).
   */
  liveRun?: { step?: unknown } | null;
}

export type RunStepKind = 'writing' | 'retrying' | 'waiting' | 'polishing' | 'assembling';

/** What a run does at this moment (see pipeline/runStep). */
export interface RunStep {
  kind: RunStepKind;
  /** The chapter the step is about (every kind but assembling). */
  order?: number;
  title?: string;
  /** The retry it is at: a short draft tried again, or a request sent again after a wait. */
  attempt?: number;
  /** How long the run waits before the retry, and whether the service asked for it. */
  waitMs?: number;
  rateLimited?: boolean;
  /** An update of changed chapters, not the writing of a book. */
  incremental?: boolean;
}

/** A planned book not yet saved: what buildBookRecords returns. */
export interface BookDraft {
  bookId: string;
  meta: BookMeta;
  outline: BookOutline;
  glossary: BookGlossary;
  topic?: string;
  bookType: string;
}

export interface SavedBookOutline {
  bookId: string;
  bookPath: string;
  projectId: string;
}

export interface SavedChapter {
  chapterFile: string;
  chapterId: string;
}

export interface MergedFullBook {
  fullBookPath: string;
  chapterCount: number;
}

export interface BookSearchHit {
  chapterId: string;
  chapterOrder: number;
  chapterTitle: string;
  snippet: string;
  lineNumber: number;
}

export interface BookNote {
  id: string;
  chapterId: string;
  chapterTitle: string;
  quote: string;
  comment: string;
  color: string;
  createdAt: string;
  updatedAt: string;
}

export interface ReadingState {
  currentSectionId: string;
  scrollOffset: number;
  readSectionIds: string[];
  updatedAt: string;
}

export interface IncrementalChangeReport {
  bookId: string;
  oldSourceHash: string;
  newSourceHash: string;
  changedFiles: string[];
  affectedChapterIds: string[];
  affectedChapterTitles: string[];
  totalChapters: number;
  canIncremental: boolean;
  recommendation: string;
  /** For each affected chapter, the changed files it cites (none when it is reached through a chapter it builds on). */
  changedFilesByChapter?: Record<string, string[]>;
}

export interface ModifiedSymbol {
  filePath: string;
  symbolName: string;
  changeType: string;
  lineRange: string;
}

export interface TouchedFact {
  raw: string;
  path: string;
  startLine: number;
  endLine: number;
  chapterTitle?: string | null;
  chapterId?: string | null;
  status: string;
  diffHunk?: string | null;
}

/** How far Git answered for the project folder. */
export type GitRadarStatus = 'ok' | 'missing' | 'notRepository' | 'failed';

export interface ChangeImpactReport {
  topic?: string;
  totalChangedFiles: number;
  topicChangedFiles: string[];
  modifiedSymbols: ModifiedSymbol[];
  touchedFacts: TouchedFact[];
  diffSnippet: string;
  summary: string;
  hasGit: boolean;
  gitStatus?: GitRadarStatus;
  /** Git's own words when it failed. */
  gitMessage?: string;
  /** Which change was analysed: the uncommitted one, the last commit, or none. */
  diffScope?: 'none' | 'workingTree' | 'lastCommit';
  /** A book's fact markers were read and compared with the change. */
  factsChecked?: boolean;
}

// --------------------------------------------------------- knowledge index

export interface KnowledgeBuildResult {
  factCount: number;
  symbolCount: number;
  fileCount: number;
  rebuilt: boolean;
}

export interface FactMapEntry {
  id: string;
  chapterId: string;
  chapterTitle: string;
  filePath: string;
  startLine: number;
  endLine: number;
  paragraphId?: string;
  contextSnippet?: string;
}

export interface BookLinkEntry {
  filePath: string;
  name: string;
  kind: string;
  startLine: number;
  endLine: number;
  chapterIds: string[];
  factIds: string[];
}

export interface FileKnowledge {
  facts: FactMapEntry[];
  links: BookLinkEntry[];
  referencedRanges: { startLine: number; endLine: number }[];
}

export interface KnowledgeSearchItem {
  id: string;
  category: string;
  title: string;
  subtitle?: string;
  badge?: string;
  filePath?: string;
  startLine?: number;
  endLine?: number;
  chapterId?: string;
  chapterTitle?: string;
  snippet?: string;
  concepts?: string[];
  stepId?: string;
  /** A learning step's title and reason as message keys with their values. */
  titleMessage?: MapText;
  subtitleMessage?: MapText;
}

export interface KnowledgeSearchResult {
  query: string;
  total: number;
  items: KnowledgeSearchItem[];
}

export interface CodeLineExplanationRecord {
  lineNumber?: number;
  sourceLine: string;
  explanation: string;
}

export interface FourLayerExplainRecord {
  id: string;
  projectId: string;
  symbolName: string;
  filePath: string;
  architectureContext: string;
  responsibility: string;
  codeDeepDive: string;
  designRationale: string;
  summary?: string;
  lineByLine?: CodeLineExplanationRecord[];
  snippetStartLine?: number;
  snippetEndLine?: number;
  updatedAt: string;
}

// ------------------------------------------------------------------ export

export interface BookExportSection {
  title: string;
  markdown: string;
}

export interface MermaidExportAsset {
  id: string;
  pngBase64: string;
}

export interface BookExportInput {
  sections: BookExportSection[];
  mermaidAssets: MermaidExportAsset[];
  /** For a book without records of its own (the built-in sample): its title and language. */
  title?: string;
  language?: string;
}

export interface ExportResult {
  exportPath: string;
  format: 'epub' | 'pdf';
}

// ----------------------------------------------------------------- account

export interface AccountState {
  apiBase: string;
  loggedIn: boolean;
  user: Record<string, unknown> | null;
  officialBuild: boolean;
  reachable: boolean;
  connectError: string | null;
}

export interface CaptchaChallenge {
  challenge_id: string;
  target_x: number;
  notch_y: number;
  bg_theme: number;
}

export interface CaptchaVerifyResult {
  ok: boolean;
  captcha_token: string;
}

export interface CaptchaTrajectoryPoint {
  x: number;
  y: number;
  t: number;
}

export interface StatEvent {
  event_name: string;
  properties: Record<string, unknown>;
  timestamp: string | number;
}

export interface SendCodeReply {
  ok: boolean;
  dev_code?: string;
  [extra: string]: unknown;
}

export interface SessionTokensReply {
  access_token: string;
  refresh_token: string;
  [extra: string]: unknown;
}

export interface FeedbackForm {
  category: string;
  title: string;
  body: string;
  contact?: string;
  attachLogs?: boolean;
}

/** A reply of the account service, passed on unchanged by the host. */
export type AccountServiceReply = Record<string, unknown>;
