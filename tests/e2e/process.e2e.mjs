// The application's process on its own, without a driver.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { PATIENCE_MS } from './support.mjs';

describe('application process', () => {
  it('without a display says so and how to get one, with a failure status', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(process.env.QV_APP, [], { env, encoding: 'utf8', timeout: PATIENCE_MS });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /cannot open display/);
    assert.match(run.stderr, /xvfb-run/);
  });

  it('ignores arguments it does not know, and ends with status 0 when its last window is closed', async () => {
    const app = spawn(process.env.QV_APP, ['--bogus', '/some/file.txt'], { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    app.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => app.on('exit', (code, signal) => resolve({ code, signal })));
    try {
      // Asked to close as a window manager would ask it.
      const close = spawnSync(process.env.QV_CLOSE_WINDOW, ['Quorvelant', String(PATIENCE_MS / 1000)], {
        encoding: 'utf8',
        timeout: 2 * PATIENCE_MS,
      });
      assert.equal(close.status, 0, close.stderr);
      const timeout = new Promise((resolve) => setTimeout(() => resolve('still running'), PATIENCE_MS).unref());
      assert.deepEqual(await Promise.race([exited, timeout]), { code: 0, signal: null }, stderr);
    } finally {
      app.kill('SIGKILL');
    }
  });
});
