// Preparing a book for export: the reader's sections, with every Mermaid
// diagram rendered to a PNG in the page (the host cannot run Mermaid) and
// replaced by a placeholder the host resolves to that image.
import { KeyedError } from '../../app/notices';
import type { BookExportInput, BookOutline, LoadedBook, MermaidExportAsset } from '../../api/types';
import type { Theme } from '../../app/theme';
import { obtainDiagram } from '../../markdown/diagramAsk';
import { buildReaderSections, type BuildSectionsOptions } from './readerSections';
import { isSampleBook } from '../../api/sample';

type MermaidApi = (typeof import('mermaid'))['default'];

const MIN_WIDTH = 640;
const MIN_HEIGHT = 360;
const BLOCK = /```mermaid[ \t]*\r?\n([\s\S]*?)```/g;

export const exportBackground = (theme: Theme) => (theme === 'light' ? '#ffffff' : '#161b22');

/** "[[MERMAID:id]]" between blank lines. */
export const mermaidPlaceholder = (id: string) => `\n\n[[MERMAID:${id}]]\n\n`;

/**
 * Gives the SVG a fixed size from its view box, so that it loads as an image
 * of its drawn size (Mermaid writes width="100%").
 */
export function sizedSvg(svg: string): string {
  const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const root = doc.documentElement;
  if (root.nodeName.toLowerCase() !== 'svg') return svg;
  const box = (root.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (box.length === 4 && box[2] > 0 && box[3] > 0) {
    root.setAttribute('width', String(Math.ceil(box[2])));
    root.setAttribute('height', String(Math.ceil(box[3])));
    root.style.removeProperty('max-width');
  }
  return new XMLSerializer().serializeToString(root);
}

/** Where an image of w × h goes on a canvas of cw × ch: as large as fits, centred, its aspect ratio kept. */
export function fitRect(w: number, h: number, cw: number, ch: number): { x: number; y: number; width: number; height: number } {
  if (w <= 0 || h <= 0) return { x: 0, y: 0, width: cw, height: ch };
  const scale = Math.min(cw / w, ch / h);
  const width = w * scale;
  const height = h * scale;
  return { x: (cw - width) / 2, y: (ch - height) / 2, width, height };
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new KeyedError('messages.export.svgLoadFailed'));
    image.src = url;
  });
}

/** The SVG drawn on a canvas of at least 640 × 360 over `background`, as PNG base64. */
export async function svgToPngBase64(svg: string, background = '#ffffff'): Promise<string> {
  const url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
  try {
    const image = await loadImage(url);
    const w = image.naturalWidth || image.width || 0;
    const h = image.naturalHeight || image.height || 0;
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(w, MIN_WIDTH);
    canvas.height = Math.max(h, MIN_HEIGHT);
    const context = canvas.getContext('2d', { alpha: false });
    if (!context) throw new KeyedError('messages.export.canvasFailed');
    context.fillStyle = background;
    context.fillRect(0, 0, canvas.width, canvas.height);
    // A small diagram is centred on the larger canvas, never stretched.
    const place = fitRect(w, h, canvas.width, canvas.height);
    context.drawImage(image, place.x, place.y, place.width, place.height);
    const data = canvas.toDataURL('image/png');
    const base64 = data.slice(data.indexOf(',') + 1);
    if (!base64 || data.indexOf(',') < 0) throw new KeyedError('messages.export.pngFailed');
    return base64;
  } finally {
    URL.revokeObjectURL(url);
  }
}

let library: Promise<MermaidApi> | null = null;
const loadMermaid = () => (library ??= import('mermaid').then((module) => module.default));

export interface DiagramRenderer {
  render(id: string, text: string, theme: Theme): Promise<string>;
}

/**
 * Mermaid itself, in the diagram page when there is one. Labels are drawn as
 * SVG text: HTML labels would taint the canvas and fail the PNG.
 */
export const mermaidRenderer: DiagramRenderer = {
  async render(id, text, theme) {
    const drawn = await obtainDiagram({ id, text, theme }, loadMermaid);
    if ('error' in drawn) throw new Error(drawn.error);
    return drawn.svg;
  },
};

export interface PreparedSection {
  markdown: string;
  assets: MermaidExportAsset[];
}

export interface PrepareContext {
  theme: Theme;
  /** The next diagram number of this export; advanced for every non-empty block. */
  counter: { next: number };
  renderer?: DiagramRenderer;
  toPng?: (svg: string, background: string) => Promise<string>;
}

/** One section's Markdown with its diagrams replaced by placeholders, and their images. */
export async function prepareSectionForExport(markdown: string, context: PrepareContext): Promise<PreparedSection> {
  const renderer = context.renderer ?? mermaidRenderer;
  const toPng = context.toPng ?? ((svg: string, background: string) => svgToPngBase64(sizedSvg(svg), background));
  const blocks = [...markdown.matchAll(BLOCK)];
  if (blocks.length === 0) return { markdown, assets: [] };
  const assets: MermaidExportAsset[] = [];
  let out = '';
  let from = 0;
  for (const block of blocks) {
    const at = block.index ?? 0;
    out += markdown.slice(from, at);
    from = at + block[0].length;
    const body = block[1].trim();
    if (!body) {
      out += block[0];
      continue;
    }
    const id = `mermaid-${context.counter.next++}`;
    try {
      const svg = await renderer.render(`export-${id}-${context.theme}`, body, context.theme);
      const pngBase64 = await toPng(svg, exportBackground(context.theme));
      assets.push({ id, pngBase64 });
      out += mermaidPlaceholder(id);
    } catch (error) {
      console.error('Mermaid export render failed:', error);
      out += block[0];
    }
  }
  return { markdown: out + markdown.slice(from), assets };
}

/** The export input of a book: the reader's sections in order, diagrams as images. */
export async function prepareExportInput(
  book: LoadedBook,
  outline: BookOutline,
  options: { sectionOptions?: BuildSectionsOptions; renderer?: DiagramRenderer; toPng?: PrepareContext['toPng'] } = {},
): Promise<BookExportInput> {
  // An exported book is read on white pages, whatever the reader's theme: a
  // diagram drawn for the dark theme would print as a near-black block.
  const context: PrepareContext = { theme: 'light', counter: { next: 0 }, renderer: options.renderer, toPng: options.toPng };
  const sections = [];
  const mermaidAssets: MermaidExportAsset[] = [];
  for (const section of buildReaderSections(book, outline, options.sectionOptions)) {
    const prepared = await prepareSectionForExport(section.content, context);
    sections.push({ title: section.title, markdown: prepared.markdown });
    mermaidAssets.push(...prepared.assets);
  }
  // The built-in sample has no records on disk: its title and the language of the text shown go with it.
  if (isSampleBook(book.bookPath) || isSampleBook(book.meta?.id)) {
    return { sections, mermaidAssets, title: outline.bookTitle, language: book.meta?.bookLanguage ?? undefined };
  }
  return { sections, mermaidAssets };
}
