import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import { ThemeProvider } from '../../../app/theme';
import { installFakeShell, removeFakeShell } from '../../settings/testShell';
import { GENERAL_SCAN } from '../heuristics/testScans';
import { RepresentationWindow } from './RepresentationWindow';

vi.mock('../../../markdown/highlight', () => ({ highlightCodeLines: async () => null, highlightsOffThread: () => false, prepareHighlighting: () => undefined }));

const MAIN = Array.from({ length: 40 }, (_, i) => `const line${i + 1} = ${i + 1};`).join('\n');

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
});
afterEach(() => {
  cleanup();
  removeFakeShell();
});

describe('RepresentationWindow', () => {
  it('scans the project itself, shows its heuristic paragraphs without a window button, and opens and closes the cited lines', async () => {
    const shell = installFakeShell({
      scan_project_command: () => GENERAL_SCAN,
      read_source_file_command: (args) => ({ path: args.filePath, content: MAIN, totalLines: 40, language: 'typescript' }),
    });
    render(
      <ThemeProvider>
        <RepresentationWindow params={{ tier: 'paragraphs', sourcePath: GENERAL_SCAN.sourcePath, projectName: 'ledger' }} />
      </ThemeProvider>,
    );
    expect(screen.getByText('正在分析工程源文件...')).toBeTruthy();
    await waitFor(() => expect(document.querySelector('.tier-anchor')).not.toBeNull());
    const anchor = document.querySelector('.tier-anchor') as HTMLElement;
    expect(document.querySelector('.tier-open-standalone')).toBeNull();
    expect(shell.callsOf('scan_project_command')[0]).toMatchObject({ sourcePath: GENERAL_SCAN.sourcePath });

    fireEvent.click(anchor);
    await waitFor(() => expect(document.querySelectorAll('.source-line.highlighted').length).toBeGreaterThan(0));
    expect(document.querySelector('.workbench-anchor-indicator')?.textContent).toMatch(/^已精准定位至第 1~\d+ 行$/);
    fireEvent.click(screen.getByText('关闭源码'));
    expect(document.querySelector('.workbench-source')).toBeNull();
  });

  it.each([
    ['the name it was opened with', 'ledger', 'ledger'],
    ['the scan\'s name when opened with a blank one', ' ', 'ledger-api'],
    ['the scan\'s name when opened without one', '项目透视解读', 'ledger-api'],
  ])('names after the "/" %s', async (_case, projectName, shown) => {
    installFakeShell({ scan_project_command: () => GENERAL_SCAN });
    render(
      <ThemeProvider>
        <RepresentationWindow params={{ tier: 'topics', sourcePath: GENERAL_SCAN.sourcePath, projectName }} />
      </ThemeProvider>,
    );
    await waitFor(() => expect(document.querySelector('.workbench-active')?.textContent).toBe(shown));
  });

  it('says so when the scan fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installFakeShell({
      scan_project_command: () => {
        throw 'gone';
      },
    });
    render(
      <ThemeProvider>
        <RepresentationWindow params={{ tier: 'topics', sourcePath: '/nowhere', projectName: 'x' }} />
      </ThemeProvider>,
    );
    expect(await screen.findByText('无法载入项目数据，请确认项目路径是否有效。')).toBeTruthy();
  });
});
