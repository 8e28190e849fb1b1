import { useTranslation } from 'react-i18next';
import { BOOK_LANGUAGE_OPTIONS } from '../../pipeline/languagePacks';

export interface SelectOption {
  value: string;
  label: string;
}

/** A labelled drop-down of the settings form and the outline editor. */
export function LabeledSelect({
  label,
  name,
  value,
  options,
  disabled,
  className = 'generation-field',
  onChange,
}: {
  label: string;
  name: string;
  value: string;
  options: readonly SelectOption[];
  disabled?: boolean;
  className?: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className={className}>
      <span>{label}</span>
      <select name={name} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The menu of the ten book languages. */
export function BookLanguageSelect(props: { value: string; disabled?: boolean; className?: string; onChange: (value: string) => void }) {
  const { t } = useTranslation();
  return <LabeledSelect label={t('generation.bookLanguage')} name="bookLanguage" options={BOOK_LANGUAGE_OPTIONS} {...props} />;
}
