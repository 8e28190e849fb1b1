// The host labels search results with fixed Chinese badges; they are shown
// in the interface language, and so are the symbol and step kinds the host
// puts into them. A kind it does not know stays as written.
import type { TFunction } from 'i18next';
import { symbolKindLabel } from '../codeWorkspace/symbolKinds';
import { stepKindLabel } from '../projectMap/hostMapText';

const FIXED: Record<string, string> = {
  核心概念: 'messages.badges.concept',
  章节: 'messages.badges.chapter',
  书中引用: 'messages.badges.citation',
  四层解读: 'messages.badges.fourLayer',
};

export function knowledgeBadgeText(badge: string, t: TFunction): string {
  const fixed = FIXED[badge];
  if (fixed) return t(fixed);
  const step = /^学习路径 · ([^]*)$/.exec(badge);
  if (step) return t('messages.badges.learningStep', { kind: stepKindLabel(step[1], t) });
  const linked = /^([^]*) \((\d+)章\)$/.exec(badge);
  if (linked) return t('messages.badges.linkChapters', { kind: symbolKindLabel(linked[1], t), count: Number(linked[2]) });
  return symbolKindLabel(badge, t);
}

/** A chapter result's title, which the host writes as "第{n}章 {title}". */
export function knowledgeTitleText(item: { category: string; title: string }, t: TFunction): string {
  const chapter = item.category === 'chapter' ? /^第(\d+)章 ([^]*)$/.exec(item.title) : null;
  if (!chapter) return item.title;
  return t('bookReader.chapterOrderTitle', { order: Number(chapter[1]), title: chapter[2] });
}
