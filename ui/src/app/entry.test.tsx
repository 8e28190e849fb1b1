import { act, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startWindow } from './entry';
import i18n from './i18n';
import type { ShellInternals } from '../shell/core';

// The real reporting would leave a one-minute timer and window listeners
// behind; here it only records when it started: after the theme, before the route.
const order = vi.hoisted(() => [] as string[]);
vi.mock('../api/telemetry', () => ({
  initTelemetry: () => order.push(`telemetry with theme ${document.documentElement.getAttribute('data-theme')}`),
}));
// The routed view itself is the code window's business; here it shows what it
// was given, and its warm-up (which a page made ahead of time runs while it
// waits) is counted.
const warmUp = vi.hoisted(() => vi.fn());
vi.mock('../views/codeWorkspace/CodeWindow', async () => {
  const { ThemeToggle } = await import('./theme');
  return {
    warmUp,
    CodeWindow: ({ params }: { params: { bookId: string; sourcePath: string } }) => (
      <div className="code-window-shell">
        <h1>{`${params.bookId} in ${params.sourcePath}`}</h1>
        <ThemeToggle />
      </div>
    ),
  };
});
// The reader shows which book it was given and counts its drawings and the
// reloads it was asked for; the host answers a first screen per book.
const reader = vi.hoisted(() => ({ mounts: 0, reloads: 0 }));
vi.mock('../views/reader/ReaderWindow', async () => {
  const { useEffect } = await import('react');
  return {
    warmUp: () => undefined,
    ReaderWindow: ({ bookId, bookPath, initialSectionId }: { bookId: string; bookPath: string; initialSectionId?: string }) => {
      useEffect(() => {
        reader.mounts += 1;
        const reload = () => (reader.reloads += 1);
        window.addEventListener('quorvelant-books-changed', reload);
        return () => window.removeEventListener('quorvelant-books-changed', reload);
      }, []);
      return <p className="reader-shown">{[bookId, bookPath, initialSectionId ?? ''].join(' ')}</p>;
    },
  };
});
const firstScreen = vi.hoisted(() =>
  vi.fn(async (bookPath: string) => ({
    bookPath,
    meta: { id: bookPath.replace('/books/', ''), status: bookPath.includes('writing') ? 'generating' : 'completed' },
    partial: true,
  })),
);
vi.mock('../api/commands', () => ({ loadBookFirstScreen: firstScreen }));
vi.mock('./router', async (importOriginal) => {
  const original = await importOriginal<typeof import('./router')>();
  return {
    ...original,
    resolveWindowRoute: () => {
      order.push('route');
      return original.resolveWindowRoute();
    },
  };
});

afterEach(() => {
  window.localStorage.clear();
  window.history.replaceState(null, '', '/');
  document.body.innerHTML = '';
});

