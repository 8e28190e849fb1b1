// Start-up of every window: languages are set up when ./i18n is evaluated;
// then the stored theme goes onto the document, the window's usage and crash
// reporting starts, the route is chosen once from the query string, and the
// root renders once the window's message table and its view's code are there
// (so the view draws in the first render). The view's code and (for a reader)
// the book, or (for a project map) the scan, the book's plan and the stored
// map, are asked for at once, so they load meanwhile.
//
// A page the host made ahead of time loads its view's code and its language
// while hidden, and starts as above once a new window has taken it over; a
// reader page draws the book the host names meanwhile, and a window that takes
// it over for that book shows what is drawn.
import { uiLanguageReady } from './i18n';
import { StrictMode, startTransition } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { initTelemetry } from '../api/telemetry';
import { parseSpareWindow, resolveWindowRoute, type WindowRoute } from './router';
import { prepareReaders } from './preparedReader';
import { ThemeProvider, initTheme } from './theme';
import { prefetchBook } from '../views/reader/bookPrefetch';
import { prefetchMapWindowData } from '../views/projectMap/mapPrefetch';
import { preloadViewChunk, preloadWindowView, warmUpView, WindowContent } from './WindowContent';
import { whenAdopted } from '../shell/windows';
import { reloadedPage } from './windowPlace';

export function startWindow(container: HTMLElement | null = document.getElementById('root')): Promise<void> {
  const spare = parseSpareWindow();
  if (spare) {
    // The window that takes the page over shows it at once, in the theme.
    initTheme();
    const view = spare.view;
    const waiting = () => parseSpareWindow() !== null;
    if (view) {
      void preloadViewChunk(view);
      void uiLanguageReady.then(() => (waiting() ? warmUpView(view, waiting) : undefined));
    }
    const prepared =
      view === 'reader' && container
        ? prepareReaders(waiting, Promise.all([uiLanguageReady, preloadViewChunk('reader')]), (route) =>
            renderWindow(container, route, true),
          )
        : null;
    return Promise.all([uiLanguageReady, whenAdopted(waiting)]).then(async () => {
      if (prepared && (await prepared.takeOver(resolveWindowRoute()))) {
        initTelemetry();
        return;
      }
      return startWindow(container);
    });
  }
  initTheme();
  initTelemetry();
  // A page the shell loaded again after its process ended: read (and its marks dropped) before anything else.
  reloadedPage();
  const route = resolveWindowRoute();
  if (!container) throw new Error('The page has no #root element');
  const view = preloadWindowView(route);
  if (route.kind === 'reader') prefetchBook(route.params.bookPath, route.params.bookId, route.params.sectionId);
  if (route.kind === 'project-map') prefetchMapWindowData(route.params.sourcePath, route.params.bookPath);
  return Promise.all([uiLanguageReady, view]).then(() => {
    renderWindow(container, route, route.kind === 'reader');
  });
}

// A reader's first render (of a window or of a hidden page) yields to the
// other windows' work between small pieces: the windows share one web
// process, and the main window draws its book's workspace meanwhile.
function renderWindow(container: HTMLElement, route: WindowRoute, yielding = false): Root {
  const root = createRoot(container);
  const render = () =>
    root.render(
      <StrictMode>
        <ThemeProvider>
          <WindowContent route={route} />
        </ThemeProvider>
      </StrictMode>,
    );
  if (yielding) startTransition(render);
  else render();
  return root;
}
