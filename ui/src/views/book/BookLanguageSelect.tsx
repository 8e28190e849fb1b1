import { useTranslation } from 'react-i18next';
import { BOOK_LANGUAGE_OPTIONS } from '../../pipeline/languagePacks';

/** The labelled menu of the ten book languages. */
export function BookLanguageSelect({
  value,
  disabled,
  className = 'generation-field',
  onChange,
}: {
  value: string;
  disabled?: boolean;
  className?: string;
  onChange: (value: string) => void;
}) {
  const { t } = useTranslation();
  return (
    <label className={className}>
      <span>{t('generation.bookLanguage')}</span>
      <select name="bookLanguage" value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {BOOK_LANGUAGE_OPTIONS.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}
