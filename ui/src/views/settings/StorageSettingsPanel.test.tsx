import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import type { DataDirInfo } from '../../api';
import { DataDirectoryReminder, DISMISSED_REMINDER_KEY } from './DataDirectoryReminder';
import { StorageSettingsPanel } from './StorageSettingsPanel';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from './testShell';

function info(over: Partial<DataDirInfo> = {}): DataDirInfo {
  return {
    currentDataDir: '/home/u/.local/share/Quorvelant',
    isCustom: false,
    defaultDataDir: '/home/u/.local/share/Quorvelant',
    booksDir: '/home/u/.local/share/Quorvelant/books',
    exportsDir: '/home/u/.local/share/Quorvelant/exports',
    projectsDir: '/home/u/.local/share/Quorvelant/projects',
    existingBooksCountInDefault: 0,
    currentBooksCount: 0,
    ...over,
  };
}

let shell: FakeShell;
let booksChanged: number;
const onBooksChanged = () => {
  booksChanged += 1;
};

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  window.sessionStorage.clear();
  booksChanged = 0;
  window.addEventListener('quorvelant-books-changed', onBooksChanged);
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  window.removeEventListener('quorvelant-books-changed', onBooksChanged);
  vi.restoreAllMocks();
});

function setup(current: DataDirInfo, chosen: unknown = '/data/mine') {
  shell = installFakeShell({
    get_data_directory_info: () => current,
    'plugin:dialog|open': () => chosen,
    set_data_directory_command: (a) =>
      info({ currentDataDir: a.directory as string, isCustom: true, currentBooksCount: a.migrateExisting ? 2 : 0 }),
    reset_data_directory_command: () => info(),
    open_in_file_manager: () => null,
    'plugin:opener|open_path': () => null,
  });
}

async function renderPanel() {
  render(<StorageSettingsPanel />);
  await screen.findByText('Quorvelant 本地专著存储目录');
  await screen.findByText('更换存储目录...', { exact: false });
}

