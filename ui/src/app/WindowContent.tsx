import { CodeWindow } from '../views/codeWorkspace/CodeWindow';
import { ProjectMapWindow } from '../views/projectMap/ProjectMapWindow';
import { ReaderWindow } from '../views/reader/ReaderWindow';
import { RepresentationWindow } from '../views/workbench/representation/RepresentationWindow';
import { App } from './App';
import type { WindowRoute } from './router';

/** What a window shows for its route. */
export function WindowContent({ route }: { route: WindowRoute }) {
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
