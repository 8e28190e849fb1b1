import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { IncrementalChangeReport } from '../../api/types';
import { useChangeReport } from './useChangeReport';

const detect = vi.hoisted(() => vi.fn<(bookPath: string, sourcePath: string) => Promise<unknown>>());
vi.mock('../../api/commands', () => ({ detectIncrementalChanges: detect }));

const report = (ids: string[]) =>
  ({ oldSourceHash: 'h1', newSourceHash: 'h2', changedFiles: ['src/a.ts'], affectedChapterIds: ids }) as unknown as IncrementalChangeReport;

describe('the reader’s change report', () => {
  beforeEach(() => detect.mockReset());

  it('keeps the report it shows when a check finds the same again, and takes a different one', async () => {
    detect.mockResolvedValue(report(['c1']));
    const { result } = renderHook(() => useChangeReport('/books/b1', '/src/p', 'h1'));
    await waitFor(() => expect(result.current.report?.affectedChapterIds).toEqual(['c1']));
    const shown = result.current.report;

    // The same report, its fields in another order, at a return to the window.
    detect.mockResolvedValue({ affectedChapterIds: ['c1'], changedFiles: ['src/a.ts'], newSourceHash: 'h2', oldSourceHash: 'h1' });
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(detect).toHaveBeenCalledTimes(2));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(result.current.report).toBe(shown);

    detect.mockResolvedValue(report(['c1', 'c2']));
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(result.current.report?.affectedChapterIds).toEqual(['c1', 'c2']));
  });
});
