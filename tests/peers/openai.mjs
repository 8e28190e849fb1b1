// An OpenAI-compatible chat-completions service: GET /v1/models and
// POST /v1/chat/completions with JSON or server-sent-event replies.
//
// Replies are scripted with `peer.script.push(reply)`; without one the model
// answers "ok". A reply is one of:
//   { text }                        the assistant's text
//   { chunks: [..], gate?, delayMs? } the text in pieces; streamed one event per
//                                   piece (with `gate`, each piece after the
//                                   first waits for peer.script.release())
//   { status, message }             an error status with {"error":{"message"}}
//   { raw, status?, contentType? }  a body sent as is
// A text or chunked reply may carry `finishReason` (default "stop"), e.g.
// "length" for a reply cut off at the token limit, or null for none; a
// streamed one with `end: false` closes after its text, with neither a finish
// reason nor "[DONE]".
import { fileURLToPath } from 'node:url';
import { Script, openEventStream, runStandalone, sendEvent, sendJson, sleep, startServer } from './common.mjs';

const ERROR_TYPES = { 400: 'invalid_request_error', 401: 'authentication_error', 402: 'insufficient_quota', 404: 'not_found_error', 429: 'rate_limit_error' };

export async function startOpenAiPeer({ models = ['gpt-4o', 'deepseek-chat', 'text-embedding-3-small'], prefix = '/v1' } = {}) {
  const script = new Script({ text: 'ok' });
  const peer = await startServer(async (req, res, entry) => {
    const path = req.url.split('?')[0];
    if (req.method === 'GET' && path === `${prefix}/models`) {
      return sendJson(res, 200, { object: 'list', data: models.map((id) => ({ id, object: 'model', created: 1, owned_by: 'peer' })) });
    }
    if (req.method === 'POST' && path === `${prefix}/chat/completions`) {
      return answerChat(res, entry, script.next(), script);
    }
    sendJson(res, 404, { error: { message: `no route ${req.method} ${path}`, type: 'not_found_error' } });
  });
  return { ...peer, script, chatRequests: () => peer.log.filter((e) => e.path.startsWith(`${prefix}/chat/completions`)) };
}

/** Answers one chat-completions request with a scripted reply (shared with the scripted peer). */
export async function answerChat(res, entry, reply, script) {
  if (reply.status && reply.status >= 400 && reply.raw === undefined) {
    for (const [name, value] of Object.entries(reply.headers ?? {})) res.setHeader(name, value);
    return sendJson(res, reply.status, { error: { message: reply.message ?? 'error', type: ERROR_TYPES[reply.status] ?? 'api_error', code: null } });
  }
  if (reply.raw !== undefined) {
    res.writeHead(reply.status ?? 200, { 'Content-Type': reply.contentType ?? 'application/json' });
    return res.end(reply.raw);
  }
  const model = entry.body?.model ?? 'model';
  const pieces = reply.chunks ?? [reply.text ?? ''];
  const finish = reply.finishReason === undefined ? 'stop' : reply.finishReason;
  if (!entry.body?.stream) {
    return sendJson(res, 200, {
      id: 'chatcmpl-peer', object: 'chat.completion', created: 1, model,
      choices: [{ index: 0, message: { role: 'assistant', content: pieces.join('') }, finish_reason: finish }],
      usage: { prompt_tokens: 3, completion_tokens: pieces.length, total_tokens: 3 + pieces.length },
    });
  }
  openEventStream(res);
  const chunk = (delta, finish) => ({
    id: 'chatcmpl-peer', object: 'chat.completion.chunk', created: 1, model,
    choices: [{ index: 0, delta, finish_reason: finish }],
  });
  for (let i = 0; i < pieces.length; i++) {
    if (i > 0 && reply.gate) await script?.gate();
    if (reply.delayMs) await sleep(reply.delayMs);
    if (res.destroyed) return;
    sendEvent(res, chunk(i === 0 ? { role: 'assistant', content: pieces[i] } : { content: pieces[i] }, null));
  }
  if (reply.end === false) return res.end();
  sendEvent(res, chunk({}, finish));
  if (entry.body?.stream_options?.include_usage) {
    sendEvent(res, { id: 'chatcmpl-peer', object: 'chat.completion.chunk', created: 1, model, choices: [], usage: { prompt_tokens: 3, completion_tokens: pieces.length, total_tokens: 3 + pieces.length } });
  }
  sendEvent(res, '[DONE]');
  res.end();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runStandalone(startOpenAiPeer);
