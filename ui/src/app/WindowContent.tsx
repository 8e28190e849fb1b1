import type { WindowRoute } from './router';
import { EntryFrame } from './EntryFrame';

/** What a window shows for its route. */
export function WindowContent({ route }: { route: WindowRoute }) {
  switch (route.kind) {
    case 'representation':
    case 'reader':
    case 'code':
    case 'project-map':
    case 'main':
      return <EntryFrame view={route.kind} />;
  }
}
