import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import i18next from 'i18next';
import { useTranslation } from 'react-i18next';
import {
  accountApplySessionTokens,
  accountBind,
  accountDeleteAccount,
  accountGetState,
  accountLoginPassword,
  accountLogout,
  accountResetPassword,
  accountSendCode,
  accountSetApiBase,
  accountSetPassword,
  accountUnbindIdentifier,
  accountVerifyCode,
} from '../../api/commands';
import { formatInvokeError } from '../../api/invoke';
import { accountConnectErrorText, accountErrorText } from './hostErrors';
import { KeyedError, keyed, noticeText, worded, type NoticeText } from '../../app/notices';
import { notifyAccountChanged } from '../../api/telemetry';
import type { AccountState } from '../../api/types';
import {
  APP_VERSION,
  checkAppUpdate,
  LOCAL_ACCOUNT_API_BASE,
  PRODUCT_WEBSITE,
  PUBLIC_ACCOUNT_API_BASE,
  type UpdateInfo,
} from '../../api/update';
import { isInsideApp } from '../../shell/core';
import { openUrl } from '../../shell/opener';
import { confirmBox } from '../settings/shellOps';
import {
  GITHUB_LIMIT_MS,
  GITHUB_POLL_MS,
  hasAccessToken,
  identifierProblem,
  isLocalAccountBase,
  LOCAL_DEV_CODE,
  normalizeCode,
  normalizeIdentifier,
  replyMessage,
  resetKind,
  userContacts,
  type IdentifierKind,
} from './accountLogic';
import { SliderCaptchaDialog } from './SliderCaptchaDialog';
import '../settings/settings.css';
import './account.css';

export { isLocalAccountBase } from './accountLogic';

type Tab = 'code' | 'password' | 'reset';
type CodeSource = 'login' | 'reset' | 'bind';

interface CaptchaTarget {
  identifier: string;
  kind: IdentifierKind;
}

export interface AccountPanelProps {
  onState?: (state: AccountState) => void;
  onOpenPolicy?: (id: 'terms' | 'privacy') => void;
}

