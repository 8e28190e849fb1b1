// For end-to-end tests only: when the page is driven by WebDriver, the
// language-model client and the host-backed fetch are reachable from test
// scripts as `window.__QUORVELANT_AUTOMATION__`, so a test can run them
// against loopback peers through the real host. Nothing is exposed otherwise.
import i18next from 'i18next';
import { z } from 'zod';
import { fetch as shellFetch } from '../shell/http';
import { describeLlmError } from './errors';
import { MODEL_ROLES } from './providers';
import { MODEL_RETRY } from './retry';
import { createLanguageModel } from './settings';
import { generateStructured } from './structured';

declare global {
  interface Window {
    __QUORVELANT_AUTOMATION__?: Record<string, unknown>;
  }
}

export function exposeForAutomation(): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  window.__QUORVELANT_AUTOMATION__ = {
    ...window.__QUORVELANT_AUTOMATION__,
    fetch: shellFetch,
    createLanguageModel,
    generateStructured,
    describeLlmError,
    MODEL_ROLES,
    MODEL_RETRY,
    changeLanguage: (language: string) => i18next.changeLanguage(language).then(() => undefined),
    z,
  };
}
