// The application's process on its own, without a driver.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

describe('application process', () => {
  it('without a display says so and how to get one, with a failure status', () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(process.env.QV_APP, [], { env, encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 101, run.stderr);
    assert.match(run.stderr, /cannot open display/);
    assert.match(run.stderr, /xvfb-run/);
  });

  it('rejects unknown arguments', () => {
    const run = spawnSync(process.env.QV_APP, ['--bogus'], { encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 2);
    assert.match(run.stderr, /usage: quorvelant/);
  });
});
