// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { streamEndWatcher } from './streamEnd';

const encoder = new TextEncoder();

/** Whether the watcher, fed `text` cut at `at`, saw the stream's end. */
function ended(text: string, at: number): boolean {
  const watch = streamEndWatcher();
  watch.see(encoder.encode(text.slice(0, at)));
  watch.see(encoder.encode(text.slice(at)));
  return watch.ended;
}

const chunk = (finish: string) =>
  `data: {"choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":${finish}}]}\n\n`;

describe('the end of an event stream', () => {
  it.each([
    ['"[DONE]" alone', `${chunk('null')}data: [DONE]\n\n`, true],
    ['a finish reason without "[DONE]"', `${chunk('null')}${chunk('"stop"')}`, true],
    ['an Anthropic stop', 'event: message_delta\ndata: {"type":"message_delta","delta":{"stop_reason":"end_turn"}}\n\nevent: message_stop\ndata: {"type":"message_stop"}\n\n', true],
    ['text events only', `${chunk('null')}${chunk('null')}`, false],
    ['an Anthropic start whose stop reason is still null', 'event: message_start\ndata: {"type":"message_start","message":{"stop_reason":null}}\n\n', false],
  ])('%s, cut anywhere between two pieces', (_name, text, whole) => {
    for (let at = 0; at <= text.length; at++) expect(ended(text, at), `cut at ${at}`).toBe(whole);
  });
});
