// The change report comes with the host's own (Chinese) recommendation and
// chapter labels; the dialog says both in the interface language from the
// report's numbers.
import type { TFunction } from 'i18next';

interface ReportCounts {
  oldSourceHash: string;
  newSourceHash: string;
  changedFiles: string[];
  affectedChapterIds: string[];
  totalChapters: number;
}

/**
 * Whether the report calls for rewriting the whole book: the host cannot
 * update it chapter by chapter, or the change reaches half of its chapters
 * or more (the rule the recommendation sentence follows).
 */
export function recommendsFullRegeneration(report: ReportCounts & { canIncremental: boolean }): boolean {
  if (!report.canIncremental) return true;
  const affected = report.affectedChapterIds.length;
  return affected > 0 && affected * 2 >= report.totalChapters;
}

/** The dialog's recommendation, following the host's rule. */
export function changeRecommendation(report: ReportCounts, t: TFunction): string {
  const affected = report.affectedChapterIds.length;
  const total = report.totalChapters;
  if (affected === 0) {
    const same = report.oldSourceHash === report.newSourceHash;
    return t(same ? 'messages.changes.unchanged' : 'messages.changes.noKeyFileHit');
  }
  if (affected * 2 < total) {
    return t('messages.changes.recommendIncremental', { files: report.changedFiles.length, affected, total });
  }
  return t('messages.changes.recommendFull', { affected, total });
}

/** A chapter label "第 {order} 章 · {title}" in the interface language; other labels unchanged. */
export function changeChapterLabel(label: string, t: TFunction): string {
  const found = /^第 (\d+) 章 · ([^]*)$/.exec(label);
  return found ? t('bookReader.chapterOrderTitle', { order: Number(found[1]), title: found[2] }) : label;
}
