// The host labels search results with fixed Chinese badges; they are shown
// in the interface language, and so are the symbol and step kinds the host
// puts into them. A kind it does not know stays as written.
import type { TFunction } from 'i18next';
import { symbolKindLabel } from '../codeWorkspace/symbolKinds';
import type { KnowledgeSearchItem } from '../../api/types';
import { bookSpecialStepText, bookStepReasonText, mapTextSaid, stepKindLabel } from '../projectMap/hostMapText';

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

type Hit = Pick<KnowledgeSearchItem, 'category' | 'title' | 'subtitle' | 'stepId' | 'titleMessage' | 'subtitleMessage'>;

/** A learning step's title and reason as the book's map keeps them: keyed, or the fixed texts of older books. */
function learningStepText(item: Hit, t: TFunction) {
  const plain = bookSpecialStepText({ id: item.stepId ?? '', title: item.title, reason: item.subtitle }, t);
  return {
    title: mapTextSaid(item.titleMessage, t) ?? plain.title,
    subtitle: mapTextSaid(item.subtitleMessage, t) ?? (plain.reason === item.subtitle ? bookStepReasonText(item.subtitle ?? '', t) : plain.reason) ?? item.subtitle,
  };
}

/** A result's title: a chapter's, which the host writes as "第{n}章 {title}", and a learning step's, in the interface language. */
export function knowledgeTitleText(item: Hit, t: TFunction): string {
  if (item.category === 'learningStep') return learningStepText(item, t).title;
  const chapter = item.category === 'chapter' ? /^第(\d+)章 ([^]*)$/.exec(item.title) : null;
  if (!chapter) return item.title;
  return t('bookReader.chapterOrderTitle', { order: Number(chapter[1]), title: chapter[2] });
}

/** A result's second line: a learning step's reason in the interface language, any other as the host gives it. */
export function knowledgeSubtitleText(item: Hit, t: TFunction): string | undefined {
  return item.category === 'learningStep' ? (learningStepText(item, t).subtitle ?? undefined) : item.subtitle;
}
