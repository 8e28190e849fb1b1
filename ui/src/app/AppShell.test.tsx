import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BookSummary } from '../api/types';
import { AppShell, type PipelineRunView } from './AppShell';
import i18n from './i18n';
import { ThemeProvider } from './theme';

beforeEach(async () => {
  window.localStorage.clear();
  await i18n.changeLanguage('en-US');
});
afterEach(cleanup);

const book = { id: 'b', title: 'The Book' } as BookSummary;

function renderShell(props: Partial<Parameters<typeof AppShell>[0]> = {}) {
  const onNavigate = vi.fn();
  const view = render(
    <ThemeProvider>
      <AppShell currentView="home" onNavigate={onNavigate} {...props}>
        <p>view</p>
      </AppShell>
    </ThemeProvider>,
  );
  return { onNavigate, ...view };
}

describe('AppShell', () => {
  it('marks the current entry and navigates', () => {
    const { onNavigate } = renderShell({ currentView: 'project' });
    expect(screen.getByRole('button', { name: /Project Workspace/ }).className).toBe('nav-item active');
    fireEvent.click(screen.getByRole('button', { name: /Settings/ }));
    expect(onNavigate).toHaveBeenCalledWith('settings');
    fireEvent.click(screen.getByText('Quorvelant'));
    expect(onNavigate).toHaveBeenLastCalledWith('home');
  });

  it('the book view has no active entry', () => {
    renderShell({ currentView: 'book' });
    expect(document.querySelectorAll('.nav-item.active')).toHaveLength(0);
  });

  it('Ctrl+B and Cmd+Shift+B toggle the sidebar and the state is stored', () => {
    const { unmount } = renderShell();
    const shell = () => document.querySelector('.app-shell') as Element;
    act(() => void fireEvent.keyDown(window, { key: 'b', ctrlKey: true }));
    expect(shell().className).toBe('app-shell sidebar-collapsed');
    expect(window.localStorage.getItem('qvl_sidebar_collapsed')).toBe('true');
    unmount();
    renderShell();
    expect(shell().className).toBe('app-shell sidebar-collapsed');
    act(() => void fireEvent.keyDown(window, { key: 'B', metaKey: true, shiftKey: true }));
    expect(shell().className).toBe('app-shell');
    expect(window.localStorage.getItem('qvl_sidebar_collapsed')).toBe('false');
  });

  it('collapses with its button and expands with the floating one', () => {
    renderShell();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse Sidebar' }));
    fireEvent.click(screen.getByRole('button', { name: 'Expand Menu' }));
    expect(document.querySelector('.app-shell')?.className).toBe('app-shell');
  });

  it.each<[string, PipelineRunView, string]>([
    ['a full run without progress', { bookSummary: book, kind: 'full' }, 'Full book generation in progress…'],
    ['an incremental run with total 0', {
      bookSummary: book,
      kind: 'incremental',
      progress: { phase: 'writing', completedCount: 0, totalCount: 0 },
    }, 'Incremental update in progress…'],
    ['a run with a current chapter', {
      bookSummary: book,
      kind: 'full',
      progress: { phase: 'writing', completedCount: 2, totalCount: 5, currentChapterOrder: 3, currentChapterTitle: 'Parsing' },
    }, 'Chapters: 2/5 · Writing Chapter · Chapter 3 · Parsing'],
    ['an unknown phase', {
      bookSummary: book,
      kind: 'full',
      progress: { phase: 'warmup', completedCount: 1, totalCount: 4 },
    }, 'Chapters: 1/4 · warmup'],
  ])('the banner for %s', (_name, run, line) => {
    const onFocus = vi.fn();
    const onCancel = vi.fn();
    renderShell({ pipelineRun: run, onFocusPipelineBook: onFocus, onCancelPipeline: onCancel });
    const banner = screen.getByRole('status');
    expect(banner.querySelector('strong')?.textContent).toBe(
      `${run.kind === 'full' ? 'Background Book Generation Pipeline' : 'Incremental Update Pipeline'} · The Book`,
    );
    expect(banner.querySelector('.global-pipeline-progress')?.textContent).toBe(line);
    fireEvent.click(screen.getByRole('button', { name: 'Open Book' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onFocus).toHaveBeenCalledOnce();
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it('says a wait the service asked for as a wait, with its length', () => {
    const message = 'The model service is limiting requests; waiting 30 s before retry 1 of chapter 2...';
    renderShell({
      pipelineRun: {
        bookSummary: book,
        kind: 'full',
        progress: { phase: 'writing', completedCount: 1, totalCount: 3, currentChapterOrder: 2, currentChapterTitle: 'Loop', message, waitMs: 30000 },
      },
    });
    expect(screen.getByTestId('run-waiting').textContent).toBe(message);
  });

  it('shows no banner without a run', () => {
    renderShell();
    expect(screen.queryByRole('status')).toBeNull();
  });
});
