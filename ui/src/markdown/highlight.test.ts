// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { shikiLanguage } from './codeText';

const SCRIPT = 'const s = "<script>alert(1)</script>";';

describe('shikiLanguage', () => {
  it.each([
    ['typescript', 'a.txt', 'typescript'],
    ['', 'src/App.tsx', 'typescript'],
    ['', 'x.cjs', 'javascript'],
    ['cpp', 'a.hh', 'cpp'],
    ['', 'kernel.cu', 'cpp'],
    ['c', 'a.h', 'c'],
    ['objective-c', 'a.m', 'text'],
    ['zig', 'a.zig', 'text'],
    ['', 'run.SH', 'shellscript'],
    ['', 'App.vue', 'vue'],
    ['  C#  ', 'x', 'csharp'],
  ])('hint %s, path %s -> %s', (hint, path, language) => expect(shikiLanguage(hint, path)).toBe(language));
});

describe('highlightCodeLines', () => {
  afterEach(() => {
    vi.doUnmock('shiki/core');
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('answers escaped lines for plain text and an empty list for an empty text', async () => {
    const { highlightCodeLines } = await import('./highlight');
    expect(await highlightCodeLines('a <b>\n\n"q"', 'zig', 'x.zig')).toEqual(['a &lt;b&gt;', ' ', '&quot;q&quot;']);
    expect(await highlightCodeLines('', 'typescript', 'a.ts')).toEqual([]);
  });

  it('tokenises with the theme of the page, one HTML line per line, markup as text', async () => {
    const { highlightCodeLines } = await import('./highlight');
    const text = `${SCRIPT}\n\n// note`;
    const dark = await highlightCodeLines(text, 'typescript', 'a.ts', 'dark');
    const light = await highlightCodeLines(text, 'typescript', 'a.ts', 'light');
    expect(dark).toHaveLength(3);
    expect(dark?.[0]).toContain('&lt;script&gt;');
    expect(dark?.[0]).not.toContain('<script>');
    expect(dark?.[1]).toBe(' ');
    expect(dark?.[2]).toMatch(/^<span style="color:#[0-9A-Fa-f]{6}(;font-style:italic)?">\/\/ note<\/span>$/);
    expect(light?.[0]).not.toBe(dark?.[0]);
  });

  it('answers nothing when Shiki cannot start on any engine, and tries again on the next call', async () => {
    let attempts = 0;
    vi.doMock('shiki/core', async (load) => {
      const real = await load<typeof import('shiki/core')>();
      return {
        ...real,
        createHighlighterCore: (...args: Parameters<typeof real.createHighlighterCore>) => {
          attempts++;
          return attempts <= 3 ? Promise.reject(new Error('no engine')) : real.createHighlighterCore(...args);
        },
      };
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { highlightCodeLines } = await import('./highlight');
    expect(await highlightCodeLines('let a = 1', 'typescript', 'a.ts')).toBeNull();
    expect(warn).toHaveBeenCalledWith('[Shiki] Failed to initialize highlighter, falling back to Prism:', expect.any(Error));
    expect((await highlightCodeLines('let a = 1', 'typescript', 'a.ts'))?.[0]).toContain('<span style=');
    expect(attempts).toBe(4);
    warn.mockRestore();
  });

  // The worker's own module, run on this thread behind a stand-in for Worker;
  // `sent` keeps what the page posted, `replies` what the worker answered.
  function workerOnThisThread(sent: unknown[] = [], replies: unknown[] = []) {
    class InThreadWorker {
      onmessage: ((event: { data: unknown }) => void) | null = null;
      onerror: unknown = null;
      private scope = {
        onmessage: null as ((event: { data: unknown }) => void) | null,
        postMessage: (reply: unknown) => {
          replies.push(reply);
          this.onmessage?.({ data: structuredClone(reply) });
        },
      };
      private ready = (async () => {
        vi.stubGlobal('self', this.scope);
        await import('./shikiWorker');
      })();
      postMessage(request: unknown) {
        sent.push(request);
        void this.ready.then(() => this.scope.onmessage?.({ data: structuredClone(request) }));
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', InThreadWorker);
    return sent;
  }

  it.each([
    // A window lower down comes on its own first, then the file from the top.
    [{ start: 3000, end: 3200 }, [[3000, 200], [0, 2000], [2000, 2000], [4000, 500]]],
    // A window at the top is the first chunk of the one pass over the file.
    [{ start: 0, end: 100 }, [[0, 100], [100, 2000], [2100, 2000], [4100, 400]]],
  ])('takes a long file from the worker in chunks and in order, the window %o ahead', async (first, expected) => {
    workerOnThisThread();
    const { highlightCodeLines } = await import('./highlight');
    const { tokenizeLines } = await import('./shikiEngine');
    const lines = Array.from({ length: 4500 }, (_, i) => (i % 3 === 2 ? '' : `const v${i} = "${i}"; // ${i}`));
    const parts: [number, number][] = [];
    const result = await highlightCodeLines(lines.join('\n'), 'typescript', 'a.ts', 'dark', {
      first,
      onPart: (start, part) => parts.push([start, part.length]),
    });
    const whole = await tokenizeLines(lines, 'typescript', 'dark');
    expect(result).toEqual(whole);
    // The last part is the final reply's (not handed to onPart).
    expect(parts).toEqual(expected.slice(0, -1));
  });

  it('stops a request given up in the worker, so the next file is coloured without waiting for it', async () => {
    const replies: { id: number; from?: number }[] = [];
    workerOnThisThread([], replies);
    const { highlightCodeLines } = await import('./highlight');
    const big = Array.from({ length: 20000 }, (_, i) => `const v${i} = "${i}"; // ${i}`).join('\n');
    const request = new AbortController();
    const given = highlightCodeLines(
      big,
      'typescript',
      'big.ts',
      'dark',
      { first: { start: 0, end: 100 }, onPart: () => request.abort() },
      request.signal,
    );
    const next = highlightCodeLines('let a = 1', 'typescript', 'b.ts');
    expect(await given).toBeNull();
    expect((await next)?.[0]).toContain('<span style=');
    const givenUp = replies.filter((reply) => reply.id === 1);
    expect(givenUp.length).toBeGreaterThan(0);
    expect(givenUp.some((reply) => 'from' in reply)).toBe(false);
  });

  it('colours the lines in view on their own when the pass has not reached them, ahead of it', async () => {
    workerOnThisThread();
    const { highlightCodeLines } = await import('./highlight');
    const { tokenizeLines } = await import('./shikiEngine');
    const lines = Array.from({ length: 20000 }, (_, i) => `const v${i} = "${i}"; // ${i}`);
    const request = new AbortController();
    const parts: [number, string[]][] = [];
    const given = highlightCodeLines(
      lines.join('\n'),
      'typescript',
      'big.ts',
      'dark',
      {
        first: { start: 0, end: 100 },
        onPart: (start, part) => {
          parts.push([start, part]);
          if (start === 15000) request.abort();
        },
        connect: (showing) => showing({ start: 15000, end: 15060 }),
      },
      request.signal,
    );
    expect(await given).toBeNull();
    const view = parts.find(([start]) => start === 15000);
    expect(view?.[1]).toEqual(await tokenizeLines(lines.slice(15000, 15060), 'typescript', 'dark'));
    // It came long before the pass reached it.
    const before = parts.slice(0, parts.indexOf(view!));
    expect(before.every(([start, part]) => start + part.length < 15000)).toBe(true);
  });

  it('asks the worker to prepare each language once, before any file, and colours the file after', async () => {
    const sent = workerOnThisThread();
    const { highlightCodeLines, prepareHighlighting } = await import('./highlight');
    prepareHighlighting();
    prepareHighlighting('src/a.ts');
    prepareHighlighting('src/b.tsx', 'typescript');
    prepareHighlighting('notes.zig');
    prepareHighlighting('main.go', 'go');
    expect(sent).toEqual([{ prepare: null }, { prepare: 'typescript' }, { prepare: 'go' }]);
    const lines = await highlightCodeLines('package main\n// note', 'go', 'main.go');
    expect(lines?.[1]).toMatch(/^<span style="color:#[0-9A-Fa-f]{6}(;font-style:italic)?">\/\/ note<\/span>$/);
  });
});
