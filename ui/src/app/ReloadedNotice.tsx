// The one line a window says once the shell loaded its page again after the
// page's web process ended.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { reloadedPage } from './windowPlace';

export function ReloadedNotice() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(() => reloadedPage() !== null);
  if (!shown) return null;
  return (
    <div className="window-reloaded-notice" role="status" data-testid="window-reloaded">
      <span>{t('common.windowReloaded')}</span>
      <button type="button" className="notice-close" aria-label={t('common.close')} title={t('common.close')} onClick={() => setShown(false)} />
    </div>
  );
}
