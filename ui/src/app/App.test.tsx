import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OPEN_SETTINGS_EVENT } from '../api/commands';
import { MOCK_BOOK_ID, MOCK_BOOK_PATH, MOCK_BOOK_TITLE, MOCK_SOURCE_PATH } from '../api/mock';
import { App } from './App';
import i18n from './i18n';
import { ThemeProvider } from './theme';
import { OPEN_BOOK_WORKSPACE_EVENT } from './windows';
import { BOOKS_CHANGED_EVENT } from '../pipeline/generationState';

const keyStatus = vi.hoisted(() => ({ configured: false }));
// While `held` is a list, each reading of the books' list waits there until the test answers it.
const lists = vi.hoisted(() => ({ held: null as null | ((titled: string) => void)[] }));
vi.mock('../api/commands', async (importOriginal) => {
  const original = await importOriginal<typeof import('../api/commands')>();
  return {
    ...original,
    listBooks: async () => {
      const list = await original.listBooks();
      const held = lists.held;
      if (!held) return list;
      return new Promise((resolve) => held.push((title) => resolve(list.map((book) => ({ ...book, title })))));
    },
    getApiKeyStatus: async () => ({ configured: keyStatus.configured }),
    scanProject: async (path: string, excluded?: string[]) => {
      if (path === '/work/unreadable') throw new Error('目录不可读');
      return original.scanProject(path, excluded);
    },
  };
});
// The map built after a scan with a model: its source, or a failure.
// 'earlier' and 'fallback': the model's build failed, and the earlier stored
// model-built map or the heuristic map came back with the failure.
const mapBuild = vi.hoisted(() => ({
  outcome: 'ai' as 'ai' | 'scan-heuristic' | 'fail' | 'earlier' | 'fallback' | 'asked-before',
  calls: [] as unknown[],
}));
vi.mock('../pipeline/projectMapBuilder', () => ({
  buildAiProjectMap: vi.fn(),
  buildProjectMapWithAi: async (request: unknown) => {
    mapBuild.calls.push(request);
    if (mapBuild.outcome === 'fail') throw new Error('磁盘已满');
    const { testMap } = await import('../views/projectMap/testMap');
    const failure = 'The model service answered HTTP 500.';
    if (mapBuild.outcome === 'earlier') return { map: testMap({ mapSource: 'ai' }), failure, details: '{"raw":"reply"}' };
    if (mapBuild.outcome === 'fallback') return { map: testMap({ mapSource: 'scan-heuristic' }), failure };
    if (mapBuild.outcome === 'asked-before') return { map: testMap({ mapSource: 'scan-heuristic' }), failure, earlier: true };
    return { map: testMap({ mapSource: mapBuild.outcome }), failure: null };
  },
}));
const tracked = vi.hoisted(() => ({ trackEvent: vi.fn() }));
vi.mock('../api/telemetry', () => tracked);

beforeEach(async () => {
  lists.held = null;
  window.localStorage.clear();
  keyStatus.configured = false;
  await i18n.changeLanguage('en-US');
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 404 })));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function renderApp() {
  return render(
    <ThemeProvider>
      <App />
    </ThemeProvider>,
  );
}

