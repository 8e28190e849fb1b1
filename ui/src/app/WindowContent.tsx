import { lazy, Suspense } from 'react';
import type { WindowRoute } from './router';
import { ReloadedNotice } from './ReloadedNotice';

// Each kind of window loads only its own code: the views are separate chunks,
// fetched when the route asks for them, and the code they share is a chunk of
// its own that every window caches.
const VIEW_CHUNKS = {
  main: () => import('./App'),
  reader: () => import('../views/reader/ReaderWindow'),
  'project-map': () => import('../views/projectMap/ProjectMapWindow'),
  representation: () => import('../views/workbench/representation/RepresentationWindow'),
  code: () => import('../views/codeWorkspace/CodeWindow'),
} satisfies Record<WindowRoute['kind'], () => Promise<unknown>>;

type ViewKind = keyof typeof VIEW_CHUNKS;
type ViewModules = { [K in ViewKind]: Awaited<ReturnType<(typeof VIEW_CHUNKS)[K]>> };
const started = new Map<ViewKind, Promise<unknown>>();
// The chunks already loaded: their view renders at once, without suspending
// (a suspended first render shows the view only after React's reveal delay).
const loaded: Partial<ViewModules> = {};

/** The view's chunk, fetched once: the first render takes what a preload started. */
function viewChunk<K extends ViewKind>(kind: K): ReturnType<(typeof VIEW_CHUNKS)[K]> {
  let pending = started.get(kind);
  if (!pending) {
    pending = VIEW_CHUNKS[kind]().then((module) => {
      (loaded as Record<ViewKind, unknown>)[kind] = module;
      return module;
    });
    started.set(kind, pending);
  }
  return pending as ReturnType<(typeof VIEW_CHUNKS)[K]>;
}

/**
 * Starts fetching the route's view chunk before the first render asks for it;
 * settles once it is loaded (or failed: the render then reports it).
 */
export function preloadWindowView(route: WindowRoute): Promise<void> {
  return preloadViewChunk(route.kind);
}

/**
 * Loads a kind of view's code and runs its warm-up, when it has one (a page
 * made ahead of time does so while it waits), unless `stillWaiting` says the
 * page no longer waits by then: a window that took it over draws at once
 * instead; never fails.
 */
export function warmUpView(kind: ViewKind, stillWaiting: () => boolean = () => true): Promise<void> {
  return viewChunk(kind).then(
    (module) => {
      if (!stillWaiting()) return;
      try {
        if ('warmUp' in module && typeof module.warmUp === 'function') {
          void (module.warmUp as (waiting: () => boolean) => Promise<void>)(stillWaiting);
        }
      } catch (error) {
        console.warn('Warming up the view failed:', error);
      }
    },
    () => undefined,
  );
}

/** The same for a kind of view. */
export function preloadViewChunk(kind: ViewKind): Promise<void> {
  return viewChunk(kind).then(
    () => undefined,
    () => undefined,
  );
}

const App = lazy(() => viewChunk('main').then((m) => ({ default: m.App })));
const ReaderWindow = lazy(() => viewChunk('reader').then((m) => ({ default: m.ReaderWindow })));
const ProjectMapWindow = lazy(() => viewChunk('project-map').then((m) => ({ default: m.ProjectMapWindow })));
const RepresentationWindow = lazy(() =>
  viewChunk('representation').then((m) => ({ default: m.RepresentationWindow })),
);
const CodeWindow = lazy(() => viewChunk('code').then((m) => ({ default: m.CodeWindow })));

function RoutedView({ route }: { route: WindowRoute }) {
  switch (route.kind) {
    case 'main': {
      const View = loaded.main?.App ?? App;
      return <View />;
    }
    case 'reader': {
      const View = loaded.reader?.ReaderWindow ?? ReaderWindow;
      return (
        <View
          bookId={route.params.bookId}
          bookPath={route.params.bookPath}
          initialSectionId={route.params.sectionId}
        />
      );
    }
    case 'project-map': {
      const View = loaded['project-map']?.ProjectMapWindow ?? ProjectMapWindow;
      return <View params={route.params} />;
    }
    case 'representation': {
      const View = loaded.representation?.RepresentationWindow ?? RepresentationWindow;
      return <View params={route.params} />;
    }
    case 'code': {
      const View = loaded.code?.CodeWindow ?? CodeWindow;
      return <View params={route.params} />;
    }
  }
}

/** What a window shows for its route. */
export function WindowContent({ route }: { route: WindowRoute }) {
  return (
    <>
      <ReloadedNotice />
      <Suspense fallback={null}>
        <RoutedView route={route} />
      </Suspense>
    </>
  );
}
