// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { buildBookRecords, newBookId, slugify } from './bookRecords';
import type { BookOutline } from './types';

describe('slugify', () => {
  it.each([
    ['Hello, World!', 'hello-world'],
    ['Event_Loop -- Core', 'event-loop-core'],
    ['事件循环', ''],
    ['  -_ Lead and trail _- ', 'lead-and-trail'],
    ['a\u3000b\u00a0c\td\u2028e', 'a-b-c-d-e'],
    ['Ünïcödé Straße 2', 'ncd-strae-2'],
    ['emoji 🚀 rocket', 'emoji-rocket'],
    ['abcdefghij abcdefghij abcdefghij abcdef  xyz', 'abcdefghij-abcdefghij-abcdefghij-abcdef-'],
  ])('%j gives %j, as the host names files', (title, slug) => {
    expect(slugify(title)).toBe(slug);
  });
});

describe('newBookId', () => {
  it('is a random version-4 UUID', () => {
    const ids = new Set(Array.from({ length: 50 }, newBookId));
    expect(ids.size).toBe(50);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('draws from the cryptographic random source', () => {
    const spy = vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
      (array as Uint8Array).fill(0xff);
      return array;
    });
    expect(newBookId()).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff');
    spy.mockRestore();
  });
});

describe('buildBookRecords', () => {
  const outline: BookOutline = {
    bookTitle: 'Inside the App',
    summary: 's',
    chapters: [
      { id: 'c1', order: 1, title: 'One', summary: '', keyFiles: [] },
      { id: 'c2', order: 2, title: 'Two', summary: '', keyFiles: [] },
    ],
    estimatedCostCny: 1.25,
  };
  const glossary = { terms: [] };
  const scan = { projectName: 'app', sourcePath: 'C:\\work\\app', sourceHash: 'h'.repeat(64), techStack: ['Rust'] };
  const now = new Date(Date.UTC(2026, 2, 12, 10, 0, 0, 5));

  it('fills a whole-project book', () => {
    const draft = buildBookRecords({
      bookId: 'id-1',
      scan,
      outline,
      glossary,
      depthMode: 'deep',
      readerProfile: 'beginner',
      modelId: 'deepseek-chat',
      promptVersion: 'architecture-v2',
      now,
    });
    expect(draft).toEqual({ bookId: 'id-1', meta: draft.meta, outline, glossary, topic: undefined, bookType: 'general' });
    expect(draft.meta).toEqual({
      id: 'id-1',
      title: 'Inside the App',
      projectName: 'app',
      sourcePath: 'C:\\work\\app',
      sourceHash: scan.sourceHash,
      createdAt: '2026-03-12T10:00:00.005Z',
      updatedAt: '2026-03-12T10:00:00.005Z',
      version: 1,
      modelId: 'deepseek-chat',
      promptVersion: 'architecture-v2',
      depthMode: 'deep',
      readerProfile: 'beginner',
      bookLanguage: 'zh-CN',
      tokenStrategy: 'unlimited',
      status: 'draft',
      chapterCount: 2,
      completedChapterCount: 0,
      estimatedCostCny: 1.25,
      techStack: ['Rust'],
      bookType: 'general',
      cacheKeyPrefix: `architecture-v2:deepseek-chat:${scan.sourceHash}:deep:beginner`,
    });
    expect('topic' in draft.meta).toBe(false);
  });

  it('marks a topic book and keeps the chosen language and strategy', () => {
    const base = { bookId: 'id-2', scan, outline, glossary, depthMode: 'quick', readerProfile: 'maintainer' };
    const topic = buildBookRecords({
      ...base,
      modelId: 'm',
      promptVersion: 'topic-book-v1',
      topic: 'Auth',
      bookLanguage: 'en-US',
      tokenStrategy: 'economical',
    });
    expect(topic.meta).toMatchObject({ topic: 'Auth', bookType: 'topic', bookLanguage: 'en-US', tokenStrategy: 'economical' });
    expect(topic.topic).toBe('Auth');
    expect(topic.meta.createdAt).toBe(topic.meta.updatedAt);
    const planned = buildBookRecords({ ...base, modelId: 'm', promptVersion: 'p', topic: 'Auth', bookType: 'general' });
    expect(planned.bookType).toBe('general');
  });
});
