import './app/i18n';
import './app/styles/index.css';
import { startWindow } from './app/entry';

void startWindow();

// End-to-end tests reach the language-model client and the window openers only
// under WebDriver.
if (navigator.webdriver) void import('./llm/automation').then((m) => m.exposeForAutomation());
if (navigator.webdriver) void import('./app/automation').then((m) => m.exposeWindowsForAutomation());