describe('StorageSettingsPanel', () => {
  it('shows the directory, its folders and no reset for the default folder', async () => {
    setup(info({ currentBooksCount: 3 }));
    await renderPanel();
    expect(screen.getByText('/home/u/.local/share/Quorvelant').className).toBe('mono path data-dir-path');
    expect(screen.getByText('⚠️ 系统默认存储（未配置专属路径）')).toBeTruthy();
    expect(screen.getByText('3 本书籍已归档')).toBeTruthy();
    expect(screen.queryByText('重置为默认目录', { exact: false })).toBeNull();
    fireEvent.click(screen.getByText('进入导出目录'));
    await waitFor(() => expect(shell.callsOf('open_in_file_manager')).toEqual([{ path: info().exportsDir }]));
  });

  it('copies the folder through the copy command where the page has no clipboard, and says when nothing works', async () => {
    setup(info());
    vi.stubGlobal('navigator', { ...navigator, clipboard: undefined });
    const copied: string[] = [];
    const command = vi.fn(() => {
      copied.push(document.querySelector<HTMLTextAreaElement>('textarea[readonly]')?.value ?? '');
      return true;
    });
    Object.defineProperty(document, 'execCommand', { value: command, configurable: true });
    await renderPanel();
    await act(async () => fireEvent.click(screen.getByText('复制')));
    expect(command).toHaveBeenCalledWith('copy');
    expect(copied).toEqual(['/home/u/.local/share/Quorvelant']);
    expect(screen.getByText('已复制')).toBeTruthy();

    command.mockReturnValue(false);
    await act(async () => fireEvent.click(screen.getByText('已复制')));
    expect(screen.getByText(i18n.t('setupTexts.copyFailed')).className).toBe('error-banner');
    Reflect.deleteProperty(document, 'execCommand');
    vi.unstubAllGlobals();
  });

  it('applies a folder at once, migrating, when there are no books', async () => {
    setup(info());
    await renderPanel();
    await act(async () => fireEvent.click(screen.getByText('更换存储目录...', { exact: false })));
    await screen.findByText('✓ 数据目录已成功切换至：/data/mine（已自动同步迁移旧目录书籍）');
    expect(shell.callsOf('plugin:dialog|open')).toEqual([
      { directory: true, multiple: false, title: '选择 Quorvelant 专属数据目录' },
    ]);
    expect(shell.callsOf('set_data_directory_command')).toEqual([{ directory: '/data/mine', migrateExisting: true }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('✓ 已启用专属目录')).toBeTruthy();
    expect(booksChanged).toBe(1);
  });

  it.each([
    ['a cancelled dialog', null],
    ['a list of folders', ['/a', '/b']],
  ])('does nothing after %s', async (_name, chosen) => {
    setup(info({ currentBooksCount: 1 }), chosen);
    await renderPanel();
    await act(async () => fireEvent.click(screen.getByText('更换存储目录...', { exact: false })));
    expect(shell.callsOf('set_data_directory_command')).toEqual([]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('asks about migrating when books exist, counting the default folder when the current one is empty', async () => {
    setup(info({ currentDataDir: '/custom', isCustom: true, existingBooksCountInDefault: 4 }));
    await renderPanel();
    await act(async () => fireEvent.click(screen.getByText('更换存储目录...', { exact: false })));
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('/data/mine');
    expect(dialog.textContent).toContain('检测到您当前目录中有 4 本已生成的书籍');

    fireEvent.click(screen.getByText('取消'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.callsOf('set_data_directory_command')).toEqual([]);

    // A failed change keeps the dialog and shows the error.
    await act(async () => fireEvent.click(screen.getByText('更换存储目录...', { exact: false })));
    shell.handlers.set_data_directory_command = fail('IO error: Permission denied (os error 13)');
    await act(async () => fireEvent.click(screen.getByText('一键迁移并切换')));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.getByText('IO error: Permission denied (os error 13)').className).toBe('error-banner');

    shell.handlers.set_data_directory_command = () => info({ currentDataDir: '/data/mine', isCustom: true });
    await act(async () => fireEvent.click(screen.getByText('仅切换新目录（不迁移）')));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.callsOf('set_data_directory_command').at(-1)).toEqual({
      directory: '/data/mine',
      migrateExisting: false,
    });
    expect(screen.getByText('✓ 数据目录已成功切换至：/data/mine')).toBeTruthy();
  });

  it('choosing the current folder again applies it without asking', async () => {
    setup(info({ currentBooksCount: 5 }), info().currentDataDir);
    await renderPanel();
    await act(async () => fireEvent.click(screen.getByText('更换存储目录...', { exact: false })));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.callsOf('set_data_directory_command')).toHaveLength(1);
  });

  it('resets only after a yes', async () => {
    setup(info({ currentDataDir: '/custom', isCustom: true }));
    await renderPanel();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(Promise.resolve(false) as unknown as boolean);
    await act(async () => fireEvent.click(screen.getByText('重置为默认目录', { exact: false })));
    expect(confirm).toHaveBeenCalledWith('确定要恢复使用系统默认数据目录吗？');
    expect(shell.callsOf('reset_data_directory_command')).toEqual([]);
    expect(booksChanged).toBe(0);

    confirm.mockReturnValue(Promise.resolve(true) as unknown as boolean);
    await act(async () => fireEvent.click(screen.getByText('重置为默认目录', { exact: false })));
    expect(shell.callsOf('reset_data_directory_command')).toHaveLength(1);
    expect(screen.getByText('已恢复为系统默认数据目录。')).toBeTruthy();
    expect(booksChanged).toBe(1);
  });

  it('falls back to the opener and shows only the second failure', async () => {
    setup(info({ booksDir: '' }));
    await renderPanel();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fireEvent.click(screen.getByText('进入书籍目录'));
    expect(screen.getByText('未指定有效文件夹路径。')).toBeTruthy();
    expect(shell.callsOf('open_in_file_manager')).toEqual([]);

    shell.handlers.open_in_file_manager = fail('打开资源管理器失败: no handler');
    await act(async () => fireEvent.click(screen.getByText('进入导出目录')));
    expect(shell.callsOf('plugin:opener|open_path')).toEqual([{ path: info().exportsDir }]);
    expect(screen.queryByText(/无法在文件管理器中打开/)).toBeNull();

    shell.handlers['plugin:opener|open_path'] = fail('path not allowed');
    await act(async () => fireEvent.click(screen.getByText('进入工程目录')));
    expect(screen.getByText('无法在文件管理器中打开此文件夹：path not allowed')).toBeTruthy();
  });

  it('shows a failed read in its error line', async () => {
    shell = installFakeShell({ get_data_directory_info: fail('Unable to resolve app data directory') });
    render(<StorageSettingsPanel />);
    expect((await screen.findByText('Unable to resolve app data directory')).className).toBe('error-banner');
  });
});

describe('DataDirectoryReminder', () => {
  it('proposes a folder, migrates without asking and then shows the success line', async () => {
    setup(info({ currentBooksCount: 2 }));
    const onOpenSettings = vi.fn();
    render(<DataDirectoryReminder onOpenSettings={onOpenSettings} />);
    await screen.findByText('建议设置专属数据目录 (Workspace)');
    // The banner names the folder really in use, not a Windows one.
    expect(document.querySelector('.data-dir-reminder-text')?.textContent).toContain(
      '当前使用默认数据目录 /home/u/.local/share/Quorvelant。',
    );
    fireEvent.click(screen.getByText('前往设置'));
    expect(onOpenSettings).toHaveBeenCalledOnce();

    await act(async () => fireEvent.click(screen.getByText('📁 立即选择数据目录')));
    expect(shell.callsOf('set_data_directory_command')).toEqual([{ directory: '/data/mine', migrateExisting: true }]);
    expect(screen.queryByText('建议设置专属数据目录 (Workspace)')).toBeNull();
    expect(screen.getByText('✓ 专属数据目录已成功设置至：/data/mine')).toBeTruthy();
    expect(booksChanged).toBe(1);
    fireEvent.click(screen.getByText('关闭'));
    expect(screen.queryByText(/专属数据目录已成功设置/)).toBeNull();
  });

  it('stays hidden for a chosen folder, after a failure to read, and once dismissed', async () => {
    setup(info({ isCustom: true }));
    const { container } = render(<DataDirectoryReminder />);
    await waitFor(() => expect(shell.callsOf('get_data_directory_info')).toHaveLength(1));
    expect(container.textContent).toBe('');
    cleanup();

    setup(info());
    render(<DataDirectoryReminder />);
    fireEvent.click(await screen.findByTitle('稍后提醒'));
    expect(window.sessionStorage.getItem(DISMISSED_REMINDER_KEY)).toBe('true');
    expect(screen.queryByText('建议设置专属数据目录 (Workspace)')).toBeNull();
    cleanup();
    const again = render(<DataDirectoryReminder />);
    await waitFor(() => expect(shell.callsOf('get_data_directory_info')).toHaveLength(2));
    expect(again.container.textContent).toBe('');
  });

  it('keeps a failed change to the console', async () => {
    setup(info());
    shell.handlers.set_data_directory_command = fail('IO error: Read-only file system (os error 30)');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<DataDirectoryReminder />);
    const select = await screen.findByText('📁 立即选择数据目录');
    await act(async () => fireEvent.click(select));
    expect(error).toHaveBeenCalledWith('Failed to set data directory:', expect.anything());
    expect(screen.getByText('建议设置专属数据目录 (Workspace)')).toBeTruthy();
  });
});
