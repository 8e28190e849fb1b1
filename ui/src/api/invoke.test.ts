import { afterEach, describe, expect, it, vi } from 'vitest';
import { INVOKE_FAILURE_HINT, formatInvokeError, invokeCommand } from './invoke';

describe('formatInvokeError', () => {
  const blankError = new Error('   ');
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each<[string, unknown, string]>([
    ['a text keeps its blanks', '  Book path not found: x  ', '  Book path not found: x  '],
    ['a blank text gives the hint', '   ', INVOKE_FAILURE_HINT],
    ['an error gives its message', new Error('boom'), 'boom'],
    ['an error with a blank message gives the hint', blankError, INVOKE_FAILURE_HINT],
    ['message wins over error and msg', { message: 'm', error: 'e', msg: 'g' }, 'm'],
    ['a blank message falls to error', { message: ' ', error: 'bad thing' }, 'bad thing'],
    ['msg alone', { msg: 'only msg' }, 'only msg'],
    ['a non-text message is skipped', { message: 42 }, '{"message":42}'],
    ['an object with a number field is serialised', { code: 7 }, '{"code":7}'],
    ['an empty list is serialised', [], '[]'],
    ['an empty object gives the hint', {}, INVOKE_FAILURE_HINT],
    ['an unserialisable object gives the hint', circular, INVOKE_FAILURE_HINT],
    ['null gives the hint', null, INVOKE_FAILURE_HINT],
    ['undefined gives the hint', undefined, INVOKE_FAILURE_HINT],
    ['a number gives the hint', 404, INVOKE_FAILURE_HINT],
    ['a boolean gives the hint', false, INVOKE_FAILURE_HINT],
  ])('%s', (_name, value, expected) => {
    expect(formatInvokeError(value)).toBe(expected);
  });

  it('the hint names the restart and the development command', () => {
    expect(INVOKE_FAILURE_HINT.startsWith('桌面未能调用账号命令。请完全退出 Quorvelant 后重新运行 ')).toBe(true);
    expect(INVOKE_FAILURE_HINT.endsWith('，不要只刷新页面。')).toBe(true);
  });
});

describe('invokeCommand', () => {
  afterEach(() => {
    delete window.__QUORVELANT_INTERNALS__;
  });

  function installShell(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
    const spy = vi.fn(invoke);
    window.__QUORVELANT_INTERNALS__ = {
      invoke: spy,
      channel: () => 0,
      dropChannel: () => {},
      listen: () => () => {},
      windowLabel: 'main',
    };
    return spy;
  }

  it('outside the application answers from the browser mock', async () => {
    await expect(invokeCommand('get_api_key_status')).resolves.toEqual({ configured: true });
    await expect(invokeCommand('no_such_command', { a: 1 })).resolves.toEqual({});
  });

  it('inside the application passes name and arguments, dropping undefined members', async () => {
    const spy = installShell(async () => ({ ok: 1 }));
    await expect(invokeCommand('load_book_command', { bookPath: 'p', extra: undefined, nothing: null })).resolves.toEqual({
      ok: 1,
    });
    await invokeCommand('list_books_command');
    expect(spy.mock.calls).toEqual([
      ['load_book_command', { bookPath: 'p', nothing: null }],
      ['list_books_command', {}],
    ]);
  });

  it.each<[unknown, string]>([
    ['Command nope not found', 'Command nope not found'],
    [{ error: 'denied' }, 'denied'],
    [null, INVOKE_FAILURE_HINT],
  ])('a rejection with %j becomes an Error with the formatted text', async (rejection, message) => {
    installShell(() => Promise.reject(rejection));
    const failure = await invokeCommand('x').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
  });
});
