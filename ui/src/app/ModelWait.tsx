// What a view says while a model request it waits for is slow: nothing has
// come for a while, or the reply trickles in. Read from the requests in flight
// every second.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { longestModelWaitMs, slowModelReply } from '../llm/idleTimeout';

/** After this long without a byte from the model, the banner says the request is waiting. */
export const MODEL_WAIT_NOTICE_MS = 5000;

/** Seconds the longest model request in flight has waited without a byte, once past the notice bound; else null. */
export function useModelWait(): number | null {
  const [waited, setWaited] = useState(0);
  useEffect(() => {
    const timer = window.setInterval(() => setWaited(longestModelWaitMs()), 1000);
    return () => window.clearInterval(timer);
  }, []);
  return waited >= MODEL_WAIT_NOTICE_MS ? Math.floor(waited / 1000) : null;
}

/** The reply in flight that is coming slowly (its bytes in the last seconds), checked every second; else null. */
export function useSlowModelReply(): { bytes: number; seconds: number } | null {
  const [slow, setSlow] = useState<{ bytes: number; seconds: number } | null>(null);
  useEffect(() => {
    const timer = window.setInterval(() => {
      const next = slowModelReply();
      setSlow((prev) => (prev?.bytes === next?.bytes && prev?.seconds === next?.seconds ? prev : next));
    }, 1000);
    return () => window.clearInterval(timer);
  }, []);
  return slow;
}

/** What a view says while a model request it waits for has sent nothing for a while. */
export function ModelWaitNotice({ seconds }: { seconds: number }) {
  const { t } = useTranslation();
  return (
    <span className="global-pipeline-waiting" data-testid="model-waiting">
      {t('pipeline.waitingForModel', { seconds })}
    </span>
  );
}

/**
 * What a view says while it waits for a model request: that its reply is
 * coming slowly (a trickle, which resets no wait), or that nothing has come
 * for a while (before the reply, or stalled in its middle); else nothing.
 */
export function ModelProgressNotice() {
  const { t } = useTranslation();
  const waiting = useModelWait();
  const slow = useSlowModelReply();
  if (slow) {
    return (
      <span className="global-pipeline-waiting" data-testid="model-slow">
        {t('messages.llm.comingSlowly', { ...slow, count: slow.bytes })}
      </span>
    );
  }
  return waiting === null ? null : <ModelWaitNotice seconds={waiting} />;
}
