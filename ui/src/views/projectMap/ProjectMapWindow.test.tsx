import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { APICallError } from 'ai';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectMap } from '../../api/types';
import i18n from '../../app/i18n';
import type { ProjectMapWindowParams } from '../../app/router';
import { ThemeProvider } from '../../app/theme';
import { DEFAULT_GENERATION_SETTINGS } from '../../pipeline/profiles';
import { prefetchMapWindowData } from './mapPrefetch';
import { ProjectMapWindow } from './ProjectMapWindow';
import { testMap } from './testMap';

vi.mock('../../markdown/MermaidDiagram', () => ({ MermaidDiagram: () => <div data-testid="diagram" /> }));

const host = vi.hoisted(() => ({
  scanFails: false,
  stored: null as ProjectMap | null,
  configured: true,
  calls: [] as [string, unknown][],
  // What the window asked the host for, in order.
  asked: [] as [string, ...unknown[]][],
  scanHeld: null as Promise<void> | null,
  // Who follows the host's book changes.
  followers: new Set<(change: { bookId: string; change: string; phase?: string }) => void>(),
}));
const SCAN = { projectName: 'demo', sourcePath: '/src/demo', fileCount: 3, totalLines: 90, entryFiles: [] };
const OUTLINE = {
  bookTitle: 'Demo Book',
  chapters: [
    { id: 'ch-1', order: 1, title: 'Main', summary: '', keyFiles: ['src/main.ts'] },
    { id: 'ch-2', order: 2, title: 'Loop', summary: '', keyFiles: ['src/loop.ts'] },
  ],
};

vi.mock('../../api/commands', () => {
  const book = (bookPath: string) => ({
    bookPath,
    meta: { id: 'b1', sourcePath: '/src/demo', projectName: 'demo' },
    outline: OUTLINE,
    glossary: { terms: [] },
    state: null,
    chapters: [],
  });
  return {
    scanProject: async (...args: unknown[]) => {
      host.asked.push(['scan', ...args]);
      if (host.scanHeld) await host.scanHeld;
      if (host.scanFails) throw new Error('Source path not found: /src/demo');
      return SCAN;
    },
    loadBook: async (bookPath: string) => book(bookPath),
    loadBookFirstScreen: async (bookPath: string) => {
      host.asked.push(['book', bookPath]);
      return book(bookPath);
    },
    loadProjectMapForSource: async (...args: unknown[]) => {
      host.asked.push(['map', ...args]);
      return host.stored;
    },
    getApiKeyStatus: async () => ({ configured: host.configured }),
  };
});
vi.mock('../../app/useBookFeed', () => ({
  onBookChange: (follower: (change: { bookId: string; change: string; phase?: string }) => void) => {
    host.followers.add(follower);
    return () => host.followers.delete(follower);
  },
}));
vi.mock('../../pipeline/projectMapBuilder', () => ({
  buildAiProjectMap: vi.fn(),
}));
vi.mock('../../pipeline/mapTranslation', () => ({
  translateProjectMap: vi.fn(),
}));
vi.mock('../../app/windows', () => ({
  openReaderWindow: vi.fn(async (book: unknown, options: unknown) => void host.calls.push(['reader', { book, options }])),
  openCodeWindow: vi.fn(async (params: unknown) => void host.calls.push(['code', params])),
}));

const { buildAiProjectMap } = await import('../../pipeline/projectMapBuilder');
const { translateProjectMap } = await import('../../pipeline/mapTranslation');
const build = vi.mocked(buildAiProjectMap);
const translate = vi.mocked(translateProjectMap);

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  Object.assign(host, { scanFails: false, stored: null, configured: true, calls: [], asked: [], scanHeld: null });
  build.mockReset();
  translate.mockReset();
});
afterEach(cleanup);

const BOOK = { bookId: 'b1', sourcePath: '/src/demo', bookPath: '/books/b1', projectName: '' };

async function open(params: ProjectMapWindowParams = BOOK) {
  render(
    <ThemeProvider>
      <ProjectMapWindow params={params} />
    </ThemeProvider>,
  );
  await waitFor(() => expect(document.querySelector('.project-map-window-main')).not.toBeNull());
}

const banner = () => document.querySelector('.error-banner')?.textContent ?? null;
const rebuild = () => document.querySelector('.project-map-rebuild-btn') as HTMLButtonElement;

