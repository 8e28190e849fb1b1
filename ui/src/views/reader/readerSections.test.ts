// @vitest-environment node
import { beforeEach, describe, expect, it } from 'vitest';
import { sampleLoadedBook } from '../../api/sample';
import type { BookOutline, LoadedBook } from '../../api/types';
import i18n from '../../app/i18n';
import {
  buildReaderSections,
  readerSectionEyebrow,
  readerSectionTocLabel,
  splitFullBookSections,
  type FrontMatterBuilder,
  type ReaderSection,
} from './readerSections';

beforeEach(async () => {
  await i18n.changeLanguage('zh-CN');
});

const outline: BookOutline = {
  bookTitle: 'Book',
  summary: '',
  chapters: [1, 2, 3, 4].map((order) => ({
    id: `c${order}`,
    order,
    title: `Title ${order}`,
    summary: order === 4 ? '' : `Summary ${order}`,
    keyFiles: order === 3 ? ['src/a.ts', 'src/b.ts'] : [],
  })),
};

function book(partial: Partial<LoadedBook>): LoadedBook {
  return {
    bookPath: '/b',
    meta: { id: 'b', projectName: 'Demo' },
    outline,
    glossary: { terms: [] },
    state: {},
    chapters: [],
    fullBookContent: null,
    ...partial,
  };
}

const frontMatter: FrontMatterBuilder = (_outline, _glossary, projectName, options) => ({
  prefaceMd: `preface of ${projectName} in ${options.bookLanguage}`,
  prerequisitesAppendixMd: 'prerequisites',
  glossaryAppendixMd: 'glossary',
  aboutProjectMd: 'about',
});

const shape = (sections: ReaderSection[]) => sections.map((s) => `${s.kind}:${s.id}:${s.order}`);

