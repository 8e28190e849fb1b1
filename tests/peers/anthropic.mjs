// An Anthropic Messages service: POST /v1/messages (JSON or server-sent
// events) and GET /v1/models. Replies are scripted as for the OpenAI peer
// ({ text } | { chunks } | { status, message }); a text may carry `stopReason`
// (default "end_turn"), e.g. "max_tokens" for a reply cut off at the limit; a
// streamed one with `end: false` closes after its text, with neither a stop
// reason nor "message_stop". A request that forces a tool
// (the SDK's JSON mode on older models) is answered with a tool_use block
// whose input is the reply text parsed as JSON.
import { fileURLToPath } from 'node:url';
import { Script, openEventStream, runStandalone, sendEvent, sendJson, startServer } from './common.mjs';

const ERROR_TYPES = { 400: 'invalid_request_error', 401: 'authentication_error', 403: 'permission_error', 404: 'not_found_error', 429: 'rate_limit_error', 529: 'overloaded_error' };

export async function startAnthropicPeer({ models = ['claude-3-7-sonnet-20250219'] } = {}) {
  const script = new Script({ text: 'ok' });
  const peer = await startServer(async (req, res, entry) => {
    const path = req.url.split('?')[0];
    if (req.method === 'GET' && path === '/v1/models') {
      return sendJson(res, 200, { data: models.map((id) => ({ id, type: 'model', display_name: id })), has_more: false });
    }
    if (req.method === 'POST' && path === '/v1/messages') return answer(res, entry, script.next(), script);
    sendJson(res, 404, { type: 'error', error: { type: 'not_found_error', message: `no route ${req.method} ${path}` } });
  });
  return { ...peer, script };
}

function contentFor(body, text) {
  const forced = body?.tool_choice?.type === 'tool' ? body.tool_choice.name : undefined;
  if (forced) {
    let input;
    try {
      input = JSON.parse(text);
    } catch {
      input = {};
    }
    return [{ type: 'tool_use', id: 'toolu_peer', name: forced, input }];
  }
  return [{ type: 'text', text }];
}

async function answer(res, entry, reply, script) {
  if (reply.status && reply.status >= 400) {
    return sendJson(res, reply.status, { type: 'error', error: { type: ERROR_TYPES[reply.status] ?? 'api_error', message: reply.message ?? 'error' } });
  }
  const model = entry.body?.model ?? 'claude';
  const pieces = reply.chunks ?? [reply.text ?? ''];
  const content = contentFor(entry.body, pieces.join(''));
  const stop = content[0].type === 'tool_use' ? 'tool_use' : (reply.stopReason ?? 'end_turn');
  const usage = { input_tokens: 3, output_tokens: pieces.length };
  if (!entry.body?.stream) {
    return sendJson(res, 200, { id: 'msg_peer', type: 'message', role: 'assistant', model, content, stop_reason: stop, stop_sequence: null, usage });
  }
  openEventStream(res);
  sendEvent(res, { type: 'message_start', message: { id: 'msg_peer', type: 'message', role: 'assistant', model, content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 3, output_tokens: 0 } } }, 'message_start');
  sendEvent(res, { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }, 'content_block_start');
  for (let i = 0; i < pieces.length; i++) {
    if (i > 0 && reply.gate) await script.gate();
    if (res.destroyed) return;
    sendEvent(res, { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: pieces[i] } }, 'content_block_delta');
  }
  if (reply.end === false) return res.end();
  sendEvent(res, { type: 'content_block_stop', index: 0 }, 'content_block_stop');
  sendEvent(res, { type: 'message_delta', delta: { stop_reason: reply.stopReason ?? 'end_turn', stop_sequence: null }, usage: { output_tokens: pieces.length } }, 'message_delta');
  sendEvent(res, { type: 'message_stop' }, 'message_stop');
  res.end();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) runStandalone(startAnthropicPeer);
