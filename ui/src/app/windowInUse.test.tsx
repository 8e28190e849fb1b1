import { act, fireEvent, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { handOverFocus, useWhenInUse, windowInUse } from './windowInUse';

const WAIT_MS = 1500;

afterEach(() => {
  // The user comes back: nothing is left handed over for the next test.
  fireEvent.pointerDown(window);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function renderHeld(focused: boolean) {
  vi.useFakeTimers();
  const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(focused);
  const hook = renderHook(({ value }) => useWhenInUse<string | null>(value, null, WAIT_MS), {
    initialProps: { value: 'first' as string | null },
  });
  return { ...hook, hasFocus };
}

describe('a window in use or behind another', () => {
  it('shows every value at once while the window is in use', () => {
    const { result, rerender } = renderHeld(true);
    expect(result.current).toBe('first');
    rerender({ value: 'second' });
    expect(result.current).toBe('second');
  });

  it('holds a new value from the moment it opens another window until the wait is over', () => {
    const { result, rerender } = renderHeld(true);
    handOverFocus();
    expect(windowInUse()).toBe(false);
    rerender({ value: 'second' });
    act(() => vi.advanceTimersByTime(WAIT_MS - 100));
    // A later value does not start the wait again.
    rerender({ value: 'third' });
    expect(result.current).toBe('first');
    act(() => vi.advanceTimersByTime(100));
    expect(result.current).toBe('third');
  });

  it.each([
    ['the user clicks in it', () => fireEvent.pointerDown(window)],
    ['it takes the focus again', () => fireEvent.focus(window)],
  ])('shows the held value at once when %s', (_, comeBack) => {
    const { result, rerender, hasFocus } = renderHeld(false);
    expect(result.current).toBeNull();
    rerender({ value: 'second' });
    expect(result.current).toBeNull();
    hasFocus.mockReturnValue(true);
    act(comeBack);
    expect(result.current).toBe('second');
    expect(windowInUse()).toBe(true);
  });
});
