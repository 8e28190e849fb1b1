import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { deleteBookNote, exportBookNotesMarkdown, loadBookNotes, saveBookNote } from '../../api/commands';
import type { BookNote } from '../../api/types';
import { downloadFileName, downloadText, notSavedText } from '../../app/download';
import { confirmBox } from '../settings/shellOps';
import { NOTE_COLORS, newNoteId, noteColor } from './noteColors';
import { isSampleBook, resolveSampleLanguage } from '../../api/sample';
import { formatDate } from '../../locales/format';
import { failureText, keyed, noticeText, type NoticeText } from '../../app/notices';

export interface BookNotesPanelProps {
  bookPath: string;
  bookTitle: string;
  activeChapterId: string;
  activeChapterTitle: string;
  selectedQuote?: string;
  onClearSelectedQuote?: () => void;
  onLocateQuote?: (quote: string, chapterId: string) => void;
  onNotesChanged?: (notes: BookNote[]) => void;
}

type NotesTab = 'currentChapter' | 'all';

const EXPORT_BANNER_MS = 3000;

/** The reader's notes on a book: list, editor, colours, locate and the Markdown export. */
export function BookNotesPanel({
  bookPath,
  bookTitle,
  activeChapterId,
  activeChapterTitle,
  selectedQuote = '',
  onClearSelectedQuote,
  onLocateQuote,
  onNotesChanged,
}: BookNotesPanelProps) {
  const { t, i18n } = useTranslation();
  const [notes, setNotes] = useState<BookNote[]>([]);
  const [loading, setLoading] = useState(false);
  const [tab, setTab] = useState<NotesTab>('currentChapter');
  const [editorOpen, setEditorOpen] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [quote, setQuote] = useState('');
  const [comment, setComment] = useState('');
  const [color, setColor] = useState<string>(NOTE_COLORS[0].key);
  // Kept as what it says, so a banner on screen follows a language switch.
  const [banner, setBanner] = useState<NoticeText>('');
  const [bannerFailed, setBannerFailed] = useState(false);
  const textRef = useRef<HTMLTextAreaElement | null>(null);
  const bannerTimer = useRef<number | undefined>(undefined);
  const changed = useRef(onNotesChanged);
  changed.current = onNotesChanged;

  const publish = (list: BookNote[]) => {
    setNotes(list);
    changed.current?.(list);
  };

  useEffect(() => {
    let live = true;
    setLoading(true);
    loadBookNotes(bookPath)
      .then((list) => {
        if (!live) return;
        const loaded = Array.isArray(list) ? list : [];
        setNotes(loaded);
        changed.current?.(loaded);
      })
      .catch((error: unknown) => {
        console.error('Failed to load book notes:', error);
        // Said where the notes would be (a notes file past its size, one that cannot be read).
        if (!live) return;
        setBannerFailed(true);
        setBanner(failureText(error));
      })
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
  }, [bookPath]);

  useEffect(() => {
    const trimmed = selectedQuote.trim();
    if (!trimmed) return;
    setEditingId(null);
    setQuote(trimmed);
    setComment('');
    setEditorOpen(true);
  }, [selectedQuote]);

  useEffect(() => {
    if (editorOpen) textRef.current?.focus();
  }, [editorOpen, editingId]);

  // Whether the panel is still shown, for a download that ends after it closed.
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
      window.clearTimeout(bannerTimer.current);
    },
    [],
  );

  function showFailure(error: unknown) {
    window.clearTimeout(bannerTimer.current);
    setBannerFailed(true);
    setBanner(failureText(error));
  }

  const editing = editingId ? notes.find((note) => note.id === editingId) : undefined;
  const canSave = quote.trim() !== '' || comment.trim() !== '';

  const openNew = () => {
    setEditingId(null);
    setQuote(selectedQuote.trim());
    setComment('');
    setColor(NOTE_COLORS[0].key);
    setEditorOpen(true);
  };

  const openEdit = (note: BookNote) => {
    setEditingId(note.id);
    setQuote(note.quote);
    setComment(note.comment);
    setColor(noteColor(note.color).key);
    setEditorOpen(true);
  };

  const closeEditor = () => {
    setEditorOpen(false);
    setEditingId(null);
    setQuote('');
    setComment('');
    onClearSelectedQuote?.();
  };

  const save = async () => {
    if (!canSave) return;
    // An edited note stays under the chapter it was written in.
    const note: BookNote = {
      id: editing?.id ?? newNoteId(),
      chapterId: editing ? editing.chapterId : activeChapterId,
      chapterTitle: editing ? editing.chapterTitle : activeChapterTitle || t('bookNotes.currentChapter'),
      quote: quote.trim(),
      comment: comment.trim(),
      color,
      createdAt: editing?.createdAt ?? '',
      updatedAt: '',
    };
    try {
      const stored = await saveBookNote(bookPath, note);
      publish(editing ? notes.map((old) => (old.id === stored.id ? stored : old)) : [stored, ...notes]);
      if (bannerFailed) setBanner('');
      closeEditor();
    } catch (error) {
      console.error('Failed to save note:', error);
      // The editor stays open with the note, so that it can be shortened and saved again.
      showFailure(error);
    }
  };

  const remove = async (note: BookNote) => {
    if (!(await confirmBox(t('bookNotes.confirmDelete')))) return;
    try {
      await deleteBookNote(bookPath, note.id);
      publish(notes.filter((old) => old.id !== note.id));
      if (editingId === note.id) closeEditor();
    } catch (error) {
      console.error('Failed to delete note:', error);
    }
  };

  const exportNotes = async () => {
    window.clearTimeout(bannerTimer.current);
    setBannerFailed(false);
    setBanner(keyed('bookNotes.generatingMarkdown'));
    try {
      const sampleLanguage = isSampleBook(bookPath) ? resolveSampleLanguage() : undefined;
      const markdown = await exportBookNotesMarkdown(bookPath, bookTitle, sampleLanguage);
      const name = downloadFileName(`${bookTitle.trim() || t('bookNotes.defaultBookFileName')}_${t('bookNotes.exportFileSuffix')}`, 'md');
      const outcome = await downloadText(name, markdown);
      if (!live.current) return;
      if (outcome.status === 'failed') {
        // Nothing was saved: said until the next export, as any failed export is.
        setBannerFailed(true);
        setBanner(
          notSavedText('bookNotes.exportNotSaved', outcome),
        );
        return;
      }
      setBanner(
        outcome.status === 'saved'
          ? keyed('bookNotes.exportSavedIn', { file: outcome.file, folder: outcome.folder })
          : keyed('bookNotes.exportSavedTo', { file: outcome.file }),
      );
      bannerTimer.current = window.setTimeout(() => setBanner(''), EXPORT_BANNER_MS);
    } catch (error) {
      setBannerFailed(true);
      setBanner(keyed('bookNotes.exportFailed', { error: failureText(error) }));
    }
  };

  const onEditorKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      closeEditor();
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void save();
    }
  };

  const shownBanner = noticeText(banner, t);
  const chapterNotes = notes.filter((note) => note.chapterId === activeChapterId);
  const shown = tab === 'currentChapter' ? chapterNotes : notes;

  return (
    <div className="book-notes">
      <div className="book-notes-header">
        <div className="book-notes-tabs" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={tab === 'currentChapter'}
            className={tab === 'currentChapter' ? 'active' : ''}
            onClick={() => setTab('currentChapter')}
          >
            {t('bookNotes.tabChapter', { count: chapterNotes.length })}
          </button>
          <button type="button" role="tab" aria-selected={tab === 'all'} className={tab === 'all' ? 'active' : ''} onClick={() => setTab('all')}>
            {t('bookNotes.tabBook', { count: notes.length })}
          </button>
        </div>
        <div className="book-notes-actions">
          {!editorOpen && (
            <button type="button" className="btn btn-primary btn-sm" title={t('bookNotes.newNoteTitle')} onClick={openNew}>
              {t('bookNotes.newNote')}
            </button>
          )}
          <button
            type="button"
            className="btn btn-secondary btn-sm"
            title={t('bookNotes.exportNoteTitle')}
            disabled={notes.length === 0}
            onClick={() => void exportNotes()}
          >
            {t('bookNotes.exportNote')}
          </button>
        </div>
      </div>

      {shownBanner && (
        <div className={bannerFailed ? 'book-notes-banner error' : 'book-notes-banner'} role="status">
          {shownBanner}
        </div>
      )}

      {editorOpen && (
        <div className="book-notes-editor">
          <div className="book-notes-editor-head">
            <strong>{editing ? t('bookNotes.editTitle') : t('bookNotes.addTitle')}</strong>
            <div className="book-notes-colors">
              {NOTE_COLORS.map((entry) => {
                const label = t(`bookNotes.colors.${entry.key}`);
                return (
                  <button
                    key={entry.key}
                    type="button"
                    className={color === entry.key ? 'book-notes-color active' : 'book-notes-color'}
                    style={{ background: entry.border }}
                    title={t('bookNotes.colorTag', { color: label })}
                    aria-label={t('bookNotes.colorTag', { color: label })}
                    aria-pressed={color === entry.key}
                    data-color={entry.key}
                    onClick={() => setColor(entry.key)}
                  />
                );
              })}
            </div>
          </div>
          {quote ? (
            <div className="book-notes-editor-quote">
              <span>“{quote}”</span>
              <button type="button" title={t('bookNotes.clearQuote')} aria-label={t('bookNotes.clearQuote')} onClick={() => setQuote('')}>
                ✕
              </button>
            </div>
          ) : (
            <p className="book-notes-hint">{t('bookNotes.quoteHint')}</p>
          )}
          <textarea
            ref={textRef}
            rows={4}
            value={comment}
            placeholder={t('bookNotes.notePlaceholder')}
            aria-label={t('bookNotes.notePlaceholder')}
            onChange={(event) => setComment(event.target.value)}
            onKeyDown={onEditorKey}
          />
          <div className="book-notes-editor-actions">
            <button type="button" className="btn btn-secondary btn-sm" onClick={closeEditor}>
              {t('bookNotes.cancel')}
            </button>
            <button type="button" className="btn btn-primary btn-sm" disabled={!canSave} onClick={() => void save()}>
              {editing ? t('bookNotes.saveUpdate') : t('bookNotes.saveNote')}
            </button>
          </div>
        </div>
      )}

      <div className="book-notes-list">
        {loading ? (
          <p className="book-notes-hint">{t('bookNotes.loading')}</p>
        ) : shown.length === 0 ? (
          <p className="book-notes-hint">{tab === 'currentChapter' ? t('bookNotes.emptyChapter') : t('bookNotes.emptyBook')}</p>
        ) : (
          shown.map((note) => {
            const palette = noteColor(note.color);
            return (
              <article key={note.id} className="book-note-card" data-note-id={note.id} style={{ borderLeftColor: palette.border }}>
                <div className="book-note-meta">
                  <span className="book-note-chapter">{note.chapterTitle}</span>
                  <span className="book-note-date">{formatDate(note.createdAt, i18n.language)}</span>
                </div>
                {note.quote && (
                  <blockquote
                    className="book-note-quote"
                    style={{ background: palette.background }}
                    title={onLocateQuote ? t('bookNotes.jumpToQuote') : undefined}
                    onClick={() => onLocateQuote?.(note.quote, note.chapterId)}
                  >
                    “{note.quote}”
                  </blockquote>
                )}
                {note.comment && <p className="book-note-comment">{note.comment}</p>}
                <div className="book-note-actions">
                  {note.quote && onLocateQuote && (
                    <button type="button" title={t('bookNotes.locateTitle')} onClick={() => onLocateQuote(note.quote, note.chapterId)}>
                      {t('bookNotes.locate')}
                    </button>
                  )}
                  <button type="button" onClick={() => openEdit(note)}>
                    {t('bookNotes.edit')}
                  </button>
                  <button type="button" title={t('bookNotes.deleteTitle')} onClick={() => void remove(note)}>
                    {t('bookNotes.delete')}
                  </button>
                </div>
              </article>
            );
          })
        )}
      </div>
    </div>
  );
}
