// Topic books: one concept or mechanism of the project as a short monograph.
// Suggested topics, the first-book card of a project without books, the
// topic's settings, its outline or its one-click book, and its change radar.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { trackEvent } from '../../api/telemetry';
import type { BookSummary, ProjectMap, ProjectScanResult } from '../../api/types';
import { READER_PROFILES } from '../../pipeline/profiles';
import { suggestTopics } from '../../pipeline/topicSuggestions';
import { ChangeRadarDialog } from '../changes/ChangeRadarDialog';
import { BookLanguageSelect, LabeledSelect } from './LabeledSelect';
import { useShownProjectMap } from '../projectMap/useShownProjectMap';

export interface TopicBookPanelProps {
  scan: ProjectScanResult;
  projectMap?: ProjectMap | null;
  books: readonly BookSummary[];
  generating: boolean;
  bookLanguage: string;
  disabled?: boolean;
  onBookLanguageChange?: (language: string) => void;
  onGenerateOutline: (topic: string, depthMode: string, readerProfile: string, bookLanguage: string) => Promise<unknown>;
  onGenerateFullBook: (topic: string, depthMode: string, readerProfile: string, bookLanguage: string) => Promise<unknown>;
  onCancel?: () => void;
}

const DEPTHS = ['quick', 'standard', 'deep'] as const;
const DEPTH_KEYS: Record<string, string> = {
  quick: 'topicBook.depthQuick',
  standard: 'topicBook.depthStandard',
  deep: 'topicBook.depthDeep',
};

