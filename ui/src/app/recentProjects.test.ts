import { afterEach, describe, expect, it, vi } from 'vitest';
import { addRecentProject, loadRecentProjects } from './recentProjects';

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe('recent projects', () => {
  it.each<[string, string | null]>([
    ['a missing key', null],
    ['bad JSON', '{not json'],
    ['an object', '{"path":"/a","name":"a"}'],
  ])('%s gives an empty list', (_name, stored) => {
    if (stored !== null) window.localStorage.setItem('quorvelant-recent-projects', stored);
    expect(loadRecentProjects()).toEqual([]);
  });

  it('keeps only entries with a text path and name', () => {
    window.localStorage.setItem(
      'quorvelant-recent-projects',
      JSON.stringify([{ path: '/a', name: 'a' }, { path: 1, name: 'x' }, 'y', { path: '/b' }, null]),
    );
    expect(loadRecentProjects().map((p) => p.path)).toEqual(['/a']);
  });

  it('puts the newest first, replaces a path ignoring case and keeps twelve', () => {
    for (let i = 0; i < 13; i += 1) addRecentProject({ path: `/p/${i}`, name: `p${i}` });
    const list = addRecentProject({ path: '  /P/5  ', name: '' });
    expect(list).toHaveLength(12);
    expect(list[0]).toMatchObject({ path: '/P/5', name: '5', kind: 'local' });
    expect(list.filter((p) => p.path.toLowerCase() === '/p/5')).toHaveLength(1);
    expect(loadRecentProjects()).toEqual(list);
  });

  it.each<[string, string | undefined, string]>([
    ['C:\\work\\app\\', undefined, 'app'],
    ['/srv/code/', ' My App ', 'My App'],
    ['/', undefined, '未命名项目'],
  ])('the name of %s (given %j) is %s', (path, name, expected) => {
    expect(addRecentProject({ path, name })[0].name).toBe(expected);
  });

  it('an empty path changes nothing; a storage failure still answers the list', () => {
    addRecentProject({ path: '/a', name: 'a' });
    expect(addRecentProject({ path: '   ' }).map((p) => p.path)).toEqual(['/a']);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(addRecentProject({ path: '/b', name: 'b' }).map((p) => p.path)).toEqual(['/b', '/a']);
  });
});
