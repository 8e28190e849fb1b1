import './app/i18n';
import './app/styles/index.css';
import { startWindow } from './app/entry';
import { markFirstAppearances } from './app/firstAppearance';

// Under WebDriver, the moments the views first appear are marked for the
// tests and benchmarks that time them.
if (navigator.webdriver) markFirstAppearances();

const started = startWindow();

// End-to-end tests reach the window openers only under WebDriver, once the
// window has started (a page made ahead of time: once a window has taken it
// over); the language-model client's code (about a megabyte) loads only when
// a test asks for it, so a driven window starts with its own code alone, as a
// user's does.
if (navigator.webdriver) {
  void started.then(() => import('./app/automation')).then((m) => m.exposeWindowsForAutomation());
}