/** Opens an address in the system browser; a new web view window when the opener is missing or fails. */
async function openExternal(url: string): Promise<void> {
  if (isInsideApp()) {
    try {
      await openUrl(url);
      return;
    } catch {
      // falls back to a new window
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

function asRecord(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/**
 * A failure of an account action as the panel keeps it: the panel's own by
 * its key, the host's worded in the language it is shown in.
 */
function accountFailure(failure: unknown): NoticeText {
  if (failure instanceof KeyedError) return failure.text;
  const text = formatInvokeError(failure);
  return worded(() => accountErrorText(text, i18next.t));
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="stack-label settings-input-group">
      {label}
      {children}
    </label>
  );
}

interface TextInputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  type?: 'text' | 'password' | 'tel' | 'email';
  inputMode?: 'numeric';
  maxLength?: number;
  placeholder?: string;
}

/** A controlled input that hands its new text to `onChange`. */
function TextInput({ id, value, onChange, type = 'text', inputMode, maxLength, placeholder }: TextInputProps) {
  return (
    <input
      id={id}
      type={type}
      inputMode={inputMode}
      maxLength={maxLength}
      value={value}
      placeholder={placeholder}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** A labelled input: the label text above a text or password input. */
function InputField({ label, ...input }: TextInputProps & { label: ReactNode }) {
  return (
    <Field label={label}>
      <TextInput {...input} />
    </Field>
  );
}

/** The six-digit verification code input with the button that sends a code beside it. */
function CodeField({ id, value, onChange, sendButton }: Pick<TextInputProps, 'id' | 'value' | 'onChange'> & { sendButton: ReactNode }) {
  const { t } = useTranslation();
  return (
    <Field label={t('account.code')}>
      <span className="account-row">
        <TextInput
          id={id}
          inputMode="numeric"
          maxLength={6}
          value={value}
          placeholder={t('account.codePlaceholder')}
          onChange={onChange}
        />
        {sendButton}
      </span>
    </Field>
  );
}

/** The account tab: sign-in when signed out, the security centre when signed in. */
export function AccountPanel({ onState, onOpenPolicy }: AccountPanelProps) {
  const { t, i18n } = useTranslation();
  const zh = (i18n.language ?? '').startsWith('zh');

  const [state, setState] = useState<AccountState | null>(null);
  const [tab, setTab] = useState<Tab>('code');
  const [codeKind, setCodeKind] = useState<IdentifierKind>(zh ? 'phone' : 'email');
  const [identifier, setIdentifier] = useState('');
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [resetId, setResetId] = useState('');
  const [resetCode, setResetCode] = useState('');
  const [resetPassword, setResetPassword] = useState('');
  const [resetConfirm, setResetConfirm] = useState('');
  const [bindId, setBindId] = useState('');
  const [bindCode, setBindCode] = useState('');
  const [pwOpen, setPwOpen] = useState(false);
  const [oldPw, setOldPw] = useState('');
  const [newPw, setNewPw] = useState('');
  const [confirmPw, setConfirmPw] = useState('');
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deletePhrase, setDeletePhrase] = useState('');
  // Kept as what they say, so the lines on screen follow a language switch.
  const [error, setError] = useState<NoticeText | null>(null);
  const [message, setMessage] = useState<NoticeText | null>(null);
  const [busy, setBusy] = useState(false);
  const [githubWaiting, setGithubWaiting] = useState(false);
  const [captchaTarget, setCaptchaTarget] = useState<CaptchaTarget | null>(null);
  const [checking, setChecking] = useState(false);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);

  const onStateRef = useRef(onState);
  onStateRef.current = onState;
  const pollTimers = useRef(new Set<number>());

  useEffect(() => {
    if (!zh && codeKind === 'phone') setCodeKind('email');
  }, [zh, codeKind]);

  const refresh = useCallback(async () => {
    const next = await accountGetState();
    setState(next);
    onStateRef.current?.(next);
    await notifyAccountChanged();
  }, []);

  useEffect(() => {
    refresh().catch((failure: unknown) => setError(accountFailure(failure)));
  }, [refresh]);

  useEffect(() => {
    const timers = pollTimers.current;
    return () => timers.forEach((timer) => window.clearInterval(timer));
  }, []);

  const contacts = userContacts(state?.user);
  const apiBase = state?.apiBase ?? '';
  const local = isLocalAccountBase(apiBase);

  /** Runs one of the main actions with the busy flag on; its failure goes to the error line. */
  const runBusy = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(accountFailure(failure));
    } finally {
      setBusy(false);
    }
  };

  const switchTab = (next: Tab) => {
    setError(null);
    if (next === 'reset' && identifier) setResetId(identifier);
    setTab(next);
  };

  const requestCode = (source: CodeSource) => {
    setError(null);
    const typed = source === 'login' ? identifier : source === 'reset' ? resetId : bindId;
    const kind: IdentifierKind =
      source === 'login' ? codeKind : source === 'reset' ? resetKind(resetId) : contacts.hasPhone ? 'email' : 'phone';
    const normalized = normalizeIdentifier(typed, kind);
    const problem = identifierProblem(normalized, kind);
    if (problem) {
      setError(keyed(problem.key, problem.options));
      return;
    }
    if (normalized !== typed) {
      if (source === 'login' && tab === 'code') setIdentifier(normalized);
      if (source === 'reset' && tab === 'reset') setResetId(normalized);
    }
    setCaptchaTarget({ identifier: normalized, kind });
  };

  const captchaPassed = async (token: string) => {
    const target = captchaTarget;
    setCaptchaTarget(null);
    setError(null);
    if (!target) return;
    const id = normalizeIdentifier(target.identifier, target.kind);
    const problem = identifierProblem(id, target.kind);
    if (problem) {
      setError(keyed(problem.key, problem.options));
      return;
    }
    try {
      const reply = asRecord(await accountSendCode(id, target.kind, token));
      const dev = reply?.dev_code;
      if (dev !== undefined && dev !== null) {
        const devCode = String(dev);
        setMessage(keyed('account.codeSentDev', { code: devCode }));
        if (tab === 'code') setCode(devCode);
        if (tab === 'reset') setResetCode(devCode);
        if (bindId) setBindCode(devCode);
      } else {
        setMessage(keyed('account.codeSent'));
      }
    } catch (failure) {
      setError(accountFailure(failure));
    }
  };

  const signInWithCode = async () => {
    const id = normalizeIdentifier(identifier, codeKind);
    let c = normalizeCode(code);
    if (!c && local) c = LOCAL_DEV_CODE;
    if (!id) return setError(keyed('account.enterPhoneOrEmail'));
    if (!c) return setError(keyed('account.enterCodePrompt'));
    if (c === LOCAL_DEV_CODE && !local) return setError(keyed('account.realCodePrompt'));
    setMessage(keyed('account.loggingIn', { target: id }));
    await runBusy(async () => {
      const reply = await accountVerifyCode(id, c);
      if (!hasAccessToken(reply)) throw new KeyedError('account.noCredentials');
      await refresh();
      setMessage(keyed('account.loginSuccessKeyNote'));
    });
  };

  const signInWithPassword = async () => {
    const id = identifier.trim();
    if (!id) return setError(keyed('account.enterPhoneOrEmail'));
    if (!password) return setError(keyed('account.enterPassword'));
    setMessage(keyed('account.verifyingPassword', { target: id }));
    await runBusy(async () => {
      const reply = await accountLoginPassword(id, password);
      if (!hasAccessToken(reply)) throw new KeyedError('account.noCredentials');
      await refresh();
      setMessage(keyed('account.loginSuccessWelcome'));
    });
  };

  const newPasswordProblem = (next: string, confirmation: string): NoticeText | null => {
    if (next.length < 6) return keyed('account.passwordMinLength');
    if (next !== confirmation) return keyed('account.passwordMismatch');
    return null;
  };

  const submitReset = async () => {
    const id = resetId.trim();
    const c = resetCode.trim();
    if (!id) return setError(keyed('account.enterBoundAccount'));
    if (!c) return setError(keyed('account.enterCode'));
    const problem = newPasswordProblem(resetPassword, resetConfirm);
    if (problem) return setError(problem);
    await runBusy(async () => {
      const reply = await accountResetPassword(id, c, resetPassword);
      setMessage(replyMessage(reply) ?? keyed('account.resetPasswordSuccess'));
      setTab('password');
      setPassword(resetPassword);
      setResetCode('');
      setResetPassword('');
      setResetConfirm('');
    });
  };

  const savePassword = async () => {
    if (contacts.hasPassword && !oldPw) return setError(keyed('account.enterOldPassword'));
    const problem = newPasswordProblem(newPw, confirmPw);
    if (problem) return setError(problem);
    await runBusy(async () => {
      const reply = await accountSetPassword(newPw, contacts.hasPassword ? oldPw : undefined);
      setMessage(replyMessage(reply) ?? keyed('account.passwordUpdated'));
      setPwOpen(false);
      setOldPw('');
      setNewPw('');
      setConfirmPw('');
      await refresh();
    });
  };

  const bind = async () => {
    const id = bindId.trim();
    const c = bindCode.trim();
    if (!id) return setError(keyed('account.enterBindTarget'));
    if (!c) return setError(keyed('account.enterCode'));
    await runBusy(async () => {
      await accountBind(id, c);
      setMessage(keyed('account.bindSuccess'));
      setBindId('');
      setBindCode('');
      await refresh();
    });
  };

  const unbind = async (kind: IdentifierKind) => {
    if (!contacts.hasPhone || !contacts.hasEmail) return setError(keyed('account.retainOneContact'));
    const target = keyed(kind === 'phone' ? 'account.phoneTarget' : 'account.emailTarget');
    if (!(await confirmBox(t('account.confirmUnbind', { target: noticeText(target, t) })))) return;
    await runBusy(async () => {
      await accountUnbindIdentifier(kind);
      setMessage(keyed('account.unbindSuccess', { target }));
      await refresh();
    });
  };

  const deleteKeyword = t('account.deleteConfirmKeyword');
  const deletePhraseMatches = deletePhrase.trim() === deleteKeyword;

  const deleteAccount = async () => {
    if (!deletePhraseMatches) return setError(keyed('account.enterConfirmDeletePrompt'));
    await runBusy(async () => {
      const reply = await accountDeleteAccount();
      setDeleteOpen(false);
      setDeletePhrase('');
      setMessage(replyMessage(reply) ?? keyed('account.accountDeleted'));
      await refresh();
    });
  };

  const logout = async () => {
    await accountLogout();
    await refresh();
  };

  const switchService = async () => {
    const toLocal = !local;
    await runBusy(async () => {
      await accountSetApiBase(toLocal ? LOCAL_ACCOUNT_API_BASE : PUBLIC_ACCOUNT_API_BASE);
      await refresh();
      setMessage(keyed('account.switchedTo', { target: keyed(toLocal ? 'account.localTarget' : 'account.cloudTarget') }));
    });
  };

  const startGithub = async () => {
    if (!apiBase) return;
    const base = apiBase.replace(/\/+$/, '');
    setBusy(true);
    setError(null);
    setMessage(keyed('account.githubOpening'));
    let session: Record<string, unknown> | null = null;
    let failure = '';
    try {
      const response = await window.fetch(`${base}/v1/auth/oauth/session`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ provider: 'github' }),
      });
      session = asRecord(await response.json());
    } catch (cause) {
      failure = formatInvokeError(cause);
    }
    const sessionId = nonEmptyText(session?.session_id);
    if (!session || session.ok !== true || !sessionId) {
      setBusy(false);
      setGithubWaiting(false);
      void openExternal(`${base}/v1/auth/github`);
      // The sign-in goes on in the browser: say so once, with why it could not start here.
      setMessage(null);
      const cause = nonEmptyText(session?.error) ?? (failure || 'Failed to create OAuth session');
      setError(keyed('setupTexts.githubFallback', { error: cause }));
      return;
    }
    void openExternal(String(session.auth_url ?? ''));
    setGithubWaiting(true);
    setMessage(keyed('account.githubWaiting'));
    const startedAt = Date.now();
    const timer = window.setInterval(() => {
      const stop = () => {
        window.clearInterval(timer);
        pollTimers.current.delete(timer);
      };
      if (Date.now() - startedAt > GITHUB_LIMIT_MS) {
        stop();
        setGithubWaiting(false);
        setBusy(false);
        setError(keyed('account.githubTimeout'));
        return;
      }
      void (async () => {
        try {
          const response = await window.fetch(`${base}/v1/auth/oauth/session/${sessionId}`);
          if (!response.ok) return;
          const answer = asRecord(await response.json()) ?? {};
          const access = nonEmptyText(answer.access_token);
          const refreshToken = nonEmptyText(answer.refresh_token);
          if (answer.status === 'completed' && access && refreshToken) {
            stop();
            await accountApplySessionTokens(access, refreshToken);
            await refresh();
            setGithubWaiting(false);
            setBusy(false);
            const nickname = nonEmptyText(asRecord(answer.user)?.nickname) ?? 'Developer';
            setMessage(keyed('account.githubSuccess', { nickname }));
          } else if (answer.status === 'error') {
            stop();
            setGithubWaiting(false);
            setBusy(false);
            setError(nonEmptyText(answer.error) ?? keyed('account.githubFailed'));
          }
        } catch {
          // tried again at the next poll
        }
      })();
    }, GITHUB_POLL_MS);
    pollTimers.current.add(timer);
  };

  const cancelGithubWait = () => {
    setGithubWaiting(false);
    setBusy(false);
    setMessage(null);
  };

  const checkUpdate = async () => {
    setChecking(true);
    try {
      setUpdate(await checkAppUpdate());
    } finally {
      setChecking(false);
    }
  };

  const lines = (
    <>
      {error && <p className="account-error">{noticeText(error, t)}</p>}
      {message && <p className="account-message">{noticeText(message, t)}</p>}
    </>
  );

  const sendButton = (source: CodeSource) => (
    <button type="button" className="secondary-button account-send-code" onClick={() => requestCode(source)}>
      {t('account.sendCode')}
    </button>
  );

  /** The new password and its confirmation, as in the reset form and the security centre. */
  const newPasswordFields = (
    newId: string,
    newValue: string,
    onNew: (value: string) => void,
    confirmId: string,
    confirmValue: string,
    onConfirm: (value: string) => void,
  ) => (
    <>
      <InputField
        label={t('account.newPassword')}
        id={newId}
        type="password"
        value={newValue}
        placeholder={t('account.newPasswordPlaceholder')}
        onChange={onNew}
      />
      <InputField
        label={t('account.confirmNewPassword')}
        id={confirmId}
        type="password"
        value={confirmValue}
        placeholder={t('account.confirmNewPasswordPlaceholder')}
        onChange={onConfirm}
      />
    </>
  );

  /** The error and message lines, then the form's main button. */
  const formEnd = (className: string, action: () => Promise<void>, label: string) => (
    <>
      {lines}
      <button type="button" className={`primary-button btn-block ${className}`} disabled={busy} onClick={() => void action()}>
        {label}
      </button>
    </>
  );

  // Codes go to a phone only in Chinese; elsewhere e-mail is the one way, so no switch is shown.
  const kindButtons: IdentifierKind[] = zh ? ['phone', 'email'] : ['email'];
  // Chinese and Japanese run the agreement's parts together; other languages put spaces between them.
  const gap = /^(zh|ja)/.test(i18n.language ?? '') ? '' : ' ';

  const codeForm = (
    <div className="account-form account-form-code">
      {kindButtons.length > 1 && (
        <div className="account-kind-switch">
          {kindButtons.map((kind) => (
            <button
              key={kind}
              type="button"
              className={kind === codeKind ? 'account-kind active' : 'account-kind'}
              onClick={() => setCodeKind(kind)}
            >
              {t(kind === 'phone' ? 'account.phone' : 'account.email')}
            </button>
          ))}
        </div>
      )}
      <InputField
        label={t(codeKind === 'phone' ? 'account.phone' : 'account.email')}
        id="account-identifier"
        type={codeKind === 'phone' ? 'tel' : 'email'}
        inputMode={codeKind === 'phone' ? 'numeric' : undefined}
        value={identifier}
        placeholder={t(codeKind === 'phone' ? 'account.phonePlaceholder' : 'account.emailPlaceholder')}
        onChange={setIdentifier}
      />
      <CodeField id="account-code" value={code} onChange={setCode} sendButton={sendButton('login')} />
      {formEnd('account-login-submit', signInWithCode, t('account.loginRegister'))}
      <p className="account-note">{t('account.autoRegisterNotice')}</p>
      <p className="account-note account-agreement">
        {t('account.termsAgreement')}
        {gap}
        <button type="button" className="account-link" onClick={() => onOpenPolicy?.('terms')}>
          {t('account.userTerms')}
        </button>
        {gap}
        {t('account.and')}
        {gap}
        <button type="button" className="account-link" onClick={() => onOpenPolicy?.('privacy')}>
          {t('account.privacyPolicy')}
        </button>
      </p>
    </div>
  );

  const passwordForm = (
    <div className="account-form account-form-password">
      <InputField
        label={t('account.accountField')}
        id="account-password-identifier"
        value={identifier}
        placeholder={t('account.accountPlaceholder')}
        onChange={setIdentifier}
      />
      <Field
        label={
          <span className="settings-label-row">
            {t('account.password')}
            <button type="button" className="account-link" onClick={() => switchTab('reset')}>
              {t('account.forgotPassword')}
            </button>
          </span>
        }
      >
        <TextInput
          id="account-password"
          type="password"
          value={password}
          placeholder={t('account.passwordPlaceholder')}
          onChange={setPassword}
        />
      </Field>
      <p className="account-note">
        {t('account.noPasswordYet')}{' '}
        <button type="button" className="account-link" onClick={() => switchTab('reset')}>
          {t('account.goToSetPassword')}
        </button>
      </p>
      {formEnd('account-password-submit', signInWithPassword, t('account.loginBtn'))}
    </div>
  );

  const resetForm = (
    <div className="account-form account-form-reset">
      <p className="account-note">{t('account.resetNotice')}</p>
      <InputField
        label={t('account.boundAccountField')}
        id="account-reset-identifier"
        value={resetId}
        placeholder={t('account.boundAccountPlaceholder')}
        onChange={setResetId}
      />
      <CodeField id="account-reset-code" value={resetCode} onChange={setResetCode} sendButton={sendButton('reset')} />
      {newPasswordFields('account-reset-password', resetPassword, setResetPassword, 'account-reset-confirm', resetConfirm, setResetConfirm)}
      {formEnd('account-reset-submit', submitReset, t('account.setPasswordAndLogin'))}
    </div>
  );

  const tabs: [Tab, string][] = [
    ['code', 'account.smsLogin'],
    ['password', 'account.passwordLogin'],
    ['reset', 'account.resetPassword'],
  ];

  const signedOut = (
    <div className="account-card account-signed-out">
      {githubWaiting ? (
        <div className="account-github-wait">
          <span className="loading-spinner" aria-hidden="true" />
          <span>{t('account.gitHubWaiting')}</span>
          <button type="button" className="account-link" onClick={cancelGithubWait}>
            {t('account.cancelWait')}
          </button>
        </div>
      ) : (
        <button type="button" className="secondary-button btn-block account-github" onClick={() => void startGithub()}>
          {t('account.gitHubLogin')}
        </button>
      )}
      <div className="account-divider">{t('account.orContinueWith')}</div>
      <div className="account-tabs" role="tablist">
        {tabs.map(([id, key]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={tab === id ? 'account-tab active' : 'account-tab'}
            onClick={() => switchTab(id)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      {tab === 'code' ? codeForm : tab === 'password' ? passwordForm : resetForm}
      {state && !state.officialBuild && (
        <div className="account-row account-service-env">
          <span>
            {t('account.serviceEnv')}: {t(local ? 'account.envLocal' : 'account.envCloud')}
          </span>
          <button type="button" className="account-link" onClick={() => void switchService()}>
            {t('account.switchTo', { target: t(local ? 'account.cloudTarget' : 'account.localTarget') })}
          </button>
        </div>
      )}
    </div>
  );

  const bindCell = (kind: IdentifierKind) => {
    const bound = kind === 'phone' ? contacts.hasPhone : contacts.hasEmail;
    const value = kind === 'phone' ? contacts.phone : contacts.email;
    const otherBound = kind === 'phone' ? contacts.hasEmail : contacts.hasPhone;
    return (
      <div className={`account-bind-cell account-bind-${kind}`}>
        <span>
          {t(kind === 'phone' ? 'account.phone' : 'account.email')}: {bound && value ? value : t('account.unbound')}
        </span>
        {bound && (
          <button
            type="button"
            className="secondary-button btn-sm account-unbind"
            disabled={!otherBound}
            title={
              otherBound ? t(kind === 'phone' ? 'account.unbindPhone' : 'account.unbindEmail') : t('account.keepOneNotice')
            }
            onClick={() => void unbind(kind)}
          >
            {t('account.unbind')}
          </button>
        )}
      </div>
    );
  };

  const signedIn = (
    <>
      <div className="account-card account-signed-in">
        <div className="account-identity">
          <span className="account-identity-name">{contacts.phone || contacts.email || t('account.loggedInUser')}</span>
          <button type="button" className="secondary-button account-logout" onClick={() => void logout()}>
            {t('account.logout')}
          </button>
        </div>
        {lines}
      </div>
      <div className="account-card account-security">
        <h3>{t('account.securityCenter')}</h3>
        <h4>{t('account.bindingTitle')}</h4>
        <div className="account-bind-grid">
          {bindCell('phone')}
          {bindCell('email')}
        </div>
        {contacts.hasPhone && contacts.hasEmail ? (
          <p className="account-note">{t('account.bothBoundNotice')}</p>
        ) : (
          <div className="account-bind-row">
            <strong>
              {t('account.bindOther', { type: t(contacts.hasPhone ? 'account.email' : 'account.phone') })}
            </strong>
            <span className="account-row">
              <TextInput
                id="account-bind-identifier"
                value={bindId}
                placeholder={t(contacts.hasPhone ? 'account.bindOtherInputEmail' : 'account.bindOtherInputPhone')}
                onChange={setBindId}
              />
              {sendButton('bind')}
            </span>
            <span className="account-row">
              <TextInput
                id="account-bind-code"
                maxLength={6}
                value={bindCode}
                placeholder={t('account.codePlaceholder')}
                onChange={setBindCode}
              />
              <button type="button" className="primary-button account-bind-submit" disabled={busy} onClick={() => void bind()}>
                {t('account.confirmBind')}
              </button>
            </span>
          </div>
        )}

        <h4>{t('account.passwordManagement')}</h4>
        <div className="account-row">
          <span className="account-note">
            {t(contacts.hasPassword ? 'account.hasPasswordNotice' : 'account.noPasswordNotice')}
          </span>
          <button type="button" className="secondary-button btn-sm account-password-toggle" onClick={() => setPwOpen(!pwOpen)}>
            {pwOpen
              ? t('account.collapse')
              : t(contacts.hasPassword ? 'account.changePassword' : 'account.setPassword')}
          </button>
        </div>
        {pwOpen && (
          <div className="account-form account-password-form">
            {contacts.hasPassword && (
              <Field label={t('account.oldPassword')}>
                <TextInput id="account-old-password" type="password" value={oldPw} onChange={setOldPw} />
              </Field>
            )}
            {newPasswordFields('account-new-password', newPw, setNewPw, 'account-confirm-password', confirmPw, setConfirmPw)}
            <div className="button-row account-row">
              <button type="button" className="primary-button account-save-password" disabled={busy} onClick={() => void savePassword()}>
                {t('account.savePassword')}
              </button>
              <button type="button" className="secondary-button" onClick={() => setPwOpen(false)}>
                {t('common.cancel')}
              </button>
            </div>
          </div>
        )}

        <h4>{t('account.deleteAccount')}</h4>
        <div className="account-row">
          <span className="account-note">{t('account.deleteAccountDesc')}</span>
          <button type="button" className="secondary-button btn-sm account-apply-delete" onClick={() => setDeleteOpen(true)}>
            {t('account.applyDelete')}
          </button>
        </div>
        {deleteOpen && (
          <div className="account-delete-box">
            <p className="account-error">{t('account.deleteWarning')}</p>
            <p className="account-note">{t('account.deleteConfirmPrompt')}</p>
            <TextInput id="account-delete-phrase" value={deletePhrase} placeholder={deleteKeyword} onChange={setDeletePhrase} />
            <div className="account-row">
              <button
                type="button"
                className={deletePhraseMatches ? 'primary-button account-danger-button account-confirm-delete' : 'primary-button account-danger-button account-confirm-delete faded'}
                disabled={busy || !deletePhraseMatches}
                onClick={() => void deleteAccount()}
              >
                {t('account.confirmDeleteBtn')}
              </button>
              <button
                type="button"
                className="secondary-button account-cancel-delete"
                onClick={() => {
                  setDeleteOpen(false);
                  setDeletePhrase('');
                }}
              >
                {t('common.cancel')}
              </button>
            </div>
          </div>
        )}
      </div>
    </>
  );

  if (!state) {
    return (
      <section className="panel account-panel">
        <p className="muted account-loading">{t('account.loadingAccount')}</p>
      </section>
    );
  }

  return (
    <section className="panel account-panel">
      <h2>{t('settings.tabAccount')}</h2>
      {!state.reachable && (
        <div className="error-banner account-connect-error">
          {accountConnectErrorText(state.connectError, t, gap)}
        </div>
      )}
      {state.loggedIn ? signedIn : signedOut}

      <div className="account-card account-version">
        <div className="account-row">
          <span>{t('account.clientVersion', { version: APP_VERSION })}</span>
          <button type="button" className="secondary-button btn-sm account-check-update" disabled={checking} onClick={() => void checkUpdate()}>
            {checking ? t('account.checkingUpdate') : t('account.checkUpdate')}
          </button>
        </div>
        <p className="account-note">{t('account.versionCheckDesc')}</p>
        {update &&
          (update.hasUpdate ? (
            <div className={update.isForce ? 'account-update-box force' : 'account-update-box'}>
              <strong>
                {t(update.isForce ? 'account.forceUpdateFound' : 'account.newUpdateFound', { version: update.version })}
              </strong>
              {update.releaseNotes && <p className="account-note">{update.releaseNotes}</p>}
              <button
                type="button"
                className="primary-button btn-sm account-download-update"
                onClick={() => void openExternal(update.downloadUrl || PRODUCT_WEBSITE)}
              >
                {t('account.downloadUpdate')}
              </button>
            </div>
          ) : update.unreachable ? (
            <p className="account-note account-update-unreachable">{t('setupTexts.updateUnreachable')}</p>
          ) : (
            <p className="account-note account-latest">{t('account.alreadyLatest')}</p>
          ))}
        <div className="account-row account-legal">
          <span>{t('account.legalLinksTitle')}</span>
          <button type="button" className="account-link" onClick={() => onOpenPolicy?.('terms')}>
            {t('account.termsOfService')}
          </button>
          <button type="button" className="account-link" onClick={() => onOpenPolicy?.('privacy')}>
            {t('account.privacyPolicyLink')}
          </button>
        </div>
      </div>

      {captchaTarget && (
        <SliderCaptchaDialog onSuccess={(token) => void captchaPassed(token)} onClose={() => setCaptchaTarget(null)} />
      )}
    </section>
  );
}
