// What a tool can do wrong, and that the host survives it as typed errors:
// a missing binary, a tool killed under its watcher, malformed and overlong
// lines, a partial line at exit, an unexpected status, a hang, and writes to
// a tool that has gone. Stand-in scripts play the tool where a real one
// cannot be made to misbehave.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  AddonNotFoundError, Host, MalformedLineError, ToolExitError, ToolNotFoundError, ToolTimeoutError,
} from '../../../host/index.mjs';

let work;
// The real tools without a display: buzz-cue then runs on GSettings alone.
const env = { ...process.env };
for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'LD_PRELOAD', 'DBUS_SESSION_BUS_ADDRESS',
  'DESKTOP_HELPERS_DIR', 'DESKTOP_HELPERS_ADDON']) delete env[name];
const real = () => new Host({ dir: process.env.DESKTOP_HELPERS_DIR, env });

before(() => { work = mkdtempSync(path.join(tmpdir(), 'host-faults-')); });
after(() => rmSync(work, { recursive: true, force: true }));

// A folder whose `tool` is the given shell script.
function standIn(tool, script) {
  const dir = mkdtempSync(path.join(work, 'tools-'));
  const file = path.join(dir, tool);
  writeFileSync(file, `#!/bin/sh\n${script}\n`);
  chmodSync(file, 0o755);
  return new Host({ dir, env });
}

// Collects a watcher's events, errors and exits until it is over.
async function record(watcher, names) {
  const seen = [];
  for (const name of names) watcher.on(name, () => seen.push(name));
  const errors = [];
  watcher.on('error', (error) => errors.push(error));
  const exits = [];
  watcher.on('exit', (exit) => exits.push(exit));
  const end = await watcher.closed;
  return { seen, errors, exits, end };
}