describe('ProjectMapWindow', () => {
  it("asks for the scan the main window keeps, the book's plan and the stored map at once", async () => {
    host.stored = testMap();
    let release = () => {};
    host.scanHeld = new Promise<void>((resolve) => (release = resolve));
    render(
      <ThemeProvider>
        <ProjectMapWindow params={BOOK} />
      </ThemeProvider>,
    );
    // All three are asked for while the scan has not answered yet.
    await waitFor(() => expect(host.asked).toHaveLength(3));
    expect(host.asked).toEqual(
      expect.arrayContaining([
        ['scan', '/src/demo', [...DEFAULT_GENERATION_SETTINGS.excludedPaths], { reuseCurrent: true }],
        ['book', '/books/b1'],
        ['map', '/src/demo', '/books/b1'],
      ]),
    );
    expect(document.querySelector('.project-map-window-main')).toBeNull();
    release();
    await waitFor(() => expect(document.querySelector('.pm-hero-oneliner')?.textContent).toBe('Runs queued jobs'));
  });

  it('takes what its page asked for as it started, once, and asks anew for another window or a later load', async () => {
    host.stored = testMap();
    let release = () => {};
    host.scanHeld = new Promise<void>((resolve) => (release = resolve));
    prefetchMapWindowData('/src/demo', '/books/b1');
    expect(host.asked.map(([what]) => what).sort()).toEqual(['book', 'map', 'scan']);
    render(
      <ThemeProvider>
        <ProjectMapWindow params={BOOK} />
      </ThemeProvider>,
    );
    release();
    await waitFor(() => expect(document.querySelector('.pm-hero-oneliner')?.textContent).toBe('Runs queued jobs'));
    expect(host.asked).toHaveLength(3);
    cleanup();

    // Taken once: the next window asks for itself, as does one whose page
    // asked for another project.
    await open();
    expect(host.asked).toHaveLength(6);
    prefetchMapWindowData('/src/other');
    expect(host.asked.slice(6).map(([what, source]) => [what, source])).toEqual([['scan', '/src/other'], ['map', '/src/other']]);
    cleanup();
    await open();
    expect(host.asked.slice(8).map(([what]) => what).sort()).toEqual(['book', 'map', 'scan']);
    expect(host.asked[8]).toEqual(['scan', '/src/demo', [...DEFAULT_GENERATION_SETTINGS.excludedPaths], { reuseCurrent: true }]);
  });

  it('after a failed scan shows its message and no map, even a stored one, and cannot generate', async () => {
    host.scanFails = true;
    host.stored = testMap();
    await open();
    expect(banner()).toBe('Source path not found: /src/demo');
    expect(document.querySelector('.project-map-empty')).not.toBeNull();
    expect(rebuild().disabled).toBe(true);
    expect((document.querySelector('.project-map-generate-btn') as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector('h1')?.textContent).toBe('Project Map');
  });

  it('without a stored map shows the empty state; generating needs a model key, then shows the built map linked to the book', async () => {
    host.configured = false;
    await open();
    expect(banner()).toBeNull();
    expect(screen.getByText('Project Map Not Generated')).not.toBeNull();
    expect(document.querySelector('h1')?.textContent).toBe('demo');
    fireEvent.click(document.querySelector('.project-map-generate-btn') as Element);
    await waitFor(() => expect(banner()).toBe('Please configure your AI model API key in Settings first to generate project maps.'));
    expect(build).not.toHaveBeenCalled();
    // The failure on screen follows a language switch.
    await act(() => i18n.changeLanguage('de-DE'));
    expect(banner()).toBe('Bitte richten Sie zuerst in den Einstellungen den API-Schlüssel des KI-Modells ein, um Projektkarten zu erstellen.');
    await act(() => i18n.changeLanguage('en-US'));

    host.configured = true;
    // A step pointing at the module id is linked to the chapter of its key file.
    build.mockResolvedValue(testMap({ learningPath: [{ id: 's', title: 'x', kind: 'module', reason: null, chapterId: 'loop' }] }));
    fireEvent.click(document.querySelector('.project-map-generate-btn') as Element);
    await waitFor(() => expect(document.querySelector('.pm-hero-oneliner')?.textContent).toBe('Runs queued jobs'));
    expect(banner()).toBeNull();
    expect(build).toHaveBeenCalledWith({
      scan: SCAN,
      bookPath: '/books/b1',
      bookContext: { outline: OUTLINE, glossary: { terms: [] } },
      targetLanguage: 'en-US',
    });
    expect(document.querySelector('.project-map-source-label')?.textContent).toBe('Source: AI Architecture Insights');
    fireEvent.click(document.querySelector('.pm-step-head') as Element);
    fireEvent.click(screen.getByRole('button', { name: 'View related chapter in book' }));
    await waitFor(() => expect(host.calls).toHaveLength(1));
    expect(host.calls[0]).toEqual(['reader', { book: expect.objectContaining({ id: 'b1', bookPath: '/books/b1' }), options: { sectionId: 'ch-2' } }]);

    expect(document.querySelector('.project-map-earlier-tag')).toBeNull();

    // A failed rebuild keeps the map shown, marked as the earlier one; the
    // button is disabled while the build runs.
    let fail = (_: Error) => {};
    build.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    fireEvent.click(rebuild());
    await waitFor(() => expect(rebuild().disabled).toBe(true));
    const refused = { message: 'Bad Request', url: 'u', requestBodyValues: {}, statusCode: 400, responseBody: '{"error":{"message":"model refused the map"}}' };
    fail(new APICallError(refused));
    // Said in our words, with the service's status and message, and closable.
    await waitFor(() => expect(banner()).toBe('The model service answered HTTP 400: model refused the map.'));
    expect(rebuild().disabled).toBe(false);
    expect(document.querySelector('.pm-hero-oneliner')?.textContent).toBe('Runs queued jobs');
    expect(document.querySelector('.project-map-earlier-tag')?.textContent).toMatch(/^Earlier map \(built .+\); this build failed$/);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(banner()).toBeNull();
  });

  it('offers translation for a Chinese map under English and shows the translated map', async () => {
    host.stored = testMap({ mapSource: 'scan-heuristic', language: 'zh-CN', overview: { ...testMap().overview, summary: '队列执行器' } });
    await open();
    expect(document.querySelector('.project-map-source-label')?.textContent).toBe('Source: Scan HeuristicMap in Chinese');
    const button = document.querySelector('.project-map-translate-btn') as HTMLButtonElement;
    expect(button.textContent).toBe('🌐 Translate to English');
    translate.mockResolvedValue(testMap({ overview: { ...testMap().overview, oneLiner: 'Translated' } }));
    fireEvent.click(button);
    await waitFor(() => expect(document.querySelector('.pm-hero-oneliner')?.textContent).toBe('Translated'));
    // The map as shown: its steps linked to the book's chapters.
    expect(translate).toHaveBeenCalledWith(
      expect.objectContaining({ mapSource: 'scan-heuristic', language: 'zh-CN' }),
      'en-US',
      '/src/demo',
      '/books/b1',
    );
    expect(document.querySelector('.project-map-translate-btn')).toBeNull();
  });

  it('sends chapter and code jumps, and names an id no chapter matches', async () => {
    host.stored = testMap({ modules: [...testMap().modules, { id: 'ghost', title: 'Ghost', summary: '', coreFocus: '', keyFiles: [], dependsOn: [], order: 9 }] });
    await open();
    fireEvent.click(document.querySelector('.pm-node[data-module="ghost"]') as Element);
    fireEvent.click(document.querySelector('.pm-inspector-action') as Element);
    await waitFor(() => expect(banner()).toContain('No book chapter found for "ghost".'));
    expect(host.calls).toEqual([]);

    fireEvent.click(document.querySelector('.pm-node[data-module="main"]') as Element);
    fireEvent.click(document.querySelector('.pm-inspector-action') as Element);
    fireEvent.click(screen.getByRole('button', { name: 'src/main.ts' }));
    fireEvent.click(screen.getByRole('button', { name: '💻 Code Workspace' }));
    await waitFor(() => expect(host.calls).toHaveLength(3));
    const fields = { bookId: 'b1', sourcePath: '/src/demo', bookPath: '/books/b1', projectName: undefined };
    // The reader request waits for the book; the code requests go at once.
    expect(host.calls).toHaveLength(3);
    expect(host.calls).toEqual(expect.arrayContaining([
      ['reader', { book: expect.objectContaining({ id: 'b1' }), options: { sectionId: 'ch-1' } }],
      ['code', { ...fields, filePath: 'src/main.ts', startLine: 1, endLine: 1 }],
      ['code', fields],
    ]));
    expect(banner()).toBeNull();
  });

  it("follows its book: a finished run's map and a changed outline are shown, other changes and books ask nothing", async () => {
    host.stored = testMap();
    await open();
    const oneLiner = () => document.querySelector('.pm-hero-oneliner')?.textContent;
    expect(oneLiner()).toBe('Runs queued jobs');
    const tell = (change: { bookId: string; change: string; phase?: string }) => act(() => host.followers.forEach((f) => f(change)));
    host.asked = [];
    host.stored = testMap({ overview: { ...testMap().overview, oneLiner: 'Rebuilt after the run' } });
    tell({ bookId: 'b2', change: 'state', phase: 'done' });
    tell({ bookId: 'b1', change: 'chapter' });
    tell({ bookId: 'b1', change: 'state', phase: 'writing' });
    expect(host.asked).toEqual([]);
    tell({ bookId: 'b1', change: 'state', phase: 'done' });
    await waitFor(() => expect(oneLiner()).toBe('Rebuilt after the run'));
    expect(host.asked).toEqual([['book', '/books/b1'], ['map', '/src/demo', '/books/b1']]);
    tell({ bookId: 'b1', change: 'outline' });
    await waitFor(() => expect(host.asked).toHaveLength(4));
  });

  it('without a book shows neither chapter buttons nor the read-book button', async () => {
    host.stored = testMap();
    await open({ bookId: 'b1', sourcePath: '/src/demo' });
    fireEvent.click(document.querySelector('.pm-node[data-module="main"]') as Element);
    expect(screen.queryByRole('button', { name: 'View related chapter in book' })).toBeNull();
    expect(screen.queryByRole('button', { name: '📖 Read Book' })).toBeNull();
  });
});
