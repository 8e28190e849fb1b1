import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ADOPTED_EVENT } from '../shell/windows';

const chapter = (content: string) => ({ id: 'c', order: 1, title: 'C', fileName: 'c.md', content });
const book = (contents: string[], fullBookContent?: string) => ({ chapters: contents.map(chapter), fullBookContent });

let expectWindow: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.resetModules();
  expectWindow = vi.fn();
  window.__QUORVELANT_INTERNALS__ = { expectWindow } as unknown as NonNullable<typeof window.__QUORVELANT_INTERNALS__>;
});

afterEach(() => {
  delete window.__QUORVELANT_INTERNALS__;
  window.history.replaceState(null, '', '/index.html');
});

describe('diagrams expected ahead', () => {
  it.each([
    ['a fenced diagram', ['Intro.\n\n```mermaid\ngraph TD\n  a --> b\n```\n'], true],
    ['a tilde fence with words after the language', ['~~~~ mermaid title\nsequenceDiagram\n~~~~'], true],
    ['a fence indented by up to three spaces', ['   ```mermaid\ngraph LR\n```'], true],
    ['code indented by four spaces', ['    ```mermaid\n    graph LR'], false],
    ['another language that starts with the word', ['```mermaidx\ngraph LR\n```'], false],
    ['another case of the word (drawn as code)', ['```Mermaid\ngraph LR\n```'], false],
    ['the word in prose', ['We draw mermaid diagrams with ```mermaid fences.'], false],
  ])('%s', async (_, contents, holds) => {
    const { holdsDiagram } = await import('./diagramsAhead');
    expect(holdsDiagram(book(contents))).toBe(holds);
  });

  it('finds a diagram in the merged book as well as in its chapters', async () => {
    const { holdsDiagram } = await import('./diagramsAhead');
    expect(holdsDiagram(book(['plain'], '# Preface\n\n```mermaid\ngraph TD\n```'))).toBe(true);
    expect(holdsDiagram(book(['plain'], null as unknown as undefined))).toBe(false);
  });

  it('tells the shell once per page, and only of a book with diagrams', async () => {
    const { expectDiagramsOf } = await import('./diagramsAhead');
    expectDiagramsOf(book(['plain text']));
    await Promise.resolve();
    expect(expectWindow).not.toHaveBeenCalled();
    expectDiagramsOf(book(['```mermaid\ngraph TD\n```']));
    expectDiagramsOf(book(['```mermaid\ngraph LR\n```']));
    await vi.waitFor(() => expect(expectWindow).toHaveBeenCalledTimes(1));
    expect(expectWindow).toHaveBeenCalledWith('diagrams');
  });

  it('in a page made ahead of time, tells it only once a window has taken the page over', async () => {
    window.history.replaceState(null, '', '/index.html?view=spare&for=reader');
    const { expectDiagramsOf } = await import('./diagramsAhead');
    expectDiagramsOf(book(['```mermaid\ngraph TD\n```']));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(expectWindow).not.toHaveBeenCalled();
    window.history.replaceState(null, '', '/index.html?view=reader&bookId=b1&bookPath=%2Fb');
    window.dispatchEvent(new Event(ADOPTED_EVENT));
    await vi.waitFor(() => expect(expectWindow).toHaveBeenCalledWith('diagrams'));
  });
});
