import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from './i18n';
import { OnboardingGuide, isOnboardingCompleted } from './onboarding';

beforeEach(async () => {
  window.localStorage.clear();
  await i18n.changeLanguage('en-US');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function renderGuide() {
  const props = { onClose: vi.fn(), onOpenSettings: vi.fn(), onOpenProjectDialog: vi.fn(), onOpenSampleBook: vi.fn() };
  render(<OnboardingGuide isOpen {...props} />);
  return props;
}

describe('OnboardingGuide', () => {
  it.each<[string, string, 'onClose' | 'onOpenSettings' | 'onOpenProjectDialog' | 'onOpenSampleBook']>([
    ['the close button', 'Close', 'onClose'],
    ['enter home', 'Enter Home', 'onClose'],
    ['step 1', 'Configure Key →', 'onOpenSettings'],
    ['step 2', 'Open Local Project →', 'onOpenProjectDialog'],
    ['the sample call-out', 'Read Sample Book Now →', 'onOpenSampleBook'],
  ])('%s marks it completed and calls its way out', (_name, label, callback) => {
    const props = renderGuide();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')) }));
    expect(props[callback]).toHaveBeenCalledOnce();
    expect(isOnboardingCompleted()).toBe(true);
  });

  it('with the box unticked, closing stores nothing; a click on the overlay closes', () => {
    const props = renderGuide();
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(document.querySelector('.onboarding-overlay') as Element);
    expect(props.onClose).toHaveBeenCalledOnce();
    expect(window.localStorage.getItem('qvl_onboarding_completed_v1')).toBeNull();
    fireEvent.click(document.querySelector('.onboarding-modal-card') as Element);
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  it.each([
    ['true', true],
    ['1', false],
    ['TRUE', false],
  ])('stored %s is completed: %s', (stored, completed) => {
    window.localStorage.setItem('qvl_onboarding_completed_v1', stored);
    expect(isOnboardingCompleted()).toBe(completed);
  });

  it('without storage it is never completed and still closes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('no storage');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('no storage');
    });
    expect(isOnboardingCompleted()).toBe(false);
    const props = renderGuide();
    fireEvent.click(screen.getByRole('button', { name: 'Enter Home' }));
    expect(props.onClose).toHaveBeenCalledOnce();
  });

  it('renders nothing when closed', () => {
    const { container } = render(
      <OnboardingGuide isOpen={false} onClose={() => {}} onOpenSettings={() => {}} onOpenProjectDialog={() => {}} onOpenSampleBook={() => {}} />,
    );
    expect(container.innerHTML).toBe('');
  });
});
