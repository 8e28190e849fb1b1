import { App } from './App';
import { EntryFrame } from './EntryFrame';
import type { WindowRoute } from './router';

/** What a window shows for its route. */
export function WindowContent({ route }: { route: WindowRoute }) {
  switch (route.kind) {
    case 'main':
      return <App />;
    case 'representation':
    case 'reader':
    case 'code':
    case 'project-map':
      return <EntryFrame view={route.kind} />;
  }
}
