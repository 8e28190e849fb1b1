import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../settings/testShell';
import { warmUp } from './warmUp';

vi.mock('../../markdown/highlight', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../markdown/highlight')>()),
  highlightCodeLines: vi.fn(async () => null),
}));

afterEach(() => removeFakeShell());

describe('warmUp', () => {
  it('draws a chapter once out of sight and leaves nothing behind', async () => {
    const shell = installFakeShell({});
    window.localStorage.clear();
    const before = document.body.innerHTML;
    await warmUp();
    // The quiet period lets whatever the drawing might have left to effects
    // or promises run.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(document.body.innerHTML).toBe(before);
    expect(window.localStorage.length).toBe(0);
    expect(shell.calls).toEqual([]);
    const { highlightCodeLines } = await import('../../markdown/highlight');
    expect(highlightCodeLines).not.toHaveBeenCalled();
  });
});
