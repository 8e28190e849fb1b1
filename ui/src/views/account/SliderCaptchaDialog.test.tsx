import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../app/i18n';
import { fail, installFakeShell, removeFakeShell, type FakeShell } from '../settings/testShell';
import { clampOffset, discs, paletteIndex } from './captchaDrawing';
import { SliderCaptchaDialog } from './SliderCaptchaDialog';

let shell: FakeShell;
let challenges: number;

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  challenges = 0;
  shell = installFakeShell({
    account_captcha_challenge: () => {
      challenges += 1;
      return { challenge_id: `c${challenges}`, target_x: 180, notch_y: 50, bg_theme: 2 };
    },
    account_captcha_verify: () => ({ ok: true, captcha_token: 'tok-1' }),
  });
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const flush = () => act(async () => {});
const handle = () => document.querySelector('.captcha-slider-handle') as HTMLElement;
const statusBar = () => document.querySelector('.captcha-status-bar')?.textContent ?? null;

async function open() {
  const onSuccess = vi.fn();
  const onClose = vi.fn();
  render(<SliderCaptchaDialog onSuccess={onSuccess} onClose={onClose} />);
  await flush();
  return { onSuccess, onClose };
}

/** Presses the handle at x 100, moves to each x after 100 ms, then releases. */
async function drag(moves: number[], releaseAfter = 100) {
  fireEvent.mouseDown(handle(), { clientX: 100, clientY: 40.4 });
  for (const x of moves) {
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.mouseMove(window, { clientX: x, clientY: 42.6 });
  }
  act(() => void vi.advanceTimersByTime(releaseAfter));
  fireEvent.mouseUp(window);
  await flush();
}

describe('captcha drawing numbers', () => {
  it.each([
    [1, 0],
    [2, 1],
    [6, 5],
    [7, 0],
    [0, 0],
    [undefined, 0],
  ])('theme %j draws palette %i', (theme, palette) => {
    expect(paletteIndex(theme)).toBe(palette);
  });

  it('a missing theme places the discs as theme 1, wrapped inside the picture', () => {
    expect(discs(undefined)).toEqual(discs(1));
    expect(discs(1)[0]).toEqual({ x: 29, y: 19, r: 24 });
    expect(discs(9)[6]).toEqual({ x: (294 + 261) % 332, y: (222 + 171) % 160, r: 24 + (48 % 36) });
    expect([clampOffset(-5), clampOffset(120), clampOffset(999)]).toEqual([0, 120, 286]);
  });
});

describe('SliderCaptchaDialog', () => {
  it.each([
    ['released at offset 120', [160, 220], 126, 3],
    ['pulled beyond the track end', [250, 600], 292, 3],
    ['clicked without moving', [], 6, 1],
  ])('%s: sends the matching userX and the recorded trajectory', async (_name, moves, userX, points) => {
    await open();
    expect(challenges).toBe(1);
    await drag(moves);
    const [call] = shell.callsOf('account_captcha_verify');
    expect(call.challengeId).toBe('c1');
    expect(call.userX).toBe(userX);
    expect(call.durationMs).toBe(100 * moves.length + 100);
    const trajectory = call.trajectory as { x: number; y: number; t: number }[];
    expect(trajectory).toHaveLength(points);
    expect(trajectory[0]).toEqual({ x: 0, y: 40, t: 0 });
    if (moves.length) expect(trajectory[1]).toEqual({ x: clampOffset(moves[0] - 100), y: 43, t: 100 });
  });

  it('a pass shows the time to one decimal and hands the token over 360 ms later; the handle is then locked', async () => {
    const { onSuccess } = await open();
    await drag([220], 1134);
    expect(statusBar()).toBe(i18n.t('captcha.pass', { seconds: '1.2' }));
    expect(handle().className).toContain('success');
    act(() => void vi.advanceTimersByTime(359));
    expect(onSuccess).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(onSuccess).toHaveBeenCalledWith('tok-1');

    await drag([200]);
    expect(shell.callsOf('account_captcha_verify')).toHaveLength(1);
  });

  it('an ok answer without a token changes nothing and the user may drag again', async () => {
    shell.handlers.account_captcha_verify = () => ({ ok: true });
    const { onSuccess } = await open();
    await drag([220]);
    act(() => void vi.advanceTimersByTime(2000));
    expect(statusBar()).toBeNull();
    expect(onSuccess).not.toHaveBeenCalled();
    expect(challenges).toBe(1);
    await drag([150]);
    expect(shell.callsOf('account_captcha_verify')).toHaveLength(2);
  });

  it('a refused verification shows its text and loads a new challenge after 700 ms', async () => {
    const refusal = 'HTTP 400 https://x/v1/auth/captcha/verify：轨迹异常';
    shell.handlers.account_captcha_verify = fail(refusal);
    await open();
    await drag([220]);
    expect(statusBar()).toBe(refusal);
    expect(handle().className).toContain('error');
    act(() => void vi.advanceTimersByTime(699));
    expect(challenges).toBe(1);
    act(() => void vi.advanceTimersByTime(1));
    await flush();
    expect(challenges).toBe(2);
    expect(statusBar()).toBeNull();
    await drag([150]);
    expect(shell.callsOf('account_captcha_verify')[1].challengeId).toBe('c2');
  });

  it('a challenge that cannot be fetched blocks dragging until a retry succeeds', async () => {
    shell.handlers.account_captcha_challenge = fail('连不上账号服务');
    await open();
    expect(screen.getByText(`${i18n.t('captcha.fetchFail')}连不上账号服务`)).toBeTruthy();
    await drag([220]);
    expect(shell.callsOf('account_captcha_verify')).toEqual([]);
    shell.handlers.account_captcha_challenge = () => ({ challenge_id: 'c9', target_x: 10, notch_y: 10, bg_theme: 1 });
    fireEvent.click(screen.getByText(i18n.t('captcha.retry')));
    await flush();
    await drag([220]);
    expect(shell.callsOf('account_captcha_verify')[0].challengeId).toBe('c9');
  });

  it.each([
    ['a refresh', () => fireEvent.click(screen.getByText(i18n.t('captcha.refresh')))],
    ['the retry after a refusal', () => act(() => void vi.advanceTimersByTime(700))],
  ])('after %s fails, the old challenge cannot be dragged', async (name, reload) => {
    await open();
    shell.handlers.account_captcha_verify = fail('验证失败');
    if (name !== 'a refresh') await drag([220]);
    shell.handlers.account_captcha_challenge = fail('连不上账号服务');
    reload();
    await flush();
    const before = shell.callsOf('account_captcha_verify').length;
    await drag([220]);
    expect(shell.callsOf('account_captcha_verify')).toHaveLength(before);
  });

  it('Escape, the backdrop, the close button and cancel all close it', async () => {
    const { onClose } = await open();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(document.querySelector('.captcha-backdrop') as HTMLElement);
    fireEvent.mouseDown(document.querySelector('.captcha-dialog') as HTMLElement);
    fireEvent.click(document.querySelector('.captcha-close') as HTMLElement);
    fireEvent.click(document.querySelector('.captcha-cancel') as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(4);
  });
});
