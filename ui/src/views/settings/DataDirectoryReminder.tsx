import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getDataDirectoryInfo, setDataDirectory } from '../../api';
import type { DataDirInfo } from '../../api';
import { announceBooksChanged, pickFolder } from './shellOps';
import './settings.css';

export const DISMISSED_REMINDER_KEY = 'quorvelant:dismissed_data_dir_reminder';

function readDismissed(): boolean {
  try {
    return window.sessionStorage.getItem(DISMISSED_REMINDER_KEY) === 'true';
  } catch {
    return false;
  }
}

export interface DataDirectoryReminderProps {
  onOpenSettings?: () => void;
}

/** A banner proposing a folder of one's own while the default data directory is in use. */
export function DataDirectoryReminder({ onOpenSettings }: DataDirectoryReminderProps) {
  const { t } = useTranslation();
  const [info, setInfo] = useState<DataDirInfo | null>(null);
  const [dismissed, setDismissed] = useState(readDismissed);
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    getDataDirectoryInfo()
      .then((next) => mounted.current && setInfo(next))
      .catch(() => {
        // The banner simply stays hidden.
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  const select = async () => {
    setBusy(true);
    try {
      const folder = await pickFolder(
        t('dataDirectoryReminder.selectTitle', { defaultValue: '选择 Quorvelant 专属数据目录' }),
      );
      if (!folder || Array.isArray(folder)) return;
      const next = await setDataDirectory(folder, true);
      if (!mounted.current) return;
      setInfo(next);
      setSuccess(
        t('dataDirectoryReminder.success', {
          defaultValue: '✓ 专属数据目录已成功设置至：{{path}}',
          path: folder,
          interpolation: { escapeValue: false },
        }),
      );
      announceBooksChanged();
    } catch (error) {
      console.error('Failed to set data directory:', error);
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const dismiss = () => {
    try {
      window.sessionStorage.setItem(DISMISSED_REMINDER_KEY, 'true');
    } catch {
      // Without session storage the banner is hidden for this view only.
    }
    setDismissed(true);
  };

  if (dismissed || !info || info.isCustom) {
    if (!success) return null;
    return (
      <div className="data-dir-reminder-success">
        <span>{success}</span>
        <button type="button" className="secondary-button compact" onClick={() => setSuccess(null)}>
          {t('common.close', { defaultValue: '关闭' })}
        </button>
      </div>
    );
  }

  return (
    <div className="data-dir-reminder">
      <span className="data-dir-reminder-icon">💡</span>
      <div className="data-dir-reminder-text">
        <strong>{t('dataDirectoryReminder.title', { defaultValue: '建议设置专属数据目录 (Workspace)' })}</strong>
        <span className="muted">
          {t('dataDirectoryReminder.desc', { dir: info.currentDataDir, interpolation: { escapeValue: false } })}
        </span>
      </div>
      <button type="button" className="primary-button compact" disabled={busy} onClick={select}>
        {t('dataDirectoryReminder.selectBtn', { defaultValue: '📁 立即选择数据目录' })}
      </button>
      {onOpenSettings && (
        <button type="button" className="secondary-button compact" onClick={() => onOpenSettings()}>
          {t('dataDirectoryReminder.settingsBtn', { defaultValue: '前往设置' })}
        </button>
      )}
      <button
        type="button"
        className="data-dir-reminder-dismiss"
        title={t('dataDirectoryReminder.dismiss', { defaultValue: '稍后提醒' })}
        aria-label={t('dataDirectoryReminder.dismiss', { defaultValue: '稍后提醒' })}
        onClick={dismiss}
      >
        ✕
      </button>
    </div>
  );
}
