import './app/i18n';
import './app/styles/index.css';
import { startWindow } from './app/entry';

void startWindow();

// End-to-end tests reach the window openers only under WebDriver; the
// language-model client's code (about a megabyte) loads only when a test asks
// for it, so a driven window starts with its own code alone, as a user's does.
if (navigator.webdriver) void import('./app/automation').then((m) => m.exposeWindowsForAutomation());
