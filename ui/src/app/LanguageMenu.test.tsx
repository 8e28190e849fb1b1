import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from './i18n';
import { LanguageMenu, currentLanguageEntry } from './LanguageMenu';
import '../testTables';

beforeEach(async () => {
  window.localStorage.clear();
  await i18n.changeLanguage('zh-CN');
});

afterEach(cleanup);

describe('LanguageMenu', () => {
  it.each([
    ['ko-KR', 'ko-KR'],
    ['en', 'en-US'],
    ['pt-PT', 'pt-BR'],
    ['it-IT', 'zh-CN'],
    ['', 'zh-CN'],
  ])('library language %s shows %s', (language, code) => {
    expect(currentLanguageEntry(language).code).toBe(code);
  });

  it('opens, lists ten options, switches language and closes', async () => {
    render(<LanguageMenu className="sidebar-lang" placement="bottom" />);
    const button = screen.getByRole('button', { name: '界面语言' });
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(button.parentElement?.className).toBe('language-toggle-wrapper sidebar-lang');
    fireEvent.click(button);
    expect(button.className).toBe('language-toggle-btn open');
    const list = screen.getByRole('listbox');
    expect(list.className).toBe('language-toggle-dropdown placement-bottom');
    const options = screen.getAllByRole('option');
    expect(options).toHaveLength(10);
    expect(options[0].getAttribute('aria-selected')).toBe('true');
    expect(options[0].querySelector('.language-toggle-check')?.textContent).toBe('✓');
    await act(async () => {
      fireEvent.click(screen.getByRole('option', { name: /한국어/ }));
    });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(i18n.language).toBe('ko-KR');
    expect(window.localStorage.getItem('qvl_ui_language')).toBe('ko-KR');
    expect(screen.getByRole('button', { name: '표시 언어' }).textContent).toContain('한국어');
  });

  it('closes on Escape and on a press outside', () => {
    render(
      <div>
        <LanguageMenu />
        <p>outside</p>
      </div>,
    );
    const button = screen.getByRole('button');
    fireEvent.click(button);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByRole('listbox'));
    expect(screen.queryByRole('listbox')).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});
