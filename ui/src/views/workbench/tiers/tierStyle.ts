// Colours of the paragraph dimensions and the topic tags, and the shared
// numbering of the panels.
import type { CSSProperties } from 'react';

const DIMENSION_COLOURS: Record<string, string> = {
  function: '#38bdf8',
  workflow: '#818cf8',
  structure: '#a855f7',
  boundary: '#f59e0b',
  primitive: '#10b981',
};

export const KNOWN_DIMENSIONS = Object.keys(DIMENSION_COLOURS);

export const dimensionColour = (dimension: string) => DIMENSION_COLOURS[dimension] ?? '#38bdf8';

/** The dimension tag: text in the colour, border and background in the colour with alpha. */
export function dimensionTagStyle(dimension: string): CSSProperties {
  const colour = dimensionColour(dimension);
  return { color: colour, borderColor: `${colour}40`, background: `${colour}15` };
}

const TAG_STYLES: Record<string, [string, string, string]> = {
  核心基石: ['rgba(56, 189, 248, 0.15)', 'rgba(56, 189, 248, 0.35)', '#38bdf8'],
  核心引擎: ['rgba(168, 85, 247, 0.15)', 'rgba(168, 85, 247, 0.35)', '#c084fc'],
  核心动力: ['rgba(236, 72, 153, 0.15)', 'rgba(236, 72, 153, 0.35)', '#f472b6'],
  通信中枢: ['rgba(99, 102, 241, 0.15)', 'rgba(99, 102, 241, 0.35)', '#818cf8'],
  状态动力: ['rgba(16, 185, 129, 0.15)', 'rgba(16, 185, 129, 0.35)', '#34d399'],
  交互呈现: ['rgba(14, 165, 233, 0.15)', 'rgba(14, 165, 233, 0.35)', '#38bdf8'],
  持久存储: ['rgba(245, 158, 11, 0.15)', 'rgba(245, 158, 11, 0.35)', '#fbbf24'],
  安全边界: ['rgba(239, 68, 68, 0.15)', 'rgba(239, 68, 68, 0.35)', '#f87171'],
  边界保护: ['rgba(245, 158, 11, 0.15)', 'rgba(245, 158, 11, 0.35)', '#fbbf24'],
  派生状态: ['rgba(139, 92, 246, 0.15)', 'rgba(139, 92, 246, 0.35)', '#a78bfa'],
};
const OTHER_TAG: [string, string, string] = ['rgba(148, 163, 184, 0.15)', 'rgba(148, 163, 184, 0.35)', '#94a3b8'];

export function tagStyle(tag: string): CSSProperties {
  const [background, borderColor, color] = TAG_STYLES[tag] ?? OTHER_TAG;
  return { background, borderColor, color };
}

/** "01", "02" …: a leading zero before the number, as the panels number their items. */
export const ordinal = (n: number) => `0${n}`;

/** "01" … "99": two digits. */
export const twoDigits = (n: number) => String(n).padStart(2, '0');
