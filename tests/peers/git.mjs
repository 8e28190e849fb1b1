// A Git server on 127.0.0.1 speaking the smart HTTP protocol: a small HTTP
// front in front of `git http-backend` (CGI), serving the bare repositories
// of one folder. `createRepository` makes such a repository from a map of
// file paths to contents, committed once.
import http from 'node:http';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

/** Runs `git http-backend` for one request and answers with its CGI output. */
function serveCgi(root, req, body, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const env = {
    PATH: process.env.PATH,
    GIT_PROJECT_ROOT: root,
    GIT_HTTP_EXPORT_ALL: '1',
    GATEWAY_INTERFACE: 'CGI/1.1',
    SERVER_PROTOCOL: 'HTTP/1.1',
    REQUEST_METHOD: req.method,
    PATH_INFO: decodeURIComponent(url.pathname),
    QUERY_STRING: url.search.slice(1),
    CONTENT_TYPE: req.headers['content-type'] ?? '',
    CONTENT_LENGTH: String(body.length),
    REMOTE_ADDR: '127.0.0.1',
    ...(req.headers['git-protocol'] ? { HTTP_GIT_PROTOCOL: req.headers['git-protocol'] } : {}),
    ...(req.headers['content-encoding'] ? { HTTP_CONTENT_ENCODING: req.headers['content-encoding'] } : {}),
  };
  const cgi = spawn('git', ['http-backend'], { env });
  const out = [];
  cgi.stdout.on('data', (chunk) => out.push(chunk));
  cgi.stderr.resume();
  cgi.on('close', () => {
    const whole = Buffer.concat(out);
    let split = whole.indexOf('\r\n\r\n');
    let skip = 4;
    const lf = whole.indexOf('\n\n');
    if (split < 0 || (lf >= 0 && lf < split)) {
      split = lf;
      skip = 2;
    }
    if (split < 0) {
      res.writeHead(500).end();
      return;
    }
    let status = 200;
    const headers = {};
    for (const line of whole.subarray(0, split).toString('latin1').split(/\r?\n/)) {
      const colon = line.indexOf(':');
      if (colon < 0) continue;
      const name = line.slice(0, colon).trim();
      const value = line.slice(colon + 1).trim();
      if (name.toLowerCase() === 'status') status = Number.parseInt(value, 10) || 500;
      else headers[name] = value;
    }
    const payload = whole.subarray(split + skip);
    res.writeHead(status, { ...headers, 'Content-Length': payload.length });
    res.end(payload);
  });
  // The backend may exit before it reads the whole request (a refused or
  // cancelled fetch); its reply is judged on close, so a closed pipe is no fault.
  cgi.stdin.on('error', () => {});
  cgi.stdin.end(body);
}

/** Starts the server for the bare repositories under `root` (default: a new temporary folder). */
export async function startGitPeer({ root = mkdtempSync(join(tmpdir(), 'qv-git-peer-')) } = {}) {
  const log = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const parts = [];
    req.on('data', (chunk) => parts.push(chunk));
    req.on('end', () => {
      log.push({ method: req.method, path: req.url });
      serveCgi(root, req, Buffer.concat(parts), res);
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    root,
    log,
    /** A bare repository `<name>.git` holding these files in one commit; answers its clone address. */
    createRepository(name, files) {
      const work = mkdtempSync(join(tmpdir(), 'qv-git-work-'));
      const git = (...args) =>
        execFileSync('git', args, {
          cwd: work,
          stdio: 'pipe',
          env: { ...process.env, GIT_AUTHOR_NAME: 'peer', GIT_AUTHOR_EMAIL: 'peer@127.0.0.1', GIT_COMMITTER_NAME: 'peer', GIT_COMMITTER_EMAIL: 'peer@127.0.0.1' },
        });
      git('init', '-q', '-b', 'main');
      for (const [path, content] of Object.entries(files)) {
        mkdirSync(dirname(join(work, path)), { recursive: true });
        writeFileSync(join(work, path), content);
      }
      git('add', '-A');
      git('commit', '-q', '-m', 'initial');
      execFileSync('git', ['clone', '-q', '--bare', work, join(root, `${name}.git`)], { stdio: 'pipe' });
      return `http://127.0.0.1:${port}/${name}.git`;
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
