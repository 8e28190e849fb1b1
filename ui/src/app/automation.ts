// For end-to-end tests only: when the page is driven by WebDriver, the window
// openers, the open-settings request, a loader of the language-model client
// (whose code loads only when a test asks) and the count of host calls still
// unanswered are reachable from test scripts as
// `window.__QUORVELANT_AUTOMATION__`, so a test can open and address windows
// the way the views do, and wait until a view has its data. Nothing is
// exposed otherwise.
import { hostCallsInFlight } from '../shell/core';
import { openCodeWindow, openProjectMapWindow, openReaderWindow, requestOpenSettings } from './windows';

export function exposeWindowsForAutomation(): void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return;
  window.__QUORVELANT_AUTOMATION__ = {
    ...window.__QUORVELANT_AUTOMATION__,
    openReaderWindow,
    openCodeWindow,
    openProjectMapWindow,
    requestOpenSettings,
    hostCallsInFlight,
    loadModelClient: () => import('../llm/automation').then((m) => m.exposeForAutomation()),
  };
}
