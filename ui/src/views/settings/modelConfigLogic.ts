// The model settings page's rules, apart from the view: filling the form for a
// provider, the two "configured" rules, and the configuration a save or a
// clear writes.
import type { LlmConfig, LlmProviderConfig } from '../../api';
import { findProviderPreset, isValidApiKey, normalizeBaseUrl, QWEN_PAYG_HOST } from '../../llm';

export const QWEN_PAYG_BASE_URL = `https://${QWEN_PAYG_HOST}/compatible-mode/v1`;
export const DASHSCOPE_HOST = 'dashscope.aliyuncs.com';
export const DASHSCOPE_BASE_URL = `https://${DASHSCOPE_HOST}/compatible-mode/v1`;
export const QWEN_TOKEN_PLAN_BASE_URL = 'https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1';
export const OLLAMA_LOCAL_BASE_URL = 'http://localhost:11434/v1';
export const LM_STUDIO_BASE_URL = 'http://localhost:1234/v1';

/** The ordered list without empty entries or repeats. */
export function uniqueModels(...lists: (readonly string[] | undefined)[]): string[] {
  const out: string[] = [];
  for (const list of lists) {
    for (const item of list ?? []) {
      if (item && !out.includes(item)) out.push(item);
    }
  }
  return out;
}

/** A base address on Alibaba's Qwen platform. */
export function isQwenPlatform(baseUrl: string): boolean {
  return ['qianwen', 'dashscope', 'aliyun'].some((w) => baseUrl.includes(w));
}

/** Configured in the stored settings: drives the badges and the clear button. */
export function isStoredConfigured(providerId: string, entry: LlmProviderConfig | undefined): boolean {
  // A local Ollama needs no key, but it counts as configured only once its settings were saved.
  if (!entry) return false;
  if (providerId === 'ollama') return true;
  if (providerId === 'custom' && entry.baseUrl.trim() !== '') return true;
  return entry.apiKey.trim() !== '';
}

/**
 * Whether a just-saved provider can be used: the same key rule as the
 * language-model client and the host's key status.
 */
export function isUsableAfterSave(providerId: string, baseUrl: string, apiKey: string): boolean {
  if (providerId === 'ollama') return true;
  if (providerId === 'custom' && baseUrl !== '') return true;
  return isValidApiKey(apiKey);
}

export interface ProviderForm {
  apiKey: string;
  baseUrl: string;
  selectedModel: string;
  options: string[];
}

export function formFor(config: LlmConfig | null, providerId: string): ProviderForm {
  const preset = findProviderPreset(providerId);
  const entry = config?.providers?.[providerId];
  const selectedModel = entry?.model || preset.defaultModel;
  return {
    apiKey: entry?.apiKey ?? '',
    baseUrl: entry && typeof entry.baseUrl === 'string' ? entry.baseUrl : preset.defaultBaseUrl,
    selectedModel,
    options: uniqueModels(preset.presetModels, entry?.customModels, [selectedModel]),
  };
}

/** The base address used for a test or a save; empty when there is none. */
export function effectiveBaseUrl(providerId: string, field: string): string {
  return normalizeBaseUrl(field) || findProviderPreset(providerId).defaultBaseUrl;
}

export interface SaveInput {
  providerId: string;
  apiKey: string;
  baseUrl: string;
  selectedModel: string;
  customModel: string;
  options: string[];
}

/** The configuration a save writes, or null without a base address. */
export function configToSave(stored: LlmConfig | null, input: SaveInput): LlmConfig | null {
  const preset = findProviderPreset(input.providerId);
  const typed = input.customModel.trim();
  const model = typed || input.selectedModel || preset.defaultModel;
  const baseUrl = effectiveBaseUrl(input.providerId, input.baseUrl);
  if (!baseUrl) return null;
  const entry: LlmProviderConfig = {
    providerId: input.providerId,
    apiKey: input.apiKey.trim(),
    baseUrl,
    model,
    customModels: uniqueModels(input.options, typed ? [typed] : []),
  };
  return {
    activeProviderId: input.providerId,
    providers: { ...(stored?.providers ?? {}), [input.providerId]: entry },
  };
}

/** The stored configuration without one provider's entry. */
export function configWithout(stored: LlmConfig, providerId: string): LlmConfig {
  const providers = { ...stored.providers };
  delete providers[providerId];
  return { ...stored, providers };
}
