import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ReactNode } from 'react';
import i18n from './i18n';
import { ThemeProvider, ThemeToggle, applyTheme, initTheme, readStoredTheme, useCurrentTheme, useTheme } from './theme';

beforeEach(async () => {
  window.localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  await i18n.changeLanguage('en-US');
});
afterEach(() => {
  cleanup();
  window.localStorage.clear();
});

const wrapper = ({ children }: { children: ReactNode }) => <ThemeProvider>{children}</ThemeProvider>;

describe('theme', () => {
  it.each([
    [null, 'dark'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['LIGHT', 'dark'],
    ['white', 'dark'],
  ])('stored %s reads as %s', (stored, expected) => {
    if (stored !== null) window.localStorage.setItem('quorvelant-theme', stored);
    expect(readStoredTheme()).toBe(expected);
  });

  it('initTheme writes the stored theme to the document element', () => {
    expect(initTheme()).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    window.localStorage.setItem('quorvelant-theme', 'light');
    initTheme();
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });

  it('toggling twice returns to the start and leaves it stored and applied', () => {
    const { result } = renderHook(() => useTheme(), { wrapper });
    expect(result.current.theme).toBe('dark');
    act(() => result.current.toggleTheme());
    expect(result.current.theme).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    act(() => result.current.toggleTheme());
    expect(result.current.theme).toBe('dark');
    expect(window.localStorage.getItem('quorvelant-theme')).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('useTheme outside the provider throws', () => {
    expect(() => renderHook(() => useTheme())).toThrow('useTheme must be used within ThemeProvider');
  });

  it('useCurrentTheme follows the provider, else the document attribute, else storage', () => {
    window.localStorage.setItem('quorvelant-theme', 'light');
    expect(renderHook(() => useCurrentTheme()).result.current).toBe('light');
    applyTheme('dark');
    expect(renderHook(() => useCurrentTheme()).result.current).toBe('dark');
    expect(renderHook(() => useCurrentTheme(), { wrapper }).result.current).toBe('light');
  });

  it('the toggle marks the current theme and switches on click', () => {
    render(<ThemeToggle />, { wrapper });
    const dark = screen.getByRole('button', { name: 'Dark' });
    const light = screen.getByRole('button', { name: 'Light' });
    expect(dark.className).toBe('theme-toggle active');
    expect(light.className).toBe('theme-toggle');
    expect(dark.parentElement?.className).toBe('theme-toggle-row compact');
    fireEvent.click(light);
    expect(light.className).toBe('theme-toggle active');
    expect(window.localStorage.getItem('quorvelant-theme')).toBe('light');
  });
});
