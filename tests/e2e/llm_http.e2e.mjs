// The HTTP facility and the language-model client in the real application:
// the page's requests go through the host to loopback peers.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startOpenAiPeer } from '../peers/index.mjs';
import { bridgeCall, inPage, sleep, startSession, waitForApp, waitFor } from './support.mjs';

const KEY = 'sk-e2e-never-printed-0001';

describe('HTTP facility and language-model client', () => {
  let driver;
  let peer;

  before(async () => {
    peer = await startOpenAiPeer();
    driver = await startSession();
    await waitForApp(driver);
    await waitFor('the client loader', () => driver.executeScript('return !!window.__QUORVELANT_AUTOMATION__?.loadModelClient'));
    const loaded = await inPage(driver, 'await qv.loadModelClient();');
    assert.equal(loaded.ok, true, loaded.value);
  });

  after(async () => {
    if (driver) await driver.quit();
    if (peer) await peer.close();
  });

  it('refuses a scheme the facility does not handle', async () => {
    const result = await inPage(driver, `return qv.fetch('ftp://example.org/file.txt');`);
    assert.deepEqual([result.ok, result.value, result.name], [false, 'scheme ftp not supported', 'TypeError']);
  });

  it('repairs a structured reply cut short, through the configured provider', async () => {
    const config = {
      activeProviderId: 'custom',
      providers: {
        custom: { providerId: 'custom', apiKey: KEY, baseUrl: `${peer.url}/v1/`, model: 'deepseek-r1:14b', customModels: [] },
      },
    };
    const saved = await bridgeCall(driver, 'set_llm_config', { config });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    peer.script.push({ text: '```json\n{"title":"Book","chapters":[{"id":"c1"},{"id":"c2"},{"id":"c' });
    const result = await inPage(
      driver,
      `const select = await qv.createLanguageModel();
       const schema = qv.z.object({ title: qv.z.string(), chapters: qv.z.array(qv.z.object({ id: qv.z.string() })) });
       return qv.generateStructured({ model: select(qv.MODEL_ROLES.analysis), schema, system: 's', prompt: 'p' });`,
    );
    assert.deepEqual(result, { ok: true, value: { title: 'Book', chapters: [{ id: 'c1' }, { id: 'c2' }] } });
    const sent = peer.chatRequests().at(-1);
    // An R1 model of another service keeps its name; the schema becomes a JSON-object request.
    assert.equal(sent.body.model, 'deepseek-r1:14b');
    assert.deepEqual(sent.body.response_format, { type: 'json_object' });
    assert.equal(sent.headers['x-quorvelant-structured'], 'true');
    assert.equal(peer.sawKey(KEY), true);
    assert.equal(JSON.stringify(peer.log).includes(KEY), false);
  });

  it('fails promptly on an address nobody listens on, worded with the configured service', async () => {
    const closed = await startOpenAiPeer();
    const url = `${closed.url}/v1/models`;
    await closed.close();
    const started = Date.now();
    const result = await inPage(
      driver,
      `try { await qv.fetch(args[0], { headers: { Authorization: 'Bearer ' + args[1] } }); return 'answered'; }
       catch (e) { return [e.name, e.message.startsWith('Failed to fetch: '), qv.describeLlmError(e, '自定义 OpenAI 兼容')]; }`,
      url,
      KEY,
    );
    // A refused connection ends at once; a request left to hang would wait
    // for the 15 s connect bound. The margin is for a loaded machine.
    assert.ok(Date.now() - started < 12000);
    const [name, fromFetch, said] = result.value;
    assert.deepEqual([name, fromFetch], ['TypeError', true]);
    // Worded in the interface language (English here), with the host's reason in it and the service's own name.
    assert.equal(
      said,
      'Network connection failed (connection refused): 自定义 OpenAI 兼容 API could not be reached. Please check your network connection and proxy settings.',
    );
  });

  it('delivers streamed chunks one by one before the server finishes', async () => {
    peer.script.push({ chunks: ['one', 'two', 'three'], gate: true });
    const started = await inPage(
      driver,
      `window.__e2eStream = { pieces: [], done: false, error: null };
       const response = await qv.fetch(args[0], {
         method: 'POST',
         headers: { 'Content-Type': 'application/json' },
         body: JSON.stringify({ model: 'gpt-4o', stream: true, messages: [{ role: 'user', content: 'hi' }] }),
       });
       const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
       (async () => {
         try {
           for (;;) {
             const { value, done } = await reader.read();
             if (done) break;
             window.__e2eStream.pieces.push(value);
           }
           window.__e2eStream.done = true;
         } catch (e) { window.__e2eStream.error = String(e); }
       })();
       return [response.status, response.headers.get('content-type')];`,
      `${peer.url}/v1/chat/completions`,
    );
    assert.deepEqual(started, { ok: true, value: [200, 'text/event-stream'] });
    const entry = peer.chatRequests().at(-1);
    const seen = () => driver.executeScript('return window.__e2eStream.pieces.join("")');
    for (const [i, word] of ['one', 'two', 'three'].entries()) {
      await waitFor(`chunk ${word}`, async () => (await seen()).includes(`"content":"${word}"`));
      if (i < 2) {
        assert.equal(entry.finished, false, `the server is still streaming after ${word}`);
        peer.script.release();
      }
    }
    await waitFor('the end of the stream', () => driver.executeScript('return window.__e2eStream.done'));
    assert.match(await seen(), /data: \[DONE\]/);
  });

  it('an abort mid-stream stops the request on the server too', async () => {
    peer.script.push({ chunks: ['first', 'never'], gate: true });
    const result = await inPage(
      driver,
      `const controller = new AbortController();
       const response = await qv.fetch(args[0], {
         method: 'POST',
         body: JSON.stringify({ model: 'gpt-4o', stream: true, messages: [] }),
         signal: controller.signal,
       });
       const reader = response.body.getReader();
       const first = new TextDecoder().decode((await reader.read()).value);
       controller.abort();
       try { await reader.read(); return ['read after abort', first]; }
       catch (e) { return [e.name, first]; }`,
      `${peer.url}/v1/chat/completions`,
    );
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value[0], 'AbortError');
    assert.match(result.value[1], /first/);
    const entry = peer.chatRequests().at(-1);
    await waitFor('the server to see the connection closed', () => entry.closedEarly, 5000);
    peer.script.release(); // lets the peer's handler end
  });
});
