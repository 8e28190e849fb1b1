import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CrossIcon, ExternalLinkIcon } from './icons';
import { legalDocumentsFor, openLegalPageOnline, type LegalDocId } from './legalDocuments';
import './settings.css';

export interface LegalDocumentViewerProps {
  docId: string | null;
  onClose: () => void;
}

/** A modal with the user agreement and the privacy policy. */
export function LegalDocumentViewer({ docId, onClose }: LegalDocumentViewerProps) {
  const { t, i18n } = useTranslation();
  const [shown, setShown] = useState<string>('terms');

  useEffect(() => {
    if (docId) setShown(docId);
  }, [docId]);

  useEffect(() => {
    if (!docId) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [docId, onClose]);

  if (!docId) return null;

  const docs = legalDocumentsFor(i18n.language);
  const doc = docs[shown as LegalDocId] ?? docs.terms;
  const tabs: [LegalDocId, string, string][] = [
    ['terms', '📄', docs.terms.title || t('legalPolicy.terms', { defaultValue: '用户协议' })],
    ['privacy', '🔒', docs.privacy.title || t('legalPolicy.privacy', { defaultValue: '隐私政策' })],
  ];

  return (
    <div className="legal-modal-overlay" role="dialog" aria-modal="true" aria-labelledby="legal-modal-title" onClick={onClose}>
      <div className="legal-modal-card" onClick={(e) => e.stopPropagation()}>
        <div className="legal-modal-header">
          <div className="legal-modal-tabs">
            {tabs.map(([id, icon, title]) => (
              <button
                key={id}
                type="button"
                className={`legal-modal-tab-btn${doc === docs[id] ? ' active' : ''}`}
                onClick={() => setShown(id)}
              >
                <span className="legal-tab-icon">{icon}</span> {title}
              </button>
            ))}
          </div>
          <div className="legal-modal-actions">
            <button
              type="button"
              className="legal-modal-link-btn"
              title={t('legalPolicy.openBrowserHint', { defaultValue: '在默认浏览器中打开官方网页' })}
              onClick={() => void openLegalPageOnline(doc.sitePath)}
            >
              {t('legalPolicy.viewOnline', { defaultValue: '官网查看' })} <ExternalLinkIcon size={13} />
            </button>
            <button
              type="button"
              className="legal-modal-close-btn"
              title={t('legalPolicy.closeTip', { defaultValue: '关闭窗口 (Esc)' })}
              aria-label={t('legalPolicy.closeTip', { defaultValue: '关闭窗口 (Esc)' })}
              onClick={onClose}
            >
              <CrossIcon size={16} />
            </button>
          </div>
        </div>
        <div className="legal-modal-body">
          <div className="legal-modal-doc-header">
            <h2 id="legal-modal-title" className="legal-modal-title">
              {doc.title}
            </h2>
            <p className="legal-modal-updated">{doc.updated}</p>
          </div>
          <div className="legal-modal-sections">
            {doc.sections.map((section) => (
              <section key={section.heading} className="legal-section-block">
                <h3 className="legal-section-heading">{section.heading}</h3>
                <div className="legal-section-paragraphs">
                  {section.paragraphs.map((p) => (
                    <p key={p} className="legal-section-para">
                      {p}
                    </p>
                  ))}
                </div>
              </section>
            ))}
          </div>
        </div>
        <div className="legal-modal-footer">
          <span className="legal-modal-footer-hint">
            {t('legalPolicy.questions', { defaultValue: '如对上述条款有任何疑问，可随时通过“使用反馈”联系我们。' })}
          </span>
          <button type="button" className="primary-button" onClick={onClose}>
            {t('legalPolicy.understood', { defaultValue: '我已了解并关闭' })}
          </button>
        </div>
      </div>
    </div>
  );
}
