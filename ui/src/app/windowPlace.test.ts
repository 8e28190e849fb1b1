import { afterEach, describe, expect, it, vi } from 'vitest';
import { keepWindowPlace, reloadedPage, resetWindowPlace } from './windowPlace';

afterEach(() => {
  resetWindowPlace();
  window.history.replaceState(null, '', '/');
  delete window.__QUORVELANT_INTERNALS__;
});

describe('a page the shell loaded again after its process ended', () => {
  it.each([
    ['a load by hand', '/index.html?view=reader&bookId=b', null, '/index.html?view=reader&bookId=b'],
    ['a page loaded again, without a place', '/index.html?view=main&reloaded=1', { place: null }, '/index.html?view=main'],
    [
      'a page loaded again where it was',
      `/index.html?reloaded=1&place=${encodeURIComponent('{"view":"book","bookId":"b1"}')}&view=main`,
      { place: { view: 'book', bookId: 'b1' } },
      '/index.html?view=main',
    ],
    ['a place that does not parse', '/index.html?view=main&reloaded=1&place=%7Bnope', { place: null }, '/index.html?view=main'],
  ])('%s', (_, address, expected, left) => {
    window.history.replaceState(null, '', address);
    expect(reloadedPage()).toEqual(expected);
    // The marks leave the address, so a later load by hand is no such load; the answer stays.
    expect(window.location.pathname + window.location.search).toBe(left);
    expect(reloadedPage()).toEqual(expected);
  });

  it('tells the shell each new place once', () => {
    const keepPlace = vi.fn();
    window.__QUORVELANT_INTERNALS__ = { keepPlace } as unknown as NonNullable<typeof window.__QUORVELANT_INTERNALS__>;
    keepWindowPlace({ view: 'home' });
    keepWindowPlace({ view: 'home' });
    keepWindowPlace({ view: 'book', bookId: 'b1' });
    expect(keepPlace.mock.calls).toEqual([['{"view":"home"}'], ['{"view":"book","bookId":"b1"}']]);
  });
});
