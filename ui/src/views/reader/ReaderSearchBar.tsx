// The field that searches the book, under the reader's toolbar.
import { useTranslation } from 'react-i18next';
import type { BookSearch } from './useBookSearch';

export function ReaderSearchBar({ search }: { search: BookSearch }) {
  const { t } = useTranslation();
  return (
    <div className="reader-search">
      <input
        ref={search.inputRef}
        type="search"
        value={search.text}
        placeholder={t('bookReader.searchPlaceholder')}
        aria-label={t('bookReader.searchPlaceholder')}
        onChange={(event) => search.setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') void search.runSearch();
          if (event.key === 'Escape') search.setOpen(false);
        }}
      />
      <button type="button" aria-label={t('bookReader.runSearch')} title={t('bookReader.runSearch')} onClick={() => void search.runSearch()}>
        {search.searching ? '…' : '→'}
      </button>
    </div>
  );
}
