import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../app/i18n';
import { MermaidDiagram } from './MermaidDiagram';

// What the library draws for a node whose label holds HTML: in strict mode it
// keeps an image that loads from elsewhere, inside the label's HTML box.
vi.mock('mermaid', () => ({
  default: {
    initialize: () => undefined,
    render: (id: string, text: string) =>
      Promise.resolve({
        svg:
          `<svg id="${id}" xmlns="http://www.w3.org/2000/svg">` +
          '<style>#x .node rect{fill:#fff;}</style><style>.a{background:url(http://remote.test/css.png)}</style>' +
          '<g class="node"><rect width="10" height="10"></rect>' +
          '<foreignObject width="80" height="20"><div xmlns="http://www.w3.org/1999/xhtml">' +
          `<span class="nodeLabel">${text.replace(/^graph TD\nA\[(.*)\]$/s, '$1')}</span></div></foreignObject>` +
          '<image href="http://remote.test/b.png"></image></g></svg>',
      }),
  },
}));

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('MermaidDiagram', () => {
  it('keeps labels and the diagram stylesheet but nothing that loads from elsewhere', async () => {
    const { container } = render(
      <MermaidDiagram chart={'graph TD\nA[Start <img src="http://remote.test/a.png" onerror="alert(1)">]'} />,
    );
    await screen.findByText('Start', { exact: false });
    const html = container.innerHTML;
    expect(html).not.toContain('remote.test');
    expect(html).not.toContain('onerror');
    expect(container.querySelector('foreignObject .nodeLabel')?.textContent).toContain('Start');
    expect(container.querySelector('style')?.textContent).toContain('fill:#fff');
    expect(container.querySelector('rect')).not.toBeNull();
  });

  // The placeholder is 20 px tall, the diagram 320: it grows by 300.
  it.each([
    ['above the text in view: the text stays where it was', 0, 800],
    ['below the text in view: nothing moves', 900, 500],
  ])('a diagram drawn %s', async (_, offset, scrollTop) => {
    const scroller = document.createElement('div');
    scroller.style.overflowY = 'auto';
    document.body.append(scroller);
    scroller.scrollTop = 500;
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const height = this.matches('.mermaid-wrapper') ? 320 : this.matches('.mermaid-loading') ? 20 : 0;
      const top = this === scroller ? 0 : offset - scroller.scrollTop;
      return { top, bottom: top + height, height } as DOMRect;
    });
    const { container } = render(<MermaidDiagram chart={'graph TD\nA[Start]'} />, { container: scroller.appendChild(document.createElement('div')) });
    await waitFor(() => expect(container.querySelector('.mermaid-wrapper')).not.toBeNull());
    expect(scroller.scrollTop).toBe(scrollTop);
    scroller.remove();
  });
});