describe('finding the tools and the addon', () => {
  const here = fileURLToPath(new URL('.', import.meta.url));
  const library = path.resolve(here, '../../../host');

  function tool(file) {
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, '#!/bin/sh\n');
    chmodSync(file, 0o755);
  }

  test('a named folder is used as it is, flat or as a build tree', () => {
    const flat = mkdtempSync(path.join(work, 'flat-'));
    tool(path.join(flat, 'buzz-cue'));
    const build = mkdtempSync(path.join(work, 'build-'));
    tool(path.join(build, 'buzz-cue', 'buzz-cue'));
    assert.equal(new Host({ dir: flat, env }).toolPath('buzz-cue'), path.join(flat, 'buzz-cue'));
    assert.equal(new Host({ dir: build, env }).toolPath('buzz-cue'), path.join(build, 'buzz-cue', 'buzz-cue'));
    const fromEnv = new Host({ env: { ...env, DESKTOP_HELPERS_DIR: flat } });
    assert.deepEqual([fromEnv.dir, fromEnv.source, fromEnv.available()], [flat, 'environment', ['buzz-cue']]);
    assert.equal(new Host({ dir: build, env: { ...env, DESKTOP_HELPERS_DIR: flat } }).source, 'explicit');
  });

  test('an addon named in the environment, unless a tools folder is named', async () => {
    const build = mkdtempSync(path.join(work, 'build-'));
    const addon = path.join(build, 'alert-status', 'alert-status.node');
    mkdirSync(path.dirname(addon));
    writeFileSync(addon, 'not an addon');
    const other = path.join(work, 'other.node');
    const tried = async (host) => {
      const error = await host.alertStatus.query().catch((e) => e);
      assert.ok(error instanceof AddonNotFoundError);
      return error.tried;
    };
    assert.deepEqual(await tried(new Host({ dir: build, env: { ...env, DESKTOP_HELPERS_ADDON: other } })), [addon]);
    assert.deepEqual(await tried(new Host({ env: { ...env, DESKTOP_HELPERS_DIR: build, DESKTOP_HELPERS_ADDON: other } })), [other]);
    assert.deepEqual(await tried(new Host({ env: { ...env, DESKTOP_HELPERS_DIR: build } })), [addon]);
  });

  test('the addon of a named build folder, and nothing else', async () => {
    const build = mkdtempSync(path.join(work, 'build-'));
    await assert.rejects(new Host({ dir: build, env }).alertStatus.query(),
      (error) => error instanceof AddonNotFoundError && error.tried.length === 0);
    const addon = path.join(build, 'alert-status', 'alert-status.node');
    mkdirSync(path.dirname(addon));
    writeFileSync(addon, 'not an addon');
    await assert.rejects(new Host({ dir: build, env }).alertStatus.query(),
      (error) => error instanceof AddonNotFoundError && error.tried[0] === addon);
  });

  test('installed: the libexec folder and the addon package of the library\'s own prefix', () => {
    const prefix = mkdtempSync(path.join(work, 'prefix-'));
    const node = path.join(prefix, 'lib', 'desktop-helpers', 'node');
    cpSync(library, path.join(node, 'host'), { recursive: true, filter: (from) => !from.includes('node_modules') });
    mkdirSync(path.join(node, 'alert-status'));
    writeFileSync(path.join(node, 'alert-status', 'package.json'), '{"main":"index.js"}');
    writeFileSync(path.join(node, 'alert-status', 'index.js'), 'exports.query = async () => "installed addon";');
    tool(path.join(prefix, 'libexec', 'desktop-helpers', 'grab-agent'));
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', `
      const { Host } = await import(${JSON.stringify(path.join(node, 'host', 'index.mjs'))});
      const host = new Host({ env: {} });
      console.log(JSON.stringify([host.dir, host.source, host.toolPath('grab-agent'), await host.alertStatus.query()]));
    `], { env, encoding: 'utf8', timeout: 10_000 });
    const tools = path.join(prefix, 'libexec', 'desktop-helpers');
    assert.deepEqual(JSON.parse(run.stdout), [tools, 'installed', path.join(tools, 'grab-agent'), 'installed addon']);
  });
});

describe('a missing binary', () => {
  test('one-shot calls reject with ToolNotFoundError', async () => {
    const empty = mkdtempSync(path.join(work, 'empty-'));
    const host = new Host({ dir: empty, env });
    assert.deepEqual(host.available(), []);
    await assert.rejects(host.grabAgent.permission(), ToolNotFoundError);
    await assert.rejects(host.frameSqueeze.squeeze(2, 2, Buffer.alloc(16)), ToolNotFoundError);
  });

  test('a watcher reports it and is over, with or without an error listener', async () => {
    const host = new Host({ dir: mkdtempSync(path.join(work, 'empty-')), env });
    const { errors, exits, end } = await record(host.speakLatch.watch('fn', { restart: true }), []);
    assert.ok(errors[0] instanceof ToolNotFoundError);
    assert.equal(exits.length, 1);
    assert.equal(exits[0].expected, false);
    assert.deepEqual(end, { code: null, signal: null, error: errors[0] });
    const unheard = host.buzzCue.start();
    await unheard.closed;
    assert.equal(unheard.tap(), false);
  });

  test('a file that cannot be executed is not a tool', async () => {
    const dir = mkdtempSync(path.join(work, 'plain-'));
    writeFileSync(path.join(dir, 'speak-latch'), 'not a program');
    await assert.rejects(new Host({ dir, env }).speakLatch.permission(), ToolNotFoundError);
  });

  test('an addon that is not there is an AddonNotFoundError', async () => {
    const host = new Host({ dir: work, addon: path.join(work, 'none.node'), env });
    await assert.rejects(host.alertStatus.query(), AddonNotFoundError);
  });
});

describe('a tool killed under its watcher', () => {
  test('is reported and, when asked, started again', async () => {
    const cues = real().buzzCue.start({ restart: true, restartDelayMs: 100 });
    const errors = [];
    const exits = [];
    cues.on('error', (error) => errors.push(error));
    cues.on('exit', (exit) => exits.push(exit));
    await new Promise((resolve) => cues.once('availability', resolve));
    const firstPid = cues.pid;
    process.kill(firstPid, 'SIGKILL');
    const attempt = await new Promise((resolve) => cues.once('restart', resolve));
    assert.deepEqual(attempt, { attempt: 1 });
    await new Promise((resolve) => cues.once('availability', resolve));
    assert.notEqual(cues.pid, firstPid);
    assert.deepEqual(exits[0], { code: null, signal: 'SIGKILL', expected: false, restarting: true });
    assert.ok(errors[0] instanceof ToolExitError);
    assert.equal(errors[0].signal, 'SIGKILL');
    assert.deepEqual(await cues.close(), { code: 0, signal: null });
  });

  test('is reported and not started again unless asked', async () => {
    const cues = real().buzzCue.start();
    cues.once('availability', () => process.kill(cues.pid, 'SIGTERM'));
    const { errors, exits, end } = await record(cues, []);
    assert.deepEqual(end, { code: null, signal: 'SIGTERM' });
    assert.equal(exits.length, 1);
    assert.equal(exits[0].restarting, false);
    assert.ok(errors[0] instanceof ToolExitError);
  });

  test('an orderly end is not a death and is not restarted', async () => {
    // Without a display the right Option watch is denied and ends with 0.
    const watch = real().speakLatch.watch('right-option', { restart: true, restartDelayMs: 50 });
    const { seen, errors, exits } = await record(watch, ['denied', 'restart']);
    assert.deepEqual(seen, ['denied']);
    assert.deepEqual(errors, []);
    assert.deepEqual(exits, [{ code: 0, signal: null, expected: true, restarting: false }]);
  });
});

describe('malformed output', () => {
  const script = `
printf '{"event":"ready"}\\n'
printf 'not json\\n[1,2]\\n{"event":"strange"}\\n'
head -c 2000000 /dev/zero | tr '\\0' 'a'; printf '\\n'
printf '{"event":"down"}\\n{"event":"up"'
exit 0`;

  test('each bad line is a MalformedLineError; good lines around them still come', async () => {
    const host = standIn('speak-latch', script);
    const { seen, errors, exits } = await record(host.speakLatch.watch('fn'), ['ready', 'down', 'up']);
    assert.deepEqual(seen, ['ready', 'down']);
    assert.ok(errors.every((error) => error instanceof MalformedLineError));
    assert.deepEqual(errors.map((error) => error.reason),
      ['not JSON', 'not a JSON object', 'not an event of this tool', 'line too long', 'partial line at exit']);
    assert.equal(errors[4].line, '{"event":"up"');
    assert.equal(exits[0].expected, true);
  });

  test('without an error listener they are dropped, and the host goes on', async () => {
    const host = standIn('speak-latch', script);
    const watch = host.speakLatch.watch('right-option');
    const seen = [];
    watch.on('down', () => seen.push('down'));
    assert.deepEqual(await watch.closed, { code: 0, signal: null });
    assert.deepEqual(seen, ['down']);
  });

  for (const [name, body, call, check] of [
    ['an answer that is not JSON', 'echo granted', (h) => h.grabAgent.permission(), MalformedLineError],
    ['an answer of the wrong type', 'echo \'{"granted":"yes"}\'', (h) => h.grabAgent.permission(), MalformedLineError],
    ['two answers', 'echo \'{"granted":true}\'; echo \'{"granted":true}\'', (h) => h.grabAgent.permission(), MalformedLineError],
    ['an unexpected status', 'exit 5', (h) => h.grabAgent.permission(), (e) => e instanceof ToolExitError && e.code === 5],
    ['death by a signal', 'kill -9 $$', (h) => h.grabAgent.permission(), (e) => e instanceof ToolExitError && e.signal === 'SIGKILL'],
    ['a display number that is not one', 'echo 12abc', (h) => h.frameSqueeze.activeDisplay(), MalformedLineError],
    ['a capture event of another mode', 'echo \'{"event":"ready"}\'', (h) => h.grabAgent.capture('/x'), MalformedLineError],
    ['a hang', 'exec sleep 30', (h) => h.grabAgent.permission({ timeoutMs: 300 }), ToolTimeoutError],
  ]) {
    test(`one-shot: ${name} is a typed error`, async () => {
      const tool = call.toString().includes('frameSqueeze') ? 'frame-squeeze' : 'grab-agent';
      await assert.rejects(call(standIn(tool, body)), check);
    });
  }

  test('a descendant that keeps the output open does not hold the answer back', async () => {
    const host = standIn('grab-agent', 'echo \'{"granted":true}\'; sleep 5 & exit 0');
    const started = Date.now();
    assert.deepEqual(await host.grabAgent.request(), { status: 0, granted: true });
    assert.ok(Date.now() - started < 3000);
  });

  test('a saved-file name that leaves the folder is refused', async () => {
    const host = standIn('paste-watch', `printf '{"name":"../evil.png","changeCount":1,"image":true}\\n'; exec sleep 30`);
    const watch = host.pasteWatch.watch(path.join(work, 'shots'));
    const error = await new Promise((resolve) => watch.once('error', resolve));
    assert.ok(error instanceof MalformedLineError);
    assert.deepEqual(await watch.close(), { code: null, signal: 'SIGTERM' });
  });
});

describe('a tool that goes away or will not', () => {
  test('writes to a tool that has ended never crash the host', async () => {
    // Ends at once without reading its input: the taps meet a closed pipe.
    const host = standIn('buzz-cue', 'printf \'{"uiSounds":true,"haptics":false}\\n\'; exec 0<&-; exit 0');
    const cues = host.buzzCue.start();
    const taps = [];
    cues.on('availability', () => {
      for (let i = 0; i < 2000; i++) taps.push(cues.tap('generic'));
    });
    assert.deepEqual(await cues.closed, { code: 0, signal: null });
    await sleep(100);
    assert.equal(cues.tap('generic'), false);
    assert.ok(taps.length > 0);
  });

  test('close() of a tool that ignores its end of input kills it after 3 s', async () => {
    const host = standIn('speak-latch', 'trap "" TERM; printf \'{"event":"ready"}\\n\'; exec 0<&-; while :; do sleep 0.1; done');
    const watch = host.speakLatch.watch('fn');
    await new Promise((resolve) => watch.once('ready', resolve));
    assert.deepEqual(await watch.close(), { code: null, signal: 'SIGKILL' });
  });

  test('close() during a pending restart ends the watcher at once', async () => {
    const host = standIn('buzz-cue', 'kill -9 $$');
    const cues = host.buzzCue.start({ restart: true, restartDelayMs: 10_000 });
    await new Promise((resolve) => cues.once('exit', resolve));
    const started = Date.now();
    assert.deepEqual(await cues.close(), { code: null, signal: 'SIGKILL' });
    assert.ok(Date.now() - started < 1000);
  });
});

describe('the demo host', () => {
  test('without built tools it says so, ends 1 and leaves no work folder', () => {
    const demo = fileURLToPath(new URL('../../../demo/host.mjs', import.meta.url));
    const empty = mkdtempSync(path.join(work, 'no-build-'));
    const temp = mkdtempSync(path.join(work, 'tmp-'));
    const run = spawnSync(process.execPath, [demo, empty], { env: { ...env, TMPDIR: temp }, encoding: 'utf8', timeout: 10_000 });
    assert.equal(run.status, 1);
    assert.match(run.stdout, /^No built tools in .*no-build-/);
    assert.equal(run.stderr, '');
    assert.deepEqual(readdirSync(temp), []);
  });
});
