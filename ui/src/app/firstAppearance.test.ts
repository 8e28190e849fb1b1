import { afterEach, describe, expect, it, vi } from 'vitest';
import { markFirstAppearances } from './firstAppearance';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
/** A frame, and the task after it. */
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

describe('markFirstAppearances', () => {
  afterEach(() => {
    performance.clearMarks();
    document.body.innerHTML = '';
    window.history.replaceState(null, '', '/');
  });

  it('marks a view when it first appears, once', async () => {
    markFirstAppearances();
    document.body.innerHTML = '<div class="home-page"></div>';
    await settle();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(0);

    // The shelf still waiting for its books is not the shelf a user waits for.
    document.querySelector('.home-page')!.innerHTML = '<section class="book-shelf-panel"></section>';
    await settle();
    await nextFrame();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(0);

    document.querySelector('.book-shelf-panel')!.innerHTML = '<div class="book-card"></div>';
    await settle();
    // Marked once the frame that shows it has been drawn.
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(0);
    await nextFrame();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(1);

    document.body.innerHTML = '<div class="home-page"><section class="book-shelf-panel"><div class="book-card"></div></section></div>';
    await settle();
    await nextFrame();
    expect(performance.getEntriesByName('quorvelant:home-shelf')).toHaveLength(1);
    expect(performance.getEntriesByName('quorvelant:reader-section')).toHaveLength(0);
  });

  it('marks what a page made ahead of time drew while hidden only once a window has taken it over and drawn a frame', async () => {
    window.history.replaceState(null, '', '/index.html?view=spare&for=reader');
    markFirstAppearances();
    document.body.innerHTML = '<div class="reader-content"><div class="markdown-render"><p>Text</p></div></div>';
    await settle();
    expect(performance.getEntriesByName('quorvelant:reader-section')).toHaveLength(0);

    window.history.replaceState(null, '', '/index.html?view=reader&bookId=b&bookPath=p');
    window.dispatchEvent(new Event('quorvelant:adopted'));
    await vi.waitFor(() => expect(performance.getEntriesByName('quorvelant:reader-section')).toHaveLength(1));
  });
});
