// Dates, times and numbers as the interface language writes them. Every view
// formats through here with the interface language (never the browser's
// default), so a German window reads "15.12.2026, 14:51" and "4.000–6.000".
import i18next from 'i18next';

const current = () => i18next.language || 'zh-CN';

function asDate(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** A date and time ("15.12.2026, 14:51"); a text that is no time stays as written. */
export function formatDateTime(value: string | number | Date | null | undefined, language = current()): string {
  const date = asDate(value);
  if (!date) return typeof value === 'string' ? value : '';
  return date.toLocaleString(language, { dateStyle: 'medium', timeStyle: 'short' });
}

/** A date alone ("15.12.2026"); a text that is no time stays as written. */
export function formatDate(value: string | number | Date | null | undefined, language = current()): string {
  const date = asDate(value);
  if (!date) return typeof value === 'string' ? value : '';
  return date.toLocaleDateString(language, { dateStyle: 'medium' });
}

/** A whole number with the language's digit grouping ("1.842"). */
export function formatNumber(value: number, language = current()): string {
  return value.toLocaleString(language);
}

/**
 * A range written "4000-6000" as the language writes it ("4.000–6.000");
 * Simplified Chinese, and any other text, as written.
 */
export function formatNumberRange(range: string, language = current()): string {
  const found = /^(\d+)\s*-\s*(\d+)$/.exec(range.trim());
  if (!found || language === 'zh-CN') return range;
  return `${formatNumber(Number(found[1]), language)}–${formatNumber(Number(found[2]), language)}`;
}

/** A duration in milliseconds with the language's unit ("308 ms"); Simplified Chinese as written ("308ms"). */
export function formatMilliseconds(value: number, language = current()): string {
  if (language === 'zh-CN') return `${value}ms`;
  return new Intl.NumberFormat(language, { style: 'unit', unit: 'millisecond', unitDisplay: 'short' }).format(value);
}

/** The colon between a label and its text as the language writes it: full-width in Chinese and Japanese, spaced in French. */
export function labelColon(language = current()): string {
  if (/^(zh|ja)/i.test(language)) return '：';
  return /^fr/i.test(language) ? '\u00a0: ' : ': ';
}

/** The blank between a label ending in a colon and its text; none after a full-width colon. */
export const labelGap = (label: string) => (/[：:]\s*$/.test(label) && !label.trimEnd().endsWith('：') ? ' ' : '');
