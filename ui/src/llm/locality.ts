// Whether project source sent to the language model stays on this machine:
// true while no model can be reached, or while the configured model's address
// is a loopback host (a local Ollama or LM Studio, or any local server).
import { KEYLESS_PROVIDERS, isValidApiKey, resolveLlmSettings, type ResolvedLlmSettings } from './settings';

/** Whether an address names this machine: localhost, 127.0.0.0/8 or ::1. */
export function isLoopbackUrl(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (host === 'localhost' || host.endsWith('.localhost')) return true;
  if (host === '[::1]' || host === '::1') return true;
  return /^127(\.\d{1,3}){3}$/.test(host);
}

/** Whether these settings let the application call a model at all. */
export function canReachModel(settings: ResolvedLlmSettings): boolean {
  if (!settings.baseUrl) return false;
  return KEYLESS_PROVIDERS.has(settings.providerId) || isValidApiKey(settings.apiKey);
}

/** True when excerpts of the source would be sent to a model on another machine. */
export function sourceLeavesMachine(settings: ResolvedLlmSettings): boolean {
  return canReachModel(settings) && !isLoopbackUrl(settings.baseUrl);
}

/** Reads the settings; an unreadable configuration counts as no model. */
export async function readSourceLeavesMachine(): Promise<boolean> {
  try {
    return sourceLeavesMachine(await resolveLlmSettings());
  } catch {
    return false;
  }
}
