// A book as one sorted list of sections, as the reader shows it and the
// export takes it: chapters (written, or placeholders from the outline) and
// the front and back matter.
import i18next from 'i18next';
import type { BookGlossary, BookOutline, LoadedBook } from '../../api/types';
import { buildFallbackFrontMatter } from '../../pipeline/frontMatter';
import { normalizeBookLanguage } from '../../pipeline/languagePacks';

export type ReaderSectionKind = 'chapter' | 'preface' | 'prerequisites' | 'glossary' | 'about' | 'appendix';

export interface ReaderSection {
  id: string;
  /** Chapter number; 0 preface, 0.5 prerequisites, 9900 + i other parts, 9998 glossary, 9999 about. */
  order: number;
  title: string;
  content: string;
  kind: ReaderSectionKind;
}

/** The four texts of a book's built-in front and back matter. */
export interface FallbackFrontMatter {
  prefaceMd: string;
  prerequisitesAppendixMd: string;
  glossaryAppendixMd: string;
  aboutProjectMd: string;
}

export type FrontMatterBuilder = (
  outline: BookOutline,
  glossary: BookGlossary,
  projectName: string,
  options: { techStack: string[]; readerProfile?: string; bookLanguage: string },
) => FallbackFrontMatter;

const t = (key: string, values?: Record<string, unknown>) => i18next.t(key, values ?? {});

const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

// ------------------------------------------------------------ merged text

const CHINESE_NUMERALS = '一二三四五六七八九十';
const CHAPTER_HEADING =
  /^#{1,2}[^\S\n]+(?:第[^\S\n]*([0-9]+|[一二三四五六七八九十]+)[^\S\n]*章|Chapter[^\S\n]*([0-9]+):?|제[^\S\n]*([0-9]+)[^\S\n]*장:?)[:：]?[^\S\n]*(.+)$/m;
const LEVEL_ONE_HEADING = /^# (.+)$/m;

function headingNumber(match: RegExpExecArray): number {
  const digits = match[2] ?? match[3] ?? (/^[0-9]+$/.test(match[1] ?? '') ? match[1] : undefined);
  if (digits !== undefined) return Number.parseInt(digits, 10);
  const numeral = match[1] ?? '';
  return numeral.length === 1 ? CHINESE_NUMERALS.indexOf(numeral) + 1 : 0;
}

/** The kind, id, order and title of a part of the merged text that is not a chapter. */
export function classifyMatterSection(part: string, index: number): ReaderSection {
  const heading = LEVEL_ONE_HEADING.exec(part)?.[1].trim();
  const lower = heading?.toLowerCase() ?? '';
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  const section = (kind: ReaderSectionKind, id: string, order: number, fallback: string): ReaderSection => ({
    id,
    order,
    title: heading ?? t(fallback),
    content: part,
    kind,
  });
  if (has('前言', 'preface') || index === 0) return section('preface', 'preface', 0, 'readerSections.preface');
  if (has('阅读前必读', '前置知识', '基础知识', 'prerequisite', 'reading guide')) {
    return section('prerequisites', 'prerequisites', 0.5, 'readerSections.prerequisites');
  }
  if (has('术语表', 'glossary')) return section('glossary', 'glossary', 9998, 'readerSections.glossary');
  if (has('关于', '项目简介', 'about')) return section('about', 'about', 9999, 'readerSections.aboutProjectFallback');
  return section('appendix', `appendix-${index}`, 9900 + index, 'readerSections.appendix');
}

/** Sections of a merged book text: one per chapter part, the rest classified. */
export function splitFullBookSections(fullText: string, outline: BookOutline): ReaderSection[] {
  const separator = fullText.includes('<!-- chapter-break -->') ? '<!-- chapter-break -->' : '\n\n---\n\n';
  const chapters = Array.isArray(outline?.chapters) ? outline.chapters : [];
  const sections: ReaderSection[] = [];
  const parts = fullText
    .split(separator)
    .map((part) => part.trim())
    .filter((part) => part !== '');
  let matterIndex = 0;
  for (const part of parts) {
    const heading = CHAPTER_HEADING.exec(part);
    if (heading) {
      const order = headingNumber(heading);
      const planned = chapters.find((chapter) => chapter.order === order);
      const content = (part.slice(0, heading.index) + part.slice(heading.index + heading[0].length)).trim();
      sections.push({
        id: planned?.id ?? `chapter-${order}`,
        order,
        title: heading[4].trim() || planned?.title || `Chapter ${order}`,
        content,
        kind: 'chapter',
      });
    } else if (parts.length > 1) {
      sections.push(classifyMatterSection(part, matterIndex));
      matterIndex += 1;
    }
  }
  // A text without separators or chapter headings stays one section.
  if (sections.length > 0) return sections;
  return [{ id: 'full-book', order: 0, title: outline?.bookTitle ?? '', content: fullText, kind: 'appendix' }];
}

// ----------------------------------------------------------- whole list

