// The page that draws the diagrams of every window. The shell keeps it hidden,
// in a web process of its own, so the library's long tasks never stop the
// windows' frames; it hands this page one ask at a time and takes back the
// picture, or why there is none.
import { drawDiagram, type DiagramAsk } from './diagramAsk';

const shell = window.__QUORVELANT_INTERNALS__;
if (shell) {
  // The library's code is run while the first ask is on its way.
  const library = import('mermaid').then((module) => module.default);
  shell.listen('shell:diagram-ask', ({ payload }) => {
    const ask = payload as Partial<DiagramAsk> & { ask?: unknown };
    if (typeof ask.ask !== 'number') return;
    void drawDiagram(library, ask).then((answer) =>
      shell.invoke('shell:diagram-drawn', { ask: ask.ask, ...answer }),
    );
  });
  void shell.invoke('shell:diagram-drawn', { ready: true });
}
