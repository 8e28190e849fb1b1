import { afterEach, describe, expect, it, vi } from 'vitest';
import { queueDiagram, STILL_MS, watchScrolling } from './diagramQueue';

/** A place in the page whose top (px from the view's top) a test moves. */
function place(top: number) {
  const element = document.createElement('div');
  document.body.append(element);
  const at = { top };
  element.getBoundingClientRect = () => ({ top: at.top, bottom: at.top + 40, height: 40 }) as DOMRect;
  return { element, at };
}

function deferred() {
  let resolve = () => {};
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('queueDiagram', () => {
  it('draws while the page is still, the nearest first, one at a time, and a far one once a scroll brings it near', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame'] });
    const scroller = document.createElement('div');
    document.body.append(scroller);
    const drawn: string[] = [];
    const finish = new Map<string, () => void>();
    const queue = (name: string, top: number) => {
      const spot = place(top);
      const giveBack = queueDiagram(
        () => spot.element,
        () => {
          drawn.push(name);
          const done = deferred();
          finish.set(name, done.resolve);
          return done.promise;
        },
      );
      return { ...spot, giveBack };
    };

    watchScrolling();
    scroller.dispatchEvent(new Event('scroll'));
    const far = queue('far', 3 * window.innerHeight);
    queue('in view', 100);
    queue('below', window.innerHeight + 200);
    const gone = queue('gone', 50);
    gone.giveBack();

    await vi.advanceTimersByTimeAsync(STILL_MS - 50);
    expect(drawn).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(drawn).toEqual(['in view']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(drawn).toEqual(['in view']);

    finish.get('in view')?.();
    await vi.advanceTimersByTimeAsync(200);
    expect(drawn).toEqual(['in view', 'below']);
    finish.get('below')?.();
    await vi.advanceTimersByTimeAsync(1000);
    expect(drawn).toEqual(['in view', 'below']);

    far.at.top = 300;
    scroller.dispatchEvent(new Event('scroll'));
    await vi.advanceTimersByTimeAsync(STILL_MS / 2);
    scroller.dispatchEvent(new Event('scroll'));
    await vi.advanceTimersByTimeAsync(STILL_MS - 10);
    expect(drawn).toEqual(['in view', 'below']);
    await vi.advanceTimersByTimeAsync(100);
    expect(drawn).toEqual(['in view', 'below', 'far']);
    finish.get('far')?.();
  });
});
