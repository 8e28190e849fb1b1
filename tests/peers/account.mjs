// The account service as the host and the update check see it: "/v1/meta"
// (reachability), "/v1/me" for a valid bearer token, "/v1/auth/refresh"
// exchanging the refresh token, "/v1/updater/latest" with a scripted reply, and
// the feedback, crash and statistics reports, each answered {"ok":true} and
// recorded with its parsed body and whether it carried an Authorization header.
//
// Sign-in: a fixed slider captcha, verification codes (always the dev code,
// handed back in "dev_code" and remembered per identifier), sign-in by code or
// password issuing the peer's tokens, logout, binding and unbinding, setting
// and resetting the password, and deleting the account.
//
// Tokens and passwords are compared, never logged: the shared request log
// redacts the Authorization header, and this peer replaces every password,
// captcha token and refresh token in the logged bodies with "<redacted>".
import { fileURLToPath } from 'node:url';
import { runStandalone, sendJson, startServer } from './common.mjs';

export const NO_UPDATE = {
  version: '1.0.0',
  is_force: false,
  min_version: '1.0.0',
  notes: '',
  download_url: 'https://quorvelant.app/downloads/Quorvelant-Setup-v1.0.0.exe',
  pub_date: '2026-01-01T00:00:00Z',
};

/** The one captcha challenge the peer hands out. */
export const CAPTCHA = { challenge_id: 'e2e-challenge-1', target_x: 156, notch_y: 48, bg_theme: 3 };
/** How far, in pixels, "user_x" may lie from "target_x" and still pass. */
export const CAPTCHA_TOLERANCE = 6;
/** The verification code every send-code answers in "dev_code" and accepts. */
export const DEV_CODE = '246810';
/** The password the peer accepts until it is set or reset. */
export const DEFAULT_PASSWORD = 'e2e-password-1';

const SECRET_MEMBERS = ['password', 'old_password', 'new_password', 'captcha_token', 'refresh_token'];

/** Replaces the secret members of a logged body, keeping the original for the handler. */
function redactBody(entry) {
  const body = entry.body;
  if (!body || typeof body !== 'object' || Array.isArray(body)) return body;
  if (!SECRET_MEMBERS.some((k) => k in body)) return body;
  const shown = { ...body };
  for (const k of SECRET_MEMBERS) if (k in shown) shown[k] = '<redacted>';
  entry.body = shown;
  entry.rawBody = JSON.stringify(shown);
  return body;
}

function maskIdentifier(identifier) {
  if (identifier.includes('@')) {
    const [name, domain] = identifier.split('@');
    return `${name.slice(0, 3)}***@${domain}`;
  }
  return `${identifier.slice(0, 3)}****${identifier.slice(-4)}`;
}

/**
 * `update`: the updater's reply, an `UpdateLatestResponse` object answered with
 * 200, or { status, body } for another answer. `user`: the "/v1/me" object.
 * `accessToken` / `refreshToken`: the session the service accepts and the
 * sign-ins issue. `password`: the password sign-in accepts. `requireCaptcha`:
 * send-code asks for a captcha token from a passed captcha (each token serves
 * once).
 */
