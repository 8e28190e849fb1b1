// Types of the test peers, for tests written in TypeScript.
export interface LoggedRequest {
  method: string;
  path: string;
  /** Secret headers (Authorization, x-api-key, …) read "<redacted>". */
  headers: Record<string, string | string[] | undefined>;
  body: any;
  rawBody: string;
  /** The client went away before the reply was complete. */
  closedEarly: boolean;
  finished: boolean;
}

export interface Peer {
  port: number;
  url: string;
  log: LoggedRequest[];
  sawKey(key: string, index?: number): boolean;
  close(): Promise<void>;
}

export type ScriptedReply =
  | { text: string; finishReason?: string | null; stopReason?: string; end?: false }
  | { chunks: string[]; gate?: boolean; delayMs?: number; finishReason?: string | null; stopReason?: string; end?: false }
  | { status: number; message?: string; retryAfter?: number }
  | { raw: string; status?: number; contentType?: string };

export declare class Script {
  push(...replies: ScriptedReply[]): void;
  release(): void;
}

export interface ScriptedPeer extends Peer {
  script: Script;
}

export declare function startOpenAiPeer(options?: { models?: string[]; prefix?: string }): Promise<
  ScriptedPeer & { chatRequests(): LoggedRequest[] }
>;
export declare function startAnthropicPeer(options?: { models?: string[] }): Promise<ScriptedPeer>;
export declare function startOllamaPeer(options?: { models?: string[] }): Promise<Peer>;

export interface UpdateLatestReply {
  version?: string;
  is_force?: boolean;
  min_version?: string;
  notes?: string;
  download_url?: string;
  pub_date?: string;
}
export interface AccountReport {
  path: '/v1/feedback' | '/v1/crash/report' | '/v1/stat/batch';
  /** The parsed JSON body; null when the body was null or not JSON. */
  body: unknown;
  /** Whether the request carried an Authorization header (its value is never kept). */
  authorized: boolean;
}
export declare const NO_UPDATE: UpdateLatestReply;
/** The one slider captcha the account peer hands out ("/v1/auth/captcha/challenge"). */
export declare const CAPTCHA: { challenge_id: string; target_x: number; notch_y: number; bg_theme: number };
/** "/v1/auth/captcha/verify" passes when |user_x - target_x| is at most this many pixels. */
export declare const CAPTCHA_TOLERANCE: number;
/** The code every "/v1/auth/send-code" answers in "dev_code" and "/v1/auth/verify-code" accepts. */
export declare const DEV_CODE: string;
/** The password "/v1/auth/login-password" accepts until it is set or reset. */
export declare const DEFAULT_PASSWORD: string;
export declare function startAccountPeer(options?: {
  update?: UpdateLatestReply | { status: number; body?: unknown };
  user?: Record<string, unknown>;
  /** The tokens the service accepts and the sign-ins issue. */
  accessToken?: string;
  refreshToken?: string;
  /** Default DEFAULT_PASSWORD. */
  password?: string;
  /** Send-code asks for a one-use captcha token from a passed captcha; default true. */
  requireCaptcha?: boolean;
}): Promise<
  Peer & {
    setUpdate(reply: UpdateLatestReply | { status: number; body?: unknown }): void;
    /** POST "/v1/feedback", "/v1/crash/report" and "/v1/stat/batch", in the order received. */
    reports: AccountReport[];
    /** The "/v1/me" object as it stands; binding, unbinding and passwords update it. */
    readonly user: Record<string, unknown>;
    /** The account was deleted and nobody signed in since ("/v1/me" then answers 401). */
    readonly deleted: boolean;
    /** Whether this is the password the peer accepts now. */
    passwordIs(candidate: string): boolean;
    /** Logged bodies show passwords, captcha tokens and refresh tokens as "<redacted>". */
    requestsTo(path: string): LoggedRequest[];
  }
>;

/** The prompt kinds the scripted model peer tells apart. */
export type PromptKind =
  | 'outline'
  | 'topic'
  | 'chapter'
  | 'polish'
  | 'frontmatter'
  | 'repair'
  | 'map'
  | 'translation'
  | 'repBrief'
  | 'repParagraphs'
  | 'repTopics'
  | 'followUp'
  | 'comprehension'
  | 'fourLayer'
  | 'codeSelection'
  | 'readerSelection'
  | 'deepDive'
  | 'fallback'
  | 'other';

export type ScriptedFault =
  | { status: number; message?: string; retryAfter?: number }
  | { delayMs: number }
  | { hold: true }
  | { truncate: true }
  | { cut: true }
  | { stall: true }
  | { reset: true }
  | { finishReason: string | null }
  | { unfinished: true }
  | { oversize: number }
  | { invalidJson: true }
  | { empty: true }
  | { short: true }
  | { raw: string; status?: number; contentType?: string }
  | { noChoices: true }
  | { nullContent: true }
  | { text: string }
  | { chunks: string[]; gate?: boolean; delayMs?: number };

export interface FaultRule {
  kind?: PromptKind;
  /** A text the request's prompts must hold. */
  match?: string;
  /** Matching requests let through before the fault applies (default 0). */
  skip?: number;
  /** Matching requests that get the fault (default 1). */
  times?: number;
  fault: ScriptedFault;
}

export interface ScriptedRequest {
  kind: PromptKind;
  /** For a plain-text retry, the kind it retries; else the kind itself. */
  of: PromptKind;
  system: string;
  user: string;
  body: any;
  entry: LoggedRequest;
  /** performance.now() when the request arrived and when its answer was sent (0 until then). */
  receivedAt: number;
  answeredAt: number;
  /** Set once the connection closed: true when the client hung up before the answer was complete. */
  aborted?: boolean;
}

type Answer = string | object | ((request: ScriptedRequest) => string | object);

export interface Scenario {
  outline?: Answer;
  topic?: Answer;
  chapter?: Answer;
  polish?: Answer;
  frontmatter?: Answer;
  repair?: Answer;
  map?: Answer;
  translation?: Answer;
  repBrief?: Answer;
  repParagraphs?: Answer;
  repTopics?: Answer;
  followUp?: Answer;
  comprehension?: Answer;
  fourLayer?: Answer;
  codeSelection?: Answer;
  readerSelection?: Answer;
  deepDive?: Answer;
  other?: Answer;
  /** Chapter answers by chapter order. */
  chapters?: Record<string, Answer>;
  chapterCount?: number;
  delayMs?: number;
  faults?: FaultRule[];
}

export declare function classifyRequest(body: unknown): { kind: PromptKind; of: PromptKind; system: string; user: string };
export declare function slicedFiles(user: string): { path: string; first: number; last: number }[];
export declare function startScriptedPeer(options?: { scenario?: Scenario; scenarioFile?: string; models?: string[] }): Promise<
  Peer & {
    requests: ScriptedRequest[];
    requestsOf(kind: PromptKind): ScriptedRequest[];
    fault(...rules: FaultRule[]): void;
    setScenario(patch: Scenario): void;
    release(): void;
    /** How many requests are held now. */
    held(): number;
    waitFor(kind: PromptKind, count?: number): Promise<void>;
    reset(): void;
  }
>;

export interface GitPeer {
  port: number;
  url: string;
  /** The folder holding the served bare repositories. */
  root: string;
  log: { method: string; path: string }[];
  /** Makes `<name>.git` with these files in one commit and answers its clone address. */
  createRepository(name: string, files: Record<string, string>): string;
  close(): Promise<void>;
}

export declare function startGitPeer(options?: { root?: string }): Promise<GitPeer>;
