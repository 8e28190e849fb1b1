import { lazy, Suspense } from 'react';
import type { WindowRoute } from './router';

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
const started = new Map<ViewKind, Promise<unknown>>();

/** The view's chunk, fetched once: the first render takes what a preload started. */
function viewChunk<K extends ViewKind>(kind: K): ReturnType<(typeof VIEW_CHUNKS)[K]> {
  let pending = started.get(kind);
  if (!pending) {
    pending = VIEW_CHUNKS[kind]();
    started.set(kind, pending);
  }
  return pending as ReturnType<(typeof VIEW_CHUNKS)[K]>;
}

/** Starts fetching the route's view chunk before the first render asks for it. */
export function preloadWindowView(route: WindowRoute): void {
  viewChunk(route.kind).catch(() => undefined);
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
    case 'main':
      return <App />;
    case 'reader':
      return (
        <ReaderWindow
          bookId={route.params.bookId}
          bookPath={route.params.bookPath}
          initialSectionId={route.params.sectionId}
        />
      );
    case 'project-map':
      return <ProjectMapWindow params={route.params} />;
    case 'representation':
      return <RepresentationWindow params={route.params} />;
    case 'code':
      return <CodeWindow params={route.params} />;
  }
}

/** What a window shows for its route. */
export function WindowContent({ route }: { route: WindowRoute }) {
  return (
    <Suspense fallback={null}>
      <RoutedView route={route} />
    </Suspense>
  );
}
