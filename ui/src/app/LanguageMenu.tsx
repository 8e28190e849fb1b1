import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UI_LANGUAGES, changeUiLanguage, type UiLanguage } from './i18n';

/** The entry for the library's language: exact code, else same primary subtag, else the first. */
export function currentLanguageEntry(language: string | undefined): UiLanguage {
  const code = language || 'zh-CN';
  const primary = code.split('-')[0].toLowerCase();
  return (
    UI_LANGUAGES.find((entry) => entry.code === code) ??
    UI_LANGUAGES.find((entry) => entry.code.toLowerCase().startsWith(primary)) ??
    UI_LANGUAGES[0]
  );
}

export interface LanguageMenuProps {
  className?: string;
  placement?: 'top' | 'bottom';
}

export function LanguageMenu({ className = '', placement = 'top' }: LanguageMenuProps) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const wrapperRef = useRef<HTMLDivElement>(null);
  const current = currentLanguageEntry(i18n.language);
  const title = t('common.language');

  useEffect(() => {
    if (!open) return undefined;
    const onMouseDown = (event: MouseEvent) => {
      if (wrapperRef.current && !wrapperRef.current.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('mousedown', onMouseDown);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  const choose = (code: string) => {
    void changeUiLanguage(code);
    setOpen(false);
  };

  return (
    <div ref={wrapperRef} className={`language-toggle-wrapper ${className}`.trim()}>
      <button
        type="button"
        className={open ? 'language-toggle-btn open' : 'language-toggle-btn'}
        title={title}
        aria-label={title}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((value) => !value)}
      >
        <span className="language-toggle-flag">{current.flag}</span>
        <span className="language-toggle-name">{current.nativeName}</span>
        <span className={open ? 'language-toggle-arrow rotated' : 'language-toggle-arrow'}>▼</span>
      </button>
      {open && (
        <div className={`language-toggle-dropdown placement-${placement}`} role="listbox" aria-label={title}>
          <div className="language-toggle-header">{title}</div>
          {UI_LANGUAGES.map((entry) => {
            const selected = entry.code === current.code;
            return (
              <button
                key={entry.code}
                type="button"
                role="option"
                aria-selected={selected}
                className={selected ? 'language-toggle-option selected' : 'language-toggle-option'}
                onClick={() => choose(entry.code)}
              >
                <span className="language-toggle-option-main">
                  <span className="language-toggle-flag">{entry.flag}</span>
                  <span className="language-toggle-name">{entry.nativeName}</span>
                </span>
                {selected && <span className="language-toggle-check">✓</span>}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
