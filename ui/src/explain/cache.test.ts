import { waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SAMPLE_BOOK_ID } from '../api/sample';
import type { FourLayerExplainRecord } from '../api/types';
import {
  FOUR_LAYER_CACHE_KEY,
  SELECTION_CACHE_KEY,
  findCachedFourLayer,
  findCachedSelectionExplain,
  mergeFourLayerFromDisk,
  saveCachedFourLayer,
  saveSelectionExplain,
  toSelectionPanelProps,
} from './cache';
import type { FourLayerExplanation } from './services';

const saveFourLayerExplain = vi.hoisted(() => vi.fn(async () => null));
vi.mock('../api/commands', () => ({ saveFourLayerExplain }));

const explanation = (filePath: string, symbolName: string, text = 'x'): FourLayerExplanation => ({
  symbolName,
  filePath,
  architectureContext: text,
  responsibility: text,
  codeDeepDive: text,
  designRationale: text,
});

const stored = <T>(key: string): T[] => JSON.parse(localStorage.getItem(key) ?? '[]') as T[];
const fourLayers = () => stored<FourLayerExplainRecord>(FOUR_LAYER_CACHE_KEY);

beforeEach(() => {
  localStorage.clear();
  saveFourLayerExplain.mockClear();
});

describe('four-layer cache', () => {
  it('replaces an entry whose key differs only in case and blanks, keeping its id and place', () => {
    const first = saveCachedFourLayer('p', explanation('src/A.rs', 'Run'));
    saveCachedFourLayer('p', explanation('src/b.rs', 'b'));
    const again = saveCachedFourLayer('p', explanation(' src/a.rs ', 'run ', 'new'));
    expect(again.id).toBe(first.id);
    expect(fourLayers().map((e) => [e.filePath, e.architectureContext])).toEqual([['src/b.rs', 'x'], [' src/a.rs ', 'new']]);
    expect(findCachedFourLayer('p', 'SRC/A.RS', 'RUN')?.architectureContext).toBe('new');
    expect(findCachedFourLayer('q', 'src/a.rs', 'run')).toBeUndefined();
    // The same file and symbol under another project is an entry of its own.
    saveCachedFourLayer('q', explanation('src/a.rs', 'run'));
    expect(fourLayers()).toHaveLength(3);
  });

  it('keeps 200 entries of the saving project and never drops other projects', () => {
    saveCachedFourLayer('other', explanation('o.rs', 'o'));
    for (let i = 0; i < 201; i++) saveCachedFourLayer('p', explanation(`f${i}.rs`, 's'));
    const entries = fourLayers();
    expect(entries.filter((e) => e.projectId === 'p')).toHaveLength(200);
    expect(entries[0].filePath).toBe('f200.rs');
    expect(entries[199].filePath).toBe('f1.rs');
    expect(entries[200].projectId).toBe('other');
  });

  it('mirrors a save to the book store only with a book path, and a failure stays local', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    saveCachedFourLayer('p', explanation('a.rs', 'a'));
    expect(saveFourLayerExplain).not.toHaveBeenCalled();
    saveFourLayerExplain.mockRejectedValueOnce(new Error('disk full'));
    const record = saveCachedFourLayer('p', explanation('b.rs', 'b'), '/books/b');
    expect(saveFourLayerExplain).toHaveBeenCalledWith('/books/b', record);
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to persist four layer explain to disk:', expect.any(Error)));
    expect(findCachedFourLayer('p', 'b.rs', 'b')?.id).toBe(record.id);
  });

  it('merges stored records the cache lacks at the end, and writes nothing when it has them all', () => {
    const local = saveCachedFourLayer('p', explanation('a.rs', 'a', 'local'));
    const disk = (filePath: string, symbolName: string): FourLayerExplainRecord => ({
      ...explanation(filePath, symbolName, 'disk'),
      id: `d-${filePath}`,
      projectId: 'p',
      updatedAt: '2026-01-01T00:00:00.000Z',
    });
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    mergeFourLayerFromDisk([disk('A.rs', 'A')]);
    mergeFourLayerFromDisk([]);
    expect(setItem).not.toHaveBeenCalled();
    mergeFourLayerFromDisk([disk('A.rs', 'A'), disk('c.rs', 'c')]);
    expect(fourLayers().map((e) => e.id)).toEqual([local.id, 'd-c.rs']);
    setItem.mockRestore();
  });

  it('reads a damaged key as empty', () => {
    for (const text of ['not json', '{"a":1}']) {
      localStorage.setItem(FOUR_LAYER_CACHE_KEY, text);
      expect(findCachedFourLayer('p', 'a', 'b')).toBeUndefined();
    }
    saveCachedFourLayer('p', explanation('a.rs', 'a'));
    expect(fourLayers()).toHaveLength(1);
  });
});

