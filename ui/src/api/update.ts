// Asks the account service whether a newer version of the application exists.
import { selectHttpFetch } from '../shell/http';
import { accountGetState } from './commands';

/** The version this interface compares against. */
export const APP_VERSION = '1.0.0';
export const PUBLIC_ACCOUNT_API_BASE = 'https://api.quorvelant.app';
export const LOCAL_ACCOUNT_API_BASE = 'http://127.0.0.1:8787';
export const PRODUCT_WEBSITE = 'https://quorvelant.app';
/** The product's download page, where every platform's package is offered. */
export const PRODUCT_DOWNLOAD_PAGE = `${PRODUCT_WEBSITE}/downloads`;

export interface UpdateInfo {
  hasUpdate: boolean;
  isForce: boolean;
  version?: string;
  minVersion?: string;
  releaseNotes?: string;
  downloadUrl?: string;
  pubDate?: string;
  /** Set when the update service gave no usable answer: nothing is known about newer versions. */
  unreachable?: boolean;
}

function versionParts(text: string): number[] {
  const plain = text.startsWith('v') ? text.slice(1) : text;
  return plain
    .split('.')
    .map((part) => Number.parseInt(part, 10))
    .filter((part) => !Number.isNaN(part));
}

/** Whether `candidate` is a later version than `current`, part by part. */
export function isNewerVersion(candidate: string, current: string): boolean {
  const a = versionParts(candidate);
  const b = versionParts(current);
  for (let i = 0; i < Math.max(a.length, b.length); i += 1) {
    const left = a[i] ?? 0;
    const right = b[i] ?? 0;
    if (left !== right) return left > right;
  }
  return false;
}

const NO_UPDATE: UpdateInfo = { hasUpdate: false, isForce: false };
const NOT_CHECKED: UpdateInfo = { ...NO_UPDATE, unreachable: true };

function defaultApiBase(): string {
  const host = typeof window === 'undefined' ? '' : window.location.hostname;
  return host === 'localhost' ? LOCAL_ACCOUNT_API_BASE : PUBLIC_ACCOUNT_API_BASE;
}

function optionalText(value: unknown): string | undefined {
  return value === undefined || value === null ? undefined : String(value);
}

/** The service's answer about the newest version; any failure means no update. */
export async function checkAppUpdate(): Promise<UpdateInfo> {
  let apiBase = '';
  try {
    const state = await accountGetState();
    if (state && typeof state.apiBase === 'string') apiBase = state.apiBase;
  } catch {
    // no account state
  }
  if (!apiBase) apiBase = defaultApiBase();
  try {
    const response = await selectHttpFetch()(`${apiBase.replace(/\/+$/, '')}/v1/updater/latest`, {
      method: 'GET',
      headers: { Accept: 'application/json' },
    });
    if (!response.ok) return { ...NOT_CHECKED };
    const body: unknown = await response.json();
    if (body === null || typeof body !== 'object' || Array.isArray(body)) return { ...NOT_CHECKED };
    const reply = body as Record<string, unknown>;
    if (reply.version === undefined || reply.version === null || reply.version === '') return { ...NO_UPDATE };
    const version = String(reply.version);
    const info: UpdateInfo = {
      hasUpdate: isNewerVersion(version, APP_VERSION),
      isForce: Boolean(reply.is_force),
      version,
    };
    const extras: [keyof UpdateInfo, unknown][] = [
      ['minVersion', reply.min_version],
      ['releaseNotes', reply.notes],
      ['downloadUrl', reply.download_url],
      ['pubDate', reply.pub_date],
    ];
    for (const [key, value] of extras) {
      const text = optionalText(value);
      if (text !== undefined) (info as unknown as Record<string, unknown>)[key] = text;
    }
    return info;
  } catch {
    return { ...NOT_CHECKED };
  }
}
