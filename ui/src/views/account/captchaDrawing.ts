// Geometry and drawing of the slider captcha: the picture with its hole and
// the matching piece, both drawn on canvases from the challenge's numbers.
import type { CaptchaChallenge } from '../../api/types';

export const PICTURE_WIDTH = 332;
export const PICTURE_HEIGHT = 160;
export const PIECE_WIDTH = 56;
export const PIECE_SIDE = 40;
export const KNOB_RADIUS = 7;
/** Where the piece's outline starts on its own canvas. */
export const PIECE_X = 6;
export const MAX_OFFSET = 286;
export const HANDLE_INSET = 3;
export const FILL_EXTRA = 22;

export const PALETTES: readonly (readonly [string, string, string])[] = [
  ['#1e1b4b', '#312e81', '#065f46'],
  ['#0f172a', '#1e293b', '#334155'],
  ['#3b0764', '#701a75', '#1e1b4b'],
  ['#022c22', '#064e3b', '#0f766e'],
  ['#431407', '#7c2d12', '#9a3412'],
  ['#172554', '#1e3a8a', '#1d4ed8'],
];

/** The theme number used for drawing: 1 when missing or 0. */
export function themeNumber(bgTheme: unknown): number {
  const n = Number(bgTheme);
  return Number.isFinite(n) && n !== 0 ? n : 1;
}

export function paletteIndex(bgTheme: unknown): number {
  return (((themeNumber(bgTheme) - 1) % 6) + 6) % 6;
}

/** Centres and radii of the seven soft discs. */
export function discs(bgTheme: unknown): { x: number; y: number; r: number }[] {
  const t = themeNumber(bgTheme);
  const mod = (a: number, m: number) => ((a % m) + m) % m;
  return Array.from({ length: 7 }, (_, q) => ({
    x: mod(49 * q + 29 * t, PICTURE_WIDTH),
    y: mod(37 * q + 19 * t, PICTURE_HEIGHT),
    r: 24 + ((8 * q) % 36),
  }));
}

export function clampOffset(value: number): number {
  return Math.min(MAX_OFFSET, Math.max(0, value));
}

/** Traces the jigsaw outline with its top left corner at (x, y). */
export function tracePiece(ctx: CanvasRenderingContext2D, x: number, y: number): void {
  const r = KNOB_RADIUS;
  const s = PIECE_SIDE;
  ctx.beginPath();
  ctx.moveTo(x, y);
  ctx.lineTo(x + 13, y);
  ctx.arc(x + 20, y - 6, r, Math.PI, 0, false);
  ctx.lineTo(x + s, y);
  ctx.lineTo(x + s, y + 13);
  ctx.arc(x + 46, y + 20, r, -Math.PI / 2, Math.PI / 2, false);
  ctx.lineTo(x + s, y + s);
  ctx.lineTo(x + 27, y + s);
  ctx.arc(x + 20, y + 34, r, 0, Math.PI, true);
  ctx.lineTo(x, y + s);
  ctx.lineTo(x, y);
  ctx.closePath();
}

/** Draws the challenge: background, discs, grid, watermark, then the piece, and only then the hole. */
export function drawChallenge(
  picture: HTMLCanvasElement,
  piece: HTMLCanvasElement,
  challenge: CaptchaChallenge,
  watermark: string,
): void {
  const bg = picture.getContext('2d');
  const pc = piece.getContext('2d');
  if (!bg || !pc) return;
  bg.clearRect(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
  pc.clearRect(0, 0, PIECE_WIDTH, PICTURE_HEIGHT);

  const [c0, c1, c2] = PALETTES[paletteIndex(challenge.bg_theme)];
  const gradient = bg.createLinearGradient(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);
  gradient.addColorStop(0, c0);
  gradient.addColorStop(0.5, c1);
  gradient.addColorStop(1, c2);
  bg.fillStyle = gradient;
  bg.fillRect(0, 0, PICTURE_WIDTH, PICTURE_HEIGHT);

  for (const disc of discs(challenge.bg_theme)) {
    const glow = bg.createRadialGradient(disc.x, disc.y, 0, disc.x, disc.y, disc.r);
    glow.addColorStop(0, 'rgba(255, 255, 255, 0.18)');
    glow.addColorStop(1, 'rgba(255, 255, 255, 0)');
    bg.fillStyle = glow;
    bg.beginPath();
    bg.arc(disc.x, disc.y, disc.r, 0, Math.PI * 2);
    bg.fill();
  }

  bg.strokeStyle = 'rgba(255, 255, 255, 0.08)';
  bg.lineWidth = 1;
  bg.beginPath();
  for (let x = 18; x < PICTURE_WIDTH; x += 32) {
    bg.moveTo(x, 0);
    bg.lineTo(x, PICTURE_HEIGHT);
  }
  for (let y = 18; y < PICTURE_HEIGHT; y += 32) {
    bg.moveTo(0, y);
    bg.lineTo(PICTURE_WIDTH, y);
  }
  bg.stroke();

  bg.font = 'bold 12px system-ui, -apple-system, sans-serif';
  bg.fillStyle = 'rgba(255, 255, 255, 0.3)';
  bg.fillText(watermark, PICTURE_WIDTH - 138, PICTURE_HEIGHT - 12);

  pc.save();
  tracePiece(pc, PIECE_X, challenge.notch_y);
  pc.clip();
  pc.drawImage(picture, -(challenge.target_x - PIECE_X), 0);
  pc.restore();
  tracePiece(pc, PIECE_X, challenge.notch_y);
  pc.strokeStyle = '#ffffff';
  pc.lineWidth = 2;
  pc.stroke();

  tracePiece(bg, challenge.target_x, challenge.notch_y);
  bg.fillStyle = 'rgba(10, 15, 26, 0.78)';
  bg.fill();
  bg.setLineDash([4, 3]);
  bg.strokeStyle = 'rgba(255, 255, 255, 0.85)';
  bg.lineWidth = 2;
  bg.stroke();
  bg.setLineDash([]);
}
