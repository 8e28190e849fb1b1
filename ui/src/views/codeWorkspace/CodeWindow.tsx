// The code window: the secondary windows' header with the project's name, the way to its map and
// the theme switch, above the standalone code workspace.
import { useTranslation } from 'react-i18next';
import type { CodeWindowParams } from '../../app/router';
import { ThemeToggle } from '../../app/theme';
import { openProjectMapWindow } from '../../app/windows';
import { CodeWorkspace, type CodeTarget } from './CodeWorkspace';
import '../reader/reader.css';
import './codeWorkspace.css';

export function CodeWindow({ params }: { params: CodeWindowParams }) {
  const { t } = useTranslation();
  const target: CodeTarget | null = params.filePath
    ? {
        filePath: params.filePath,
        startLine: params.startLine,
        endLine: params.endLine,
        symbolName: params.symbolName,
        autoExplain: params.autoExplain,
      }
    : null;
  const openMap = () =>
    openProjectMapWindow({
      bookId: params.bookId,
      sourcePath: params.sourcePath,
      bookPath: params.bookPath,
      projectName: params.projectName,
    }).catch((error: unknown) => console.error('Failed to open the project map:', error));
  return (
    <div className="code-window-shell">
      <header className="reader-window-header">
        <div className="reader-window-title">
          <span className="reader-window-eyebrow">{t('codeWorkspace.eyebrow')}</span>
          <h1>{params.projectName || t('codeWorkspace.defaultTitle')}</h1>
        </div>
        <div className="reader-window-actions">
          <button type="button" className="btn btn-secondary" onClick={openMap}>
            {t('codeWorkspace.mapBtn')}
          </button>
          <ThemeToggle />
        </div>
      </header>
      <CodeWorkspace
        standalone
        sourcePath={params.sourcePath}
        bookPath={params.bookPath}
        projectName={params.projectName}
        bookId={params.bookId}
        initialTarget={target}
      />
    </div>
  );
}
