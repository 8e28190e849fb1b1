import { lazy, Suspense } from 'react';
import type { WindowRoute } from './router';

// Each kind of window loads only its own code: the views are separate chunks,
// fetched when the route asks for them, and the code they share is a chunk of
// its own that every window caches.
const App = lazy(() => import('./App').then((m) => ({ default: m.App })));
const ReaderWindow = lazy(() => import('../views/reader/ReaderWindow').then((m) => ({ default: m.ReaderWindow })));
const ProjectMapWindow = lazy(() =>
  import('../views/projectMap/ProjectMapWindow').then((m) => ({ default: m.ProjectMapWindow })),
);
const RepresentationWindow = lazy(() =>
  import('../views/workbench/representation/RepresentationWindow').then((m) => ({ default: m.RepresentationWindow })),
);
const CodeWindow = lazy(() => import('../views/codeWorkspace/CodeWindow').then((m) => ({ default: m.CodeWindow })));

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
