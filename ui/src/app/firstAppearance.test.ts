import { afterEach, describe, expect, it } from 'vitest';
import { markFirstAppearances } from './firstAppearance';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('markFirstAppearances', () => {
  afterEach(() => {
    performance.clearMarks();
    document.body.innerHTML = '';
  });

  it('marks a view when it first appears, once', async () => {
    markFirstAppearances();
    document.body.innerHTML = '<div class="home-page"></div>';
    await settle();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(0);

    document.querySelector('.home-page')!.innerHTML = '<section class="book-shelf-panel"></section>';
    await settle();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(1);

    document.body.innerHTML = '<div class="home-page"><section class="book-shelf-panel"></section></div>';
    await settle();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(1);
    expect(performance.getEntriesByName('quorvelant:reader-section')).toHaveLength(0);
  });
});
