// The account host answers some failures in its own (Chinese) words; these
// are the ones a user meets while setting up, given in the interface language.
import type { TFunction } from 'i18next';

/** "连不上[本地]账号服务 <address>。<hint>详情：<cause>" */
const UNREACHABLE = /^连不上(?:本地)?账号服务 (\S+?)。([^]*?)详情：([^]*)$/;

/** A host error text in the interface language; texts it does not know stay as they are. */
export function accountErrorText(text: string, t: TFunction): string {
  const unreachable = UNREACHABLE.exec(text);
  if (unreachable) {
    const [, url, hint, detail] = unreachable;
    const key = hint.includes('本地账号服务') ? 'setupTexts.localAccountUnreachable' : 'setupTexts.accountUnreachable';
    return t(key, { url, detail, interpolation: { escapeValue: false } });
  }
  if (text === '未登录') return t('setupTexts.notSignedIn');
  return text;
}