describe('startWindow', () => {
  it('applies the stored theme before rendering and renders the routed window', async () => {
    await i18n.changeLanguage('en-US');
    order.length = 0;
    window.localStorage.setItem('quorvelant-theme', 'light');
    document.documentElement.removeAttribute('data-theme');
    window.history.replaceState(null, '', '/index.html?view=code&bookId=b&sourcePath=s');
    const container = document.createElement('div');
    document.body.append(container);
    let attributeAtRender: string | null = null;
    const observer = new MutationObserver(() => {
      attributeAtRender ??= document.documentElement.getAttribute('data-theme');
    });
    observer.observe(container, { childList: true });
    await act(async () => startWindow(container));
    // The window's view is a chunk of its own, loaded when the route asks for it.
    await waitFor(() => expect(container.querySelector('.code-window-shell h1')).not.toBeNull());
    observer.disconnect();
    expect(attributeAtRender).toBe('light');
    expect(order).toEqual(['telemetry with theme light', 'route']);
    expect(container.querySelector('.code-window-shell h1')?.textContent).toBe('b in s');
    expect(container.querySelector('.theme-toggle.active')?.textContent).toBe('Light');
  });

  it('starts a page made ahead of time only once a window takes it over, as that window', async () => {
    await i18n.changeLanguage('en-US');
    order.length = 0;
    window.history.replaceState(null, '', '/index.html?view=spare&for=code');
    const container = document.createElement('div');
    document.body.append(container);
    let started = false;
    void startWindow(container).then(() => (started = true));
    // Hidden and waiting: nothing drawn, no usage reported, no route chosen
    // (a start would follow the page's own promises, over within these quiet
    // moments however slow the machine).
    await act(() => new Promise((resolve) => window.setTimeout(resolve, 30)));
    window.dispatchEvent(new Event('quorvelant:adopted'));
    await act(() => new Promise((resolve) => window.setTimeout(resolve, 10)));
    expect(started).toBe(false);
    expect(container.childElementCount).toBe(0);
    expect(order).toEqual([]);
    // Taken over: the host gave it the window's address first.
    window.history.replaceState(null, '', '/index.html?view=code&bookId=b2&sourcePath=s2');
    window.dispatchEvent(new Event('quorvelant:adopted'));
    await waitFor(() => expect(container.querySelector('.code-window-shell h1')?.textContent).toBe('b2 in s2'));
    expect(order).toEqual(['telemetry with theme dark', 'route']);
    // It warmed its view up once while it waited.
    expect(warmUp).toHaveBeenCalledTimes(1);
  });

  it('draws at once, without the warm-up, when a window takes the page over before it ran', async () => {
    await i18n.changeLanguage('en-US');
    warmUp.mockClear();
    window.history.replaceState(null, '', '/index.html?view=spare&for=code');
    const container = document.createElement('div');
    document.body.append(container);
    void startWindow(container);
    window.history.replaceState(null, '', '/index.html?view=code&bookId=b3&sourcePath=s3');
    window.dispatchEvent(new Event('quorvelant:adopted'));
    await waitFor(() => expect(container.querySelector('.code-window-shell h1')?.textContent).toBe('b3 in s3'));
    expect(warmUp).not.toHaveBeenCalled();
  });

  const waitingReader = async () => {
    await i18n.changeLanguage('en-US');
    reader.mounts = 0;
    reader.reloads = 0;
    window.history.replaceState(null, '', '/index.html?view=spare&for=reader');
    const container = document.createElement('div');
    document.body.append(container);
    let started = false;
    void startWindow(container).then(() => (started = true));
    return { container, started: () => started };
  };
  const prepare = (bookPath: string) =>
    act(() => void window.dispatchEvent(new CustomEvent('quorvelant:prepare', { detail: { bookPath } })));
  const takeOver = (search: string) => {
    window.history.replaceState(null, '', `/index.html?${search}`);
    window.dispatchEvent(new Event('quorvelant:adopted'));
  };

  it('draws the reader of the book it is told while it waits, and a window that takes it over for that book shows that drawing', async () => {
    const { container, started } = await waitingReader();
    await prepare('/books/b1');
    await waitFor(() => expect(container.querySelector('.reader-shown')?.textContent).toBe('b1 /books/b1 '));
    const drawn = container.querySelector('.reader-shown');
    const mounts = reader.mounts;
    expect(reader.reloads).toBe(0);

    takeOver('view=reader&bookId=b1&bookPath=%2Fbooks%2Fb1');
    await waitFor(() => expect(started()).toBe(true));
    // Not drawn again; the book is read once more, as it is on disk now.
    expect(container.querySelector('.reader-shown')).toBe(drawn);
    expect(reader.mounts).toBe(mounts);
    expect(reader.reloads).toBe(1);
  });

  it('draws the book the host named before the page had started to listen', async () => {
    // The host can tell the page as its load is reported finished, before its scripts have run.
    let kept: string | null = '/books/b1';
    const take = () => [kept, (kept = null)][0];
    window.__QUORVELANT_INTERNALS__ = { windowLabel: 'spare-1', takePreparedBook: take } as unknown as ShellInternals;
    try {
      const { container } = await waitingReader();
      await waitFor(() => expect(container.querySelector('.reader-shown')?.textContent).toBe('b1 /books/b1 '));
      expect(firstScreen).toHaveBeenCalledWith('/books/b1', '');
    } finally {
      delete window.__QUORVELANT_INTERNALS__;
    }
  });

  it.each([
    ['another book', '/books/b1', 'view=reader&bookId=b2&bookPath=%2Fbooks%2Fb2', 'b2 /books/b2 '],
    ['a section asked for', '/books/b1', 'view=reader&bookId=b1&bookPath=%2Fbooks%2Fb1&sectionId=s4', 'b1 /books/b1 s4'],
    ['a book being written', '/books/writing', 'view=reader&bookId=writing&bookPath=%2Fbooks%2Fwriting', 'writing /books/writing '],
  ])('starts as a new page when taken over for %s', async (_case, told, search, shown) => {
    const { container, started } = await waitingReader();
    await prepare(told);
    await waitFor(() => expect(firstScreen).toHaveBeenCalledWith(told, ''));
    takeOver(search);
    await waitFor(() => expect(started()).toBe(true));
    await waitFor(() => expect(container.querySelector('.reader-shown')?.textContent).toBe(shown));
    expect(container.querySelectorAll('.reader-shown')).toHaveLength(1);
    expect(reader.reloads).toBe(0);
  });

  it('refuses a page without a root element', () => {
    expect(() => startWindow(null)).toThrow('The page has no #root element');
  });
});
