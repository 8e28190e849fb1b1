// A notice above a view: one or two sentences, an optional details toggle
// (for a model's raw reply or validation errors), and a close button. Its
// height is bounded, so a long text scrolls inside it and never pushes the
// view it sits on out of sight; a failure is never dressed as a success.
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export type NoticeTone = 'error' | 'warning' | 'success';

export interface NoticeProps {
  tone: NoticeTone;
  children: ReactNode;
  /** Longer text shown only on request. */
  details?: string | null;
  /** Shows the close button. */
  onClose?: () => void;
  className?: string;
  testId?: string;
}

export function Notice({ tone, children, details, onClose, className, testId }: NoticeProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div
      className={`notice ${tone}-banner${className ? ` ${className}` : ''}`}
      role={tone === 'error' ? 'alert' : 'status'}
      data-testid={testId}
      data-tone={tone}
    >
      <div className="notice-body">
        <div className="notice-text">{children}</div>
        {details && (
          <>
            <button type="button" className="notice-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
              {open ? t('common.hideDetails') : t('common.viewDetails')}
            </button>
            {open && <pre className="notice-details">{details}</pre>}
          </>
        )}
      </div>
      {onClose && (
        <button type="button" className="notice-close" aria-label={t('common.close')} title={t('common.close')} onClick={onClose} />
      )}
    </div>
  );
}
