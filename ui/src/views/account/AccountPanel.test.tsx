import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ACCOUNT_CHANGED_EVENT } from '../../api/commands';
import type { AccountState } from '../../api/types';
import i18n from '../../app/i18n';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { AccountPanel } from './AccountPanel';

// The update check's answer, set by a test; the real check runs otherwise.
const updateAnswer = vi.hoisted(() => ({ current: null as null | Record<string, unknown> }));
vi.mock('../../api/update', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../api/update')>();
  return {
    ...original,
    checkAppUpdate: async () => (updateAnswer.current ? { ...updateAnswer.current } : original.checkAppUpdate()),
  };
});

const CLOUD = 'https://api.quorvelant.app';
const LOCAL = 'http://127.0.0.1:8787';

let shell: FakeShell;
let account: AccountState;
let notices: number;
const countNotice = () => {
  notices += 1;
};

function signedOut(apiBase = CLOUD): AccountState {
  return { apiBase, loggedIn: false, user: null, officialBuild: true, reachable: true, connectError: null };
}
function signedIn(user: Record<string, unknown>): AccountState {
  return { ...signedOut(), loggedIn: true, user };
}

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  account = signedOut();
  notices = 0;
  window.addEventListener(ACCOUNT_CHANGED_EVENT, countNotice);
  shell = installFakeShell({
    account_get_state: () => account,
    account_captcha_challenge: () => ({ challenge_id: 'c1', target_x: 150, notch_y: 40, bg_theme: 3 }),
    account_captcha_verify: () => ({ ok: true, captcha_token: 'cap-token' }),
    account_send_code: () => ({ ok: true }),
    account_verify_code: () => {
      account = signedIn({ phone_masked: '138****8000', has_phone: true, has_email: false });
      return { access_token: 'a', refresh_token: 'r' };
    },
    account_login_password: () => ({ access_token: 'a', refresh_token: 'r' }),
    account_reset_password: () => ({ ok: true }),
    account_set_password: () => ({ ok: true }),
    account_bind: () => ({ ok: true }),
    account_unbind_identifier: () => ({ ok: true }),
    account_delete_account: () => {
      account = signedOut();
      return { ok: true };
    },
    account_logout: () => {
      account = signedOut();
      return null;
    },
    account_apply_session_tokens: () => null,
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  window.removeEventListener(ACCOUNT_CHANGED_EVENT, countNotice);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const flush = () => act(async () => {});
const $ = <T extends HTMLElement = HTMLInputElement>(selector: string) => document.querySelector(selector) as T;
const type = (selector: string, value: string) => fireEvent.change($(selector), { target: { value } });
const errorLine = () => $('.account-error')?.textContent ?? null;
const messageLine = () => $('.account-message')?.textContent ?? null;

async function click(target: string | HTMLElement) {
  fireEvent.click(typeof target === 'string' ? $(target) : target);
  await flush();
}

async function openPanel(onOpenPolicy = vi.fn()) {
  render(<AccountPanel onOpenPolicy={onOpenPolicy} />);
  await flush();
  return onOpenPolicy;
}

async function solveCaptcha() {
  const handle = $('.captcha-slider-handle');
  fireEvent.mouseDown(handle, { clientX: 10, clientY: 20 });
  act(() => void vi.advanceTimersByTime(300));
  fireEvent.mouseMove(window, { clientX: 154, clientY: 21 });
  fireEvent.mouseUp(window);
  await flush();
  act(() => void vi.advanceTimersByTime(360));
  await flush();
}

describe('AccountPanel signed out', () => {
  it('signs in with a code: normalises the number, passes the captcha, fills the dev code, then shows the account', async () => {
    shell.handlers.account_send_code = () => ({ ok: true, dev_code: '246810' });
    await openPanel();
    expect(notices).toBe(1);
    type('#account-identifier', '+86 138-0013-8000');
    await click('.account-send-code');
    expect($('#account-identifier').value).toBe('13800138000');
    expect($('.captcha-dialog')).toBeTruthy();
    expect(shell.callsOf('account_send_code')).toEqual([]);

    await solveCaptcha();
    expect($('.captcha-dialog')).toBeNull();
    expect(shell.callsOf('account_captcha_verify')[0]).toMatchObject({ challengeId: 'c1', userX: 150, durationMs: 300 });
    expect(shell.callsOf('account_send_code')).toEqual([
      { identifier: '13800138000', kind: 'phone', captchaToken: 'cap-token' },
    ]);
    expect(messageLine()).toBe(i18n.t('account.codeSentDev', { code: '246810' }));
    expect($('#account-code').value).toBe('246810');

    await click('.account-login-submit');
    expect(shell.callsOf('account_verify_code')).toEqual([{ identifier: '13800138000', code: '246810' }]);
    expect($('.account-signed-in .account-identity-name').textContent).toBe('138****8000');
    expect(messageLine()).toBe(i18n.t('account.loginSuccessKeyNote'));
    expect(notices).toBe(2);
  });

  it('closing the captcha sends nothing; a refused send shows its error', async () => {
    await openPanel();
    type('#account-identifier', '13800138000');
    await click('.account-send-code');
    await click('.captcha-cancel');
    expect($('.captcha-dialog')).toBeNull();
    shell.handlers.account_send_code = fail('HTTP 429 https://api.quorvelant.app/v1/auth/send-code：太频繁');
    await click('.account-send-code');
    await solveCaptcha();
    expect(shell.callsOf('account_send_code')).toHaveLength(1);
    expect(errorLine()).toBe('HTTP 429 https://api.quorvelant.app/v1/auth/send-code：太频繁');
  });

  it.each([
    ['phone', '', 'account.enterPhoneOrEmail', {}],
    ['phone', '138 0013 800', 'account.phoneLengthError', { len: 10 }],
    ['phone', '23800138000', 'account.phoneStartError', {}],
    ['email', 'Foo@Example', 'account.emailFormatError', {}],
  ])('sending a code to %s %j is refused before the captcha', async (kind, typed, key, options) => {
    await openPanel();
    await click(screen.getByText(i18n.t(`account.${kind}`), { selector: '.account-kind' }));
    type('#account-identifier', typed);
    await click('.account-send-code');
    expect(errorLine()).toBe(i18n.t(key, options));
    expect($('.captcha-dialog')).toBeNull();
  });

  it('switching to a non-Chinese language moves the code kind from phone to e-mail', async () => {
    await openPanel();
    expect($('#account-identifier').type).toBe('tel');
    await act(async () => {
      await i18n.changeLanguage('en-US');
    });
    expect($('#account-identifier').type).toBe('email');
  });

  it('an e-mail is sent in lower case; a non-Chinese language offers e-mail only and spaces the agreement', async () => {
    await i18n.changeLanguage('en-US');
    await openPanel();
    expect($('#account-identifier').type).toBe('email');
    expect($('.account-kind')).toBeNull();
    expect($('.account-agreement').textContent).toBe(
      `${i18n.t('account.termsAgreement')} ${i18n.t('account.userTerms')} ${i18n.t('account.and')} ${i18n.t('account.privacyPolicy')}`,
    );
    type('#account-identifier', ' Foo@Example.COM ');
    await click('.account-send-code');
    await solveCaptcha();
    expect(shell.callsOf('account_send_code')[0]).toMatchObject({ identifier: 'foo@example.com', kind: 'email' });
  });

  it.each([
    [LOCAL, '', { ok: true, code: '472951' }],
    [CLOUD, '', 'account.enterCodePrompt'],
    [CLOUD, '４７２９５１', 'account.realCodePrompt'],
  ])('code sign-in against %s with code %j', async (base, code, outcome) => {
    account = signedOut(base);
    await openPanel();
    type('#account-identifier', '13800138000');
    type('#account-code', code);
    await click('.account-login-submit');
    if (typeof outcome === 'string') {
      expect(errorLine()).toBe(i18n.t(outcome));
      expect(shell.callsOf('account_verify_code')).toEqual([]);
    } else {
      expect(shell.callsOf('account_verify_code')).toEqual([{ identifier: '13800138000', code: outcome.code }]);
    }
  });

  it('a sign-in answer without an access token is reported and stays signed out', async () => {
    shell.handlers.account_verify_code = () => ({ ok: true });
    await openPanel();
    type('#account-identifier', '13800138000');
    type('#account-code', '123456');
    await click('.account-login-submit');
    expect(errorLine()).toBe(i18n.t('account.noCredentials'));
    expect($('.account-signed-out')).toBeTruthy();
    expect(notices).toBe(1);
  });

  it('password sign-in checks its fields and sends the identifier trimmed', async () => {
    await openPanel();
    await click(screen.getByText(i18n.t('account.passwordLogin')));
    await click('.account-password-submit');
    expect(errorLine()).toBe(i18n.t('account.enterPhoneOrEmail'));
    type('#account-password-identifier', '  a@b.co ');
    await click('.account-password-submit');
    expect(errorLine()).toBe(i18n.t('account.enterPassword'));
    type('#account-password', 'secret1');
    await click('.account-password-submit');
    expect(shell.callsOf('account_login_password')).toEqual([{ identifier: 'a@b.co', password: 'secret1' }]);
    expect(messageLine()).toBe(i18n.t('account.loginSuccessWelcome'));
  });

  it.each([
    ['', '1', 'abcdef', 'abcdef', 'account.enterBoundAccount'],
    ['a@b.co', ' ', 'abcdef', 'abcdef', 'account.enterCode'],
    ['a@b.co', '1', 'abcde', 'abcde', 'account.passwordMinLength'],
    ['a@b.co', '1', 'abcdef', 'abcdeg', 'account.passwordMismatch'],
  ])('reset with %j / %j / %j / %j is refused', async (id, code, pw, confirmation, key) => {
    await openPanel();
    await click(screen.getByText(i18n.t('account.resetPassword')));
    type('#account-reset-identifier', id);
    type('#account-reset-code', code);
    type('#account-reset-password', pw);
    type('#account-reset-confirm', confirmation);
    await click('.account-reset-submit');
    expect(errorLine()).toBe(i18n.t(key));
    expect(shell.callsOf('account_reset_password')).toEqual([]);
  });

  it('a reset code goes to the kind the text suggests; a successful reset moves to the password tab', async () => {
    shell.handlers.account_send_code = () => ({ ok: true, dev_code: '135790' });
    shell.handlers.account_reset_password = () => ({ message: '已重置' });
    await openPanel();
    type('#account-identifier', ' A@B.co ');
    await click(screen.getByText(i18n.t('account.resetPassword')));
    expect($('#account-reset-identifier').value).toBe(' A@B.co ');
    await click('.account-send-code');
    expect($('#account-reset-identifier').value).toBe('a@b.co');
    await solveCaptcha();
    expect(shell.callsOf('account_send_code')[0]).toMatchObject({ identifier: 'a@b.co', kind: 'email' });
    expect($('#account-reset-code').value).toBe('135790');
    type('#account-reset-password', 'newpass');
    type('#account-reset-confirm', 'newpass');
    await click('.account-reset-submit');
    expect(shell.callsOf('account_reset_password')).toEqual([
      { identifier: 'a@b.co', code: '135790', newPassword: 'newpass' },
    ]);
    expect(messageLine()).toBe('已重置');
    expect($('#account-password').value).toBe('newpass');
    await click(screen.getByText(i18n.t('account.resetPassword')));
    expect([$('#account-reset-code').value, $('#account-reset-password').value]).toEqual(['', '']);
  });

  it('shows the connection error above the forms and opens the legal texts', async () => {
    account = { ...signedOut(), reachable: false, connectError: '连不上' };
    const onOpenPolicy = await openPanel();
    expect($('.account-connect-error').textContent).toBe(`${i18n.t('account.connectError')}(连不上)`);
    await click(screen.getByText(i18n.t('account.termsOfService')));
    await click(screen.getByText(i18n.t('account.privacyPolicyLink')));
    expect(onOpenPolicy.mock.calls).toEqual([['terms'], ['privacy']]);
  });

  it('a version check says it found nothing newer, or that it could not ask', async () => {
    updateAnswer.current = { hasUpdate: false, isForce: false, version: '1.0.0' };
    await openPanel();
    expect($('.account-latest')).toBeNull();
    await click('.account-check-update');
    expect($('.account-latest').textContent).toBe(i18n.t('account.alreadyLatest'));
    expect($<HTMLButtonElement>('.account-check-update').disabled).toBe(false);

    updateAnswer.current = { hasUpdate: false, isForce: false, unreachable: true };
    await click('.account-check-update');
    expect($('.account-latest')).toBeNull();
    expect($('.account-update-unreachable').textContent).toBe(i18n.t('setupTexts.updateUnreachable'));
    updateAnswer.current = null;
  });
});

describe('AccountPanel signed in', () => {
  const both = { phone_masked: '138****8000', email_masked: 'a***@b.co', has_password: true };

  it('unbinds after confirmation only while both contacts are bound', async () => {
    account = signedIn(both);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    await openPanel();
    expect($('.account-bind-row')).toBeNull();
    await click('.account-bind-phone .account-unbind');
    expect(confirm).toHaveBeenCalledWith(i18n.t('account.confirmUnbind', { target: i18n.t('account.phoneTarget') }));
    expect(shell.callsOf('account_unbind_identifier')).toEqual([{ kind: 'phone' }]);
    expect(messageLine()).toBe(i18n.t('account.unbindSuccess', { target: i18n.t('account.phoneTarget') }));

    cleanup();
    account = signedIn({ phone: '13800138000', has_email: false });
    await openPanel();
    const unbind = $<HTMLButtonElement>('.account-bind-phone .account-unbind');
    expect(unbind.disabled).toBe(true);
    expect(unbind.title).toBe(i18n.t('account.keepOneNotice'));
    expect($('.account-bind-email .account-unbind')).toBeNull();
  });

  it('binds the missing e-mail: the code goes to the normalised address, the binding uses the trimmed text', async () => {
    account = signedIn({ phone: '13800138000' });
    shell.handlers.account_send_code = () => ({ ok: true, dev_code: '112233' });
    await openPanel();
    expect($('#account-bind-identifier').placeholder).toBe(i18n.t('account.bindOtherInputEmail'));
    await click('.account-bind-submit');
    expect(errorLine()).toBe(i18n.t('account.enterBindTarget'));
    type('#account-bind-identifier', ' New@Mail.com ');
    await click('.account-send-code');
    await solveCaptcha();
    expect(shell.callsOf('account_send_code')[0]).toMatchObject({ identifier: 'new@mail.com', kind: 'email' });
    expect($('#account-bind-identifier').value).toBe(' New@Mail.com ');
    expect($('#account-bind-code').value).toBe('112233');
    await click('.account-bind-submit');
    expect(shell.callsOf('account_bind')).toEqual([{ identifier: 'New@Mail.com', code: '112233' }]);
    expect(messageLine()).toBe(i18n.t('account.bindSuccess'));
    expect($('#account-bind-identifier').value).toBe('');
  });

  it.each([
    [true, '', 'abcdef', 'abcdef', 'account.enterOldPassword'],
    [true, 'old', 'abc', 'abc', 'account.passwordMinLength'],
    [false, '', 'abcdef', 'abcxyz', 'account.passwordMismatch'],
  ])('changing the password (has one: %s) with %j / %j / %j is refused', async (hasPassword, old, pw, again, key) => {
    account = signedIn({ ...both, has_password: hasPassword });
    await openPanel();
    await click('.account-password-toggle');
    if (hasPassword) type('#account-old-password', old);
    type('#account-new-password', pw);
    type('#account-confirm-password', again);
    await click('.account-save-password');
    expect(errorLine()).toBe(i18n.t(key));
    expect(shell.callsOf('account_set_password')).toEqual([]);
  });

  it.each([
    [true, { newPassword: 'abcdef', oldPassword: 'old-one' }],
    [false, { newPassword: 'abcdef' }],
  ])('saving the password (has one: %s) sends %j and closes the form', async (hasPassword, sent) => {
    account = signedIn({ ...both, has_password: hasPassword });
    await openPanel();
    await click('.account-password-toggle');
    expect(!!$('#account-old-password')).toBe(hasPassword);
    if (hasPassword) type('#account-old-password', 'old-one');
    type('#account-new-password', 'abcdef');
    type('#account-confirm-password', 'abcdef');
    await click('.account-save-password');
    expect(shell.callsOf('account_set_password')).toEqual([sent]);
    expect(messageLine()).toBe(i18n.t('account.passwordUpdated'));
    expect($('.account-password-form')).toBeNull();
    expect(notices).toBe(2);
  });

  it('deletes the account only after the typed phrase matches, then shows the signed-out view', async () => {
    account = signedIn(both);
    await openPanel();
    await click('.account-apply-delete');
    const confirmButton = () => $<HTMLButtonElement>('.account-confirm-delete');
    const phrase = i18n.t('account.deleteConfirmKeyword');
    type('#account-delete-phrase', `${phrase}!`);
    expect(confirmButton().disabled).toBe(true);
    type('#account-delete-phrase', `  ${phrase}  `);
    expect(confirmButton().disabled).toBe(false);
    await click(confirmButton());
    expect(shell.callsOf('account_delete_account')).toHaveLength(1);
    expect($('.account-signed-out')).toBeTruthy();
    expect(messageLine()).toBe(i18n.t('account.accountDeleted'));
  });

  it('signs out and reads the state again', async () => {
    account = signedIn(both);
    await openPanel();
    await click('.account-logout');
    expect(shell.calls.map(([name]) => name).filter((n) => n.startsWith('account_'))).toEqual([
      'account_get_state',
      'account_logout',
      'account_get_state',
    ]);
    expect($('.account-signed-out')).toBeTruthy();
    expect(notices).toBe(2);
  });
});

describe('AccountPanel GitHub sign-in', () => {
  function fakeFetch(polls: unknown[]) {
    const calls: string[] = [];
    const fetch = vi.fn(async (url: string) => {
      calls.push(url);
      const body = url.endsWith('/oauth/session')
        ? { ok: true, session_id: 's1', auth_url: 'https://github.example/authorize' }
        : (polls.shift() ?? { status: 'pending' });
      return { ok: true, json: async () => body } as Response;
    });
    vi.stubGlobal('fetch', fetch);
    return calls;
  }

  it('polls every 1500 ms until a session with both tokens arrives, even after the wait was cancelled', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const calls = fakeFetch([
      { status: 'pending' },
      { status: 'completed', access_token: 'a' },
      { status: 'completed', access_token: 'a', refresh_token: 'r', user: { nickname: 'octo' } },
    ]);
    shell.handlers.account_apply_session_tokens = () => {
      account = signedIn({ email: 'o@c.to' });
      return null;
    };
    await openPanel();
    await click('.account-github');
    expect(open).toHaveBeenCalledWith('https://github.example/authorize', '_blank', 'noopener,noreferrer');
    expect($('.account-github-wait')).toBeTruthy();
    await click(screen.getByText(i18n.t('account.cancelWait')));
    expect($('.account-github-wait')).toBeNull();
    for (let i = 0; i < 3; i += 1) {
      act(() => void vi.advanceTimersByTime(1500));
      await flush();
    }
    expect(calls.slice(1)).toEqual(Array(3).fill(`${CLOUD}/v1/auth/oauth/session/s1`));
    expect(shell.callsOf('account_apply_session_tokens')).toEqual([{ accessToken: 'a', refreshToken: 'r' }]);
    expect(messageLine()).toBe(i18n.t('account.githubSuccess', { nickname: 'octo' }));
    act(() => void vi.advanceTimersByTime(6000));
    await flush();
    expect(calls).toHaveLength(4);
  });

  it('gives up after five minutes', async () => {
    vi.spyOn(window, 'open').mockReturnValue(null);
    fakeFetch([]);
    await openPanel();
    await click('.account-github');
    act(() => void vi.advanceTimersByTime(300000 + 1500));
    await flush();
    expect(errorLine()).toBe(i18n.t('account.githubTimeout'));
    expect($('.account-github')).toBeTruthy();
  });

  it('falls back to the service page when no session can be created', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    vi.stubGlobal('fetch', vi.fn(async () => ({ ok: false, json: async () => ({ ok: false, error: 'oauth off' }) })));
    await openPanel();
    await click('.account-github');
    expect(open).toHaveBeenCalledWith(`${CLOUD}/v1/auth/github`, '_blank', 'noopener,noreferrer');
    // One line says what happened; the "opening" notice is gone.
    expect(errorLine()).toBe(i18n.t('setupTexts.githubFallback', { error: 'oauth off' }));
    expect($('.account-message')).toBeNull();
  });
});
