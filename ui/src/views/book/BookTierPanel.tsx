// The book tier of the project workbench: the project's books, a new
// whole-project book (settings and outline), topic books, and the workspace
// of the active book.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { BookDraft, BookSummary, ProjectMap, ProjectScanResult } from '../../api/types';
import { BookWorkspace } from './BookWorkspace';
import { GenerationSettingsForm } from './GenerationSettingsForm';
import { OutlineEditor } from './OutlineEditor';
import { ProjectBookList } from './ProjectBookList';
import { TopicBookPanel } from './TopicBookPanel';

export type BookTierTab = 'books' | 'generate' | 'topic' | 'workspace';

export interface GenerationSettingValues {
  depthMode: string;
  readerProfile: string;
  tokenStrategy: string;
  bookLanguage: string;
  setDepthMode: (value: string) => void;
  setReaderProfile: (value: string) => void;
  setTokenStrategy: (value: string) => void;
  setBookLanguage: (value: string) => void;
}

export interface BookTierPanelProps {
  scan: ProjectScanResult;
  books: readonly BookSummary[];
  activeBook: BookSummary | null;
  projectMap?: ProjectMap | null;
  draft: BookDraft | null;
  onDraftChange: (draft: BookDraft | null) => void;
  savingOutline: boolean;
  generating: boolean;
  phase: string | null;
  settings: GenerationSettingValues;
  onSelectBook: (book: BookSummary) => void;
  onDeleteBook: (book: BookSummary) => void;
  onCloseProject: () => void;
  onStartOutline: () => void;
  onCancelOutline: () => void;
  onConfirmOutline: (draft: BookDraft) => Promise<BookSummary | undefined>;
  onDiscardOutline: () => void;
  onGenerateTopicOutline: (topic: string, depthMode: string, readerProfile: string, bookLanguage: string) => Promise<unknown>;
  onGenerateTopicFullBook: (topic: string, depthMode: string, readerProfile: string, bookLanguage: string) => Promise<BookSummary | undefined>;
  onBookUpdated: () => void;
  /** Passed on to the active book's workspace. */
  onRunFailureShown?: (reason: string | null) => void;
}

const isTopicDraft = (draft: BookDraft) => draft.bookType === 'topic' || Boolean(draft.topic);

function firstTab(draft: BookDraft | null, activeBook: BookSummary | null, books: readonly BookSummary[]): BookTierTab {
  if (draft) return isTopicDraft(draft) ? 'topic' : 'generate';
  if (activeBook) return 'workspace';
  return books.length > 0 ? 'books' : 'generate';
}

export function BookTierPanel(props: BookTierPanelProps) {
  const { scan, books, activeBook, draft, settings, generating, savingOutline } = props;
  const { t } = useTranslation();
  const [tab, setTab] = useState<BookTierTab>(() => firstTab(draft, activeBook, books));
  const lastDraft = useRef(draft);
  useEffect(() => {
    if (draft && draft !== lastDraft.current && (!lastDraft.current || lastDraft.current.bookId !== draft.bookId)) {
      setTab(isTopicDraft(draft) ? 'topic' : 'generate');
    }
    lastDraft.current = draft;
  }, [draft]);

  const confirm = async (given: BookDraft) => {
    const saved = await props.onConfirmOutline(given).catch(() => undefined);
    if (saved) setTab('workspace');
  };
  const editor = (kind: 'topic' | 'general') =>
    draft && isTopicDraft(draft) === (kind === 'topic') ? (
      <OutlineEditor
        draft={draft}
        saving={savingOutline}
        onChange={props.onDraftChange}
        onConfirm={() => void confirm(draft)}
        onDiscard={props.onDiscardOutline}
      />
    ) : null;

  const tabs: { id: BookTierTab; label: string; extra?: React.ReactNode; title?: string }[] = [
    { id: 'books', label: t('project.tabs.books'), extra: <span className="tier-count">{books.length}</span> },
    {
      id: 'generate',
      label: t('project.tabs.generate'),
      extra: draft && !isTopicDraft(draft) ? <span className="tier-dot" title={t('generation.draftReady')} /> : null,
    },
    {
      id: 'topic',
      label: t('project.tabs.topic'),
      extra: draft && isTopicDraft(draft) ? <span className="tier-dot" title={t('topic.draftReady')} /> : null,
    },
  ];
  if (activeBook) tabs.push({ id: 'workspace', label: t('bookWorkspace.eyebrow'), title: activeBook.title });

  return (
    <div className="book-tier" data-testid="book-tier">
      <div className="book-tier-tabs" role="tablist">
        {tabs.map(({ id, label, extra, title }) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-book-tab={id}
            aria-selected={tab === id}
            className={tab === id ? 'active' : ''}
            title={title}
            onClick={() => setTab(id)}
          >
            {label}
            {extra}
          </button>
        ))}
      </div>

      {tab === 'books' && (
        <ProjectBookList
          books={books}
          onContinue={(book) => {
            props.onSelectBook(book);
            setTab('workspace');
          }}
          onDelete={props.onDeleteBook}
          onGoToGenerate={() => setTab('generate')}
        />
      )}

      {tab === 'generate' && (
        <>
          {editor('general')}
          <GenerationSettingsForm
            depthMode={settings.depthMode}
            readerProfile={settings.readerProfile}
            bookLanguage={settings.bookLanguage}
            tokenStrategy={settings.tokenStrategy}
            phase={props.phase}
            generating={generating}
            pendingOutline={draft && !isTopicDraft(draft) ? draft.outline : null}
            hasExistingBooks={books.length > 0}
            disabled={generating || savingOutline}
            onDepthModeChange={settings.setDepthMode}
            onReaderProfileChange={settings.setReaderProfile}
            onBookLanguageChange={settings.setBookLanguage}
            onTokenStrategyChange={settings.setTokenStrategy}
            onGenerate={props.onStartOutline}
            onCancel={props.onCancelOutline}
          />
        </>
      )}

      {tab === 'topic' && (
        <>
          {editor('topic')}
          <TopicBookPanel
            scan={scan}
            projectMap={props.projectMap}
            books={books}
            generating={generating}
            disabled={generating || savingOutline}
            bookLanguage={settings.bookLanguage}
            onBookLanguageChange={settings.setBookLanguage}
            onGenerateOutline={props.onGenerateTopicOutline}
            onGenerateFullBook={async (...args) => {
              const book = await props.onGenerateTopicFullBook(...args);
              if (book) setTab('workspace');
            }}
            onCancel={props.onCancelOutline}
          />
        </>
      )}

      {tab === 'workspace' &&
        (activeBook ? (
          <BookWorkspace
            key={activeBook.id}
            bookSummary={activeBook}
            onBackToProject={() => setTab('books')}
            onBackToHome={props.onCloseProject}
            onUpdated={props.onBookUpdated}
            onRunFailureShown={props.onRunFailureShown}
          />
        ) : (
          <div className="panel book-tier-empty">
            <h3>{t('bookWorkspace.noActiveBook')}</h3>
            <p>{t('bookWorkspace.selectBookPrompt')}</p>
            {books.length > 0 && (
              <button type="button" className="btn btn-secondary" onClick={() => setTab('books')}>
                {t('bookWorkspace.browseBooks', { count: books.length })}
              </button>
            )}
            <button type="button" className="btn btn-primary" onClick={() => setTab('generate')}>
              {t('bookWorkspace.planNewBook')}
            </button>
          </div>
        ))}
    </div>
  );
}
