import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { sampleBookTitles } from '../api/sample';

export const ONBOARDING_STORAGE_KEY = 'qvl_onboarding_completed_v1';

export function isOnboardingCompleted(): boolean {
  try {
    return window.localStorage.getItem(ONBOARDING_STORAGE_KEY) === 'true';
  } catch {
    return false;
  }
}

export function markOnboardingCompleted(): void {
  try {
    window.localStorage.setItem(ONBOARDING_STORAGE_KEY, 'true');
  } catch {
    // storage failures are ignored
  }
}

export interface OnboardingGuideProps {
  isOpen: boolean;
  onClose: () => void;
  onOpenSettings: () => void;
  onOpenProjectDialog: () => void;
  onOpenSampleBook: () => void;
}

/** The first-run guide: three steps, the sample book call-out and a do-not-show-again box. */
export function OnboardingGuide({ isOpen, onClose, onOpenSettings, onOpenProjectDialog, onOpenSampleBook }: OnboardingGuideProps) {
  const { t, i18n } = useTranslation();
  const [dontShowAgain, setDontShowAgain] = useState(true);
  if (!isOpen) return null;

  const leave = (callback: () => void) => () => {
    if (dontShowAgain) markOnboardingCompleted();
    callback();
  };

  const steps = [
    { n: 1, color: 'indigo', icon: '🔑' },
    { n: 2, color: 'cyan', icon: '📂' },
    { n: 3, color: 'emerald', icon: '📖' },
  ] as const;

  return (
    <div className="onboarding-overlay" onClick={leave(onClose)}>
      <div
        className="onboarding-modal-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="onboarding-title"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="onboarding-header">
          <span className="onboarding-badge">
            <span aria-hidden="true">🧭</span> {t('onboarding.badge')}
          </span>
          <h2 id="onboarding-title" className="onboarding-title">
            {t('onboarding.title')}
          </h2>
          <p className="onboarding-subtitle">{t('onboarding.subtitle')}</p>
          <button type="button" className="onboarding-close-btn" aria-label={t('common.close')} onClick={leave(onClose)}>
            ✕
          </button>
        </div>
        <div className="onboarding-steps-grid">
          {steps.map(({ n, color, icon }) => (
            <div key={n} className="onboarding-step-card">
              <span className="onboarding-step-pill">{t(`onboarding.step${n}`)}</span>
              <div className={`step-icon-wrap ${color}`} aria-hidden="true">
                {icon}
              </div>
              <h3 className="onboarding-step-title">{t(`onboarding.step${n}Title`)}</h3>
              <p className="onboarding-step-desc">{t(`onboarding.step${n}Desc`)}</p>
              {n === 1 && (
                <button type="button" className="step-link-btn" onClick={leave(onOpenSettings)}>
                  {t('onboarding.step1Btn')} →
                </button>
              )}
              {n === 2 && (
                <button type="button" className="step-link-btn" onClick={leave(onOpenProjectDialog)}>
                  {t('onboarding.step2Btn')} →
                </button>
              )}
              {n === 3 && (
                <span className="step-badge-ready">
                  <span aria-hidden="true">⚙️</span> {t('onboarding.step3Badge')}
                </span>
              )}
            </div>
          ))}
        </div>
        <div className="onboarding-sample-callout">
          <div className="onboarding-sample-info">
            <div className="onboarding-sample-pills">
              <span className="sample-pill-green">{t('onboarding.sampleTag')}</span>
              <span className="sample-pill-subtle">{t('onboarding.sampleSubtag')}</span>
            </div>
            <h3 className="onboarding-sample-title">{sampleBookTitles(i18n.language).title}</h3>
            <p className="onboarding-sample-desc">{t('onboarding.sampleDesc')}</p>
            <ul className="onboarding-sample-features">
              <li>📖 {t('onboarding.sampleFeature1')}</li>
              <li>⚡ {t('onboarding.sampleFeature2')}</li>
              <li>🧠 {t('onboarding.sampleFeature3')}</li>
              <li>📊 {t('onboarding.sampleFeature4')}</li>
            </ul>
          </div>
          <button type="button" className="sample-read-cta-btn" onClick={leave(onOpenSampleBook)}>
            <span aria-hidden="true">📘</span> {t('onboarding.sampleReadBtn')} →
          </button>
        </div>
        <div className="onboarding-footer">
          <label className="onboarding-dont-show">
            <input type="checkbox" checked={dontShowAgain} onChange={(event) => setDontShowAgain(event.target.checked)} />
            <span>{t('onboarding.dontShowAgain')}</span>
          </label>
          <button type="button" className="secondary-button" onClick={leave(onClose)}>
            {t('onboarding.enterHome')}
          </button>
        </div>
      </div>
    </div>
  );
}
