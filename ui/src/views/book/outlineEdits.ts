// The outline editor's edits: each returns a new draft and leaves the one it
// was given untouched.
import type { BookDraft, OutlineChapter } from '../../api/types';
import { getLanguagePack } from '../../pipeline/languagePacks';

const withChapters = (draft: BookDraft, chapters: OutlineChapter[]): BookDraft => ({
  ...draft,
  outline: { ...draft.outline, chapters: chapters.map((chapter, i) => ({ ...chapter, order: i + 1 })) },
});

export function setOutlineField(draft: BookDraft, field: 'bookTitle' | 'summary', value: string): BookDraft {
  return { ...draft, outline: { ...draft.outline, [field]: value } };
}

/** The book's language; chapters added by hand and not yet named take the new language's title. */
export function setBookLanguage(draft: BookDraft, bookLanguage: string): BookDraft {
  const before = getLanguagePack(draft.meta.bookLanguage || 'zh-CN').customChapterTitle;
  const after = getLanguagePack(bookLanguage).customChapterTitle;
  const chapters = draft.outline.chapters.map((chapter) =>
    chapter.id.startsWith('ch-custom-') && chapter.title === before ? { ...chapter, title: after } : chapter,
  );
  return { ...draft, meta: { ...draft.meta, bookLanguage }, outline: { ...draft.outline, chapters } };
}

export function updateChapter(draft: BookDraft, index: number, patch: Partial<OutlineChapter>): BookDraft {
  const chapters = draft.outline.chapters.map((chapter, i) => (i === index ? { ...chapter, ...patch } : chapter));
  return { ...draft, outline: { ...draft.outline, chapters } };
}

/** Moves a chapter one place earlier (-1) or later (+1) and renumbers; beyond either end nothing changes. */
export function moveChapter(draft: BookDraft, index: number, step: -1 | 1): BookDraft {
  const target = index + step;
  const chapters = [...draft.outline.chapters];
  if (index < 0 || index >= chapters.length || target < 0 || target >= chapters.length) return draft;
  const [moved] = chapters.splice(index, 1);
  chapters.splice(target, 0, moved);
  return withChapters(draft, chapters);
}

/** Removes a chapter and renumbers; the last chapter is never removed. */
export function deleteChapter(draft: BookDraft, index: number): BookDraft {
  if (draft.outline.chapters.length <= 1) return draft;
  return withChapters(
    draft,
    draft.outline.chapters.filter((_, i) => i !== index),
  );
}

/** Adds a typed path, trimmed, unless it is empty or already listed. */
export function addKeyFile(draft: BookDraft, index: number, typed: string): BookDraft {
  const path = typed.trim();
  const chapter = draft.outline.chapters[index];
  if (!path || !chapter || chapter.keyFiles.includes(path)) return draft;
  return updateChapter(draft, index, { keyFiles: [...chapter.keyFiles, path] });
}

export function removeKeyFile(draft: BookDraft, index: number, path: string): BookDraft {
  const chapter = draft.outline.chapters[index];
  return updateChapter(draft, index, { keyFiles: chapter.keyFiles.filter((file) => file !== path) });
}

/**
 * Appends a chapter, titled in the book's language until the user names it
 * (its number is shown beside the title wherever chapters are listed, and
 * heads it in the book, so the title does not repeat it).
 */
export function addCustomChapter(draft: BookDraft, now = Date.now()): BookDraft {
  const order = draft.outline.chapters.length + 1;
  const chapter: OutlineChapter = {
    id: `ch-custom-${now.toString(36)}`,
    order,
    title: getLanguagePack(draft.meta.bookLanguage || 'zh-CN').customChapterTitle,
    summary: '',
    keyFiles: [],
    dependsOn: [],
    estimatedInputTokens: 30000,
    estimatedOutputTokens: 5000,
    estimatedDurationMinutes: 4,
    status: 'pending',
  };
  return { ...draft, outline: { ...draft.outline, chapters: [...draft.outline.chapters, chapter] } };
}
