import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HomePage } from './HomePage';
import i18n from './i18n';

const locality = vi.hoisted(() => ({ leaves: false }));
vi.mock('../llm/locality', () => ({ readSourceLeavesMachine: () => Promise.resolve(locality.leaves) }));

beforeEach(async () => {
  locality.leaves = false;
  await i18n.changeLanguage('en-US');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const recent = Array.from({ length: 7 }, (_, i) => ({ path: `/p/${i}`, name: `p${i}` }));

function renderHome(scanning: boolean) {
  const props = {
    onOpenProjectFolder: vi.fn(),
    onSelectRecentProject: vi.fn(),
    onOpenGitCloneModal: vi.fn(),
    onOpenSampleBook: vi.fn(),
  };
  render(<HomePage scanning={scanning} recentProjects={recent} {...props} />);
  return props;
}

describe('HomePage', () => {
  it.each([
    [false, 'Runs Locally · Code Never Leaves Your Machine', 'Source stays on your machine'],
    [true, 'Source Excerpts Go to Your Configured Model', 'Source excerpts are sent to the configured model service'],
  ])('with a model elsewhere %s, the trust texts say where source goes', async (leaves, pill, bar) => {
    locality.leaves = leaves;
    renderHome(false);
    await act(async () => {});
    expect(document.querySelector('.hero-trust-pill')?.textContent).toContain(pill);
    expect(document.querySelector('.hero-trust-bar')?.textContent).toContain(bar);
  });

  it('reaches the folder dialog from every project button and shows five recent projects', () => {
    const props = renderHome(false);
    for (const name of [/Open Local Project/, /Try with my project/, /Map my project/, /Review a project/, /Open a local project/]) {
      fireEvent.click(screen.getByRole('button', { name }));
    }
    expect(props.onOpenProjectFolder).toHaveBeenCalledTimes(5);
    const chips = document.querySelectorAll('.recent-project-chip');
    expect(chips).toHaveLength(5);
    fireEvent.click(chips[1]);
    expect(props.onSelectRecentProject).toHaveBeenCalledWith('/p/1');
  });

  it('while scanning disables every project button but the sample book', () => {
    renderHome(true);
    expect(screen.getByRole('button', { name: /Scanning local index/ })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: /Clone Git Repository/ })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: /Read Vue 3 Sample Book Online/ })).toHaveProperty('disabled', false);
    for (const chip of document.querySelectorAll('.recent-project-chip')) expect(chip).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: /Try with my project/ })).toHaveProperty('disabled', true);
  });

  it('switches the mock-up tabs and replays the code highlight from the citation', () => {
    vi.useFakeTimers();
    renderHome(false);
    const lit = () =>
      Array.from(document.querySelectorAll('.mockup-code-line.active-target .mockup-line-num'), (n) => Number(n.textContent));
    const cited = [45, 46, 47, 48, 49, 50, 51, 52, 53];
    expect(lit()).toEqual(cited);
    fireEvent.click(screen.getByRole('tab', { name: /Book/ }));
    expect(screen.getByRole('tab', { name: /Book/ }).className).toBe('rep-tab-btn active');
    // The citation names exactly the lines the code pane lights up.
    expect(document.querySelector('.mockup-fact-range')?.textContent).toBe(':45-53');
    fireEvent.click(document.querySelector('.mockup-fact-box') as Element);
    expect(lit()).toEqual([]);
    act(() => void vi.advanceTimersByTime(50));
    expect(lit()).toEqual(cited);
  });
});