describe('App', () => {
  it('starts on home with the shelf (sample first) and the guide on a first run', async () => {
    renderApp();
    await waitFor(() => expect(document.querySelectorAll('.book-card')).toHaveLength(2));
    expect(document.querySelector('.book-card')?.className).toContain('sample-card');
    expect(document.querySelector('.onboarding-overlay')).not.toBeNull();
    expect(document.querySelector('.nav-item.active')?.textContent).toContain('Home');
  });

  it('never shows a reading of the books older than the one on the shelf, whatever order they answer in', async () => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    renderApp();
    await waitFor(() => expect(document.querySelectorAll('.book-card')).toHaveLength(2));
    const held: ((title: string) => void)[] = [];
    lists.held = held;
    act(() => {
      window.dispatchEvent(new CustomEvent(BOOKS_CHANGED_EVENT));
      window.dispatchEvent(new CustomEvent(BOOKS_CHANGED_EVENT));
    });
    await waitFor(() => expect(held).toHaveLength(2));
    const titles = () => [...document.querySelectorAll('.book-card-title')].map((title) => title.textContent);
    act(() => held[1]('Newer'));
    await waitFor(() => expect(titles()).toContain('Newer'));
    act(() => held[0]('Older'));
    await act(async () => {});
    expect(titles()).toContain('Newer');
    expect(titles()).not.toContain('Older');
  });

  it('shows no guide once completed, and the sample book opens the sample project', async () => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    renderApp();
    expect(document.querySelector('.onboarding-overlay')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Quickstart Guide/ }));
    expect(document.querySelector('.onboarding-overlay')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Enter Home' }));
    fireEvent.click(screen.getByRole('button', { name: /Read Vue 3 Sample Book Online/ }));
    expect(document.querySelector('.nav-item.active')?.textContent).toContain('Project Workspace');
  });

  it('the sample opened from the guide right after a language switch is in the new language', async () => {
    renderApp();
    await waitFor(() => expect(document.querySelector('.sample-card')?.textContent).toContain('Vue 3 Core, Explained'));
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(document.querySelector('.sample-card')?.textContent).toContain('『Vue 3 コア徹底解読');
    fireEvent.click(document.querySelector('.sample-read-cta-btn') as Element);
    await waitFor(() => expect(document.querySelector('.nav-item.active')?.textContent).toContain('プロジェクト'));
    const project = document.body.textContent ?? '';
    expect(project).not.toContain('Vue 3 Core, Explained');
    // Switched again while the sample is shown, it follows.
    await act(() => i18n.changeLanguage('en-US'));
    await waitFor(() => expect(document.body.textContent).not.toContain('コア徹底解読'));
  });

  it('an open-settings request shows the settings on the asked tab', async () => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    renderApp();
    act(() => void window.dispatchEvent(new CustomEvent(OPEN_SETTINGS_EVENT, { detail: { tab: 'storage' } })));
    expect(document.querySelector('.nav-item.active')?.textContent).toContain('Settings');
  });

  it('deletes a book only after a yes, then reloads and reports it', async () => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    renderApp();
    await waitFor(() => expect(document.querySelectorAll('.book-delete-btn')).toHaveLength(1));
    fireEvent.click(document.querySelector('.book-delete-btn') as Element);
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(document.querySelector('.success-banner')).toBeNull();
    fireEvent.click(document.querySelector('.book-delete-btn') as Element);
    await waitFor(() =>
      expect(document.querySelector('.success-banner')?.textContent).toBe(`Book '${MOCK_BOOK_TITLE}' deleted.`),
    );
    expect(confirm.mock.calls[1][0]).toContain(MOCK_BOOK_TITLE);
  });

  it.each([
    ['/work/demo', false, 'success', "Project scanned. Configure API Key to generate an AI project map, or generate book outline directly."],
    ['fixtures/sample-project', false, 'success', 'Existing book detected. Configure API Key to generate an AI project map below, or continue reading.'],
    ['/work/demo', 'ai', 'success', 'Project scan completed. AI project map is ready! We recommend exploring the map before generating an outline.'],
    ['fixtures/sample-project', 'scan-heuristic', 'success', 'Existing book detected. Heuristic project map generated (you can re-generate with AI anytime).'],
    ['/work/demo', 'fail', 'warning', 'Project map not generated: 磁盘已满'],
    ['/work/demo', 'earlier', 'warning', 'Project scan completed. The AI project map could not be built: The model service answered HTTP 500. The earlier AI map is still shown.'],
    [
      '/work/demo',
      'fallback',
      'warning',
      'Project scan completed. The AI project map could not be built: The model service answered HTTP 500. A heuristic project map is shown instead (you can re-generate with AI anytime).',
    ],
    ['/work/demo', 'asked-before', 'warning', /is shown instead \(you can re-generate with AI anytime\)\. This is what the last attempt gave; the model is asked again/],
  ] as const)('scanning recent project %s (model map: %s) opens and remembers it, then says it as %s', async (path, model, tone, notice) => {
    keyStatus.configured = model !== false;
    mapBuild.outcome = model === false ? 'ai' : model;
    mapBuild.calls = [];
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    window.localStorage.setItem('quorvelant-recent-projects', JSON.stringify([{ path, name: 'demo' }]));
    renderApp();
    fireEvent.click(await screen.findByTitle(path));
    await waitFor(() => expect(document.querySelector('.nav-item.active')?.textContent).toContain('Project Workspace'));
    expect(JSON.parse(window.localStorage.getItem('quorvelant-recent-projects') as string)[0]).toMatchObject({
      path,
      name: 'sample-project',
    });
    const shown = await waitFor(() => document.querySelector('[data-testid="project-notice"]') ?? Promise.reject(new Error('no notice')));
    expect(shown.getAttribute('data-tone')).toBe(tone);
    const text = shown.querySelector('.notice-text')?.textContent ?? '';
    if (typeof notice === 'string') expect(text).toBe(notice);
    else expect(text).toMatch(notice);
    // The map is built only with a model, for the scan and the current generation settings.
    expect(mapBuild.calls).toEqual(
      model === false ? [] : [expect.objectContaining({ depthMode: 'standard', readerProfile: 'experienced', silent: true })],
    );
    // The raw reply stays behind the toggle, and the notice closes.
    if (model === 'earlier') {
      expect(shown.textContent).not.toContain('raw');
      fireEvent.click(screen.getByRole('button', { name: 'View Details' }));
      expect(shown.querySelector('.notice-details')?.textContent).toBe('{"raw":"reply"}');
    }
    fireEvent.click(within(shown as HTMLElement).getByRole('button', { name: 'Close' }));
    expect(document.querySelector('[data-testid="project-notice"]')).toBeNull();
  });

  it('the notice of a scan, shown in the sidebar rather than above the page, follows a language switch', async () => {
    keyStatus.configured = true;
    mapBuild.outcome = 'ai';
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    window.localStorage.setItem('quorvelant-recent-projects', JSON.stringify([{ path: '/work/demo', name: 'demo' }]));
    renderApp();
    fireEvent.click(await screen.findByTitle('/work/demo'));
    const shown = await waitFor(() => document.querySelector('[data-testid="project-notice"]') ?? Promise.reject(new Error('no notice')));
    expect(shown.closest('.sidebar-notices')).not.toBeNull();
    expect(shown.closest('.page')).toBeNull();
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(shown.querySelector('.notice-text')?.textContent).toBe(
      'スキャンが完了しました。AI プロジェクトマップの準備ができました。目次を作る前にマップを開いてみるのがおすすめです。',
    );
  });

  it.each([
    [
      '/work/demo',
      [
        ['project_scan_start', { path: '/work/demo' }],
        [
          'project_scan_success',
          { projectName: 'sample-project', filesCount: 2, totalLines: 15, languages: ['Rust'] },
          { instant: true },
        ],
      ],
    ],
    [
      '/work/unreadable',
      [
        ['project_scan_start', { path: '/work/unreadable' }],
        ['project_scan_fail', { path: '/work/unreadable', error: '目录不可读' }],
      ],
    ],
  ])('scanning %s reports its start and its outcome', async (path, events) => {
    tracked.trackEvent.mockClear();
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    window.localStorage.setItem('quorvelant-recent-projects', JSON.stringify([{ path, name: 'demo' }]));
    renderApp();
    fireEvent.click(await screen.findByTitle(path));
    await waitFor(() => expect(tracked.trackEvent).toHaveBeenCalledTimes(2));
    expect(tracked.trackEvent.mock.calls).toEqual(events);
  });

  it("the book tier of a project opened after the sample shows only that project's books", async () => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    window.localStorage.setItem('quorvelant-recent-projects', JSON.stringify([{ path: '/work/demo', name: 'demo' }]));
    renderApp();
    const bookTier = async () => {
      const tab = await waitFor(() => document.querySelector('.workbench-tab[data-tier="book"]') ?? Promise.reject(new Error('no tab')));
      fireEvent.click(tab);
      return waitFor(() => document.querySelector('[data-testid="book-tier"]') ?? Promise.reject(new Error('no tier')));
    };
    fireEvent.click(screen.getByRole('button', { name: /Read Vue 3 Sample Book Online/ }));
    await bookTier();
    expect(document.querySelector('[data-book-tab="workspace"]')).not.toBeNull();

    fireEvent.click(document.querySelector('.sidebar-nav .nav-item') as Element);
    fireEvent.click(await screen.findByTitle('/work/demo'));
    await waitFor(() => expect(document.querySelector('.workbench-tab.active')?.getAttribute('data-tier')).not.toBe('book'));
    await bookTier();
    expect(document.querySelector('[data-book-tab="workspace"]')).toBeNull();
    expect(document.querySelector('[data-book-tab="books"] .tier-count')?.textContent).toBe('0');
  });

  it.each([
    ['shows it', false, 0],
    ['shows it and checks the book against its source', true, 1],
  ])("a request for a book's workspace from another window %s", async (_, detectChanges, dialogs) => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    renderApp();
    await waitFor(() => expect(document.querySelectorAll('.book-card')).toHaveLength(2));
    const bookSummary = { id: MOCK_BOOK_ID, title: MOCK_BOOK_TITLE, bookPath: MOCK_BOOK_PATH, sourcePath: MOCK_SOURCE_PATH };
    act(() => void window.dispatchEvent(new CustomEvent(OPEN_BOOK_WORKSPACE_EVENT, { detail: { bookSummary, detectChanges } })));
    await screen.findByTestId('book-workspace');
    await waitFor(() => expect(screen.queryAllByRole('dialog')).toHaveLength(dialogs));
  });

  it('a forced newer version shows the notice over every view', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ version: '9.0.0', is_force: true }), { status: 200 })));
    window.localStorage.setItem('qvl_onboarding_completed_v1', 'true');
    renderApp();
    await waitFor(() => expect(screen.getByText('Critical Security & Version Upgrade Notice')).toBeTruthy());
  });
});
