import { useTranslation } from 'react-i18next';
import { LanguageMenu } from './LanguageMenu';
import { ThemeToggle } from './theme';

/**
 * The window frame shown until a window's own content is mounted: the brand,
 * the theme switch and the language menu beside an empty content area.
 */
export function EntryFrame({ view }: { view: string }) {
  const { t } = useTranslation();
  return (
    <div className="app-shell" data-view={view}>
      <aside className="sidebar">
        <div className="brand">
          <span className="brand-name">{t('common.appName')}</span>
          <span className="brand-tagline">{t('common.appTagline')}</span>
        </div>
        <div className="sidebar-spacer" style={{ flex: 1 }} />
        <div className="sidebar-section">
          <div className="sidebar-label">{t('common.theme')}</div>
          <ThemeToggle />
        </div>
        <div className="sidebar-section">
          <div className="sidebar-label">{t('common.language')}</div>
          <LanguageMenu placement="top" />
        </div>
      </aside>
      <main className="main-content">
        <section className="panel entry-panel">
          <h1 className="entry-title">{t('common.appName')}</h1>
          <p className="entry-tagline">{t('common.appTagline')}</p>
        </section>
      </main>
    </div>
  );
}
