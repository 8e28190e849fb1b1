// The account host answers some failures in its own (Chinese) words; these
// are the ones a user meets while setting up, given in the interface language.
// A connection that failed is said with its cause in the interface language,
// never with the HTTP client's own words and the address they repeat.
import type { TFunction } from 'i18next';
import { transportCause, transportReason } from '../../api/transport';

/** "连不上[本地]账号服务 <address>。<hint>详情：<cause>" */
const UNREACHABLE = /^连不上(?:本地)?账号服务 (\S+?)。([^]*?)详情：([^]*)$/;

/** The cause of a failed connection as a short note, in the interface language when it is a known one. */
function causeNote(detail: string, t: TFunction): string {
  const cause = transportCause(detail);
  const text = cause ? t(`messages.transport.${cause}`) : transportReason(detail);
  return text ? t('messages.llm.networkDetail', { detail: text, interpolation: { escapeValue: false } }) : '';
}

/** A host error text in the interface language; texts it does not know stay as they are. */
export function accountErrorText(text: string, t: TFunction): string {
  const unreachable = UNREACHABLE.exec(text);
  if (unreachable) {
    const [, url, hint, detail] = unreachable;
    const key = hint.includes('本地账号服务') ? 'setupTexts.localAccountUnreachable' : 'setupTexts.accountUnreachable';
    return t(key, { url, cause: causeNote(detail, t), interpolation: { escapeValue: false } });
  }
  if (text === '未登录') return t('setupTexts.notSignedIn');
  return text;
}

/**
 * The account panel's line for a service it cannot reach: the service's
 * address and the cause when the host named them, said once; else the
 * general sentence with the host's text after it.
 */
export function accountConnectErrorText(connectError: string | null | undefined, t: TFunction, gap = ' '): string {
  if (connectError && UNREACHABLE.test(connectError)) return accountErrorText(connectError, t);
  const general = t('account.connectError');
  return connectError ? `${general}${gap}(${accountErrorText(connectError, t)})` : general;
}
