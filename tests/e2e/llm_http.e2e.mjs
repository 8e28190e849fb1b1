// The HTTP facility and the language-model client in the real application:
// the page's requests go through the host to loopback peers, and a failed
// request is worded for its cause from what the host's client tells.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startOpenAiPeer, startScriptedPeer } from '../peers/index.mjs';
import { bridgeCall, bridgeOk, inPage, sleep, startSession, useScriptedModel, waitForApp, waitFor } from './support.mjs';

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
      'Could not connect to the service “自定义 OpenAI 兼容” (connection refused). Check that the service is running and that its API address (Base URL) under Settings → AI model is right.',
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

  // Each failure as the host's client meets it, then its text in English, German and Japanese:
  // the cause and what to do; the empty-reply text only for a reply that held no text.
  // (A reply refused for its size is left to the client's own tests: sending
  // megabytes through the host costs this suite tens of seconds.)
  const CAUSES = [
    ['a refused key', { status: 401, message: 'invalid api key' }, [
      /^The model service refused the API key \(HTTP 401\): invalid api key \(1 request sent\)\. Check the API key under Settings/,
      /^Der Modelldienst hat den API-Schlüssel abgelehnt \(HTTP 401\): invalid api key \(1 Anfrage gesendet\)\. Prüfen Sie den API-Schlüssel/,
      /^モデルサービスが API キーを拒否しました（HTTP 401）：invalid api key（送信したリクエスト：1 件）。/]],
    ['a service in trouble every time', { status: 500, message: 'upstream overloaded' }, [
      /^The model service answered HTTP 500: upstream overloaded \(3 requests sent\)\. The service is unavailable or overloaded/,
      /^Der Modelldienst antwortete mit HTTP 500: upstream overloaded \(3 Anfragen gesendet\)\./,
      /^モデルサービスが HTTP 500 を返しました：upstream overloaded（送信したリクエスト：3 件）。/]],
    ['a wait asked for a day', { status: 429, message: 'quota exhausted', retryAfter: 86400 }, [
      /^The model service is limiting requests and asked to wait 24 h, longer than the 60 s Quorvelant waits: quota exhausted \(1 request sent\)\. Try again once that time has passed/,
      /24 Std\. zu warten – länger als die 60 s, die Quorvelant wartet: quota exhausted \(1 Anfrage gesendet\)\./,
      /24 時間 の待機を求めていますが、Quorvelant が待つ上限 60 秒 を超えています：quota exhausted（送信したリクエスト：1 件）。/]],
    ['a proxy’s web page', { raw: '<!DOCTYPE html><html><body>Sign in</body></html>', contentType: 'text/html' }, [
      /^The service answered with a web page instead of a model reply \(HTTP 200\) \(1 request sent\)\. Check the API address/,
      /^Der Dienst antwortete mit einer Webseite statt mit einer Modellantwort \(HTTP 200\) \(1 Anfrage gesendet\)\./,
      /^サービスがモデルの応答ではなくウェブページを返しました（HTTP 200）（送信したリクエスト：1 件）。/]],
    ['an empty body', { raw: '' }, [
      /^The service’s answer was empty \(HTTP 200\) \(1 request sent\)\. Check the API address/,
      /HTTP 200/,
      /HTTP 200/]],
    ['JSON of another shape', { text: '{"name":"ledger","items":"none"}' }, [
      /^The reply did not have the expected form \(title, chapters\) \(2 requests sent\)\. Try again; if it keeps happening, choose a model that follows JSON/,
      /^Die Antwort hatte nicht die erwartete Form \(title, chapters\) \(2 Anfragen gesendet\)\./,
      /（title, chapters）/]],
    ['an outline without chapters', { text: '{"title":"T","chapters":[]}' }, [
      /^The reply held no chapters \(2 requests sent\)\. Try again/,
      /^Die Antwort enthielt keine Kapitel \(2 Anfragen gesendet\)\./,
      /^応答に章が一つもありませんでした（送信したリクエスト：2 件）。/]],
    ['a reset before any byte', { reset: true }, [
      /^The service “Custom \(OpenAI Compatible\)” closed the connection without answering \(3 requests sent\)\. Check the API address/,
      /^Der Dienst „Benutzerdefiniert \(OpenAI-kompatibel\)“ hat die Verbindung ohne Antwort geschlossen \(3 Anfragen gesendet\)\./,
      /が応答せずに接続を閉じました（送信したリクエスト：3 件）。/]],
    ['a connection broken mid-body', { cut: true }, [
      /^The connection broke while the reply was arriving \(3 requests sent\)\. The service is unavailable/,
      /^Die Verbindung brach ab, während die Antwort eintraf \(3 Anfragen gesendet\)\./,
      /（送信したリクエスト：3 件）。/]],
    ['no choices in the reply', { noChoices: true }, [
      /^The model returned no usable text \(details: the reply was empty \(2 requests sent\)\)\. Common causes/,
      /^Das Modell hat keinen verwertbaren Text geliefert \(Details: die Antwort war leer \(2 Anfragen gesendet\)\)\. Häufige Ursachen/,
      /^モデルから有効な本文が返されませんでした/]],
    ['a message without content', { nullContent: true }, [/^The model returned no usable text/, /^Das Modell hat keinen verwertbaren Text geliefert/, /^モデルから有効な本文が返されませんでした/]],
  ];

  it('words each failure of a structured request for its cause, in the interface language', async () => {
    const scripted = await startScriptedPeer();
    const before = await useScriptedModel(driver, scripted, KEY);
    try {
      for (const [name, fault, expected] of CAUSES) {
        scripted.reset();
        scripted.fault({ kind: 'other', times: 99, fault });
        const result = await inPage(
          driver,
          `Object.assign(qv.MODEL_RETRY, { baseMs: 20 });
           const select = await qv.createLanguageModel();
           const schema = qv.z.object({ title: qv.z.string().min(1), chapters: qv.z.array(qv.z.object({ id: qv.z.string() })).min(1) });
           let failure;
           try { await qv.generateStructured({ model: select(qv.MODEL_ROLES.analysis), schema, system: 's', prompt: 'p' }); return 'answered'; }
           catch (e) { failure = e; }
           const said = [];
           for (const language of ['en-US', 'de-DE', 'ja-JP']) {
             await qv.changeLanguage(language);
             said.push(qv.describeLlmError(failure));
           }
           await qv.changeLanguage('en-US');
           return said;`,
        );
        assert.equal(result.ok, true, `${name}: ${JSON.stringify(result)}`);
        assert.notEqual(result.value, 'answered', name);
        result.value.forEach((text, i) => {
          assert.match(text, expected[i], `${name}, ${['en', 'de', 'ja'][i]}`);
          assert.doesNotMatch(text, /Response did not contain|error (sending|reading)|Empty reply|Recv failure|127\.0\.0\.1|https?:/, name);
        });
      }
    } finally {
      await inPage(driver, 'Object.assign(qv.MODEL_RETRY, { baseMs: 2000 });');
      await bridgeOk(driver, 'set_llm_config', { config: before });
      await scripted.close();
    }
  });
});
