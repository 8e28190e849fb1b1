import './app/i18n';
import './app/styles/index.css';
import { startWindow } from './app/entry';

const started = startWindow();

// End-to-end tests reach the language-model client and the window openers only
// under WebDriver. The client's code (about a megabyte) loads a second after
// the window's first frame, so a driven window starts as a user's does and
// its timings are the user's.
const CLIENT_HOOK_DELAY_MS = 1000;
if (navigator.webdriver) void import('./app/automation').then((m) => m.exposeWindowsForAutomation());
if (navigator.webdriver) {
  void started
    .then(() => new Promise((later) => requestAnimationFrame(() => setTimeout(later, CLIENT_HOOK_DELAY_MS))))
    .then(() => import('./llm/automation'))
    .then((m) => m.exposeForAutomation());
}
