import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../../settings/testShell';
import { OpenProjectButton, OpenProjectModal, PREVIEW_DELAY_MS } from './OpenProjectModal';
import { readCloneParent, readCloneRecents, readRecentProjects, rememberRecentProject } from './projectStores';

let shell: FakeShell;

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  window.localStorage.clear();
  shell = installFakeShell({
    get_git_clone_settings_command: () => ({ defaultParentDir: '/data/cloned_repos', gitAvailable: true, gitVersion: '2.39' }),
    list_books_command: () => [],
    resolve_clone_destination_command: (args) => ({
      repoName: 'repo',
      destinationPath: `${(args.parentDir as string) ?? '/data/cloned_repos'}/repo`,
    }),
    clone_git_repository_command: () => ({ sourcePath: '/data/cloned_repos/repo', projectName: 'repo' }),
    'plugin:dialog|open': () => '/home/u/ledger',
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function renderModal(props: Partial<Parameters<typeof OpenProjectModal>[0]> = {}) {
  const onClose = vi.fn();
  const onProjectSelected = vi.fn();
  const all = { isOpen: true, onClose, onProjectSelected, ...props };
  const view = render(<OpenProjectModal {...all} />);
  return { onClose, onProjectSelected, rerender: (more = {}) => view.rerender(<OpenProjectModal {...all} {...more} />) };
}

const urlField = () => screen.getByPlaceholderText('https://github.com/owner/repo.git') as HTMLInputElement;

async function openGitTab() {
  fireEvent.click(screen.getByRole('tab', { name: /Clone from Git/ }));
  await waitFor(() => expect(shell.callsOf('get_git_clone_settings_command')).toHaveLength(1));
}

describe('local folders', () => {
  it('hands a chosen folder on, remembers it and closes', async () => {
    const { onClose, onProjectSelected } = renderModal();
    fireEvent.click(screen.getByText('📂 Choose Folder…'));
    await waitFor(() => expect(onProjectSelected).toHaveBeenCalledWith('/home/u/ledger'));
    expect(onClose).toHaveBeenCalled();
    expect(shell.callsOf('plugin:dialog|open')[0]).toEqual({ directory: true, multiple: false, title: 'Select Local Project Folder' });
    expect(readRecentProjects()[0]).toMatchObject({ path: '/home/u/ledger', name: 'ledger', kind: 'local' });
  });

  it('does nothing on a cancelled picker and only logs a failing one', async () => {
    shell.handlers['plugin:dialog|open'] = () => null;
    const { onProjectSelected } = renderModal();
    fireEvent.click(screen.getByText('📂 Choose Folder…'));
    await act(async () => undefined);
    shell.handlers['plugin:dialog|open'] = fail('no portal');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fireEvent.click(screen.getByText('📂 Choose Folder…'));
    await waitFor(() => expect(warn).toHaveBeenCalledWith('Failed to open local directory dialog:', expect.anything()));
    expect(onProjectSelected).not.toHaveBeenCalled();
  });

  it('lists recent projects: opens, removes and clears them', async () => {
    rememberRecentProject({ path: '/w/alpha' });
    rememberRecentProject({ path: '/w/beta', kind: 'git', gitUrl: 'https://h/beta.git' });
    const { onProjectSelected } = renderModal();
    expect(screen.getByText('Recent Projects')).toBeTruthy();
    expect(screen.getByText('Git')).toBeTruthy();
    fireEvent.click(screen.getAllByLabelText('Remove from history')[0]);
    expect(readRecentProjects().map((p) => p.path)).toEqual(['/w/alpha']);
    fireEvent.click(screen.getByTitle('Click to open: /w/alpha'));
    expect(onProjectSelected).toHaveBeenCalledWith('/w/alpha');
    fireEvent.click(screen.getByText('Clear'));
    expect(screen.queryByText('Recent Projects')).toBeNull();
    expect(readRecentProjects()).toEqual([]);
  });

  it('fills an empty recent list from the books on disk', async () => {
    shell.handlers.list_books_command = () => [
      { id: 'b1', sourcePath: '/w/from-book', projectName: 'From Book', updatedAt: '2026-01-01T00:00:00Z' },
    ];
    renderModal();
    expect(await screen.findByText('From Book')).toBeTruthy();
    expect(readRecentProjects().map((p) => p.path)).toContain('/w/from-book');
  });
});

describe('cloning', () => {
  it('prefers the stored clone parent over the default, and falls back on a blank one', async () => {
    window.localStorage.setItem('quorvelant-git-clone-parent', '/srv/mine');
    const view = renderModal({ initialMode: 'git' });
    expect(await screen.findByText('/srv/mine')).toBeTruthy();
    view.rerender({ isOpen: false });
    window.localStorage.setItem('quorvelant-git-clone-parent', '  ');
    view.rerender({ isOpen: true });
    expect(await screen.findByText('/data/cloned_repos')).toBeTruthy();
  });

  it('previews the destination once, 200 ms after the last keystroke, and never for an invalid address', async () => {
    renderModal();
    await openGitTab();
    vi.useFakeTimers();
    for (const text of ['h', 'ht', 'https://h.example/o/repo.git']) {
      fireEvent.change(urlField(), { target: { value: text } });
      act(() => vi.advanceTimersByTime(PREVIEW_DELAY_MS / 2));
    }
    expect(shell.callsOf('resolve_clone_destination_command')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    expect(shell.callsOf('resolve_clone_destination_command')).toEqual([
      { url: 'https://h.example/o/repo.git', parentDir: '/data/cloned_repos' },
    ]);
    vi.useRealTimers();
    expect(await screen.findByText('/data/cloned_repos/repo')).toBeTruthy();
    expect(screen.getByText('repo')).toBeTruthy();

    vi.useFakeTimers();
    fireEvent.change(urlField(), { target: { value: 'ssh://git@h/o/r.git' } });
    await act(async () => vi.advanceTimersByTime(PREVIEW_DELAY_MS));
    expect(shell.callsOf('resolve_clone_destination_command')).toHaveLength(1);
    expect(screen.queryByText('/data/cloned_repos/repo')).toBeNull();
  });

  it('checks the address before cloning', async () => {
    renderModal({ initialMode: 'git' });
    await waitFor(() => expect(shell.callsOf('get_git_clone_settings_command')).toHaveLength(1));
    fireEvent.click(screen.getByText('Clone Repository'));
    expect(screen.getByRole('alert').textContent).toBe('Please enter a Git repository URL.');
    fireEvent.change(urlField(), { target: { value: 'ftp://h/o/r' } });
    fireEvent.keyDown(urlField(), { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe(
      'Invalid URL format. Please use HTTPS or SSH address (e.g. https://github.com/owner/repo.git).',
    );
    expect(shell.callsOf('clone_git_repository_command')).toHaveLength(0);
    fireEvent.click(screen.getByRole('tab', { name: /Local Folder/ }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('clones with branch and full depth, then remembers and hands the folder on', async () => {
    const { onProjectSelected, onClose } = renderModal({ initialMode: 'git' });
    await waitFor(() => expect(shell.callsOf('get_git_clone_settings_command')).toHaveLength(1));
    fireEvent.change(urlField(), { target: { value: ' https://h.example/o/repo.git ' } });
    fireEvent.click(screen.getByText(/Advanced Options/));
    fireEvent.change(screen.getByPlaceholderText('main'), { target: { value: ' dev ' } });
    fireEvent.click(screen.getByLabelText('Shallow clone (--depth 1), faster for large repos'));
    fireEvent.click(screen.getByText('Clone Repository'));
    await waitFor(() => expect(onProjectSelected).toHaveBeenCalledWith('/data/cloned_repos/repo'));
    expect(shell.callsOf('clone_git_repository_command')).toEqual([
      { url: 'https://h.example/o/repo.git', targetDir: '/data/cloned_repos', branch: 'dev', depth: 0 },
    ]);
    expect(onClose).toHaveBeenCalled();
    expect(readCloneRecents()).toEqual(['https://h.example/o/repo.git']);
    expect(readCloneParent('x')).toBe('/data/cloned_repos');
    expect(readRecentProjects()[0]).toMatchObject({
      path: '/data/cloned_repos/repo',
      name: 'repo',
      kind: 'git',
      gitUrl: 'https://h.example/o/repo.git',
    });
  });

  it('keeps the dialog and every field after a failed clone, showing the host message; controls are locked meanwhile', async () => {
    let finish: (value: unknown) => void = () => {};
    shell.handlers.clone_git_repository_command = () => new Promise((_, reject) => (finish = reject));
    const { onProjectSelected, onClose } = renderModal({ initialMode: 'git' });
    await waitFor(() => expect(shell.callsOf('get_git_clone_settings_command')).toHaveLength(1));
    fireEvent.change(urlField(), { target: { value: 'git@h.example:o/repo.git' } });
    fireEvent.click(screen.getByText('Clone Repository'));
    await screen.findByText('Uses system Git with identical terminal credentials and proxy');
    expect((screen.getByText('Cancel') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('tab', { name: /Local Folder/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(document.querySelector('.modal-backdrop') as Element);
    expect(onClose).not.toHaveBeenCalled();

    const message = 'git clone 失败 (exit 128): fatal: repository not found';
    await act(async () => finish(message));
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(urlField().value).toBe('git@h.example:o/repo.git');
    expect(onProjectSelected).not.toHaveBeenCalled();
    expect(readCloneRecents()).toEqual([]);
  });

  it('refuses to clone without Git and says so', async () => {
    shell.handlers.get_git_clone_settings_command = () => ({ defaultParentDir: '/d', gitAvailable: false, gitVersion: '' });
    renderModal({ initialMode: 'git' });
    expect(await screen.findByText(/Git not detected/)).toBeTruthy();
    expect((screen.getByText('Clone Repository') as HTMLButtonElement).disabled).toBe(true);
  });

  it('fills the address from the clipboard, from a recent chip, and explains a clipboard failure', async () => {
    window.localStorage.setItem('quorvelant-git-clone-recents', JSON.stringify(['git@h.example:team/tool.git']));
    renderModal({ initialMode: 'git' });
    fireEvent.click(screen.getByText('team/tool.git'));
    expect(urlField().value).toBe('git@h.example:team/tool.git');
    const readText = vi.fn().mockResolvedValueOnce('  https://h/x.git \n').mockRejectedValueOnce(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { readText }, configurable: true });
    fireEvent.click(screen.getByText('Paste'));
    await waitFor(() => expect(urlField().value).toBe('https://h/x.git'));
    fireEvent.click(screen.getByText('Paste'));
    expect(await screen.findByText('Cannot read clipboard. Please paste repo URL manually.')).toBeTruthy();
  });
});

it('the button opens its own dialog and passes the chosen path on', async () => {
  const onProjectSelected = vi.fn();
  render(<OpenProjectButton onProjectSelected={onProjectSelected} />);
  fireEvent.click(screen.getByText('📂 Open or Clone Project'));
  fireEvent.click(screen.getByText('📂 Choose Folder…'));
  await waitFor(() => expect(onProjectSelected).toHaveBeenCalledWith('/home/u/ledger'));
  expect(screen.queryByRole('dialog')).toBeNull();
});
