// @vitest-environment node
// @vitest-environment node
// Structured requests against the scripted model peer, one row per form of
// reply a real service sends: what reaches the user, and how many requests
// were sent for it.
import { createOpenAI } from '@ai-sdk/openai';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { z } from 'zod';
import { startScriptedPeer } from '../../../tests/peers/index.mjs';
import type { ScriptedFault } from '../../../tests/peers/index.mjs';
import i18n from '../app/i18n';
import { StructuredReplyError, describeLlmError, modelFailureDetails } from './errors';
import { withIdleTimeout, type ModelRequestBounds } from './idleTimeout';
import { MODEL_RETRY } from './retry';
import { generateStructured } from './structured';

const Outline = z.object({ title: z.string().min(1), chapters: z.array(z.object({ id: z.string() })).min(1) });
const GOOD = { title: 'T', chapters: [{ id: 'c1' }] };

let peer: Awaited<ReturnType<typeof startScriptedPeer>>;
const saved = { ...MODEL_RETRY };

beforeAll(async () => {
  await i18n.changeLanguage('en-US');
  peer = await startScriptedPeer();
  // The waits between attempts are the policy's; only their length is shortened here.
  Object.assign(MODEL_RETRY, { baseMs: 20 });
});
afterAll(async () => {
  Object.assign(MODEL_RETRY, saved);
  await peer.close();
});
beforeEach(() => peer.reset());

function model(bounds: ModelRequestBounds = { firstByteMs: 30_000, betweenChunksMs: 30_000, maxBodyBytes: 64 * 1024 }) {
  const fetch = withIdleTimeout((input, init) => globalThis.fetch(input, init), bounds);
  return createOpenAI({ apiKey: 'sk-test-0001', baseURL: `${peer.url}/v1`, fetch }).chat('deepseek-chat');
}

const ask = (bounds?: ModelRequestBounds) =>
  generateStructured({ model: model(bounds), schema: Outline, system: 's', prompt: 'p' });

const always = (fault: ScriptedFault) => peer.fault({ kind: 'other', times: 10, fault });

const HTML_PAGE = '<!DOCTYPE html><html><body><h1>Sign in to the proxy</h1></body></html>';

describe('a structured request against each form of reply', () => {
  // The short sentence every view shows, and the outline flow's longer text with what to do about it.
  it.each<[string, () => void, RegExp, RegExp, number]>([
    ['JSON of another shape, twice', () => always({ text: '{"name":"x","items":"none"}' }), /^The reply did not have the expected form \(title, chapters\) \(2 requests sent\)\.$/, /follows JSON instructions/, 2],
    ['JSON of the form with nothing in it', () => always({ text: '{"title":"","chapters":[{"id":"c1"}]}' }), /^The reply had the expected form but left its content empty \(title\) \(2 requests sent\)\.$/, /follows JSON instructions/, 2],
    ['an outline without chapters', () => always({ text: '{"title":"T","chapters":[]}' }), /^The reply held no chapters \(2 requests sent\)\.$/, /follows JSON instructions/, 2],
    ['chapters without ids', () => always({ text: '{"title":"T","chapters":[{"name":"a"}]}' }), /^The reply did not have the expected form \(chapters\.0\.id\) \(2 requests sent\)\.$/, /follows JSON instructions/, 2],
    ['prose, twice', () => always({ text: 'Sure, here is the outline you asked for.' }), /^The reply was not JSON \(2 requests sent\)\.$/, /follows JSON instructions/, 2],
    ['no text at all', () => always({ empty: true }), /^The reply was empty \(2 requests sent\)\.$/, /^The model returned no usable text \(details: the reply was empty \(2 requests sent\)\)\. Common causes/, 2],
    ['no choices', () => always({ noChoices: true }), /^The reply was empty \(2 requests sent\)\.$/, /^The model returned no usable text/, 2],
    ['a message without content', () => always({ nullContent: true }), /^The reply was empty \(2 requests sent\)\.$/, /^The model returned no usable text/, 2],
    ['a proxy’s web page', () => always({ raw: HTML_PAGE, contentType: 'text/html' }), /^The service answered with a web page instead of a model reply \(HTTP 200\)\.$/, /Check the API address \(Base URL\)/, 1],
    ['an empty body', () => always({ raw: '' }), /^The service’s answer was empty \(HTTP 200\)\.$/, /Check the API address/, 1],
    ['an error status with a message, every time', () => always({ status: 500, message: 'upstream overloaded' }), /^The model service answered HTTP 500: upstream overloaded \(3 requests sent\)\.$/, /try again in a while\.$/, 3],
    ['a refused key is not asked again', () => always({ status: 401, message: 'invalid api key' }), /^The model service refused the API key \(HTTP 401\): invalid api key\.$/, /Check the API key under Settings/, 1],
    ['a Retry-After past the longest wait', () => always({ status: 429, message: 'quota exhausted', retryAfter: 86400 }), /asked to wait 24 h, longer than the 60 s Quorvelant waits: quota exhausted\.$/, /Try again once that time has passed/, 1],
    ['a connection reset every time', () => always({ reset: true }), /^The service “DeepSeek” closed the connection without answering \(3 requests sent\)\.$/, /and any proxy in between\.$/, 3],
    ['a reply past the size bound', () => always({ oversize: 200_000 }), /^The reply was far longer than asked \(0\.6 MB\) and was refused \(2 requests sent\)\.$/, /choose another model\.$/, 2],
  ])('%s', async (_name, arrange, message, outlineText, requests) => {
    arrange();
    const failure = await ask().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(StructuredReplyError);
    expect((failure as Error).message).toMatch(message);
    expect(describeLlmError(failure)).toMatch(outlineText);
    expect(peer.requests).toHaveLength(requests);
  });

  it('waits as long as the service asks and then gets the object', async () => {
    peer.setScenario({ other: GOOD });
    peer.fault({ kind: 'other', fault: { status: 429, retryAfter: 1 } });
    await expect(ask()).resolves.toEqual(GOOD);
    const [limited, answered] = peer.requests;
    expect(answered.receivedAt - limited.receivedAt).toBeGreaterThanOrEqual(900);
  });

  it('gives a silent service one first-byte wait, not one per request', async () => {
    always({ stall: true });
    const failure = await ask({ firstByteMs: 1000, betweenChunksMs: 1000 }).catch((error: unknown) => error);
    expect((failure as Error).message).toBe('The model sent no answer within 1 s.');
    expect(peer.requests).toHaveLength(1);
  });

  it('keeps the wrong reply for the details, and asks again for a reply cut off at the output limit', async () => {
    always({ text: '{"title":"T","chapters":"none","secret":"raw words"}' });
    const failure = await ask().catch((error: unknown) => error);
    expect((failure as Error).message).not.toContain('raw words');
    expect(modelFailureDetails(failure)).toContain('raw words');

    peer.reset();
    peer.setScenario({ other: GOOD });
    peer.fault({ kind: 'other', fault: { truncate: true } });
    // Half a reply is never taken for the whole: the plain text request answers.
    await expect(ask()).resolves.toEqual(GOOD);
    expect(peer.requests).toHaveLength(2);
  });
});
