import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import i18n from '../../app/i18n';
import { installFakeShell, removeFakeShell } from '../settings/testShell';
import { ChapterPreview } from './ChapterPreview';

afterEach(() => {
  cleanup();
  removeFakeShell();
});

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  installFakeShell({
    validate_chapter_facts_command: () => ({
      valid: [{ path: '__main__.py', startLine: 14, endLine: 39, raw: '[FACT:__main__.py:14-39]', index: 0 }],
      invalid: [{ marker: { path: 'gone.py', startLine: 1, endLine: 2, raw: '[FACT:gone.py:1-2]', index: 0 }, reason: 'no such file' }],
    }),
    read_source_snippet_command: (args) => ({
      path: args.filePath,
      startLine: args.startLine,
      endLine: args.endLine,
      content: 'def main():\n    run()',
      language: 'python',
    }),
  });
});

describe('ChapterPreview of a saved chapter', () => {
  it('draws the chapter as the reader does and counts the citations the host validates', async () => {
    const content = '## Start\n\nThe **entry** point [FACT:__main__.py:14-39] and [FACT:gone.py:1-2].';
    const { container } = render(<ChapterPreview sourcePath="/p" chapter={{ order: 2, title: 'Entry', content, factValidation: null }} />);

    expect(container.querySelector('h2')?.textContent).toBe('Chapter 2 · Entry');
    expect(container.querySelector('.chapter-preview-text strong')?.textContent).toBe('entry');
    await waitFor(() => expect(screen.getByText(/1 valid FACT citation/)).toBeTruthy());
    expect(screen.getByText(/1 to fix/)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '📎 __main__.py:14-39' }));
    await waitFor(() => expect(container.querySelector('.chapter-preview-snippet')?.textContent).toBe('14: def main():\n15:     run()'));
    expect(container.querySelector('.chapter-preview-location')?.textContent).toBe('__main__.py:14-39');
  });
});