export async function startAccountPeer({
  update = NO_UPDATE,
  user = { id: 'u-1', email_masked: 'e2e***@example.com', has_email: true, has_phone: false, has_password: true },
  accessToken = 'peer-access-token',
  refreshToken = 'peer-refresh-token',
  password = DEFAULT_PASSWORD,
  requireCaptcha = true,
} = {}) {
  const state = { update, user: { ...user }, accessToken, refreshToken, password, deleted: false };
  /** identifier -> the code sent to it */
  const codes = new Map();
  const captchaTokens = new Set();
  let captchaCount = 0;
  /** @type {{ path: string, body: unknown, authorized: boolean }[]} */
  const reports = [];
  const REPORT_PATHS = new Set(['/v1/feedback', '/v1/crash/report', '/v1/stat/batch']);
  const peer = await startServer(async (req, res, entry) => {
    const path = req.url.split('?')[0];
    const bearer = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    const signedIn = req.headers.authorization !== undefined && bearer === state.accessToken && !state.deleted;
    const body = redactBody(entry) ?? {};
    const post = req.method === 'POST';
    const expired = () => sendJson(res, 401, { error: '登录已过期，请重新登录' });
    const codeMatches = () => typeof body.code === 'string' && codes.get(body.identifier) === body.code;
    const session = () => {
      state.deleted = false;
      return sendJson(res, 200, {
        access_token: state.accessToken,
        refresh_token: state.refreshToken,
        user: state.user,
      });
    };
    if (req.method === 'GET' && path === '/v1/meta') {
      return sendJson(res, 200, { service: 'account', api: 'v1' });
    }
    if (req.method === 'GET' && path === '/v1/me') {
      return signedIn ? sendJson(res, 200, state.user) : expired();
    }
    if (req.method === 'GET' && path === '/v1/auth/captcha/challenge') {
      captchaCount++;
      return sendJson(res, 200, CAPTCHA);
    }
    if (post && path === '/v1/auth/captcha/verify') {
      const x = body.user_x;
      if (body.challenge_id !== CAPTCHA.challenge_id) return sendJson(res, 400, { error: '验证已过期，请刷新' });
      if (typeof x !== 'number' || Math.abs(x - CAPTCHA.target_x) > CAPTCHA_TOLERANCE) {
        return sendJson(res, 400, { error: '未能精准吻合，请重新对齐' });
      }
      const token = `peer-captcha-${captchaCount}-${captchaTokens.size + 1}`;
      captchaTokens.add(token);
      return sendJson(res, 200, { ok: true, captcha_token: token });
    }
    if (post && path === '/v1/auth/send-code') {
      if (typeof body.identifier !== 'string' || body.identifier === '') {
        return sendJson(res, 400, { error: '请输入手机号或邮箱' });
      }
      if (requireCaptcha && !captchaTokens.delete(body.captcha_token)) {
        return sendJson(res, 400, { error: '请先完成安全验证' });
      }
      codes.set(body.identifier, DEV_CODE);
      return sendJson(res, 200, { ok: true, dev_code: DEV_CODE });
    }
    if (post && path === '/v1/auth/verify-code') {
      if (!codeMatches()) return sendJson(res, 400, { error: '验证码错误或已过期' });
      codes.delete(body.identifier);
      return session();
    }
    if (post && path === '/v1/auth/login-password') {
      if (body.password !== state.password) return sendJson(res, 400, { error: '账号或密码错误' });
      return session();
    }
    if (post && path === '/v1/auth/logout') {
      return sendJson(res, 200, { ok: true });
    }
    if (post && path === '/v1/auth/reset-password') {
      if (!codeMatches()) return sendJson(res, 400, { error: '验证码错误或已过期' });
      codes.delete(body.identifier);
      state.password = body.new_password;
      state.user.has_password = true;
      return sendJson(res, 200, { ok: true, message: '密码已重置' });
    }
    if (post && path === '/v1/me/bind') {
      if (!signedIn) return expired();
      if (!codeMatches()) return sendJson(res, 400, { error: '验证码错误或已过期' });
      codes.delete(body.identifier);
      const kind = body.identifier.includes('@') ? 'email' : 'phone';
      state.user[`${kind}_masked`] = maskIdentifier(body.identifier);
      state.user[`has_${kind}`] = true;
      return sendJson(res, 200, { ok: true });
    }
    if (post && path === '/v1/auth/unbind') {
      if (!signedIn) return expired();
      if (body.kind !== 'phone' && body.kind !== 'email') return sendJson(res, 400, { error: '未知的绑定类型' });
      delete state.user[`${body.kind}_masked`];
      state.user[`has_${body.kind}`] = false;
      return sendJson(res, 200, { ok: true });
    }
    if (post && path === '/v1/auth/set-password') {
      if (!signedIn) return expired();
      if (state.user.has_password && body.old_password !== state.password) {
        return sendJson(res, 400, { error: '旧密码不正确' });
      }
      state.password = body.new_password;
      state.user.has_password = true;
      return sendJson(res, 200, { ok: true, message: '密码已更新' });
    }
    if (post && path === '/v1/auth/delete-account') {
      if (!signedIn) return expired();
      state.deleted = true;
      return sendJson(res, 200, { ok: true, message: '账号已注销' });
    }
    if (req.method === 'POST' && path === '/v1/auth/refresh') {
      if (state.deleted || body.refresh_token !== state.refreshToken) {
        return sendJson(res, 401, { error: '刷新令牌无效' });
      }
      state.accessToken = `${state.accessToken}-r`;
      state.refreshToken = `${state.refreshToken}-r`;
      return sendJson(res, 200, { access_token: state.accessToken, refresh_token: state.refreshToken });
    }
    if (req.method === 'GET' && path === '/v1/updater/latest') {
      const u = state.update;
      if (u && typeof u.status === 'number') {
        const body = typeof u.body === 'string' ? u.body : JSON.stringify(u.body ?? { error: 'unavailable' });
        res.writeHead(u.status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
        return res.end(body);
      }
      return sendJson(res, 200, u);
    }
    if (req.method === 'POST' && REPORT_PATHS.has(path)) {
      reports.push({ path, body: entry.body ?? null, authorized: req.headers.authorization !== undefined });
      return sendJson(res, 200, { ok: true });
    }
    return sendJson(res, 404, { error: `no route ${req.method} ${path}` });
  });
  return {
    ...peer,
    /** Replaces the updater's reply for the following checks. */
    setUpdate(reply) {
      state.update = reply;
    },
    /** The reports received, in order: path, parsed body (null for none) and header presence. */
    reports,
    /** The "/v1/me" object as it stands (bindings and has_password follow the requests). */
    get user() {
      return state.user;
    },
    /** Whether the account was deleted and not signed in again since. */
    get deleted() {
      return state.deleted;
    },
    /** Whether `candidate` is the password the peer accepts now (it is never exposed). */
    passwordIs(candidate) {
      return candidate === state.password;
    },
    /** The requests made to one path, in order. */
    requestsTo(path) {
      return peer.log.filter((e) => e.path.split('?')[0] === path);
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runStandalone(startAccountPeer);
