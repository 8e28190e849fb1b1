import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { BookDraft } from '../../api/types';
import { formatEstimateLine } from '../../pipeline/profiles';
import { BookLanguageSelect } from './LabeledSelect';
import { GenerationSettingsSummary } from './GenerationSettingsSummary';
import {
  addCustomChapter,
  addKeyFile,
  deleteChapter,
  moveChapter,
  removeKeyFile,
  setBookLanguage,
  setOutlineField,
  updateChapter,
} from './outlineEdits';
import './book.css';

export interface OutlineEditorProps {
  draft: BookDraft;
  saving?: boolean;
  onChange: (draft: BookDraft) => void;
  onConfirm: () => void;
  onDiscard: () => void;
}

const GLOSSARY_PREVIEW = 8;

/** A planned book before it is saved: title, language, summary, chapters and their key files, the glossary. */
export function OutlineEditor({ draft, saving = false, onChange, onConfirm, onDiscard }: OutlineEditorProps) {
  const { t, i18n } = useTranslation();
  // What is typed into each chapter's key-file input, by chapter id.
  const [typed, setTyped] = useState<Record<string, string>>({});
  const meta = draft.meta;
  const depthMode = meta.depthMode || 'standard';
  const tokenStrategy = meta.tokenStrategy || 'unlimited';
  const chapters = draft.outline.chapters;
  const terms = draft.glossary?.terms ?? [];

  const addFile = (index: number, id: string) => {
    onChange(addKeyFile(draft, index, typed[id] ?? ''));
    if ((typed[id] ?? '').trim()) setTyped((all) => ({ ...all, [id]: '' }));
  };

  return (
    <section className="panel outline-editor" aria-label={t('outlineEditor.eyebrow')}>
      <div className="generation-eyebrow">{t('outlineEditor.eyebrow')}</div>
      <div className="outline-editor-head">
        <input
          className="outline-title-input"
          name="bookTitle"
          value={draft.outline.bookTitle}
          placeholder={t('outlineEditor.bookTitlePlaceholder')}
          onChange={(e) => onChange(setOutlineField(draft, 'bookTitle', e.target.value))}
        />
        <BookLanguageSelect
          className="generation-field outline-language"
          value={meta.bookLanguage || 'zh-CN'}
          onChange={(value) => onChange(setBookLanguage(draft, value))}
        />
      </div>
      <GenerationSettingsSummary
        depthMode={depthMode}
        readerProfile={meta.readerProfile || 'experienced'}
        bookLanguage={meta.bookLanguage || 'zh-CN'}
        tokenStrategy={tokenStrategy}
        estimateLine={formatEstimateLine(draft.outline, depthMode, tokenStrategy, i18n.language)}
        footerNote={t('outlineEditor.generationFooterNote')}
      />
      <label className="generation-field outline-summary">
        <span>{t('outlineEditor.bookSummaryLabel')}</span>
        <textarea
          name="bookSummary"
          rows={2}
          value={draft.outline.summary}
          placeholder={t('outlineEditor.bookSummaryPlaceholder')}
          onChange={(e) => onChange(setOutlineField(draft, 'summary', e.target.value))}
        />
      </label>
      <ol className="outline-chapter-list">
        {chapters.map((chapter, index) => (
          <li key={chapter.id} className="outline-chapter-card" data-chapter-id={chapter.id}>
            <div className="outline-chapter-row">
              <span className="outline-order-badge">{t('outlineEditor.chapterOrderBadge', { order: chapter.order })}</span>
              <input
                className="outline-chapter-title"
                value={chapter.title}
                placeholder={t('outlineEditor.titlePlaceholder')}
                onChange={(e) => onChange(updateChapter(draft, index, { title: e.target.value }))}
              />
              <button
                type="button"
                className="btn btn-secondary btn-sm outline-move-up"
                title={t('outlineEditor.moveUpTitle')}
                disabled={index === 0}
                onClick={() => onChange(moveChapter(draft, index, -1))}
              >
                {t('outlineEditor.moveUp')}
              </button>
              <button
                type="button"
                className="btn btn-secondary btn-sm outline-move-down"
                title={t('outlineEditor.moveDownTitle')}
                disabled={index === chapters.length - 1}
                onClick={() => onChange(moveChapter(draft, index, 1))}
              >
                {t('outlineEditor.moveDown')}
              </button>
              <button
                type="button"
                className="btn btn-secondary btn-sm outline-delete"
                title={t('outlineEditor.deleteChapterTitle')}
                disabled={chapters.length <= 1}
                onClick={() => onChange(deleteChapter(draft, index))}
              >
                {t('outlineEditor.deleteChapter')}
              </button>
            </div>
            <label className="generation-field">
              <span>{t('outlineEditor.corePoints')}</span>
              <textarea
                rows={2}
                value={chapter.summary}
                placeholder={t('outlineEditor.summaryPlaceholder')}
                onChange={(e) => onChange(updateChapter(draft, index, { summary: e.target.value }))}
              />
            </label>
            <div className="outline-key-files" aria-label={t('outlineEditor.keyFilesLabel')}>
              {chapter.keyFiles.length === 0 ? (
                <span className="outline-no-files">{t('outlineEditor.noKeyFiles')}</span>
              ) : (
                chapter.keyFiles.map((file) => (
                  <span key={file} className="outline-key-file">
                    <code>{file}</code>
                    <button
                      type="button"
                      className="outline-key-file-remove"
                      title={t('outlineEditor.removeKeyFile')}
                      aria-label={t('outlineEditor.removeKeyFile')}
                      onClick={() => onChange(removeKeyFile(draft, index, file))}
                    >
                      ×
                    </button>
                  </span>
                ))
              )}
            </div>
            <div className="outline-add-file">
              <input
                value={typed[chapter.id] ?? ''}
                placeholder={t('outlineEditor.addKeyFilePlaceholder')}
                onChange={(e) => setTyped((all) => ({ ...all, [chapter.id]: e.target.value }))}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    addFile(index, chapter.id);
                  }
                }}
              />
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => addFile(index, chapter.id)}>
                {t('outlineEditor.addFileBtn')}
              </button>
            </div>
          </li>
        ))}
      </ol>
      <button
        type="button"
        className="btn btn-secondary outline-add-chapter"
        onClick={() => onChange(addCustomChapter(draft))}
      >
        {t('outlineEditor.addChapterBtn')}
      </button>
      {terms.length > 0 && (
        <div className="outline-glossary">
          <h4>{t('outlineEditor.glossaryTitle', { count: terms.length })}</h4>
          <ul>
            {terms.slice(0, GLOSSARY_PREVIEW).map((term) => (
              <li key={term.term}>
                <strong>{term.term}</strong> — {term.definition}
                {term.plainExplanation && <div className="outline-glossary-plain">{term.plainExplanation}</div>}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="generation-actions">
        <button type="button" className="btn btn-primary outline-confirm" disabled={saving} onClick={onConfirm}>
          {t(saving ? 'outlineEditor.savingOutline' : 'outlineEditor.confirmAndWrite')}
        </button>
        <button type="button" className="btn btn-secondary outline-discard" disabled={saving} onClick={onDiscard}>
          {t('outlineEditor.discardOutline')}
        </button>
      </div>
    </section>
  );
}
