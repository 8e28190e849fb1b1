// Shared pieces of the test peers: a loopback server on a free port, body
// reading, JSON and server-sent-event replies, and a request log that never
// holds a secret.
//
// Each peer lives in its own file and exports a `start…Peer()` that resolves to
// an object with at least { url, port, log, close() }. Tests start the peers
// they need on 127.0.0.1 and close them when done.
import http from 'node:http';

/** Header names whose values are never kept in a log. */
const SECRET_HEADERS = new Set(['authorization', 'x-api-key', 'proxy-authorization', 'cookie']);

/** Starts `handler(req, res, entry)` on 127.0.0.1 at a free port. */
export async function startServer(handler) {
  const log = [];
  const secrets = [];
  const sockets = new Set();
  const server = http.createServer(async (req, res) => {
    const body = await readBody(req);
    const entry = {
      method: req.method,
      path: req.url,
      headers: redactHeaders(req.headers),
      body: parseJson(body),
      rawBody: body,
      closedEarly: false,
      finished: false,
    };
    secrets.push(secretOf(req.headers));
    log.push(entry);
    res.on('finish', () => (entry.finished = true));
    res.on('close', () => {
      if (!res.writableFinished) entry.closedEarly = true;
    });
    try {
      await handler(req, res, entry);
    } catch (error) {
      if (!res.headersSent) sendJson(res, 500, { error: { message: String(error) } });
      else res.destroy();
    }
  });
  // An idle connection stays open until the client ends it (or close() below).
  // A server that ends idle connections on its own timer races a client that
  // sends on one at that moment, and a client that shares a busy event loop
  // with the peer (the UI's tests) notices the end late: its request fails with
  // "fetch failed". The client knows when it is done with a connection.
  server.keepAliveTimeout = 0;
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = server.address().port;
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    log,
    /** Whether request `index` (default: the last) carried this key, without keeping it anywhere. */
    sawKey(key, index = log.length - 1) {
      const s = secrets[index];
      return s !== undefined && (s.bearer === key || s.apiKey === key);
    },
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function secretOf(headers) {
  const auth = headers.authorization ?? '';
  return { bearer: auth.startsWith('Bearer ') ? auth.slice(7) : undefined, apiKey: headers['x-api-key'] };
}

export function redactHeaders(headers) {
  const out = {};
  for (const [name, value] of Object.entries(headers)) {
    out[name] = SECRET_HEADERS.has(name.toLowerCase()) ? '<redacted>' : value;
  }
  return out;
}

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (c) => parts.push(c));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', reject);
  });
}

function parseJson(text) {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function sendJson(res, status, value, statusText) {
  const body = JSON.stringify(value);
  res.writeHead(status, statusText, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

/** Opens a server-sent-event reply. */
export function openEventStream(res) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache', Connection: 'keep-alive' });
  res.flushHeaders();
}

export function sendEvent(res, data, event) {
  const text = typeof data === 'string' ? data : JSON.stringify(data);
  res.write((event ? `event: ${event}\n` : '') + `data: ${text}\n\n`);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * A queue of scripted replies. `next()` gives the next one, or `fallback` when
 * the queue is empty. A gate holds a stream between two pieces until the test
 * calls `release()`.
 */
export class Script {
  constructor(fallback) {
    this.fallback = fallback;
    this.queue = [];
    this.waiters = [];
    this.releases = 0;
  }
  push(...replies) {
    this.queue.push(...replies);
  }
  next() {
    return this.queue.length > 0 ? this.queue.shift() : this.fallback;
  }
  /** Lets one held stream piece go. */
  release() {
    const w = this.waiters.shift();
    if (w) w();
    else this.releases++;
  }
  gate() {
    if (this.releases > 0) {
      this.releases--;
      return Promise.resolve();
    }
    return new Promise((resolve) => this.waiters.push(resolve));
  }
}

/** Runs a peer from the command line: prints its address and serves until killed. */
export async function runStandalone(start) {
  const peer = await start();
  console.log(peer.url);
  process.on('SIGTERM', () => peer.close().then(() => process.exit(0)));
}
