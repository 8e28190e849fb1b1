// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatDate, formatDateTime, formatMilliseconds, formatNumberRange, labelGap } from './format';

describe('dates, times and numbers in the interface language', () => {
  const when = '2026-12-15T14:51:58Z';

  it.each([
    ['en-US', /^Dec 15, 2026$/, /^Dec 15, 2026, \d{1,2}:51 [AP]M$/, '4,000–6,000', '308 ms'],
    ['de-DE', /^15\.12\.2026$/, /^15\.12\.2026, \d{2}:51$/, '4.000–6.000', '308 ms'],
    ['zh-CN', /^2026年12月15日$/, /^2026年12月15日 \d{2}:51$/, '4000-6000', '308ms'],
  ])('%s', (language, date, dateTime, range, ms) => {
    expect(formatDate(when, language)).toMatch(date);
    expect(formatDateTime(when, language)).toMatch(dateTime);
    expect(formatNumberRange('4000-6000', language)).toBe(range);
    expect(formatMilliseconds(308, language)).toBe(ms);
  });

  it('leaves what is no time or no range as written', () => {
    expect(formatDateTime('soon', 'de-DE')).toBe('soon');
    expect(formatDate(undefined, 'de-DE')).toBe('');
    expect(formatNumberRange('about 4000', 'de-DE')).toBe('about 4000');
  });

  it('puts a blank after a Latin colon only', () => {
    expect([labelGap('Highlights:'), labelGap('体验重点：'), labelGap('Tag')]).toEqual([' ', '', '']);
  });
});