describe('reader passage cache', () => {
  const entry = (quote: string, sectionId = 's1', bookId = 'b1') => ({
    bookId,
    sectionId,
    sectionTitle: 'S',
    quote,
    professional: 'p',
    plainExplanation: 'q',
    metaphor: 'm',
  });

  it('finds a passage across white-space runs but not across letter case or sections', async () => {
    saveSelectionExplain(entry('  Proxy  traps\nthe get '));
    expect((await findCachedSelectionExplain('b1', 's1', 'Proxy traps the\tget'))?.quote).toBe('Proxy  traps\nthe get');
    expect(await findCachedSelectionExplain('b1', 's1', 'proxy traps the get')).toBeUndefined();
    expect(await findCachedSelectionExplain('b1', 's2', 'Proxy traps the get')).toBeUndefined();
    expect(await findCachedSelectionExplain('b1', 's1', '   ')).toBeUndefined();
  });

  it('keeps the id and place of a passage given its deep dive, and 200 entries per book', () => {
    const first = saveSelectionExplain(entry('a passage'));
    saveSelectionExplain(entry('another passage'));
    const deeper = saveSelectionExplain({ ...entry('a  passage'), deepDive: 'deep' });
    expect(deeper.id).toBe(first.id);
    expect(stored<{ quote: string }>(SELECTION_CACHE_KEY).map((e) => e.quote)).toEqual(['another passage', 'a  passage']);
    saveSelectionExplain(entry('other book', 's1', 'b2'));
    for (let i = 0; i < 200; i++) saveSelectionExplain(entry(`passage ${i}`));
    const entries = stored<{ bookId: string }>(SELECTION_CACHE_KEY);
    expect(entries.filter((e) => e.bookId === 'b1')).toHaveLength(200);
    expect(entries[200].bookId).toBe('b2');
    const given = saveSelectionExplain({ ...entry('x'), id: 'own', updatedAt: 't' });
    expect([given.id, given.updatedAt]).toEqual(['own', 't']);
    expect(toSelectionPanelProps({ ...given, filePath: 'a.ts', selectionRange: { startLine: 1, endLine: 2 } })).toEqual({
      quote: 'x',
      professional: 'p',
      plainExplanation: 'q',
      metaphor: 'm',
      deepDive: undefined,
      filePath: 'a.ts',
      selectionRange: { startLine: 1, endLine: 2 },
    });
  });

  it('answers every non-blank passage of the sample book without storing it', async () => {
    const found = await findCachedSelectionExplain(SAMPLE_BOOK_ID, 'sec', 'some words nobody wrote about', 'en-US');
    expect(found?.id).toBe('sample-some words n');
    expect(found?.professional).toBeTruthy();
    expect(found?.deepDive).toBeTruthy();
    expect(localStorage.getItem(SELECTION_CACHE_KEY)).toBeNull();
    expect(await findCachedSelectionExplain(SAMPLE_BOOK_ID, 'sec', ' ')).toBeUndefined();
  });
});
