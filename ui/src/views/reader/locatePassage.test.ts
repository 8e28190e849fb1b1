// A passage looked for while the chapter draws: a new lookup ends the one
// before it, and nothing goes on looking once the reader has gone.
import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { chapterShown, findPassage, locatePassage, usePassageLocator } from './locatePassage';

afterEach(() => vi.useRealTimers());

describe('usePassageLocator', () => {
  it('ends a lookup when a new one starts and when the component goes', () => {
    vi.useFakeTimers();
    const root = document.createElement('div');
    const first = vi.fn(() => null);
    const second = vi.fn(() => null);
    const { result, unmount } = renderHook(() => usePassageLocator());

    result.current(() => root, first, 'hit', 0);
    vi.advanceTimersByTime(200);
    expect(first).toHaveBeenCalled();
    result.current(() => root, second, 'hit', 0);
    first.mockClear();
    vi.advanceTimersByTime(200);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalled();

    unmount();
    second.mockClear();
    vi.advanceTimersByTime(5000);
    expect(second).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('locatePassage in a chapter being opened', () => {
  it('marks the passage only once the chapter asked for replaces the one shown, though the one shown holds it too', () => {
    vi.useFakeTimers();
    const content = document.createElement('article');
    content.dataset.sectionId = 'c1';
    content.innerHTML = '<p>The same words in chapter one.</p>';
    locatePassage(() => chapterShown(content, 'c2'), (root) => findPassage(root, 'same words'), 'hit', 0);
    vi.advanceTimersByTime(500);
    expect(content.querySelector('.hit')).toBeNull();

    content.dataset.sectionId = 'c2';
    content.innerHTML = '<p>Intro.</p><p>The same words in chapter two.</p>';
    vi.advanceTimersByTime(100);
    expect(content.querySelector('.hit')?.textContent).toBe('The same words in chapter two.');
  });
});
