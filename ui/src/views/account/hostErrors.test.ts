// @vitest-environment node
import { describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import { accountConnectErrorText, accountErrorText } from './hostErrors';
import '../../testTables';

// As the host words them: its HTTP client's text, or the operating system's.
const REMOTE =
  '连不上账号服务 https://api.quorvelant.app/v1/meta。请检查网络连接或稍后重试。详情：error sending request for url (https://api.quorvelant.app/v1/meta): Failed to connect to api.quorvelant.app port 443 after 3 ms: Couldn\'t connect to server';
const LOCAL = '连不上本地账号服务 http://127.0.0.1:8787/v1/meta。请确认本地账号服务仍在运行。详情：Connection refused';
const UNKNOWN = '连不上账号服务 https://a.example/v1/meta。请检查网络连接或稍后重试。详情：error sending request for url (https://a.example/v1/meta): weird failure';

describe('accountErrorText', () => {
  it.each([
    ['zh-CN', REMOTE, '连不上账号服务 https://api.quorvelant.app/v1/meta（连接被拒绝）。请检查网络连接或稍后重试。'],
    ['zh-CN', LOCAL, '连不上本地账号服务 http://127.0.0.1:8787/v1/meta（连接被拒绝）。请确认本地账号服务仍在运行。'],
    ['en-US', REMOTE, 'Cannot reach the account service at https://api.quorvelant.app/v1/meta (connection refused). Check the network connection or try again later.'],
    ['de-DE', LOCAL, 'Der lokale Kontodienst unter http://127.0.0.1:8787/v1/meta ist nicht erreichbar (Verbindung abgelehnt). Prüfen Sie, ob er noch läuft.'],
    ['ja-JP', REMOTE, 'アカウントサービス https://api.quorvelant.app/v1/meta に接続できません（接続が拒否されました）。ネットワーク接続を確認するか、しばらくしてから再試行してください。'],
    ['en-US', UNKNOWN, 'Cannot reach the account service at https://a.example/v1/meta (weird failure). Check the network connection or try again later.'],
    ['en-US', '未登录', 'Not signed in'],
    ['en-US', 'HTTP 429 https://x/v1/auth/send-code: slow down', 'HTTP 429 https://x/v1/auth/send-code: slow down'],
  ])('%s: %s', (language, text, expected) => {
    expect(accountErrorText(text, i18n.getFixedT(language))).toBe(expected);
  });

  it('says an unreachable service once on the panel, and anything else after the general sentence', () => {
    const t = i18n.getFixedT('en-US');
    expect(accountConnectErrorText(REMOTE, t)).toBe(accountErrorText(REMOTE, t));
    expect(accountConnectErrorText('HTTP 502 https://x/v1/meta: bad gateway', t)).toBe(
      "Can't reach the account server. Check your network connection and try again. (HTTP 502 https://x/v1/meta: bad gateway)",
    );
    expect(accountConnectErrorText(null, t)).toBe("Can't reach the account server. Check your network connection and try again.");
  });
});
