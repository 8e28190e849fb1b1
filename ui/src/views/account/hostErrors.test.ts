// @vitest-environment node
import { describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import { accountErrorText } from './hostErrors';
import '../../testTables';

const REMOTE = '连不上账号服务 https://api.quorvelant.app/v1/meta。请检查网络连接或稍后重试。详情：error sending request';
const LOCAL = '连不上本地账号服务 http://127.0.0.1:8787/v1/meta。请确认本地账号服务仍在运行。详情：Connection refused';

describe('accountErrorText', () => {
  it.each([
    ['zh-CN', REMOTE, REMOTE],
    ['zh-CN', LOCAL, LOCAL],
    [
      'en-US',
      REMOTE,
      'Cannot reach the account service at https://api.quorvelant.app/v1/meta. Check the network connection or try again later. Details: error sending request',
    ],
    [
      'de-DE',
      LOCAL,
      'Der lokale Kontodienst unter http://127.0.0.1:8787/v1/meta ist nicht erreichbar. Prüfen Sie, ob er noch läuft. Details: Connection refused',
    ],
    ['en-US', '未登录', 'Not signed in'],
    ['en-US', 'HTTP 429 https://x/v1/auth/send-code: slow down', 'HTTP 429 https://x/v1/auth/send-code: slow down'],
  ])('%s: %s', (language, text, expected) => {
    expect(accountErrorText(text, i18n.getFixedT(language))).toBe(expected);
  });
});
