// Start-up of every window: languages are set up when ./i18n is evaluated;
// then the stored theme goes onto the document, the window's usage and crash
// reporting starts, the route is chosen once from the query string, and the
// root renders once the window's message table and its view's code are there
// (so the view draws in the first render). The view's code and (for a reader)
// the book are asked for at once, so they load meanwhile.
//
// A page the host made ahead of time loads its view's code and its language
// while hidden, and starts as above once a new window has taken it over.
import { uiLanguageReady } from './i18n';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initTelemetry } from '../api/telemetry';
import { parseSpareWindow, resolveWindowRoute } from './router';
import { ThemeProvider, initTheme } from './theme';
import { prefetchBook } from '../views/reader/bookPrefetch';
import { preloadViewChunk, preloadWindowView, warmUpView, WindowContent } from './WindowContent';
import { whenAdopted } from '../shell/windows';

export function startWindow(container: HTMLElement | null = document.getElementById('root')): Promise<void> {
  const spare = parseSpareWindow();
  if (spare) {
    // The window that takes the page over shows it at once, in the theme.
    initTheme();
    const view = spare.view;
    if (view) {
      void preloadViewChunk(view);
      const waiting = () => parseSpareWindow() !== null;
      void uiLanguageReady.then(() => (waiting() ? warmUpView(view, waiting) : undefined));
    }
    return Promise.all([uiLanguageReady, whenAdopted(() => parseSpareWindow() !== null)]).then(() =>
      startWindow(container),
    );
  }
  initTheme();
  initTelemetry();
  const route = resolveWindowRoute();
  if (!container) throw new Error('The page has no #root element');
  const view = preloadWindowView(route);
  if (route.kind === 'reader') prefetchBook(route.params.bookPath, route.params.bookId, route.params.sectionId);
  return Promise.all([uiLanguageReady, view]).then(() =>
    createRoot(container).render(
      <StrictMode>
        <ThemeProvider>
          <WindowContent route={route} />
        </ThemeProvider>
      </StrictMode>,
    ),
  );
}
