import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useSourceFingerprints } from './sourceFingerprints';

const answers = vi.hoisted(() => [] as Array<(hash: string | null) => void>);
vi.mock('../api/commands', () => ({
  sourceFingerprint: vi.fn(() => new Promise<string | null>((resolve) => answers.push(resolve))),
}));

afterEach(() => {
  cleanup();
  answers.length = 0;
});

const PATHS = ['/src/p'];
let renders = 0;
function Shown() {
  renders += 1;
  const hashes = useSourceFingerprints(PATHS);
  return <span data-testid="hash">{hashes.get('/src/p') ?? 'none'}</span>;
}

describe('useSourceFingerprints', () => {
  it('looks again on the focus without drawing again unless a fingerprint changed, and keeps the newest look', async () => {
    const view = render(<Shown />);
    expect(answers).toHaveLength(1);
    await act(async () => answers[0]('a'));
    expect(view.getByTestId('hash').textContent).toBe('a');
    const drawn = renders;

    // The same fingerprint again: nothing is drawn.
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]('a'));
    expect(renders).toBe(drawn);

    // Two looks whose answers come out of order: the later look's answer stands.
    act(() => void window.dispatchEvent(new Event('focus')));
    act(() => void window.dispatchEvent(new Event('focus')));
    await act(async () => answers[3]('c'));
    await act(async () => answers[2]('b'));
    expect(view.getByTestId('hash').textContent).toBe('c');
  });
});
