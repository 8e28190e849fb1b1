import { describe, expect, it, vi } from 'vitest';
import { drawDiagram } from './diagramAsk';

function library(render: (id: string, text: string) => Promise<{ svg: string }>) {
  return { initialize: vi.fn(), render: vi.fn(render) };
}

describe('the diagram page drawing an ask', () => {
  it('draws with the asked theme and size and answers the picture', async () => {
    const lib = library((id) => Promise.resolve({ svg: `<svg id="${id}"></svg>` }));
    const answer = await drawDiagram(Promise.resolve(lib), {
      id: 'mermaid-ab12-dark',
      text: 'graph TD\nA-->B',
      theme: 'dark',
      fontSize: 14,
      useMaxWidth: false,
    });
    expect(answer).toEqual({ svg: '<svg id="mermaid-ab12-dark"></svg>' });
    const config = lib.initialize.mock.calls[0][0];
    expect(config.themeVariables?.darkMode).toBe('true');
    expect(config.themeVariables?.fontSize).toBe('14');
    expect(config.flowchart?.useMaxWidth).toBe(false);
    expect(config.securityLevel).toBe('strict');
  });

  it.each([
    ['an id that is not a plain name', { id: 'x"><img', text: 'graph TD' }],
    ['no text', { id: 'mermaid-1' }],
  ])('answers an error for %s, drawing nothing', async (_, ask) => {
    const lib = library(() => Promise.resolve({ svg: '<svg></svg>' }));
    expect(await drawDiagram(Promise.resolve(lib), ask)).toHaveProperty('error');
    expect(lib.render).not.toHaveBeenCalled();
  });

  it("answers the library's failure and leaves nothing of it in the page", async () => {
    const lib = library((id) => {
      const left = document.createElement('div');
      left.id = `d${id}`;
      document.body.append(left);
      return Promise.reject(new Error('Parse error on line 1'));
    });
    const answer = await drawDiagram(Promise.resolve(lib), { id: 'mermaid-2', text: 'graph TD\nA[' });
    expect(answer).toEqual({ error: 'Parse error on line 1' });
    expect(document.getElementById('dmermaid-2')).toBeNull();
  });
});
