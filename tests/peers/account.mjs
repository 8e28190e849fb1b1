// The account service as the host and the update check see it: "/v1/meta"
// (reachability), "/v1/me" for a valid bearer token, "/v1/auth/refresh"
// exchanging the refresh token, "/v1/updater/latest" with a scripted reply, and
// the feedback, crash and statistics reports, each answered {"ok":true} and
// recorded with its parsed body and whether it carried an Authorization header.
// Tokens are compared, never logged (the shared request log redacts them).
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

/**
 * `update`: the updater's reply, an `UpdateLatestResponse` object answered with
 * 200, or { status, body } for another answer. `user`: the "/v1/me" object.
 * `accessToken` / `refreshToken`: the session the service accepts.
 */
export async function startAccountPeer({
  update = NO_UPDATE,
  user = { id: 'u-1', email_masked: 'e2e***@example.com', has_email: true, has_phone: false, has_password: true },
  accessToken = 'peer-access-token',
  refreshToken = 'peer-refresh-token',
} = {}) {
  const state = { update, user, accessToken, refreshToken };
  /** @type {{ path: string, body: unknown, authorized: boolean }[]} */
  const reports = [];
  const REPORT_PATHS = new Set(['/v1/feedback', '/v1/crash/report', '/v1/stat/batch']);
  const peer = await startServer(async (req, res, entry) => {
    const path = req.url.split('?')[0];
    const bearer = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    if (req.method === 'GET' && path === '/v1/meta') {
      return sendJson(res, 200, { service: 'account', api: 'v1' });
    }
    if (req.method === 'GET' && path === '/v1/me') {
      if (req.headers.authorization && bearer === state.accessToken) return sendJson(res, 200, state.user);
      return sendJson(res, 401, { error: '登录已过期，请重新登录' });
    }
    if (req.method === 'POST' && path === '/v1/auth/refresh') {
      if (entry.body?.refresh_token !== state.refreshToken) return sendJson(res, 401, { error: '刷新令牌无效' });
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
    /** The requests made to one path, in order. */
    requestsTo(path) {
      return peer.log.filter((e) => e.path.split('?')[0] === path);
    },
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runStandalone(startAccountPeer);
