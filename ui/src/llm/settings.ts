// Key and address clean-up, the active provider's settings, and the factory
// that turns them into AI SDK model handles.
import { KeyedError, worded } from '../app/notices';
import type { LanguageModel } from 'ai';
import { getApiKey, getLlmConfig } from '../api';
import { llmFetch } from './fetch';
import { DEEPSEEK_DEFAULT_BASE_URL, MODEL_ROLES, findProviderPreset, providerMessageName } from './providers';

export interface ResolvedLlmSettings {
  providerId: string;
  apiKey: string;
  baseUrl: string;
  model: string;
}

/** Returns a model handle for a requested model id (an entry of MODEL_ROLES). */
export type ModelSelector = (modelId: string) => LanguageModel;

/** Sent to keyless local servers, which ignore it; the SDK insists on some key. */
const KEYLESS_PLACEHOLDER = 'quorvelant-local';
export const KEYLESS_PROVIDERS: ReadonlySet<string> = new Set(['ollama', 'custom']);

const SEPARATORS = /[\s\u3000,\uFF0C;\uFF1B]+/u;

/** Keeps the first token of a pasted key, without quotes, invisible or non-ASCII characters. */
export function sanitizeApiKey(value: unknown): string {
  if (typeof value !== 'string' || value === '') return '';
  let key = value.replace(/^\uFEFF/, '');
  key = key.replace(/\u200B|\u200C|\u200D|\uFEFF/g, '');
  key = key.trim();
  key = key.replace(/^['"`]+/, '').replace(/['"`]+$/, '');
  key = key.split(SEPARATORS)[0] ?? '';
  return key.replace(/[^\x21-\x7E]/g, '');
}

export function isValidApiKey(value: unknown): boolean {
  const key = sanitizeApiKey(value);
  return key.length >= 8 && /^[\x21-\x7E]+$/.test(key);
}

/** Trims a base address and drops a pasted "/chat/completions" or "/messages" endpoint. */
export function normalizeBaseUrl(value: string | null | undefined): string {
  if (!value) return '';
  let url = value.trim().replace(/\/+$/, '');
  if (url.endsWith('/chat/completions')) url = url.slice(0, -'/chat/completions'.length);
  else if (url.endsWith('/messages')) url = url.slice(0, -'/messages'.length);
  return url.replace(/\/+$/, '');
}

/**
 * The active provider's settings as stored by the host. An empty stored base
 * address means the provider's own published address; a provider without one
 * (`custom`) resolves to an empty address, which createLanguageModel refuses.
 */
export async function resolveLlmSettings(): Promise<ResolvedLlmSettings> {
  try {
    const config = await getLlmConfig();
    const providerId = config.activeProviderId || 'deepseek';
    const entry = config.providers?.[providerId];
    if (entry) {
      const stored = normalizeBaseUrl(entry.baseUrl);
      const preset = findProviderPreset(providerId);
      const ownDefault = preset.id === providerId ? preset.defaultBaseUrl : '';
      return {
        providerId,
        apiKey: sanitizeApiKey(entry.apiKey ?? ''),
        baseUrl: stored || normalizeBaseUrl(ownDefault),
        model: entry.model || 'deepseek-chat',
      };
    }
  } catch {
    // An unreadable configuration falls back to the single legacy key.
  }
  const legacy = await getApiKey();
  return {
    providerId: 'deepseek',
    apiKey: sanitizeApiKey(legacy),
    baseUrl: DEEPSEEK_DEFAULT_BASE_URL,
    model: 'deepseek-chat',
  };
}

/** The provider whose settings the last model handles were made from. */
let lastProviderId = '';
export function lastConfiguredProviderId(): string {
  return lastProviderId;
}

/** Reads the settings anew and returns the model selector for them. */
export async function createLanguageModel(): Promise<ModelSelector> {
  const settings = await resolveLlmSettings();
  const { providerId, apiKey, baseUrl, model } = settings;
  lastProviderId = providerId;
  if (!KEYLESS_PROVIDERS.has(providerId) && !isValidApiKey(apiKey)) {
    throw new KeyedError('messages.llm.keyMissing', { name: worded(() => providerMessageName(providerId)) });
  }
  if (!baseUrl) {
    throw new KeyedError('messages.llm.baseUrlMissing', { name: worded(() => providerMessageName(providerId)) });
  }

  // The services' clients are fetched with the first model handle: no window
  // needs them to draw, and every window would otherwise load and keep them.
  if (providerId === 'anthropic') {
    const { createAnthropic } = await import('@ai-sdk/anthropic');
    const anthropic = createAnthropic({ apiKey, baseURL: baseUrl, fetch: llmFetch(providerId) });
    return () => anthropic.messages(model);
  }

  const { createOpenAI } = await import('@ai-sdk/openai');
  const openai = createOpenAI({
    apiKey: apiKey || KEYLESS_PLACEHOLDER,
    baseURL: baseUrl,
    fetch: llmFetch(providerId),
  });
  return (requested: string) => openai.chat(chatModelId(providerId, model, requested));
}

/**
 * DeepSeek's reasoning models cannot answer analysis requests in JSON mode, so
 * such a request goes to its chat model. Other services keep the configured
 * name: their R1 models are the only ones they serve under it.
 */
export function chatModelId(providerId: string, configured: string, requested: string): string {
  if (providerId !== 'deepseek' || requested !== MODEL_ROLES.analysis) return configured;
  const lower = configured.toLowerCase();
  return lower.includes('reasoner') || lower.includes('-r1') ? 'deepseek-chat' : configured;
}
