// Model requests a view sends by itself (a project's map after a scan, the
// workbench's tiers) that failed: remembered with the model settings they
// were sent with, so a later visit says the failure again instead of sending
// the same requests to a service that refused them. They are sent again when
// the user asks (the view's button) or once the model settings changed. A
// failure that may pass later (the service or the way to it was down, busy or
// slow) is remembered only until the application starts again.
import type { ModelFailure } from './errors';
import { isOutage } from './retry';
import type { ResolvedLlmSettings } from './settings';

const STORAGE_KEY = 'quorvelant_failed_model_requests_v1';
/** The most failures kept; the oldest go first. */
const MAX_ENTRIES = 100;

interface RememberedFailure {
  /** The model settings the request went out with (see settingsFingerprint). */
  settings: string;
  /** What happened, worded anew in the interface language of the visit that says it. */
  failure: ModelFailure;
  at: string;
  /** The run of the application an outage was met in; none for a failure that will come back. */
  session?: string;
}

/** This run of the application: a page loads once per start. */
const SESSION = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;

/** What was asked of the model: a kind of request for one scan of a project. */
export function failureScope(kind: 'map' | 'tiers' | 'brief' | 'paragraphs' | 'topics', sourcePath: string, sourceHash?: string | null): string {
  return `${kind}\u0000${sourcePath.replace(/\\/g, '/')}\u0000${sourceHash || 'latest'}`;
}

/** FNV-1a of a text, as 8 hex digits: tells two keys apart without keeping either. */
function fingerprintOf(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

/** The model settings a request depends on, without the key itself. */
export function settingsFingerprint(settings: ResolvedLlmSettings): string {
  return [settings.providerId, settings.baseUrl, settings.model, fingerprintOf(settings.apiKey)].join('\u0000');
}

function readAll(): Record<string, RememberedFailure> {
  try {
    const parsed: unknown = JSON.parse(globalThis.localStorage.getItem(STORAGE_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, RememberedFailure>) : {};
  } catch {
    return {};
  }
}

function writeAll(entries: Record<string, RememberedFailure>): void {
  const kept = Object.entries(entries)
    .sort(([, a], [, b]) => String(b.at).localeCompare(String(a.at)))
    .slice(0, MAX_ENTRIES);
  try {
    globalThis.localStorage.setItem(STORAGE_KEY, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // Without storage a failure is simply not remembered.
  }
}

export function rememberModelFailure(scope: string, settings: string, failure: ModelFailure): void {
  const entries = readAll();
  entries[scope] = { settings, failure, at: new Date().toISOString(), ...(isOutage(failure) ? { session: SESSION } : {}) };
  writeAll(entries);
}

/**
 * The failure remembered for this scope, when it was met with the same model
 * settings and, for an outage, since the application started.
 */
export function recallModelFailure(scope: string, settings: string): ModelFailure | null {
  const entry = readAll()[scope];
  const failure = entry?.failure;
  if (!entry || entry.settings !== settings || !failure || typeof failure !== 'object' || typeof failure.kind !== 'string') return null;
  if (isOutage(failure) && entry.session !== SESSION) return null;
  return failure;
}

export function forgetModelFailure(scope: string): void {
  const entries = readAll();
  if (!(scope in entries)) return;
  delete entries[scope];
  writeAll(entries);
}
