import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { inferenceBadge } from './chapterText';

/** The expandable mark of the model's own conclusion, with the drawer that explains what it means. */
export function InferenceBlock({ children }: { children?: ReactNode }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const hasLabel = children !== undefined && children !== null && !(Array.isArray(children) && children.length === 0);
  const points: [string, string][] = [
    ['chapterPreview.inferencePoint1Name', 'chapterPreview.inferencePoint1Text'],
    ['chapterPreview.inferencePoint2Name', 'chapterPreview.inferencePoint2Text'],
    ['chapterPreview.inferencePoint3Name', 'chapterPreview.inferencePoint3Text'],
  ];
  return (
    <span className="inference-block">
      <button
        type="button"
        className={open ? 'inference-mark-interactive active' : 'inference-mark-interactive'}
        title={t('chapterPreview.inferenceTooltip')}
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
      >
        💡 {hasLabel ? children : inferenceBadge(i18n.language)} {open ? '▴' : '▾'}
      </button>
      {open && (
        <span className="inference-drawer" role="note">
          <span className="inference-drawer-head">
            <strong>{t('chapterPreview.inferenceDrawerTitle')}</strong>
            <span className="inference-drawer-tag">{t('chapterPreview.inferenceDrawerTag')}</span>
          </span>
          <span className="inference-drawer-lead">
            {t('chapterPreview.inferenceLeadBefore')}
            <strong>{t('chapterPreview.inferenceLeadBold')}</strong>
            {t('chapterPreview.inferenceLeadAfter')}
          </span>
          {points.map(([name, text]) => (
            <span key={name} className="inference-drawer-point">
              • <strong>{t(name)}</strong>
              {t(text)}
            </span>
          ))}
          <span className="inference-drawer-tip">{t('chapterPreview.inferenceTip')}</span>
        </span>
      )}
    </span>
  );
}
