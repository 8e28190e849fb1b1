// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { downloadFileName } from './download';

describe('a download is offered under a name it keeps', () => {
  it.each([
    ['Loading', 'Loading.md'],
    ['Line\nbreak', 'Line_break.md'],
    ['Carriage\r\nreturn\r', 'Carriage__return_.md'],
    ['Tab\tbell\u0007nul\u0000del\u007fnel\u0085', 'Tab_bell_nul_del_nel_.md'],
    ['a/b\\c?d%e*f:g|h"i<j>k', 'a_b_c_d_e_f_g_h_i_j_k.md'],
    ['notes\u202Edm.exe', 'notes_dm.exe.md'],
    ['line\u2028paragraph\u2029', 'line_paragraph_.md'],
    ['  ..hidden. ', 'hidden.md'],
    ['', 'download.md'],
    [' . ', 'download.md'],
    ['读书笔记 🙂', '读书笔记 🙂.md'],
  ])('%j gives %j', (stem, name) => {
    expect(downloadFileName(stem, 'md')).toBe(name);
  });

  it('cuts a long stem at a whole character, within the bytes a name may hold', () => {
    const name = downloadFileName('章'.repeat(100), 'md');
    expect(name).toBe(`${'章'.repeat(66)}.md`);
    expect(new TextEncoder().encode(name).length).toBeLessThan(255 - ' (999)'.length);
    expect(downloadFileName(`${'a'.repeat(199)}🙂`, 'md')).toBe(`${'a'.repeat(199)}.md`);
  });
});
