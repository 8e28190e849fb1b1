import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BookOutline, LoadedBook } from '../../api/types';
import { THEME_STORAGE_KEY } from '../../app/theme';
import { defaultFolderFromHint, folderOf } from './BookExportModal';
import { fitRect, prepareExportInput, prepareSectionForExport, sizedSvg, type DiagramRenderer } from './exportPreparation';

const fence = (body: string) => '```mermaid\n' + body + '\n```';

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('export preparation', () => {
  it('numbers diagrams across sections, keeps empty and failed blocks, and draws them light on white even under the dark theme', async () => {
    const rendered: string[] = [];
    const themes: string[] = [];
    const renderer: DiagramRenderer = {
      render: async (id, text, theme) => {
        rendered.push(id);
        themes.push(theme);
        if (text.includes('broken')) throw new Error('parse error');
        return `<svg>${text}</svg>`;
      },
    };
    const backgrounds: string[] = [];
    const toPng = async (svg: string, background: string) => {
      backgrounds.push(background);
      return `png:${svg}`;
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    window.localStorage.setItem(THEME_STORAGE_KEY, 'dark');
    const outline: BookOutline = {
      bookTitle: 'B',
      summary: '',
      chapters: [
        { id: 'c1', order: 1, title: 'One', summary: '', keyFiles: [] },
        { id: 'c2', order: 2, title: 'Two', summary: '', keyFiles: [] },
      ],
    };
    const book = {
      bookPath: '/b',
      meta: { id: 'b' },
      outline,
      glossary: { terms: [] },
      state: {},
      chapters: [
        { id: 'c1', order: 1, title: 'One', fileName: '1.md', content: `Intro\n${fence('graph TD; A-->B')}\nafter` },
        { id: 'c2', order: 2, title: 'Two', fileName: '2.md', content: `${fence('  ')}\n${fence('broken')}\n${fence('graph LR; C-->D')}` },
      ],
      fullBookContent: null,
    } as unknown as LoadedBook;
    const input = await prepareExportInput(book, outline, { renderer, toPng, sectionOptions: { frontMatter: null } });
    const chapters = input.sections.filter((section) => section.title === 'One' || section.title === 'Two');
    expect(chapters[0].markdown).toBe('Intro\n\n\n[[MERMAID:mermaid-0]]\n\n\nafter');
    expect(chapters[1].markdown).toBe(`${fence('  ')}\n${fence('broken')}\n\n\n[[MERMAID:mermaid-2]]\n\n`);
    expect(input.mermaidAssets).toEqual([
      { id: 'mermaid-0', pngBase64: 'png:<svg>graph TD; A-->B</svg>' },
      { id: 'mermaid-2', pngBase64: 'png:<svg>graph LR; C-->D</svg>' },
    ]);
    expect(rendered).toEqual(['export-mermaid-0-light', 'export-mermaid-1-light', 'export-mermaid-2-light']);
    expect(themes).toEqual(['light', 'light', 'light']);
    expect(backgrounds).toEqual(['#ffffff', '#ffffff']);
  });

  it('leaves text without diagrams alone and uses the dark background when no theme is stored', async () => {
    const toPng = vi.fn(async () => 'p');
    expect(await prepareSectionForExport('no diagrams', { theme: 'dark', counter: { next: 0 }, toPng })).toEqual({ markdown: 'no diagrams', assets: [] });
    await prepareSectionForExport(fence('x'), { theme: 'dark', counter: { next: 0 }, toPng, renderer: { render: async () => '<svg/>' } });
    expect(toPng).toHaveBeenCalledWith('<svg/>', '#161b22');
  });

  it('keeps the aspect ratio of a diagram on the canvas and sizes the SVG from its view box', () => {
    expect(fitRect(300, 100, 640, 360)).toEqual({ x: 0, y: 73.33333333333333, width: 640, height: 213.33333333333334 });
    expect(fitRect(800, 600, 800, 600)).toEqual({ x: 0, y: 0, width: 800, height: 600 });
    const svg = sizedSvg('<svg xmlns="http://www.w3.org/2000/svg" width="100%" style="max-width: 300px;" viewBox="0 0 300.5 100"></svg>');
    expect(svg).toContain('width="301"');
    expect(svg).toContain('height="100"');
    expect(svg).not.toContain('max-width');
  });

  it('reads the default folder from the host hint and the folder of a path', () => {
    const fallback = 'Data folder / exports/';
    expect(defaultFolderFromHint('应用默认导出目录（/home/u/.local/share/q/exports）(x)', fallback)).toBe('/home/u/.local/share/q/exports');
    expect(defaultFolderFromHint('default (/data/exports) （other）', fallback)).toBe('/data/exports');
    expect(defaultFolderFromHint('/plain/path', fallback)).toBe('/plain/path');
    expect(defaultFolderFromHint('应用默认导出目录', fallback)).toBe(fallback);
    expect(folderOf('C:\\out\\book.pdf')).toBe('C:/out');
    expect(folderOf('book.pdf')).toBe('book.pdf');
  });
});
