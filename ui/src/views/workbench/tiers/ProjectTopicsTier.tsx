// The topics panel: the project's core topics, each with its role,
// complexity, suggested chapter count and files, and the way to a topic book.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { RepresentationTopic } from '../heuristics/records';
import { TierToolbar } from './TierToolbar';
import { TierMarkdown } from './TierMarkdown';
import { FileChips } from './FileChips';
import { ordinal, tagStyle } from './tierStyle';

export interface ProjectTopicsTierProps {
  topics: readonly RepresentationTopic[];
  onNavigateToFile: (path: string, startLine?: number, endLine?: number) => void;
  onGenerateTopicBook?: (title: string, sourceFiles: string[], chapterCount: number) => void;
  projectName?: string;
  sourcePath?: string;
  /** In the window of its own: no window button. */
  isStandaloneWindow?: boolean;
  isAiGenerated?: boolean;
  isAiGenerating?: boolean;
  onTriggerAiGeneration?: () => void;
}

/** Chapters a topic needs: its own number when at least 3, else by complexity. */
export function topicChapterCount(topic: Pick<RepresentationTopic, 'minChaptersNeeded' | 'complexityScore'>): number {
  if (typeof topic.minChaptersNeeded === 'number' && topic.minChaptersNeeded >= 3) return topic.minChaptersNeeded;
  if (topic.complexityScore >= 5) return 7;
  if (topic.complexityScore === 4) return 5;
  if (topic.complexityScore === 3) return 4;
  return 3;
}

/** A title up to its first " (", without the parenthesised English name. */
export const shortTopicTitle = (title: string) => {
  const at = title.indexOf(' (');
  return at < 0 ? title : title.slice(0, at);
};

export function ProjectTopicsTier({
  topics,
  onNavigateToFile,
  onGenerateTopicBook,
  projectName = '',
  sourcePath = '',
  isStandaloneWindow = false,
  isAiGenerated = false,
  isAiGenerating = false,
  onTriggerAiGeneration,
}: ProjectTopicsTierProps) {
  const { t } = useTranslation();
  const [index, setIndex] = useState(0);
  if (topics.length === 0) return <p className="tier-empty">{t('representation.emptyTopics')}</p>;

  const position = index < topics.length ? index : 0;
  const current = topics[position];
  const chapters = topicChapterCount(current);
  // A tag of the tag table in the interface language; any other tag as it stands.
  const tagLabel = (tag: string) => t(`representation.tags.${tag}`, { defaultValue: tag });

  return (
    <div className="tier-panel tier-split">
      <nav className="tier-outline">
        <div className="tier-outline-head">
          <span>{t('representation.tocTopicsTitle')}</span>
          <span className="badge">{t('representation.tocTopicsBadge', { count: topics.length })}</span>
        </div>
        {topics.map((topic, i) => (
          <button
            key={`${topic.id}-${i}`}
            type="button"
            className={`tier-outline-item${i === position ? ' active' : ''}`}
            onClick={() => setIndex(i)}
          >
            <span className="tier-outline-number">{ordinal(i + 1)}</span>
            <span className="tier-outline-dimension" style={{ color: tagStyle(topic.tag).color }}>
              {tagLabel(topic.tag)}
            </span>
            <span className="tier-outline-meta">{t('representation.adaptiveChapters', { count: topicChapterCount(topic) })}</span>
            <span className="tier-outline-title">{topic.title}</span>
          </button>
        ))}
      </nav>

      <article className="tier-reading">
        <TierToolbar
          tier="topics"
          badge={t('representation.tier3Badge')}
          description={t('representation.tier3Desc')}
          isAiGenerated={isAiGenerated}
          isAiGenerating={isAiGenerating}
          onTriggerAiGeneration={onTriggerAiGeneration}
          isStandaloneWindow={isStandaloneWindow}
          sourcePath={sourcePath}
          projectName={projectName}
        />

        <header className="tier-reading-head">
          <span className="tier-reading-number">{ordinal(position + 1)}</span>
          {current.architectureRole && <span className="tier-reading-lead">{current.architectureRole}</span>}
          <span className="tier-dimension-tag" style={tagStyle(current.tag)}>
            {tagLabel(current.tag)}
          </span>
          <span className="tier-complexity">
            {t('representation.complexityRating', { score: current.complexityScore, chapters })}
          </span>
          <h2>{current.title}</h2>
        </header>
        <TierMarkdown text={current.description} sourcePath={sourcePath} onNavigateToFile={onNavigateToFile} />

        <footer className="tier-chips">
          {current.entrySymbol && (
            <div>
              <span className="tier-chips-label">{t('representation.entrySymbol')}</span>
              <code className="tier-symbol">{current.entrySymbol}</code>
            </div>
          )}
          {current.sourceFiles.length > 0 && (
            <div>
              <span className="tier-chips-label">{t('representation.supportingFiles')}</span>
              <FileChips
                files={current.sourceFiles}
                title={() => t('representation.openInCodeViewer')}
                onOpen={(path) => onNavigateToFile(path, 1, 1)}
              />
            </div>
          )}
        </footer>

        {onGenerateTopicBook && (
          <section className="tier-topic-book">
            <div>
              <strong>{t('representation.masterTopic', { title: shortTopicTitle(current.title) })}</strong>
              <p>{t('representation.masterTopicDesc', { chapters, count: chapters, score: current.complexityScore })}</p>
            </div>
            <button
              type="button"
              className="btn btn-primary btn-sm"
              title={t('representation.generateTopicHint')}
              onClick={() => onGenerateTopicBook(current.title, current.sourceFiles, chapters)}
            >
              {t('representation.generateTopicBookBtn', { count: chapters })}
            </button>
          </section>
        )}

        <nav className="tier-pager">
          <button type="button" className="btn btn-secondary btn-sm" disabled={position === 0} onClick={() => setIndex(position - 1)}>
            {t('representation.prevTopic')}
          </button>
          <span>
            {position + 1} / {topics.length}
          </span>
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            disabled={position === topics.length - 1}
            onClick={() => setIndex(position + 1)}
          >
            {t('representation.nextTopic')}
          </button>
        </nav>
      </article>
    </div>
  );
}
