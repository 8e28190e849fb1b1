// Whether the source changed since the book was written, and which chapters that touches.
import { useEffect, useState } from 'react';
import { detectIncrementalChanges } from '../../api/commands';
import type { IncrementalChangeReport } from '../../api/types';

/**
 * The change report of a book against its source, or null when no chapter is
 * affected. Checked again once the book records another source (its chapters
 * were rewritten), so a reload after the rewrite clears the notice.
 */
export function useChangeReport(bookPath: string, sourcePath: string, recordedSource: string | undefined) {
  const [report, setReport] = useState<IncrementalChangeReport | null>(null);
  useEffect(() => {
    if (!sourcePath || !bookPath) return;
    let live = true;
    detectIncrementalChanges(bookPath, sourcePath)
      .then((answer) => {
        if (live) setReport(answer?.affectedChapterIds?.length > 0 ? answer : null);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [bookPath, sourcePath, recordedSource]);
  return report;
}
