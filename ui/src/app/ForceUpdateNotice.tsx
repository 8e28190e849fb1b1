import type { CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { PRODUCT_DOWNLOAD_PAGE, PRODUCT_WEBSITE, type UpdateInfo } from '../api/update';
import { openExternalUrl } from './externalUrl';

export interface ForceUpdateNoticeProps {
  updateInfo: UpdateInfo;
  onDismiss?: () => void;
}

/** Only an HTTPS address from the update service is opened as the download. */
function isHttpsAddress(address: string | undefined): address is string {
  if (!address) return false;
  try {
    return new URL(address).protocol === 'https:';
  } catch {
    return false;
  }
}

/** The update announcement; a forced one cannot be dismissed. */
export function ForceUpdateNotice({ updateInfo, onDismiss }: ForceUpdateNoticeProps) {
  const { t } = useTranslation();
  const forced = updateInfo.isForce;
  const version = updateInfo.version || t('forceUpdate.latestVersion');
  // Without an HTTPS address from the service, the download page offers the
  // package for this system.
  const downloadUrl = isHttpsAddress(updateInfo.downloadUrl) ? updateInfo.downloadUrl : PRODUCT_DOWNLOAD_PAGE;
  const dismissible = !forced && onDismiss !== undefined;

  const card: CSSProperties = {
    width: '90%',
    maxWidth: 520,
    padding: 28,
    borderRadius: 16,
    background: '#0f172a',
    color: '#f1f5f9',
    border: forced ? '2px solid #ef4444' : '1px solid var(--border-color, rgba(255, 255, 255, 0.12))',
    boxShadow: forced ? '0 20px 50px rgba(239, 68, 68, 0.35)' : '0 20px 40px rgba(0, 0, 0, 0.4)',
  };

  return (
    <div
      className="modal-backdrop force-update-backdrop"
      style={{ zIndex: 99999, background: 'rgba(3, 7, 18, 0.85)', backdropFilter: 'blur(8px)' }}
      onClick={(event) => {
        if (event.target === event.currentTarget && dismissible) onDismiss();
      }}
    >
      <div className="modal-card" role="alertdialog" aria-modal="true" style={card}>
        <div style={{ display: 'flex', gap: 14, alignItems: 'flex-start', marginBottom: 16 }}>
          <div
            aria-hidden="true"
            style={{
              width: 44,
              height: 44,
              borderRadius: 12,
              flex: 'none',
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
              fontSize: 22,
              background: forced ? 'rgba(239, 68, 68, 0.15)' : 'rgba(99, 102, 241, 0.15)',
            }}
          >
            {forced ? '🚨' : '🚀'}
          </div>
          <div>
            <div style={{ fontSize: '1.2rem', fontWeight: 700, color: forced ? '#fca5a5' : '#f1f5f9' }}>
              {forced ? t('forceUpdate.titleCritical') : t('forceUpdate.titleOptional')}
            </div>
            <div style={{ display: 'flex', gap: 8, alignItems: 'center', marginTop: 6 }}>
              <span
                className="force-update-version"
                style={{
                  fontSize: '0.8rem',
                  color: '#fff',
                  fontWeight: 600,
                  padding: '2px 8px',
                  borderRadius: 999,
                  background: forced ? '#dc2626' : '#4f46e5',
                }}
              >
                v{version}
              </span>
              {forced && (
                <span style={{ fontSize: '0.75rem', color: '#f87171', fontWeight: 600 }}>
                  {t('forceUpdate.mandatoryBadge')}
                </span>
              )}
            </div>
          </div>
        </div>
        <p style={{ fontSize: '0.9rem', color: '#cbd5e1', lineHeight: 1.6, margin: '0 0 16px' }}>
          {forced ? t('forceUpdate.criticalDesc') : t('forceUpdate.optionalDesc')}
        </p>
        {updateInfo.releaseNotes && (
          <div
            className="force-update-notes"
            style={{
              background: '#1e293b',
              borderRadius: 10,
              padding: 14,
              fontSize: '0.85rem',
              color: '#94a3b8',
              maxHeight: 150,
              overflowY: 'auto',
              whiteSpace: 'pre-wrap',
              border: '1px solid rgba(255, 255, 255, 0.08)',
              marginBottom: 18,
            }}
          >
            <div style={{ fontWeight: 600, color: '#e2e8f0', marginBottom: 6 }}>{t('forceUpdate.changelog')}</div>
            {updateInfo.releaseNotes}
          </div>
        )}
        <div style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
          <button
            type="button"
            className="primary-button"
            style={{
              padding: 12,
              fontSize: '0.95rem',
              fontWeight: 600,
              background: forced
                ? 'linear-gradient(135deg, #ef4444, #b91c1c)'
                : 'linear-gradient(135deg, #6366f1, #4f46e5)',
            }}
            onClick={() => void openExternalUrl(downloadUrl)}
          >
            ⬇️ {t('forceUpdate.downloadBtn', { version })}
          </button>
          <div style={{ display: 'flex', gap: 10 }}>
            <button
              type="button"
              className="secondary-button"
              style={{ flex: 1 }}
              onClick={() => void openExternalUrl(PRODUCT_WEBSITE)}
            >
              🌐 {t('forceUpdate.visitWebsite')}
            </button>
            {dismissible && (
              <button type="button" className="secondary-button" style={{ flex: 1 }} onClick={onDismiss}>
                {t('forceUpdate.later')}
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