function placeholderContent(summary: string, keyFiles: string[]): string {
  if (!summary) return '';
  let out = `${t('readerSections.coreArchitectureTitle')}\n\n${summary}`;
  if (keyFiles.length > 0) {
    out += `\n\n${t('readerSections.keyFilesTitle')}\n\n${keyFiles.map((file) => `- \`${file}\``).join('\n')}`;
  }
  return out;
}

export interface BuildSectionsOptions {
  /** The built-in front matter (the pipeline's fallback unless given); null shows only the book's own parts. */
  frontMatter?: FrontMatterBuilder | null;
  /** Normalises a language tag to a book language. */
  bookLanguage?: (tag: string) => string;
}

const DEFAULT_OPTIONS: Required<BuildSectionsOptions> = {
  frontMatter: buildFallbackFrontMatter,
  bookLanguage: normalizeBookLanguage,
};

/** The sorted sections of a loaded book. */
export function buildReaderSections(
  book: LoadedBook,
  outline: BookOutline,
  given: BuildSectionsOptions = {},
): ReaderSection[] {
  const options = { ...DEFAULT_OPTIONS, ...given };
  const sections: ReaderSection[] = [];
  if (book.chapters?.length > 0) {
    for (const chapter of book.chapters) {
      sections.push({ id: chapter.id, order: chapter.order, title: chapter.title, content: chapter.content, kind: 'chapter' });
    }
  } else if (typeof book.fullBookContent === 'string') {
    sections.push(...splitFullBookSections(book.fullBookContent, outline));
  }

  for (const chapter of outline?.chapters ?? []) {
    if (sections.some((section) => section.order === chapter.order)) continue;
    const keyFiles = Array.isArray(chapter.keyFiles) ? chapter.keyFiles.filter((f) => typeof f === 'string') : [];
    sections.push({
      id: chapter.id,
      order: chapter.order,
      title: chapter.title,
      content: placeholderContent(text(chapter.summary) ?? '', keyFiles),
      kind: 'chapter',
    });
  }

  if (options.frontMatter) {
    const meta = book.meta ?? ({} as LoadedBook['meta']);
    const projectName = text(meta.projectName);
    const normalize = options.bookLanguage;
    const matter = options.frontMatter(outline, book.glossary ?? { terms: [] }, projectName ?? outline?.bookTitle ?? '', {
      techStack: Array.isArray(meta.techStack) ? meta.techStack.filter((s): s is string => typeof s === 'string') : [],
      readerProfile: text(meta.readerProfile),
      bookLanguage: normalize(text(meta.bookLanguage) ?? i18next.language ?? 'zh-CN'),
    });
    const about = t('readerSections.aboutProject', { project: projectName || t('readerSections.thisProject') });
    const parts: [ReaderSectionKind, number, string, string][] = [
      ['preface', 0, t('readerSections.preface'), matter.prefaceMd],
      ['prerequisites', 0.5, t('readerSections.prerequisites'), matter.prerequisitesAppendixMd],
      ['glossary', 9998, t('readerSections.glossary'), matter.glossaryAppendixMd],
      ['about', 9999, about, matter.aboutProjectMd],
    ];
    for (const [kind, order, title, content] of parts) {
      if (content && !sections.some((section) => section.kind === kind)) {
        sections.push({ id: kind, order, title, content, kind });
      }
    }
  }

  // Array.prototype.sort is stable: equal orders keep their relative order.
  return uniqueSectionIds(sections.sort((a, b) => a.order - b.order));
}

/**
 * Every section opens by its own id: a chapter whose id an earlier one already
 * has (an outline planned before ids were made unique) is told apart by its order.
 */
function uniqueSectionIds(sections: ReaderSection[]): ReaderSection[] {
  const taken = new Set<string>();
  return sections.map((section) => {
    let id = section.id;
    for (let n = 1; taken.has(id); n++) id = n === 1 ? `${section.id}@${section.order}` : `${section.id}@${section.order}-${n}`;
    taken.add(id);
    return id === section.id ? section : { ...section, id };
  });
}

// --------------------------------------------------------------- labels

const MATTER: Record<Exclude<ReaderSectionKind, 'chapter' | 'appendix'>, [string, string]> = {
  preface: ['💡', 'bookReader.foreword'],
  prerequisites: ['📖', 'bookReader.prerequisites'],
  glossary: ['📝', 'bookReader.glossary'],
  about: ['ℹ️', 'bookReader.aboutProject'],
};

/** The section's entry in the contents list. */
export function readerSectionTocLabel(section: ReaderSection): string {
  if (section.kind === 'chapter') return t('bookReader.chapterOrderTitle', { order: section.order, title: section.title });
  if (section.kind === 'appendix') return section.title;
  const [icon, fallback] = MATTER[section.kind];
  if (!section.title) return `${icon} ${t(fallback)}`;
  return section.title.startsWith(icon) ? section.title : `${icon} ${section.title}`;
}

/** The section's short kind label ("Chapter 3", "Preface", …). */
export function readerSectionEyebrow(section: ReaderSection): string {
  if (section.kind === 'chapter') return t('bookReader.chapterOrderSimple', { order: section.order });
  if (section.kind === 'appendix') return t('bookReader.appendix');
  return t(MATTER[section.kind][1]);
}
