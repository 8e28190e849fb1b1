import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import { legalDocumentLanguage, legalDocumentsFor, LEGAL_DOCUMENTS } from './legalDocuments';
import { LegalDocumentViewer } from './LegalDocumentViewer';
import { SettingsPage } from './SettingsPage';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from './testShell';

let shell: FakeShell;

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  shell = installFakeShell({
    get_api_key_status: () => ({ configured: true }),
    get_llm_config: () => ({ activeProviderId: 'deepseek', providers: {} }),
    get_data_directory_info: () => ({
      currentDataDir: '/d',
      isCustom: false,
      defaultDataDir: '/d',
      booksDir: '/d/books',
      exportsDir: '/d/exports',
      projectsDir: '/d/projects',
      existingBooksCountInDefault: 0,
      currentBooksCount: 0,
    }),
    'plugin:opener|open_url': () => null,
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

const activeTab = () => document.querySelector('.settings-nav-tab.active')?.getAttribute('data-tab');

describe('SettingsPage', () => {
  it('follows initialTab and the window events, and marks a ready key', async () => {
    const { rerender } = render(<SettingsPage initialTab="storage" />);
    await screen.findByText('系统设置');
    expect(activeTab()).toBe('storage');
    expect(await screen.findByText('Quorvelant 本地专著存储目录')).toBeTruthy();
    expect(document.querySelector('.settings-tab-dot.active')?.getAttribute('title')).toBe('API Key 已就绪');

    fireEvent.click(screen.getByText('AI 模型配置'));
    expect(activeTab()).toBe('model');
    rerender(<SettingsPage initialTab="account" />);
    expect(activeTab()).toBe('account');

    act(() => {
      window.dispatchEvent(new Event('qvl_open_storage_settings'));
    });
    expect(activeTab()).toBe('storage');
    act(() => {
      window.dispatchEvent(new Event('qvl_open_settings'));
    });
    expect(activeTab()).toBe('account');
  });

  it('shows a failed key-status read and no dot', async () => {
    shell.handlers.get_api_key_status = fail('Store error: gone');
    render(<SettingsPage />);
    expect((await screen.findByText('Store error: gone')).className).toBe('error-banner');
    expect(document.querySelector('.settings-tab-dot')).toBeNull();
    expect(activeTab()).toBe('model');
  });

  it('opens the legal documents from the feedback tab', async () => {
    render(<SettingsPage initialTab="feedback" />);
    fireEvent.click(await screen.findByText('🔒 查看《隐私政策》'));
    expect(screen.getByRole('dialog').getAttribute('aria-labelledby')).toBe('legal-modal-title');
    expect(document.getElementById('legal-modal-title')?.textContent).toBe('隐私政策');
    fireEvent.click(screen.getByText('我已了解并关闭'));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByText('📄 查看《用户协议》'));
    expect(document.getElementById('legal-modal-title')?.textContent).toBe('用户协议');
  });
});

describe('legal documents', () => {
  it.each([
    [undefined, 'zh-CN'],
    ['', 'zh-CN'],
    ['zh-TW', 'zh-TW'],
    ['ZH-hk', 'zh-TW'],
    ['zh-CN', 'zh-CN'],
    ['ja-JP', 'ja-JP'],
    ['ko', 'ko-KR'],
    ['pt-BR', 'en-US'],
    ['ru-RU', 'en-US'],
  ])('language %j reads the %s documents', (code, expected) => {
    expect(legalDocumentLanguage(code)).toBe(expected);
    expect(legalDocumentsFor(code)).toBe(LEGAL_DOCUMENTS[expected as keyof typeof LEGAL_DOCUMENTS]);
  });

  it('every language has both documents with the same numbered sections', () => {
    const reference = LEGAL_DOCUMENTS['zh-CN']!;
    for (const docs of Object.values(LEGAL_DOCUMENTS)) {
      for (const id of ['terms', 'privacy'] as const) {
        expect(docs[id].sitePath).toBe(`${id}.html`);
        expect(docs[id].sections.length).toBe(reference[id].sections.length);
        docs[id].sections.forEach((s, i) => {
          expect(s.heading.startsWith(`${i + 1}. `)).toBe(true);
          expect(s.paragraphs.length).toBeGreaterThan(0);
        });
      }
    }
  });

  it('the viewer closes on Escape only while shown, and opens its page online', async () => {
    let closed = 0;
    const onClose = () => {
      closed += 1;
    };
    const { rerender } = render(<LegalDocumentViewer docId={null} onClose={onClose} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed).toBe(0);
    rerender(<LegalDocumentViewer docId="privacy" onClose={onClose} />);
    await act(async () => fireEvent.click(screen.getByText('官网查看')));
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://quorvelant.app/privacy.html' }]);
    fireEvent.click(screen.getByRole('dialog'));
    expect(closed).toBe(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed).toBe(2);
  });
});
