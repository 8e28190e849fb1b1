import { useEffect, useState, type FormEvent } from 'react';
import i18next from 'i18next';
import { useTranslation } from 'react-i18next';
import { feedbackSubmit } from '../../api/commands';
import { errorText } from '../../api/invoke';
import '../settings/settings.css';
import { accountErrorText } from './hostErrors';
import { keyed, noticeText, worded, type NoticeText } from '../../app/notices';

const MIN_TITLE = 4;
const MIN_DETAILS = 10;
const COOLDOWN_AFTER_SUCCESS = 60;
const ENOUGH_COLOR = '#10b981';
const NOT_ENOUGH_COLOR = '#94a3b8';
/** A waiting time named by the service in a refusal, e.g. "请等待 45 秒" or "wait 5s". */
const WAIT_PATTERN = /(?:请等待|wait)\s*(\d+)\s*(?:秒|s)/i;

const CATEGORIES = [
  ['bug', 'feedback.catBug'],
  ['feature', 'feedback.catFeature'],
  ['book_quality', 'feedback.catQuality'],
  ['billing', 'setupTexts.feedbackCatAccount'],
  ['other', 'feedback.catOther'],
] as const;

function Counter({ length, needed }: { length: number; needed: number }) {
  return (
    <span className="feedback-counter" style={{ color: length >= needed ? ENOUGH_COLOR : NOT_ENOUGH_COLOR }}>
      {length} / {needed}
    </span>
  );
}

/** The feedback tab's form: sends the user's report with length checks and a cooling-off period. */
export function FeedbackForm() {
  const { t } = useTranslation();
  const [category, setCategory] = useState('bug');
  const [title, setTitle] = useState('');
  const [details, setDetails] = useState('');
  const [contact, setContact] = useState('');
  const [attachLogs, setAttachLogs] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [cooldown, setCooldown] = useState(0);
  // Kept as what they say, so the lines on screen follow a language switch.
  const [success, setSuccess] = useState<NoticeText | null>(null);
  const [error, setError] = useState<NoticeText | null>(null);

  useEffect(() => {
    if (cooldown <= 0) return undefined;
    const timer = window.setTimeout(() => setCooldown((left) => Math.max(0, left - 1)), 1000);
    return () => window.clearTimeout(timer);
  }, [cooldown]);

  const trimmedTitle = title.trim();
  const trimmedDetails = details.trim();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setSuccess(null);
    if (trimmedTitle.length < MIN_TITLE) {
      setError(keyed('feedback.titleTooShort'));
      return;
    }
    if (trimmedDetails.length < MIN_DETAILS) {
      setError(keyed('feedback.bodyTooShort'));
      return;
    }
    setSubmitting(true);
    try {
      await feedbackSubmit({
        category,
        title: trimmedTitle,
        body: trimmedDetails,
        contact: contact.trim() || undefined,
        attachLogs,
      });
      setTitle('');
      setDetails('');
      setCooldown(COOLDOWN_AFTER_SUCCESS);
      setSuccess(keyed('feedback.successMsg'));
    } catch (failure) {
      const said = errorText(failure);
      setError(worded(() => accountErrorText(said, i18next.t)));
      const wait = WAIT_PATTERN.exec(accountErrorText(said, t));
      if (wait) setCooldown(Number.parseInt(wait[1], 10));
    } finally {
      setSubmitting(false);
    }
  };

  const label = submitting
    ? t('feedback.submitting')
    : cooldown > 0
      ? t('feedback.cooldown', { seconds: cooldown })
      : t('feedback.submitBtn');

  return (
    <section className="panel feedback-form">
      <h2>{t('feedback.title')}</h2>
      <p className="muted">{t('feedback.desc')}</p>
      <form className="feedback-form-body" onSubmit={(event) => void submit(event)} noValidate>
        <div className="settings-input-group">
          <label className="stack-label">
            {t('feedback.category')}
            <select value={category} onChange={(e) => setCategory(e.target.value)}>
              {CATEGORIES.map(([value, key]) => (
                <option key={value} value={value}>
                  {t(key)}
                </option>
              ))}
            </select>
          </label>
        </div>

        <div className="settings-input-group">
          <div className="settings-label-row">
            <label htmlFor="feedback-title">{t('feedback.fieldTitle')}</label>
            <Counter length={trimmedTitle.length} needed={MIN_TITLE} />
          </div>
          <input
            id="feedback-title"
            type="text"
            value={title}
            maxLength={80}
            placeholder={t('feedback.titlePlaceholder')}
            onChange={(e) => setTitle(e.target.value)}
          />
        </div>

        <div className="settings-input-group">
          <div className="settings-label-row">
            <label htmlFor="feedback-details">{t('feedback.fieldDetails')}</label>
            <Counter length={trimmedDetails.length} needed={MIN_DETAILS} />
          </div>
          <textarea
            id="feedback-details"
            rows={6}
            value={details}
            maxLength={4000}
            placeholder={t('feedback.detailsPlaceholder')}
            onChange={(e) => setDetails(e.target.value)}
          />
        </div>

        <div className="settings-input-group">
          <label className="stack-label">
            {t('feedback.contact')}
            <input
              type="text"
              value={contact}
              maxLength={50}
              placeholder={t('feedback.contactPlaceholder')}
              onChange={(e) => setContact(e.target.value)}
            />
          </label>
        </div>

        <label className="feedback-check-row">
          <input type="checkbox" checked={attachLogs} onChange={(e) => setAttachLogs(e.target.checked)} />
          <span>{t('feedback.diagnostics')}</span>
        </label>

        <div className="button-row">
          <button type="submit" className="primary-button" disabled={submitting || cooldown > 0}>
            {label}
          </button>
        </div>

        {error && <div className="error-banner">{noticeText(error, t)}</div>}
        {!error && success && <p className="feedback-success-text">{noticeText(success, t)}</p>}
      </form>
    </section>
  );
}
