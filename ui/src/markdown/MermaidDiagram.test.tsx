import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import mermaid from 'mermaid';
import i18n from '../app/i18n';
import type { ShellInternals } from '../shell/core';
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

  describe('inside the application', () => {
    const invoke = vi.fn<ShellInternals['invoke']>();
    beforeEach(() => {
      invoke.mockReset();
      window.__QUORVELANT_INTERNALS__ = { invoke, windowLabel: 'reader-1' } as unknown as ShellInternals;
    });
    afterEach(() => {
      delete window.__QUORVELANT_INTERNALS__;
    });

    it('shows what the diagram page drew, made safe, without running the library in the window', async () => {
      const render_ = vi.spyOn(mermaid, 'render');
      invoke.mockResolvedValue({
        svg: '<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"></rect><image href="http://remote.test/c.png"></image></svg>',
      });
      const { container } = render(<MermaidDiagram chart={'graph TD\nA[Start]'} />);
      await waitFor(() => expect(container.querySelector('.mermaid-wrapper rect')).not.toBeNull());
      expect(container.innerHTML).not.toContain('remote.test');
      expect(render_).not.toHaveBeenCalled();
      expect(invoke).toHaveBeenCalledWith(
        'shell:draw-diagram',
        expect.objectContaining({ text: 'graph TD\nA[Start]', theme: expect.any(String), fontSize: 15, useMaxWidth: true }),
      );
    });

    it('shows the diagram text when the diagram page could not draw it', async () => {
      invoke.mockResolvedValue({ error: 'Parse error on line 2' });
      const { container } = render(<MermaidDiagram chart={'graph TD\nA[Start'} />);
      await waitFor(() => expect(container.querySelector('.mermaid-fallback-source')).not.toBeNull());
      expect(container.querySelector('.mermaid-fallback-source')?.textContent).toBe('graph TD\nA[Start');
    });

    // Last: the refusal is remembered for the page's life.
    it('draws in the window when no diagram page serves, and does not ask again', async () => {
      const render_ = vi.spyOn(mermaid, 'render');
      invoke.mockRejectedValue('no diagram page');
      const first = render(<MermaidDiagram chart={'graph TD\nA[One]'} />);
      await waitFor(() => expect(first.container.querySelector('.mermaid-wrapper rect')).not.toBeNull());
      const second = render(<MermaidDiagram chart={'graph TD\nA[Two]'} />);
      await waitFor(() => expect(second.container.querySelector('.mermaid-wrapper rect')).not.toBeNull());
      expect(render_).toHaveBeenCalledTimes(2);
      expect(invoke).toHaveBeenCalledTimes(1);
    });
  });
});