describe('buildReaderSections', () => {
  it('shows a half-written book with placeholders and the built-in matter around it', () => {
    const chapters = [
      { id: 'c2', order: 2, title: 'Two', fileName: '02-two.md', content: 'two' },
      { id: 'c1', order: 1, title: 'One', fileName: '01-one.md', content: 'one' },
    ];
    const sections = buildReaderSections(book({ chapters, meta: { id: 'b', projectName: 'Demo', bookLanguage: 'en' } }), outline, {
      frontMatter,
      bookLanguage: (tag) => (tag.startsWith('en') ? 'en-US' : tag),
    });
    expect(shape(sections)).toEqual([
      'preface:preface:0',
      'prerequisites:prerequisites:0.5',
      'chapter:c1:1',
      'chapter:c2:2',
      'chapter:c3:3',
      'chapter:c4:4',
      'glossary:glossary:9998',
      'about:about:9999',
    ]);
    expect(sections[0].content).toBe('preface of Demo in en-US');
    expect(sections[2].content).toBe('one');
    expect(sections[4].content).toBe(
      '### 📖 本章核心架构与知识要点\n\nSummary 3\n\n### 🔍 涉及核心源码文件\n\n- `src/a.ts`\n- `src/b.ts`',
    );
    expect(sections[5].content).toBe('');
    expect(sections[7].title).toBe('关于 Demo');
  });

  it('gives every chapter of an outline whose chapters share an id a section of its own', () => {
    const shared = { ...outline, chapters: outline.chapters.map((chapter) => ({ ...chapter, id: 'c1' })) };
    const chapters = [1, 2].map((order) => ({ id: 'c1', order, title: `T${order}`, fileName: `0${order}.md`, content: `text ${order}` }));
    const sections = buildReaderSections(book({ chapters, outline: shared }), shared, { frontMatter: null });
    expect(shape(sections)).toEqual(['chapter:c1:1', 'chapter:c1@2:2', 'chapter:c1@3:3', 'chapter:c1@4:4']);
    expect(sections[1].content).toBe('text 2');
  });

  it('names the about section after the project, or "this project" without one', async () => {
    const aboutTitle = () =>
      buildReaderSections(book({ meta: { id: 'b' } }), outline, { frontMatter, bookLanguage: (tag) => tag }).find(
        (section) => section.kind === 'about',
      )?.title;
    expect(aboutTitle()).toBe('关于 本项目');
    await i18n.changeLanguage('en-US');
    expect(aboutTitle()).toBe('About this project');
  });

  it('reads a merged book at its chapter breaks and keeps its own matter', () => {
    const full = [
      'Welcome to the book.',
      '# 第1章 开始\nbody one',
      '## Chapter 2: Next steps\nbody two',
      '# 术语表\nterms',
      '# Extras\nmore',
    ].join('\n<!-- chapter-break -->\n');
    const sections = buildReaderSections(book({ fullBookContent: full }), outline, { frontMatter });
    expect(shape(sections)).toEqual([
      'preface:preface:0',
      'prerequisites:prerequisites:0.5',
      'chapter:c1:1',
      'chapter:c2:2',
      'chapter:c3:3',
      'chapter:c4:4',
      'appendix:appendix-2:9902',
      'glossary:glossary:9998',
      'about:about:9999',
    ]);
    expect(sections[0]).toMatchObject({ title: '前言', content: 'Welcome to the book.' });
    expect(sections[2]).toMatchObject({ title: '开始', content: 'body one' });
    expect(sections[3]).toMatchObject({ title: 'Next steps', content: 'body two' });
    expect(sections[6].title).toBe('Extras');
    expect(sections[7]).toMatchObject({ title: '术语表', content: '# 术语表\nterms' });
  });

  it('shows the sample book with its three chapters in order', () => {
    const sample = sampleLoadedBook('en-US');
    const sections = buildReaderSections(sample, sample.outline);
    expect(sections.map((s) => s.id)).toEqual([
      'preface',
      'prerequisites',
      'ch-vue3-1',
      'ch-vue3-2',
      'ch-vue3-3',
      'glossary',
      'about',
    ]);
    expect(sections.filter((s) => s.kind === 'chapter').every((s) => s.content.includes('[FACT:'))).toBe(true);
    expect(sections.every((s) => s.content.trim() !== '')).toBe(true);
  });
});

describe('splitFullBookSections', () => {
  it.each([
    ['intro\n\n---\n\n## Chapter 3: Title\ntext', ['preface:preface:0', 'chapter:c3:3']],
    ['no separators and no headings', ['appendix:full-book:0']],
    ['## 第十二章 标题\ntext', ['chapter:chapter-0:0']],
    ['## chapter 3: lower case\ntext', ['appendix:full-book:0']],
    ['# 第3章\n', ['appendix:full-book:0']],
    ['## 제 5장: 제목\n본문', ['chapter:chapter-5:5']],
  ])('%j', (text, expected) => {
    expect(shape(splitFullBookSections(text, outline))).toEqual(expected);
  });
});

describe('section labels', () => {
  it.each([
    [{ kind: 'chapter', order: 3, title: 'Intro' }, '第 3 章 · Intro', '第 3 章'],
    [{ kind: 'preface', order: 0, title: '' }, '💡 前言', '前言'],
    [{ kind: 'preface', order: 0, title: '💡 Hello' }, '💡 Hello', '前言'],
    [{ kind: 'glossary', order: 9998, title: 'Terms' }, '📝 Terms', '术语表'],
    [{ kind: 'about', order: 9999, title: '' }, 'ℹ️ 关于项目', '关于项目'],
    [{ kind: 'appendix', order: 9900, title: 'Extra' }, 'Extra', '附录'],
  ] as [ReaderSection, string, string][])('%j', (section, toc, eyebrow) => {
    expect(readerSectionTocLabel({ ...section, id: 'x', content: '' })).toBe(toc);
    expect(readerSectionEyebrow({ ...section, id: 'x', content: '' })).toBe(eyebrow);
  });
});