export function TopicBookPanel({
  scan,
  projectMap,
  books,
  generating,
  bookLanguage,
  disabled = false,
  onBookLanguageChange,
  onGenerateOutline,
  onGenerateFullBook,
  onCancel,
}: TopicBookPanelProps) {
  const { t } = useTranslation();
  const [topic, setTopic] = useState('');
  const [depthMode, setDepthMode] = useState('standard');
  const [readerProfile, setReaderProfile] = useState('experienced');
  const [language, setLanguage] = useState(bookLanguage);
  const [action, setAction] = useState<'outline' | 'full' | null>(null);
  const [radarOpen, setRadarOpen] = useState(false);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);
  useEffect(() => setLanguage(bookLanguage), [bookLanguage]);
  // The book list is a dependency too: the panel offers again once books change.
  // A map the host made offers its steps in the interface language.
  const shownMap = useShownProjectMap(projectMap);
  const suggestions = useMemo(() => suggestTopics(scan, shownMap), [scan, shownMap, books]); // eslint-disable-line react-hooks/exhaustive-deps

  const trimmed = topic.trim();
  const allowed = trimmed.length >= 2 && !disabled && !generating;
  const projectName = scan.projectName;
  const run = async (kind: 'outline' | 'full', text: string, depth: string, profile: string) => {
    setAction(kind);
    try {
      await (kind === 'outline' ? onGenerateOutline : onGenerateFullBook)(text, depth, profile, language);
    } finally {
      if (mounted.current) setAction(null);
    }
  };
  const click = (kind: 'outline' | 'full') => {
    if (!allowed) return;
    trackEvent(kind === 'outline' ? 'topic_click_generate_outline' : 'topic_click_generate_full_book', {
      topic: trimmed,
      depthMode,
      readerProfile,
      bookLanguage: language,
      projectName,
    });
    void run(kind, trimmed, depthMode, readerProfile);
  };
  const launchFirstBook = () => {
    const first = suggestions[0];
    setTopic(first);
    setDepthMode('quick');
    setReaderProfile('experienced');
    trackEvent('first_book_onboarding_launch', { topic: first, projectName });
    void run('full', first, 'quick', 'experienced');
  };
  const radarBook = books.find((book) => book.title.includes(trimmed));

  return (
    <section className="panel topic-panel" data-testid="topic-panel">
      <header className="topic-panel-head">
        <div>
          <div className="generation-eyebrow">{t('topic.title')}</div>
          <h3>{t('topic.title')}</h3>
          <p>{t('topicBook.desc')}</p>
        </div>
        <span className="badge">{t('topic.badge')}</span>
      </header>

      {books.length === 0 && suggestions.length > 0 && !generating && (
        <div className="topic-first-book" data-testid="first-book-card">
          <span className="badge badge-topic">{t('topicBook.firstBookBadge')}</span>
          <h4>
            {t('topicBook.firstBookTitle')}
            <mark>{suggestions[0]}</mark>
          </h4>
          <p>{t('topicBook.firstBookDesc')}</p>
          <button type="button" className="btn btn-primary" disabled={disabled} onClick={launchFirstBook}>
            {t('topicBook.firstBookLaunch')}
          </button>
          <p className="topic-first-tip">
            {t('topicBook.firstBookTipLead')}
            <code>.quorvelant/books/</code>
            {t('topicBook.firstBookTipTail')}
          </p>
        </div>
      )}

      {suggestions.length > 0 && (
        <div className="topic-suggestions">
          <span>{t('topic.recommendLabel')}</span>
          {suggestions.map((s) => (
            <button
              key={s}
              type="button"
              className="topic-chip"
              title={t('topicBook.fillTopic', { topic: s })}
              disabled={generating}
              onClick={() => {
                setTopic(s);
                trackEvent('topic_suggestion_click', { topic: s, projectName });
              }}
            >
              + {s}
            </button>
          ))}
        </div>
      )}

      <label className="generation-field topic-input">
        <span>{t('topic.inputLabel')}</span>
        <div className="topic-input-row">
          <input
            type="text"
            name="topic"
            value={topic}
            placeholder={t('topicBook.inputPlaceholder')}
            disabled={generating}
            onChange={(e) => setTopic(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') click('outline');
            }}
          />
          {topic && (
            <button type="button" className="topic-clear" title={t('topicBook.clearBtn')} onClick={() => setTopic('')}>
              ×
            </button>
          )}
        </div>
      </label>

      <div className="topic-selects">
        <LabeledSelect
          label={t('generation.readerProfile')}
          name="topicReaderProfile"
          value={readerProfile}
          disabled={generating}
          options={READER_PROFILES.map((value) => ({ value, label: t(`generation.profiles.${value}`) }))}
          onChange={setReaderProfile}
        />
        <LabeledSelect
          label={t('generation.depthMode')}
          name="topicDepthMode"
          value={depthMode}
          disabled={generating}
          options={DEPTHS.map((value) => ({ value, label: t(DEPTH_KEYS[value]) }))}
          onChange={setDepthMode}
        />
        <BookLanguageSelect
          value={language}
          disabled={generating}
          onChange={(value) => {
            setLanguage(value);
            onBookLanguageChange?.(value);
          }}
        />
      </div>

      <div className="topic-actions">
        <button type="button" className="btn btn-secondary" disabled={!allowed} onClick={() => click('outline')}>
          {action === 'outline' ? t('topic.generatingOutline') : t('topic.generateOutline')}
        </button>
        <button type="button" className="btn btn-primary" title={t('topicBook.autoGenOutlineBtn')} disabled={!allowed} onClick={() => click('full')}>
          {action === 'full' ? t('topic.generatingFullBook') : t('topic.generateFullBook')}
        </button>
        <button
          type="button"
          className="btn btn-secondary"
          title={t('topicBook.radarTooltip')}
          disabled={!trimmed || generating}
          onClick={() => {
            trackEvent('topic_click_change_radar', { topic: trimmed, projectName });
            setRadarOpen(true);
          }}
        >
          {t('topicBook.radarBtn')}
        </button>
        {generating && onCancel && (
          <button type="button" className="btn btn-danger" onClick={onCancel}>
            {t('generation.cancel')}
          </button>
        )}
      </div>
      <p className="topic-footer">{t('topicBook.footerNote')}</p>

      {radarOpen && (
        <ChangeRadarDialog
          sourcePath={scan.sourcePath}
          topic={trimmed}
          bookPath={radarBook?.bookPath}
          onClose={() => setRadarOpen(false)}
        />
      )}
    </section>
  );
}
