// The current fingerprint (tree hash) of the projects books were written
// from, so that "Source Changed" follows the source as it is now and the hash
// each book stores, not a scan taken when a project was opened. Looked at
// again whenever the window regains the focus (the user changed the source
// elsewhere) and whenever the books change (a rewrite stored a new hash).
import { useEffect, useMemo, useRef, useState } from 'react';
import { sourceFingerprint } from '../api/commands';
import type { BookSummary } from '../api/types';
import { BOOKS_CHANGED_EVENT } from '../pipeline/generationState';
import { isBookStale, normalizeSourcePath } from './bookHelpers';

/** The current fingerprints of these project folders, by normalised path; a folder that cannot be read has none. */
export function useSourceFingerprints(sourcePaths: readonly (string | null | undefined)[]): ReadonlyMap<string, string> {
  const [hashes, setHashes] = useState<ReadonlyMap<string, string>>(() => new Map());
  // What is shown, as the answers find it.
  const shown = useRef(hashes);
  // Distinct folders, as one key so that an equal list does not ask again.
  const folders = useMemo(
    () => [...new Map(sourcePaths.filter((path): path is string => !!path).map((path) => [normalizeSourcePath(path), path])).values()],
    [sourcePaths],
  );
  const key = folders.map(normalizeSourcePath).join('\n');

  // Looking again draws nothing: the view is drawn again only when a
  // fingerprint changed (a window that regains the focus is often a large
  // view that the user comes back to).
  useEffect(() => {
    let live = true;
    // Only the answer to the latest look at a folder is taken (answers may come out of order).
    const latest = new Map<string, number>();
    const look = () => {
      for (const folder of folders) {
        const id = normalizeSourcePath(folder);
        const asked = (latest.get(id) ?? 0) + 1;
        latest.set(id, asked);
        void sourceFingerprint(folder)
          .catch(() => null)
          .then((hash) => {
            if (!live || latest.get(id) !== asked) return;
            const known = shown.current;
            if ((hash ?? undefined) === known.get(id)) return;
            const next = new Map(known);
            if (hash) next.set(id, hash);
            else next.delete(id);
            shown.current = next;
            setHashes(next);
          });
      }
    };
    // A chapter saved changes no hash: only the other changes of a book are looked at again for.
    const again = (event: Event) => {
      if ((event as CustomEvent<{ change?: string } | null>).detail?.change !== 'chapter') look();
    };
    look();
    window.addEventListener('focus', again);
    window.addEventListener(BOOKS_CHANGED_EVENT, again);
    return () => {
      live = false;
      window.removeEventListener('focus', again);
      window.removeEventListener(BOOKS_CHANGED_EVENT, again);
    };
    // The folders are followed through their key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  return hashes;
}

/** Whether a book was written from another source than its project holds now (unknown: not stale). */
export function isSourceChanged(book: Pick<BookSummary, 'sourceHash' | 'sourcePath'>, current: ReadonlyMap<string, string>): boolean {
  return isBookStale(book, { sourceHash: current.get(normalizeSourcePath(book.sourcePath)) ?? '' });
}
