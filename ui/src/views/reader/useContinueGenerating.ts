// The reader's "continue writing" button: asks for a full run of the book
// (or for a model first, when none is set up) and stays busy until the run
// has started or failed.
import { getApiKeyStatus } from '../../api/commands';
import type { BookSummary } from '../../api/types';
import { requestOpenSettings } from '../../app/windows';
import { requestRunFullBook } from '../../pipeline/runRequest';
import { useRunRequestBusy } from './RunFailureBanner';

export function useContinueGenerating(bookSummary: BookSummary, runFailures: number, onReload?: () => void) {
  const { busy, begin, end } = useRunRequestBusy(runFailures);

  const continueGenerating = async () => {
    begin();
    try {
      const status = await getApiKeyStatus();
      if (!status?.configured) {
        await requestOpenSettings({ tab: 'model' });
        return;
      }
      await requestRunFullBook(bookSummary);
      onReload?.();
    } catch (error) {
      console.error('Failed to request full book run:', error);
    } finally {
      end();
    }
  };

  return { busy, continueGenerating };
}
