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
  | { text: string }
  | { chunks: string[]; gate?: boolean; delayMs?: number }
  | { status: number; message?: string }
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
export declare function startAccountPeer(options?: {
  update?: UpdateLatestReply | { status: number; body?: unknown };
  user?: Record<string, unknown>;
  accessToken?: string;
  refreshToken?: string;
}): Promise<
  Peer & {
    setUpdate(reply: UpdateLatestReply | { status: number; body?: unknown }): void;
    /** POST "/v1/feedback", "/v1/crash/report" and "/v1/stat/batch", in the order received. */
    reports: AccountReport[];
    requestsTo(path: string): LoggedRequest[];
  }
>;
