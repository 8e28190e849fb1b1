import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../../app/i18n';
import '../../../testTables';
import type { BookSummary } from '../../../api/types';
import {
  clearRecentProjects,
  formatRelativeTime,
  isValidGitUrl,
  readCloneParent,
  readCloneRecents,
  readRecentProjects,
  recentProjectsFromBooks,
  rememberCloneUrl,
  rememberRecentProject,
  removeRecentProject,
  saveCloneParent,
  shortCloneUrl,
} from './projectStores';

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('isValidGitUrl', () => {
  it.each([
    ['git@github.com:owner/repo.git', true],
    ['GIT@host.example:team/sub_dir/my-repo', true],
    ['  git@h:a.b/c  ', true],
    ['git@host:owner/my repo.git', false],
    ['git@host:~owner/repo.git', false],
    ['git@host:', false],
    ['ssh://git@host/owner/repo.git', false],
    ['git://host/owner/repo.git', false],
    ['file:///srv/repo.git', false],
    ['/srv/repo.git', false],
    ['https://example.com/owner/repo.git', true],
    ['http://127.0.0.1:8080/a b?x=1#y', true],
    ['HTTPS://EXAMPLE.COM', true],
    ['https//example.com/repo', false],
    ['', false],
    ['   ', false],
  ])('%j -> %s', (url, valid) => expect(isValidGitUrl(url)).toBe(valid));
});

describe('recent projects', () => {
  it.each<[string, string | null]>([
    ['a missing key', null],
    ['bad JSON', '{not json'],
    ['an object', '{"path":"/a","name":"a"}'],
  ])('%s gives an empty list', (_name, stored) => {
    if (stored !== null) window.localStorage.setItem('quorvelant-recent-projects', stored);
    expect(readRecentProjects()).toEqual([]);
  });

  it('keeps only entries with a text path and name', () => {
    window.localStorage.setItem(
      'quorvelant-recent-projects',
      JSON.stringify([{ path: '/a', name: 'a' }, { path: 1, name: 'x' }, 'y', { path: '/b' }, null]),
    );
    expect(readRecentProjects().map((p) => p.path)).toEqual(['/a']);
  });

  it('keeps twelve, moves a project opened again to the top, and tells apart paths that differ in case', () => {
    for (let i = 0; i < 13; i += 1) rememberRecentProject({ path: `/p/${i}`, name: `p${i}` });
    expect(readRecentProjects().map((p) => p.path)).toEqual(Array.from({ length: 12 }, (_, i) => `/p/${12 - i}`));
    const again = rememberRecentProject({ path: '  /p/5  ', name: '', kind: 'git', gitUrl: 'https://h/r.git' });
    expect(again).toHaveLength(12);
    expect(again[0]).toMatchObject({ path: '/p/5', name: '5', kind: 'git', gitUrl: 'https://h/r.git' });
    expect(again.filter((p) => p.path === '/p/5')).toHaveLength(1);
    const cased = rememberRecentProject({ path: '/P/5' });
    expect(cased.slice(0, 2).map((p) => p.path)).toEqual(['/P/5', '/p/5']);
    expect(cased[0].kind).toBe('local');
    expect(cased[0]).not.toHaveProperty('gitUrl');
    expect(readRecentProjects()).toEqual(cased);
  });

  it.each<[string, string | undefined, string]>([
    ['C:\\work\\app\\', undefined, 'app'],
    ['/srv/code/', ' My App ', 'My App'],
    ['/', undefined, 'Untitled project'],
  ])('the name of %s (given %j) is %s', (path, name, expected) => {
    expect(rememberRecentProject({ path, name })[0].name).toBe(expected);
  });

  it('removes one entry, clears all, and never fails on storage errors', () => {
    rememberRecentProject({ path: '/a' });
    rememberRecentProject({ path: '/b' });
    expect(rememberRecentProject({ path: '   ' }).map((p) => p.path)).toEqual(['/b', '/a']);
    expect(removeRecentProject('/A').map((p) => p.path)).toEqual(['/b', '/a']);
    expect(removeRecentProject('/a').map((p) => p.path)).toEqual(['/b']);
    clearRecentProjects();
    expect(readRecentProjects()).toEqual([]);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(rememberRecentProject({ path: '/c' }).map((p) => p.path)).toEqual(['/c']);
    expect(warn).toHaveBeenCalledWith('Failed to save recent projects:', expect.any(Error));
  });

  it('starts from the books on disk: one entry per source path, newest first, stored', () => {
    const book = (sourcePath: string, updatedAt: string, projectName = '') =>
      ({ sourcePath, updatedAt, projectName }) as BookSummary;
    const list = recentProjectsFromBooks([
      book('/w/a', '2026-01-01T00:00:00Z', 'Alpha'),
      book('', '2026-09-01T00:00:00Z'),
      book('/w/b/', '2026-03-01T00:00:00Z'),
      book('/w/a', '2026-05-01T00:00:00Z', 'Alpha new'),
      book('/W/A', '2026-02-01T00:00:00Z'),
    ]);
    expect(list.map((p) => [p.path, p.name, p.lastOpenedAt, p.kind])).toEqual([
      ['/w/a', 'Alpha new', '2026-05-01T00:00:00Z', 'local'],
      ['/w/b/', 'b', '2026-03-01T00:00:00Z', 'local'],
      ['/W/A', 'A', '2026-02-01T00:00:00Z', 'local'],
    ]);
    expect(readRecentProjects()).toEqual(list);
    expect(recentProjectsFromBooks([])).toEqual([]);
  });
});

