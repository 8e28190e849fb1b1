import { act, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startWindow } from './entry';
import i18n from './i18n';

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

  it('refuses a page without a root element', () => {
    expect(() => startWindow(null)).toThrow('The page has no #root element');
  });
});
