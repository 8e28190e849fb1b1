// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { identifierProblem, isLocalAccountBase, normalizeCode, normalizeIdentifier, userContacts } from './accountLogic';

describe('identifier normalisation', () => {
  it.each([
    ['+86 138-0013-8000', 'phone', '13800138000'],
    ['００８６ 138 0013 8000', 'phone', '13800138000'],
    ['０１３８００１３８０００', 'phone', '13800138000'],
    ['013800138000', 'phone', '13800138000'],
    ['8613800138000', 'phone', '13800138000'],
    ['01380013800', 'phone', '01380013800'],
    ['no digits', 'phone', 'no digits'],
    ['   ', 'phone', ''],
    ['  Foo.Bar@Example.COM ', 'email', 'foo.bar@example.com'],
  ] as const)('%j as %s gives %j', (text, kind, expected) => {
    expect(normalizeIdentifier(text, kind)).toBe(expected);
  });

  it.each([
    ['', 'phone', { key: 'account.enterPhoneOrEmail' }],
    ['1380013800', 'phone', { key: 'account.phoneLengthError', options: { len: 10 } }],
    ['23800138000', 'phone', { key: 'account.phoneStartError' }],
    ['13800138000', 'phone', null],
    ['foo@example', 'email', { key: 'account.emailFormatError' }],
    ['example.com', 'email', { key: 'account.emailFormatError' }],
    ['foo@example.com', 'email', null],
  ] as const)('%j as %s is judged %j', (text, kind, problem) => {
    expect(identifierProblem(text, kind)).toEqual(problem);
  });

  it('keeps the first six ASCII or full-width digits of a code', () => {
    expect(normalizeCode(' １２3-45６789')).toBe('123456');
  });

  it('counts a base as local when it names the loopback anywhere', () => {
    expect([
      isLocalAccountBase('http://127.0.0.1:8787'),
      isLocalAccountBase('http://localhost'),
      isLocalAccountBase('https://api.quorvelant.app'),
    ]).toEqual([true, true, false]);
  });
});

describe('userContacts', () => {
  it('shows the first non-empty value and lets has_* flags win over what is shown', () => {
    expect(userContacts({ phone_masked: '', phone: '138****8000', email_raw_hint: 'a@b.c', has_email: false })).toEqual({
      phone: '138****8000',
      email: 'a@b.c',
      hasPhone: true,
      hasEmail: false,
      hasPassword: false,
    });
    expect(userContacts(null).hasPhone).toBe(false);
    expect(userContacts({ has_password: 1 }).hasPassword).toBe(false);
  });
});