describe('clone stores', () => {
  it('keeps six addresses, newest first, without duplicates', () => {
    for (let i = 1; i <= 7; i += 1) rememberCloneUrl(`https://h/r${i}.git`);
    expect(readCloneRecents()).toEqual([6, 5, 4, 3, 2, 1].map((i) => `https://h/r${i + 1}.git`));
    expect(rememberCloneUrl(' https://h/r4.git ')[0]).toBe('https://h/r4.git');
    expect(readCloneRecents().filter((u) => u === 'https://h/r4.git')).toHaveLength(1);
    expect(rememberCloneUrl('  ')).toEqual(readCloneRecents());
    window.localStorage.setItem('quorvelant-git-clone-recents', JSON.stringify(['a', 3, 'b']));
    expect(readCloneRecents()).toEqual(['a', 'b']);
  });

  it('reads the stored parent folder, or the fallback when it is blank', () => {
    expect(readCloneParent('/home/u/cloned')).toBe('/home/u/cloned');
    saveCloneParent('  /srv/src  ');
    expect(readCloneParent('/home/u/cloned')).toBe('/srv/src');
    saveCloneParent('   ');
    expect(readCloneParent('/home/u/cloned')).toBe('/home/u/cloned');
  });

  it('shortens addresses for the chips', () => {
    expect(shortCloneUrl('https://h.example/o/r.git')).toBe('h.example/o/r.git');
    expect(shortCloneUrl('git@h.example:o/r.git')).toBe('o/r.git');
  });
});

describe('formatRelativeTime', () => {
  const now = Date.parse('2026-06-30T12:00:00Z');
  afterEach(() => i18n.changeLanguage('zh-CN'));

  // Chinese keeps its fixed wording; the other languages take the word form each count needs.
  it.each([
    ['zh-CN', '2026-06-30T11:59:30Z', '刚刚'],
    ['zh-CN', '2026-06-30T12:05:00Z', '刚刚'],
    ['zh-CN', 'not a time', '刚刚'],
    ['zh-CN', '2026-06-30T11:15:00Z', '45 分钟前'],
    ['zh-CN', '2026-06-30T02:00:00Z', '10 小时前'],
    ['zh-CN', '2026-06-02T12:00:00Z', '28 天前'],
    ['en-US', '2026-06-30T11:59:00Z', '1 minute ago'],
    ['en-US', '2026-06-30T10:00:00Z', '2 hours ago'],
    ['de-DE', '2026-06-29T12:00:00Z', 'vor 1 Tag'],
    ['ru-RU', '2026-06-30T11:59:00Z', '1 минуту назад'],
    ['ru-RU', '2026-06-30T09:00:00Z', '3 часа назад'],
    ['ru-RU', '2026-06-25T12:00:00Z', '5 дней назад'],
    ['ru-RU', '2026-06-30T11:39:00Z', '21 минуту назад'],
    ['ja-JP', '2026-06-30T11:58:00Z', '2 分前'],
  ])('%s: %s -> %s', async (language, iso, text) => {
    await i18n.changeLanguage(language);
    expect(formatRelativeTime(iso, now)).toBe(text);
  });

  it('gives the date beyond thirty days, in the interface language', async () => {
    await i18n.changeLanguage('de-DE');
    expect(formatRelativeTime('2026-03-05T12:00:00Z', now)).toBe(
      new Date('2026-03-05T12:00:00Z').toLocaleDateString('de-DE', { month: 'short', day: 'numeric' }),
    );
  });
});
