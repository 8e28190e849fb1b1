import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { clearExportDirectory, getExportSettings, setExportDirectory } from '../../api/commands';
import { openDialog } from '../../shell/dialog';
import type { ExportFormat } from './BookReader';
import { failureText, noticeText, type NoticeText } from '../../app/notices';

export interface BookExportModalProps {
  isOpen: boolean;
  format: ExportFormat | null;
  bookTitle: string;
  onClose: () => void;
  onExport: (directory: string | null) => void;
  exporting: boolean;
  exportMessage: string;
  exportError: boolean;
  exportedPath: string | null;
  onOpenFile?: (path: string) => void;
  onOpenFolder?: (path: string) => void;
  onOpenPath?: (path: string) => void;
}

/** The folder shown for the host's hint: the text in its first parentheses, else the hint when it is a path. */
export function defaultFolderFromHint(hint: string, fallback: string): string {
  const pairs: [string, string][] = [
    ['（', '）'],
    ['(', ')'],
  ];
  let best: string | null = null;
  let bestAt = Infinity;
  for (const [open, close] of pairs) {
    const at = hint.indexOf(open);
    if (at < 0 || at >= bestAt) continue;
    const end = hint.indexOf(close, at + open.length);
    if (end < 0) continue;
    best = hint.slice(at + open.length, end);
    bestAt = at;
  }
  if (best !== null) return best;
  return hint.includes('/') ? hint : fallback;
}

/** The folder part of a path (backslashes read as "/"); the whole path when it has no "/". */
export function folderOf(path: string): string {
  const slashed = path.replaceAll('\\', '/');
  const at = slashed.lastIndexOf('/');
  return at < 0 ? slashed : slashed.slice(0, at);
}

/** Exports the book to EPUB or PDF into a chosen or the default folder, and opens the result. */
export function BookExportModal({
  isOpen,
  format,
  bookTitle,
  onClose,
  onExport,
  exporting,
  exportMessage,
  exportError,
  exportedPath,
  onOpenFile,
  onOpenFolder,
  onOpenPath,
}: BookExportModalProps) {
  const { t } = useTranslation();
  const [chosen, setChosen] = useState<string | null>(null);
  const [hint, setHint] = useState('');
  const [remember, setRemember] = useState(true);
  const [picking, setPicking] = useState(false);
  // Kept as what it says, so a failure on screen follows a language switch.
  const [error, setError] = useState<NoticeText>('');

  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    setError('');
    getExportSettings()
      .then((settings) => {
        if (!live) return;
        setChosen(settings.exportDirectory ?? null);
        setHint(settings.defaultDirectoryHint ?? '');
      })
      .catch((failure: unknown) => live && setError(failureText(failure)));
    return () => {
      live = false;
    };
  }, [isOpen]);

  if (!isOpen || !format) return null;

  const upper = format.toUpperCase();
  const defaultFolder = defaultFolderFromHint(hint, t('bookExport.defaultInternalPath'));
  const busy = exporting || picking;
  const close = () => {
    if (!exporting) onClose();
  };

  const browse = async () => {
    setPicking(true);
    try {
      const picked = await openDialog({ directory: true, multiple: false, title: t('bookExport.chooseDirTitle') });
      const folder = Array.isArray(picked) ? picked[0] : picked;
      if (!folder) return;
      setChosen(folder);
      if (remember) await setExportDirectory(folder);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setPicking(false);
    }
  };

  const restoreDefault = async () => {
    try {
      await clearExportDirectory();
      setChosen(null);
    } catch (failure) {
      setError(failureText(failure));
    }
  };

  const toggleRemember = (checked: boolean) => {
    setRemember(checked);
    if (checked && chosen) void setExportDirectory(chosen).catch(() => undefined);
  };

  return (
    <div className="modal-backdrop book-export-backdrop" onClick={close}>
      <div className="modal-content book-export-modal" role="dialog" aria-modal="true" aria-label={t('bookExport.exportModalTitle', { formatTitle: '' })} onClick={(event) => event.stopPropagation()}>
        <header className="book-export-header">
          <span aria-hidden="true">{format === 'epub' ? '📚' : '📄'}</span>
          <div>
            <h2>{t('bookExport.exportModalTitle', { formatTitle: format === 'epub' ? t('bookExport.epubTitle') : t('bookExport.pdfTitle') })}</h2>
            <p>{bookTitle}</p>
          </div>
          {!exporting && (
            <button type="button" className="book-export-close" aria-label={t('common.close')} title={t('common.close')} onClick={onClose}>
              ✕
            </button>
          )}
        </header>

        {exportedPath ? (
          <>
            <div className="book-export-success" role="status">
              <span aria-hidden="true">✓</span>
              <div>
                <strong>{t('bookExport.successTitle')}</strong>
                <code>{exportedPath}</code>
              </div>
            </div>
            <div className="book-export-open">
              <button
                type="button"
                className="btn btn-secondary"
                title={t('bookExport.openFileTooltip')}
                onClick={() => (onOpenFile ?? onOpenPath)?.(exportedPath)}
              >
                {t('bookExport.openFile')}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                title={t('bookExport.openFolderTooltip')}
                onClick={() => (onOpenFolder ? onOpenFolder(exportedPath) : onOpenPath?.(folderOf(exportedPath)))}
              >
                {t('bookExport.openFolder')}
              </button>
            </div>
            <footer className="book-export-footer">
              <button type="button" className="btn btn-primary" onClick={onClose}>
                {t('common.finish')}
              </button>
            </footer>
          </>
        ) : (
          <>
            <div className="book-export-body">
              <div className="book-export-dir-label">
                <strong>{t('bookExport.exportDirLabel')}</strong>
                <span className="book-export-tag">{chosen ? t('bookExport.customDir') : t('bookExport.defaultDir')}</span>
                {chosen && (
                  <button type="button" className="book-export-link" disabled={busy} onClick={() => void restoreDefault()}>
                    {t('bookExport.restoreDefault')}
                  </button>
                )}
              </div>
              <div className="book-export-dir">
                <code title={chosen ?? defaultFolder}>{chosen ?? defaultFolder}</code>
                <button type="button" className="btn btn-secondary btn-sm" disabled={busy} onClick={() => void browse()}>
                  {picking ? t('bookExport.browsingDir') : t('bookExport.browseDir')}
                </button>
              </div>
              {chosen ? (
                <label className="book-export-remember">
                  <input type="checkbox" checked={remember} disabled={exporting} onChange={(event) => toggleRemember(event.target.checked)} />
                  {t('bookExport.rememberDir')}
                </label>
              ) : (
                <p className="book-export-hint">{t('bookExport.exportDirHint')}</p>
              )}
              <p className="book-export-features">{format === 'pdf' ? t('bookExport.pdfFeatures') : t('bookExport.epubFeatures')}</p>
              {exportMessage && (
                <div className={exportError ? 'export-status error' : 'export-status active'} role="status">
                  {exporting && <span className="loading-spinner inline" aria-hidden="true" />}
                  <span>{exportMessage}</span>
                </div>
              )}
              {noticeText(error, t) && (
                <div className="book-export-error" role="alert">
                  {noticeText(error, t)}
                </div>
              )}
            </div>
            <footer className="book-export-footer">
              <button type="button" className="btn btn-secondary" disabled={exporting} onClick={onClose}>
                {t('common.cancel')}
              </button>
              <button type="button" className="btn btn-primary" disabled={busy} onClick={() => onExport(chosen)}>
                {exporting ? t('bookExport.exportingBtn') : t('bookExport.exportNowBtn', { format: upper })}
              </button>
            </footer>
          </>
        )}
      </div>
    </div>
  );
}
