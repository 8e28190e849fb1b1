import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ForceUpdateNotice } from './ForceUpdateNotice';
import i18n from './i18n';

beforeEach(() => i18n.changeLanguage('en-US'));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('ForceUpdateNotice', () => {
  it('a forced notice cannot be dismissed and downloads the given installer', () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const onDismiss = vi.fn();
    render(
      <ForceUpdateNotice
        updateInfo={{ hasUpdate: true, isForce: true, version: '1.2.0', releaseNotes: 'a\nb', downloadUrl: 'https://dl.example/x.exe' }}
        onDismiss={onDismiss}
      />,
    );
    expect(screen.getByText('Critical Security & Version Upgrade Notice')).toBeTruthy();
    expect(screen.getByText('● Mandatory Update')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Later' })).toBeNull();
    fireEvent.click(document.querySelector('.modal-backdrop') as Element);
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /Download Latest Package \(v1\.2\.0\)/ }));
    expect(open).toHaveBeenCalledWith('https://dl.example/x.exe', '_blank', 'noopener,noreferrer');
    expect(document.querySelector('.force-update-notes')?.textContent).toBe('Changelog:a\nb');
  });

  it.each(['http://dl.example/x.exe', 'file:///tmp/x.exe', 'javascript:alert(1)', 'not an address'])(
    'a download address %s that is not HTTPS gives way to the download page',
    (downloadUrl) => {
      const open = vi.spyOn(window, 'open').mockReturnValue(null);
      render(<ForceUpdateNotice updateInfo={{ hasUpdate: true, isForce: true, version: '1.2.0', downloadUrl }} />);
      fireEvent.click(screen.getByRole('button', { name: /Download Latest Package \(v1\.2\.0\)/ }));
      expect(open).toHaveBeenCalledTimes(1);
      expect(open.mock.calls[0][0]).toBe('https://quorvelant.app/downloads');
    },
  );

  it('an optional notice can be dismissed by the later button and the backdrop', () => {
    const onDismiss = vi.fn();
    render(<ForceUpdateNotice updateInfo={{ hasUpdate: true, isForce: false }} onDismiss={onDismiss} />);
    expect(document.querySelector('.force-update-version')?.textContent).toBe('vLatest Version');
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    fireEvent.click(document.querySelector('.modal-backdrop') as Element);
    fireEvent.click(document.querySelector('.modal-card') as Element);
    expect(onDismiss).toHaveBeenCalledTimes(2);
  });
});
