import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, expect, it } from 'vitest';
import i18n from './i18n';
import { MODEL_IDLE_TIMEOUTS, withIdleTimeout } from '../llm/idleTimeout';
import { ModelProgressNotice } from './ModelWait';

beforeAll(() => i18n.changeLanguage('en-US'));
afterEach(cleanup);

it('says while a reply trickles in that it is coming slowly, though bytes keep coming, and nothing once it has ended', async () => {
  const saved = { ...MODEL_IDLE_TIMEOUTS };
  MODEL_IDLE_TIMEOUTS.slowWindowMs = 500;
  try {
    // A service that sends a byte every 50 ms until it is told to end.
    let ending = false;
    const body = new ReadableStream<Uint8Array>({
      async pull(stream) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        if (ending) stream.close();
        else stream.enqueue(new Uint8Array([32]));
      },
    });
    const send = withIdleTimeout(async () => new Response(body, { status: 200 }));
    render(<ModelProgressNotice />);
    const reading = (await send('http://model')).text();
    const said = await screen.findByTestId('model-slow', undefined, { timeout: 15_000 });
    expect(said.textContent).toMatch(/^The model’s reply is coming slowly \(\d+ bytes in the last 1 s\); if it stays this slow, it is given up\.$/);
    expect(screen.queryByTestId('model-waiting')).toBeNull();
    ending = true;
    await reading;
    await waitFor(() => expect(screen.queryByTestId('model-slow')).toBeNull(), { timeout: 15_000 });
  } finally {
    Object.assign(MODEL_IDLE_TIMEOUTS, saved);
  }
});
