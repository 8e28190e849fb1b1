import { Fragment, memo, startTransition, useCallback, useDeferredValue, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { searchUnifiedKnowledge } from '../../api/commands';
import type { KnowledgeSearchItem } from '../../api/types';
import { readableExcerpt } from '../../markdown/chapterText';
import { knowledgeBadgeText, knowledgeSubtitleText, knowledgeTitleText } from './badges';
import './knowledge.css';

/** Where a hit takes the code workspace. */
export interface CodeTarget {
  filePath?: string;
  startLine?: number;
  endLine?: number;
  symbolName?: string;
  autoExplain?: boolean;
}

export interface KnowledgeSearchModalProps {
  isOpen: boolean;
  onClose: () => void;
  bookPath: string;
  projectName?: string;
  onNavigateToCode: (target: CodeTarget) => void;
  onNavigateToChapter: (chapterId: string) => void;
  onNavigateToLearningStep?: (stepId: string) => void;
}


const CATEGORIES = [
  ['all', '🔍'],
  ['symbol', '📌'],
  ['concept', '🧠'],
  ['chapter', '📖'],
  ['learningStep', '🎓'],
  ['fact', '💬'],
] as const;

type Category = (typeof CATEGORIES)[number][0];

interface SearchRequest {
  bookPath: string;
  query: string;
  category: Category;
}

interface Answer extends SearchRequest {
  items: KnowledgeSearchItem[];
}

const ICONS: Record<string, string> = { symbol: '📌', concept: '🧠', chapter: '📖', learningStep: '🎓', fact: '💬' };

const QUICK: [string, Category][] = [
  ['knowledgeSearch.funcDef', 'symbol'],
  ['knowledgeSearch.coreTerms', 'concept'],
  ['knowledgeSearch.tocChapters', 'chapter'],
  ['knowledgeSearch.guidedUnits', 'learningStep'],
];

const present = (text: string | undefined): text is string => !!text;

/** The first place the trimmed query occurs in `text` (letter case ignored) marked. */
export function highlightFirst(text: string, query: string): ReactNode {
  const needle = query.trim().toLowerCase();
  if (!needle) return text;
  const at = text.toLowerCase().indexOf(needle);
  // Lower-casing can change the length of some characters; then nothing is marked.
  if (at < 0 || text.toLowerCase().length !== text.length) return text;
  return (
    <Fragment>
      {text.slice(0, at)}
      <mark>{text.slice(at, at + needle.length)}</mark>
      {text.slice(at + needle.length)}
    </Fragment>
  );
}

interface SearchRowProps {
  item: KnowledgeSearchItem;
  index: number;
  selected: boolean;
  query: string;
  /** Whether the item leads to a step of the learning path. */
  learning: boolean;
}

/** One hit; its clicks are handled by the list (see `data-action`). */
const SearchRow = memo(function SearchRow({ item, index, selected, query, learning }: SearchRowProps) {
  const { t, i18n } = useTranslation();
  const subtitle = knowledgeSubtitleText(item, t);
  return (
    <div
      role="option"
      tabIndex={-1}
      aria-selected={selected}
      data-index={index}
      className={selected ? 'knowledge-search-row selected' : 'knowledge-search-row'}
    >
      <div className="knowledge-search-row-title">
        <span aria-hidden="true">{ICONS[item.category] ?? '📄'}</span>
        <strong>{highlightFirst(knowledgeTitleText(item, t), query)}</strong>
        {item.badge && <span className="knowledge-search-badge">{knowledgeBadgeText(item.badge, t)}</span>}
      </div>
      {subtitle && <div className="knowledge-search-subtitle">{highlightFirst(readableExcerpt(subtitle, i18n.language), query)}</div>}
      {item.snippet && <div className="knowledge-search-snippet">“{highlightFirst(readableExcerpt(item.snippet, i18n.language), query)}”</div>}
      {item.concepts && item.concepts.length > 0 && (
        <div className="knowledge-search-concepts">
          {item.concepts.map((concept) => (
            <span key={concept}>#{concept}</span>
          ))}
        </div>
      )}
      <div className="knowledge-search-actions">
        {present(item.filePath) && (
          <>
            <button type="button" data-action="code">
              {t('knowledgeSearch.jumpCode')}
            </button>
            <button type="button" data-action="explain">
              {t('knowledgeSearch.fourLayer')}
            </button>
          </>
        )}
        {present(item.chapterId) && (
          <button type="button" data-action="chapter">
            {t('knowledgeSearch.bookChapter')}
          </button>
        )}
        {learning && (
          <button type="button" data-action="learning">
            {t('knowledgeSearch.learningPath')}
          </button>
        )}
      </div>
    </div>
  );
});

/** Search-as-you-type over one book's symbols, concepts, chapters, facts and learning steps. */
export function KnowledgeSearchModal({
  isOpen,
  onClose,
  bookPath,
  projectName,
  onNavigateToCode,
  onNavigateToChapter,
  onNavigateToLearningStep,
}: KnowledgeSearchModalProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState<Category>('all');
  // The last reply shown, with the query and category it answers.
  const [answer, setAnswer] = useState<Answer | null>(null);
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!isOpen) {
      setQuery('');
      setAnswer(null);
      setSelected(0);
      return;
    }
    const timer = window.setTimeout(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    }, 50);
    return () => window.clearTimeout(timer);
  }, [isOpen]);

  // Searches go out as the user types, one at a time: a query typed while one
  // runs waits for it and is sent when it returns, replacing any query typed
  // before it; only the reply to the latest query is shown.
  const latest = useRef<SearchRequest | null>(null);
  const running = useRef(false);
  const send = useCallback((request: SearchRequest) => {
    running.current = true;
    const settle = (apply: () => void) => {
      if (latest.current === request) startTransition(apply);
      running.current = false;
      if (latest.current && latest.current !== request) send(latest.current);
    };
    searchUnifiedKnowledge(request.bookPath, request.query, request.category === 'all' ? null : request.category).then(
      (reply) =>
        settle(() => {
          setAnswer({ ...request, items: Array.isArray(reply?.items) ? reply.items : [] });
          setSelected(0);
        }),
      (error: unknown) =>
        settle(() => {
          console.error('Unified search error:', error);
          setAnswer({ ...request, items: [] });
        }),
    );
  }, []);

  useEffect(() => {
    if (!isOpen || !bookPath || !query.trim()) {
      // Closing or clearing supersedes the search that runs.
      latest.current = null;
      if (isOpen && bookPath) setAnswer(null);
      return;
    }
    const request = { bookPath, query, category };
    latest.current = request;
    if (!running.current) send(request);
  }, [isOpen, bookPath, query, category, send]);

  useEffect(() => {
    listRef.current?.querySelector(`[data-index="${selected}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  // The rows mark the query a moment behind the field: each key is answered at
  // once, the rows are marked again in a render that gives way to the next key.
  const shownQuery = useDeferredValue(query);

  if (!isOpen) return null;

  const blank = !query.trim();
  // The rows of the last reply stay while the next query is searched; "no
  // results" is said only in answer to the query as it stands.
  const items = blank ? [] : (answer?.items ?? []);
  const answered = !bookPath || (answer?.bookPath === bookPath && answer.query === query && answer.category === category);
  const loading = !blank && !answered;

  const finish = (run: () => void) => {
    run();
    onClose();
  };
  const toCode = (item: KnowledgeSearchItem, extra: Partial<CodeTarget> = {}) =>
    finish(() => onNavigateToCode({ filePath: item.filePath, startLine: item.startLine, endLine: item.endLine, ...extra }));
  const learning = (item: KnowledgeSearchItem) => present(item.stepId) && !!onNavigateToLearningStep;

  const activate = (item: KnowledgeSearchItem) => {
    const { category: kind } = item;
    if (kind === 'symbol' || kind === 'fact') {
      if (present(item.filePath)) toCode(item, { symbolName: item.title });
      return;
    }
    if (kind === 'chapter' && present(item.chapterId)) return finish(() => onNavigateToChapter(item.chapterId as string));
    if (kind === 'learningStep' && learning(item)) return finish(() => onNavigateToLearningStep?.(item.stepId as string));
    if (kind === 'concept' && present(item.chapterId)) return finish(() => onNavigateToChapter(item.chapterId as string));
    if (present(item.filePath)) toCode(item);
  };

  // The rows' clicks and hovers are handled here, so a row is drawn again only
  // when what it shows changes.
  const rowOf = (event: MouseEvent<HTMLDivElement>) => {
    const row = (event.target as Element).closest<HTMLElement>('.knowledge-search-row');
    return row && event.currentTarget.contains(row) ? Number(row.dataset.index) : -1;
  };
  const onListHover = (event: MouseEvent<HTMLDivElement>) => {
    const index = rowOf(event);
    if (index >= 0 && index !== selected) setSelected(index);
  };
  const onListClick = (event: MouseEvent<HTMLDivElement>) => {
    const item = items[rowOf(event)];
    if (!item) return;
    const target = event.target as Element;
    const action = target.closest<HTMLElement>('[data-action]')?.dataset.action;
    if (action === 'code') toCode(item, { symbolName: item.title });
    else if (action === 'explain') toCode(item, { symbolName: item.title, autoExplain: true });
    else if (action === 'chapter') finish(() => onNavigateToChapter(item.chapterId as string));
    else if (action === 'learning') finish(() => onNavigateToLearningStep?.(item.stepId as string));
    else if (!target.closest('.knowledge-search-actions')) activate(item);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const count = items.length;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((at) => (count === 0 ? 0 : (at + 1) % count));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((at) => (count === 0 ? 0 : (at - 1 + count) % count));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (items[selected]) activate(items[selected]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };

  return (
    <div className="knowledge-search-backdrop" onClick={onClose}>
      <div
        className="knowledge-search"
        role="dialog"
        aria-modal="true"
        aria-label={t('knowledgeSearch.placeholder')}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={onKeyDown}
      >
        <div className="knowledge-search-header">
          <span aria-hidden="true">🔍</span>
          <input
            ref={inputRef}
            type="text"
            value={query}
            placeholder={t('knowledgeSearch.placeholder')}
            aria-label={t('knowledgeSearch.placeholder')}
            onChange={(event) => setQuery(event.target.value)}
          />
          {loading ? (
            <span className="knowledge-search-busy" title={t('knowledgeSearch.searching')}>
              ⏳
            </span>
          ) : query ? (
            <button
              type="button"
              className="knowledge-search-clear"
              aria-label="✕"
              onClick={() => {
                setQuery('');
                inputRef.current?.focus();
              }}
            >
              ✕
            </button>
          ) : (
            <kbd>{t('knowledgeSearch.closeEsc')}</kbd>
          )}
        </div>

        <div className="knowledge-search-pills" role="tablist">
          {CATEGORIES.map(([id, icon]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={category === id}
              className={category === id ? 'active' : ''}
              onClick={() => setCategory(id)}
            >
              {icon} {t(`knowledgeSearch.${id}`)}
            </button>
          ))}
        </div>

        <div className="knowledge-search-list" ref={listRef} onClick={onListClick} onMouseOver={onListHover}>
          {items.length > 0 ? (
            items.map((item, index) => (
              <SearchRow
                key={`${item.id}-${index}`}
                item={item}
                index={index}
                selected={index === selected}
                query={shownQuery}
                learning={learning(item)}
              />
            ))
          ) : loading ? null : !blank ? (
            <div className="knowledge-search-empty">
              <span aria-hidden="true">🔍</span>
              <strong>{t('knowledgeSearch.noResults')}</strong>
              <p>{t('knowledgeSearch.noResultsHint')}</p>
            </div>
          ) : (
            <div className="knowledge-search-welcome">
              <p>{t('knowledgeSearch.welcomeHint', { project: projectName || t('knowledgeSearch.defaultProject') })}</p>
              <span>{t('knowledgeSearch.quickCategories')}</span>
              <div className="knowledge-search-quick">
                {QUICK.map(([key, id]) => (
                  <button key={id} type="button" onClick={() => setCategory(id)}>
                    {t(key)}
                  </button>
                ))}
              </div>
            </div>
          )}
        </div>

        <div className="knowledge-search-footer">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd> {t('knowledgeSearch.tipNavigate')}
          </span>
          <span>
            <kbd>↵ Enter</kbd> {t('knowledgeSearch.tipSelect')}
          </span>
          <span>
            <kbd>Esc</kbd> {t('knowledgeSearch.tipExit')}
          </span>
        </div>
      </div>
    </div>
  );
}
