// The account panel's pure rules: identifier and code normalisation, the
// identifier checks, and what the panel reads of the signed-in user.

export type IdentifierKind = 'phone' | 'email';

/** A message key with its options, for the panel's error line. */
export interface Problem {
  key: string;
  options?: Record<string, number | string>;
}

/** Whether an account service address points at this machine. */
export function isLocalAccountBase(base: string): boolean {
  return base.includes('127.0.0.1') || base.includes('localhost');
}

/** Turns full-width digits (U+FF10 to U+FF19) into "0" to "9". */
function asciiDigits(text: string): string {
  return text.replace(/[\uFF10-\uFF19]/g, (d) => String.fromCharCode(d.charCodeAt(0) - 0xff10 + 0x30));
}

/** The identifier as the service expects it: a lower-case e-mail or the bare mobile digits. */
export function normalizeIdentifier(text: string, kind: IdentifierKind): string {
  const trimmed = text.trim();
  if (!trimmed) return '';
  if (kind === 'email') return trimmed.toLowerCase();
  let digits = asciiDigits(trimmed).replace(/\D/g, '');
  if (!digits) return trimmed;
  if (digits.startsWith('0086')) digits = digits.slice(4);
  else if (digits.startsWith('86')) digits = digits.slice(2);
  else if (digits.length === 12 && digits.startsWith('01')) digits = digits.slice(1);
  return digits;
}

/** The first failed check of a normalised identifier, or null when it passes. */
export function identifierProblem(normalized: string, kind: IdentifierKind): Problem | null {
  if (!normalized) return { key: 'account.enterPhoneOrEmail' };
  if (kind === 'phone') {
    if (normalized.length !== 11) return { key: 'account.phoneLengthError', options: { len: normalized.length } };
    if (!normalized.startsWith('1')) return { key: 'account.phoneStartError' };
    return null;
  }
  if (!normalized.includes('@') || !normalized.includes('.')) return { key: 'account.emailFormatError' };
  return null;
}

/** The verification code of a code sign-in: ASCII digits only, at most six. */
export function normalizeCode(text: string): string {
  return asciiDigits(text).replace(/\D/g, '').slice(0, 6);
}

/** The reset tab sends its code to an e-mail address when the text has an "@". */
export function resetKind(text: string): IdentifierKind {
  return text.includes('@') ? 'email' : 'phone';
}

export interface UserContacts {
  phone: string;
  email: string;
  hasPhone: boolean;
  hasEmail: boolean;
  hasPassword: boolean;
}

function firstText(user: Record<string, unknown>, keys: string[]): string {
  for (const key of keys) {
    const value = user[key];
    if (value !== undefined && value !== null && String(value) !== '') return String(value);
  }
  return '';
}

/** What the panel shows of the signed-in user and which contacts count as bound. */
export function userContacts(user: Record<string, unknown> | null | undefined): UserContacts {
  const u = user ?? {};
  const phone = firstText(u, ['phone_masked', 'phone', 'phone_raw_hint']);
  const email = firstText(u, ['email_masked', 'email', 'email_raw_hint']);
  return {
    phone,
    email,
    hasPhone: u.has_phone !== undefined ? Boolean(u.has_phone) : phone !== '',
    hasEmail: u.has_email !== undefined ? Boolean(u.has_email) : email !== '',
    hasPassword: u.has_password === true,
  };
}

/** The optional "message" of a service answer. */
export function replyMessage(reply: unknown): string | null {
  if (reply && typeof reply === 'object' && 'message' in reply) {
    const message = (reply as Record<string, unknown>).message;
    if (typeof message === 'string' && message) return message;
  }
  return null;
}

/** The access token of a sign-in answer, when it carries one. */
export function hasAccessToken(reply: unknown): boolean {
  if (!reply || typeof reply !== 'object') return false;
  const token = (reply as Record<string, unknown>).access_token;
  return typeof token === 'string';
}

export const LOCAL_DEV_CODE = '472951';
export const GITHUB_POLL_MS = 1500;
export const GITHUB_LIMIT_MS = 300000;
