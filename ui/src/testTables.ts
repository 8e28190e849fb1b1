// Every message table in the window's translation library at once, for tests
// that look texts up in several languages or right after start-up (a window
// itself loads only its own language's table).
import i18n from './app/i18n';
import { MESSAGE_TABLES } from './locales/all';

for (const [code, table] of Object.entries(MESSAGE_TABLES)) i18n.addResourceBundle(code, 'translation', table.translation);
