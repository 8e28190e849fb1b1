// The book's facts that cite the open file: each opens its chapter in the
// reader or highlights its lines in the source viewer. Absent, not empty,
// for a file no fact cites.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FactMapEntry } from '../../api/types';
import { readableExcerpt } from '../../markdown/chapterText';
import './explainPanels.css';

export interface BookReferencesPanelProps {
  facts: FactMapEntry[];
  loading?: boolean;
  onNavigateToChapter: (chapterId: string) => void;
  onSelectFact: (fact: FactMapEntry) => void;
}

export function BookReferencesPanel({ facts, loading = false, onNavigateToChapter, onSelectFact }: BookReferencesPanelProps) {
  const { t, i18n } = useTranslation();
  const [collapsed, setCollapsed] = useState(false);
  if (loading || facts.length === 0) return null;
  return (
    <div className={collapsed ? 'book-references-panel collapsed' : 'book-references-panel'}>
      <button
        type="button"
        className="book-references-header"
        aria-expanded={!collapsed}
        title={collapsed ? t('codeWorkspace.expandBookRefs') : t('codeWorkspace.collapseBookRefs')}
        onClick={() => setCollapsed((c) => !c)}
      >
        <span>{collapsed ? '▶' : '▼'}</span>
        <span className="book-references-title">{t('codeWorkspace.referenceTab')}</span>
        <span className="muted">{t('codeWorkspace.referenceCount', { count: facts.length })}</span>
      </button>
      {!collapsed && (
        <ul className="book-references-list">
          {facts.map((fact) => (
            <li key={fact.id} className="book-references-item">
              <button
                type="button"
                className="book-references-chapter"
                title={t('codeWorkspace.jumpToBookChapter')}
                onClick={() => onNavigateToChapter(fact.chapterId)}
              >
                {fact.chapterTitle}
              </button>
              <span className="muted">
                L{fact.startLine}-{fact.endLine}
              </span>
              {fact.contextSnippet && <div className="book-references-snippet">{readableExcerpt(fact.contextSnippet, i18n.language)}</div>}
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => onSelectFact(fact)}>
                {t('codeWorkspace.locateRange')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
