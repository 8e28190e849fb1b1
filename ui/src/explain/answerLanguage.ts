// The language an explanation is written in: the interface's. The prompt
// files are written for Simplified Chinese and ask for "中文 Markdown"; for
// any other interface language that request names the interface language
// instead, and one line more says so. A Simplified Chinese interface sends
// the prompts exactly as written.
import i18next from 'i18next';
import { getLanguagePack, normalizeBookLanguage } from '../pipeline/languagePacks';

/** The interface language as a language the model writes in. */
export const answerLanguage = (language: string = i18next.language) => normalizeBookLanguage(language);

/** A system prompt asking for answers in `language` (the interface language by default). */
export function inAnswerLanguage(system: string, language: string = i18next.language): string {
  const code = answerLanguage(language);
  if (code === 'zh-CN') return system;
  const name = getLanguagePack(code).outputLanguageName;
  return (
    system.replace(/中文 ?Markdown/g, `${name} Markdown`) +
    `\n\nAnswer in ${name}: write every sentence, heading, list item and label in ${name}; ` +
    'code, identifiers and file paths stay exactly as written.'
  );
}
