import { afterEach, describe, expect, it, vi } from 'vitest';
import { Channel, currentWindowLabel, invoke, isInsideApp, type ShellEvent, type ShellInternals } from './core';
import { emit, listen } from './events';
import { createWindow, getWindow } from './windows';
import { confirm } from './dialog';

type Call = { cmd: string; args: Record<string, unknown> };

/** A stand-in for the host's bridge object that records calls. */
function installFakeShell(reply: (call: Call) => unknown) {
  const calls: Call[] = [];
  const channels = new Map<number, (m: unknown) => void>();
  const listeners = new Map<string, Set<(e: ShellEvent) => void>>();
  let next = 1;
  const internals: ShellInternals = {
    windowLabel: 'reader-1',
    invoke(cmd, args) {
      // What the page script posts: the JSON form of the arguments.
      const call = { cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> };
      calls.push(call);
      try {
        return Promise.resolve(reply(call));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    channel(cb) {
      const id = next++;
      channels.set(id, cb);
      return id;
    },
    dropChannel(id) {
      channels.delete(id);
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  window.__QUORVELANT_INTERNALS__ = internals;
  return { calls, channels, listeners };
}

afterEach(() => {
  delete window.__QUORVELANT_INTERNALS__;
});

describe('shell interface', () => {
  it('outside the application: no shell, invoke rejects, events do nothing', async () => {
    expect(isInsideApp()).toBe(false);
    expect(currentWindowLabel()).toBe('main');
    await expect(invoke('list_books_command')).rejects.toThrow('Desktop shell is not available');
    await expect(emit('x', 1)).resolves.toBeUndefined();
    const stop = await listen('x', () => {});
    expect(typeof stop).toBe('function');
  });

  it('channels travel as references and receive messages until closed', async () => {
    const fake = installFakeShell(() => null);
    const got: unknown[] = [];
    const channel = new Channel<string>((m) => got.push(m));
    await invoke('plugin:http|fetch_read_body', { rid: 3, streamChannel: channel });
    expect(fake.calls[0].args).toEqual({ rid: 3, streamChannel: { __channel__: channel.id } });
    fake.channels.get(channel.id)?.('a');
    fake.channels.get(channel.id)?.('b');
    expect(got).toEqual(['a', 'b']);
    channel.close();
    expect(fake.channels.has(channel.id)).toBe(false);
  });

  it('events, windows and dialogs name the shell operations', async () => {
    const fake = installFakeShell(({ cmd }) => {
      if (cmd === 'plugin:webview|create_webview_window') return { label: 'reader-2' };
      if (cmd === 'plugin:window|get_all_windows') return ['main', 'reader-2'];
      if (cmd === 'plugin:dialog|message') return true;
      return null;
    });
    expect(isInsideApp()).toBe(true);
    expect(currentWindowLabel()).toBe('reader-1');

    const seen = vi.fn();
    const stop = await listen<{ tab: string }>('quorvelant:open-settings', seen);
    await emit('quorvelant:open-settings', { tab: 'model' });
    expect(fake.calls.at(-1)).toEqual({
      cmd: 'plugin:event|emit',
      args: { event: 'quorvelant:open-settings', payload: { tab: 'model' } },
    });
    fake.listeners.get('quorvelant:open-settings')?.forEach((fn) =>
      fn({ event: 'quorvelant:open-settings', payload: { tab: 'model' }, windowLabel: 'main' }),
    );
    expect(seen).toHaveBeenCalledWith(expect.objectContaining({ payload: { tab: 'model' } }));
    stop();
    expect(fake.listeners.get('quorvelant:open-settings')?.size).toBe(0);

    const w = await createWindow('reader-2', { url: 'index.html?view=reader', width: 1400 });
    expect(w.label).toBe('reader-2');
    expect(fake.calls.at(-1)?.args).toEqual({
      label: 'reader-2',
      options: { url: 'index.html?view=reader', width: 1400 },
    });
    expect((await getWindow('reader-2'))?.label).toBe('reader-2');
    expect(await getWindow('code-9')).toBeNull();

    expect(await confirm('删除？')).toBe(true);
    expect(fake.calls.at(-1)).toEqual({
      cmd: 'plugin:dialog|message',
      args: { message: '删除？', kind: 'warning', buttons: 'OkCancel' },
    });
  });

  it('a refused call rejects with the shell text', async () => {
    installFakeShell(() => {
      throw 'Command plugin:window|close not allowed by ACL';
    });
    await expect(invoke('plugin:window|close')).rejects.toBe('Command plugin:window|close not allowed by ACL');
  });
});
