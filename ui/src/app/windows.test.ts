import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellEvent } from '../shell/core';
import './i18n';
import {
  codeWindowUrl,
  listenReaderNavigate,
  openCodeWindow,
  openProjectMapWindow,
  openReaderWindow,
  openRepresentationWindow,
  readerWindowLabel,
  representationWindowLabel,
  requestOpenSettings,
} from './windows';
import '../testTables';

let calls: [string, Record<string, unknown>][];
let windows: string[];
let failWith: ((cmd: string) => unknown) | null;
let listeners: Map<string, (event: ShellEvent) => void>;

beforeEach(() => {
  calls = [];
  windows = ['main'];
  failWith = null;
  listeners = new Map();
  window.history.replaceState(null, '', '/index.html?view=main');
  window.__QUORVELANT_INTERNALS__ = {
    invoke: async (cmd, args) => {
      calls.push([cmd, args]);
      const failure = failWith?.(cmd);
      if (failure !== undefined) throw failure;
      if (cmd === 'plugin:window|get_all_windows') return [...windows];
      if (cmd === 'plugin:webview|create_webview_window') {
        if (windows.includes(args.label as string)) throw `a window with the label \`${String(args.label)}\` already exists`;
        windows.push(args.label as string);
        return { label: args.label };
      }
      return null;
    },
    channel: () => 0,
    dropChannel: () => {},
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    windowLabel: 'main',
  };
});
afterEach(() => {
  delete window.__QUORVELANT_INTERNALS__;
  vi.restoreAllMocks();
});

const names = () => calls.map(([cmd]) => cmd);
const origin = () => `${window.location.origin}/index.html`;

describe('window labels and addresses', () => {
  it.each([
    [readerWindowLabel('a b/c?d'), 'reader-ab/cd'],
    [representationWindowLabel('topics', '项目'), 'rep-topics-view'],
    [representationWindowLabel('paragraphs', 'my.project-name_2024-final'), 'rep-paragraphs-myproject-name_2'],
  ])('%s', (label, expected) => {
    expect(label).toBe(expected);
  });

  it('a code window asked to explain a symbol carries its name and the request', () => {
    expect(codeWindowUrl({ bookId: 'b', sourcePath: '/s', filePath: 'a.ts', startLine: 3, endLine: 9, symbolName: 'run', autoExplain: true })).toBe(
      `${origin()}?view=code&bookId=b&sourcePath=%2Fs&filePath=a.ts&startLine=3&endLine=9&symbolName=run&autoExplain=1`,
    );
  });

  it('a code window for lines 0 to 0 carries neither line', () => {
    expect(codeWindowUrl({ bookId: 'b', sourcePath: '/s', startLine: 0, endLine: 0, filePath: '' })).toBe(
      `${origin()}?view=code&bookId=b&sourcePath=%2Fs`,
    );
  });
});

describe('openers inside the application', () => {
  it('creates a reader window, then brings it forward and moves it to the section', async () => {
    const book = { id: 'b1', bookPath: '/books/h/b1', title: 'Book' };
    await openReaderWindow(book);
    expect(calls[0]).toEqual([
      'plugin:webview|create_webview_window',
      {
        label: 'reader-b1',
        options: {
          url: `${origin()}?view=reader&bookId=b1&bookPath=%2Fbooks%2Fh%2Fb1`,
          title: 'Book — Quorvelant',
          width: 1400,
          height: 900,
          minWidth: 960,
          minHeight: 640,
          center: true,
        },
      },
    ]);
    calls = [];
    await openReaderWindow(book, { sectionId: 'ch-2' });
    expect(calls.map(([cmd]) => cmd).slice(0, 2)).toEqual(['plugin:webview|create_webview_window', 'plugin:window|get_all_windows']);
    expect(calls.slice(2)).toEqual([
      ['plugin:event|emit', { event: 'quorvelant:reader-navigate', payload: { bookId: 'b1', sectionId: 'ch-2' } }],
      ['plugin:window|show', { label: 'reader-b1' }],
      ['plugin:window|set_focus', { label: 'reader-b1' }],
    ]);
  });

  it('focuses an open code workspace without a navigation when no file is asked for', async () => {
    windows.push('code-b1');
    await openCodeWindow({ bookId: 'b1', sourcePath: '/s' });
    expect(names()).toEqual([
      'plugin:webview|create_webview_window',
      'plugin:window|get_all_windows',
      'plugin:window|show',
      'plugin:window|set_focus',
    ]);
  });

  it('titles windows with their defaults, in the interface language', async () => {
    await openCodeWindow({ bookId: 'b2', sourcePath: '/s' });
    await openRepresentationWindow('paragraphs', '/s', 'demo');
    const titles = calls
      .filter(([cmd]) => cmd === 'plugin:webview|create_webview_window')
      .map(([, args]) => (args.options as { title: string }).title);
    expect(titles).toEqual(['Source workspace — Source browser — Quorvelant', '3–5 paragraph views · demo — Quorvelant']);
  });

  it.each<[unknown, string]>([
    ['Command plugin:webview|create_webview_window not allowed by ACL', 'This window may not open the project map. Quit Quorvelant completely, start it again and retry.'],
    ['window label already exists', 'window label already exists'],
    [null, 'The window “project-map-b1” could not be created'],
  ])('a project map refusal %j reads %s', async (failure, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    failWith = (cmd) => (cmd === 'plugin:webview|create_webview_window' ? failure : undefined);
    await expect(openProjectMapWindow({ bookId: 'b1', sourcePath: '/s' })).rejects.toThrow(message);
  });

  it('asks the main window for the settings through both carriers', async () => {
    const dom = vi.fn();
    window.addEventListener('quorvelant:open-settings', dom);
    failWith = (cmd) => (cmd === 'plugin:window|unminimize' ? 'not supported' : undefined);
    await requestOpenSettings();
    window.removeEventListener('quorvelant:open-settings', dom);
    expect((dom.mock.calls[0][0] as CustomEvent).detail).toEqual({ tab: 'account' });
    expect(calls[0]).toEqual(['plugin:event|emit', { event: 'quorvelant:open-settings', payload: { tab: 'account' } }]);
    expect(names().slice(1)).toEqual(['plugin:window|unminimize', 'plugin:window|show', 'plugin:window|set_focus']);
  });

  it('a listener hands over payloads and can be ended', async () => {
    const seen = vi.fn();
    const stop = await listenReaderNavigate(seen);
    listeners.get('quorvelant:reader-navigate')?.({ event: 'x', payload: { bookId: 'b', sectionId: 's' }, windowLabel: 'main' });
    expect(seen).toHaveBeenCalledWith({ bookId: 'b', sectionId: 's' });
    stop();
    expect(listeners.size).toBe(0);
  });
});

describe('openers in a plain browser', () => {
  it('open a tab and send nothing', async () => {
    delete window.__QUORVELANT_INTERNALS__;
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openReaderWindow({ id: 'b', bookPath: 'p', title: 't' }, { sectionId: 's' });
    await openProjectMapWindow({ bookId: 'b', sourcePath: '/s', projectName: 'P' });
    expect(open.mock.calls).toEqual([
      [`${origin()}?view=reader&bookId=b&bookPath=p&sectionId=s`, '_blank', 'noopener,noreferrer'],
      [`${origin()}?view=project-map&bookId=b&sourcePath=%2Fs&projectName=P`, '_blank', 'noopener,noreferrer'],
    ]);
    expect(calls).toEqual([]);
  });
});
