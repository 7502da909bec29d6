// The host library against the real tools on a private Xvfb with openbox:
// each tool's modes through the library, and close() while a capture runs.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { Host, ToolExitError } from '../../../host/index.mjs';
import { png } from '../../support/png.mjs';
import { startNotificationServer, startSessionBus } from '../../support/session_bus.mjs';
import { eventually, startDisplay } from '../../support/x_display.mjs';

let x;
let bus;
let notifications;
let host;
let env;
let work;

before(async () => {
  x = await startDisplay({ windowManager: true });
  // A bus of its own, so no portal or notification service of the machine
  // answers; the addon reads this process's environment.
  bus = await startSessionBus();
  notifications = await startNotificationServer(bus.address, 'answer');
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  env = { ...process.env, DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: bus.address };
  for (const name of ['WAYLAND_DISPLAY', 'XDG_SESSION_TYPE', 'LD_PRELOAD']) delete env[name];
  // The tools and the addon CTest names (the addon of a sanitizer build
  // could not load into a plain node).
  host = new Host({ dir: process.env.DESKTOP_HELPERS_DIR, addon: process.env.DESKTOP_HELPERS_ADDON, env });
  work = mkdtempSync(path.join(tmpdir(), 'host-test-'));
});

after(async () => {
  await notifications?.stop();
  await bus?.stop();
  await x?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const xdotool = (...args) => spawnSync('xdotool', args, { env, timeout: 5000 });

// The next event named `name` of a watcher, or a failure after ms.
function next(watcher, name, ms = 5000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { watcher.off(name, on); reject(new Error(`no "${name}" within ${ms} ms`)); }, ms);
    const on = (payload) => { clearTimeout(timer); resolve(payload); };
    watcher.once(name, on);
  });
}

function image(name, pixel) {
  const file = path.join(work, name);
  writeFileSync(file, png(64, 48, pixel));
  return file;
}

describe('grab-agent', () => {
  test('one-shot modes resolve to their answers', async () => {
    assert.deepEqual(await host.grabAgent.permission(), { status: 0, granted: true, picker: false });
    assert.deepEqual(await host.grabAgent.request(), { status: 0, granted: true });
    const varied = image('varied.png', (px, py) => [px * 4, py * 5, 128]);
    const uniform = image('uniform.png', () => [20, 20, 20]);
    for (const [file, readable] of [[varied, true], [uniform, false], [path.join(work, 'missing.png'), false]]) {
      assert.deepEqual(await host.grabAgent.validate(file), { status: 0, readable });
    }
    assert.deepEqual(await host.grabAgent.probe(work, 'CommandOrControl+Shift+F7'), { status: 0, refused: false });
    assert.deepEqual(await host.grabAgent.feedback({ x: 10, y: 10, width: 50, height: 50 }), { status: 0 });
  });

  test('a shortcut the tool refuses is a ToolExitError with status 2', async () => {
    await assert.rejects(host.grabAgent.probe(work, 'A'), (error) => error instanceof ToolExitError && error.code === 2);
  });

  test('a one-shot capture of a dragged area resolves with its file', async () => {
    const file = path.join(work, 'one-shot.png');
    spawnSync('xsetroot', ['-mod', '12', '12', '-fg', 'orange', '-bg', 'navy'], { env });
    let ended = false;
    const result = await host.grabAgent.capture(file, {
      timeoutMs: 20_000,
      onEvent: async (event) => {
        if (event.type === 'outcome') ended = true;
        if (event.type !== 'picker-opened') return;
        // The capture program grabs the pointer shortly after it starts; a
        // drag before the grab reaches the root window, so drag until it ends.
        for (let attempt = 0; attempt < 8 && !ended; attempt++) {
          await sleep(attempt === 0 ? 400 : 1500);
          if (!ended) {
            xdotool('mousemove', '100', '100', 'mousedown', '1', 'mousemove', '200', '180',
              'sleep', '0.1', 'mousemove', '300', '260', 'mouseup', '1');
          }
        }
      },
    });
    assert.equal(result.status, 0);
    assert.deepEqual(result.events.map((e) => e.type), ['requested', 'picker-opened', 'outcome']);
    assert.equal(result.outcome.kind, 'captured');
    assert.equal(result.outcome.path, file);
    assert.ok(existsSync(file));
  });

  test('the watch: capture, suspend cancels, and close while a capture runs', async () => {
    const folder = mkdtempSync(path.join(work, 'watch-'));
    const watch = host.grabAgent.watch(folder, 'CommandOrControl+Shift+F8');
    const events = [];
    for await (const event of watch) {
      events.push(event.type === 'outcome' ? `outcome:${event.kind}` : event.type);
      if (event.type === 'ready') assert.equal(watch.capture(), true);
      if (event.type === 'picker-opened' && events.filter((e) => e === 'picker-opened').length === 1) watch.suspend();
      if (event.type === 'outcome') {
        // Suspended: a capture does nothing until resume.
        watch.capture();
        await sleep(300);
        watch.resume();
        watch.capture();
      }
      if (events.filter((e) => e === 'picker-opened').length === 2) {
        const started = Date.now();
        assert.deepEqual(await watch.close(), { code: 0, signal: null });
        assert.ok(Date.now() - started < 2500, 'the tool ended at the end of its input, not by a kill');
      }
    }
    assert.deepEqual(events, ['ready', 'requested', 'picker-opened', 'outcome:cancelled', 'requested', 'picker-opened']);
    assert.deepEqual(readdirSync(folder), []);
  });
});

describe('paste-watch and paste-stamp', () => {
  test('classification, a saved clipboard image, and the marked image left alone', async () => {
    assert.deepEqual(await host.pasteWatch.classifyTypes(['public.png']), { status: 0, screenshot: true });
    assert.deepEqual(await host.pasteWatch.classifyTypes(['public.png', 'public.html']), { status: 0, screenshot: false });
    const folder = mkdtempSync(path.join(work, 'shots-'));
    const watch = host.pasteWatch.watch(folder);
    const saved = [];
    watch.on('saved', (event) => saved.push(event));
    await sleep(500);
    const shot = image('shot.png', (px, py) => [(px * 3) & 255, (py * 5) & 255, 60]);
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shot], { env, stdio: 'ignore' });
    try {
      assert.ok(await eventually(() => saved.length === 1, 5000), 'the clipboard image was saved');
      assert.equal(saved[0].image, true);
      assert.equal(saved[0].path, path.join(folder, saved[0].name));
      assert.ok(existsSync(saved[0].path));
      const mine = image('mine.png', (px, py) => [60, (px * 3) & 255, (py * 5) & 255]);
      assert.deepEqual(await host.pasteStamp.stamp(mine), { status: 0, placed: true });
      await sleep(1000);
      assert.equal(saved.length, 1, 'the marked image is not saved');
    } finally {
      xclip.kill();
    }
    assert.deepEqual(await watch.close(), { code: null, signal: 'SIGTERM' });
  });

  test('a stamp of a missing file and the probe', async () => {
    assert.deepEqual(await host.pasteStamp.stamp(path.join(work, 'missing.png')), { status: 1, placed: false });
    assert.deepEqual(await host.pasteStamp.probe(), { status: 0, preserved: true });
    // A file name that looks like a switch is still a file (here a missing one).
    assert.deepEqual(await host.pasteStamp.stamp('--probe'), { status: 1, placed: false });
  });
});

describe('frame-squeeze', () => {
  test('a frame becomes a JPEG; a frame of the wrong size is status 1', async () => {
    const frame = Buffer.alloc(64 * 48 * 4, 0x80);
    const { status, jpeg } = await host.frameSqueeze.squeeze(64, 48, frame);
    assert.equal(status, 0);
    assert.deepEqual([...jpeg.subarray(0, 2)], [0xff, 0xd8]);
    assert.deepEqual(await host.frameSqueeze.squeeze(64, 48, frame.subarray(1)), { status: 1, jpeg: null });
    // A refused command line leaves a large input unread: no EPIPE reaches the host.
    assert.deepEqual(await host.frameSqueeze.squeeze(0, 0, Buffer.alloc(8 << 20)), { status: 1, jpeg: null });
    await assert.rejects(host.frameSqueeze.squeeze('--display', 48, frame), TypeError);
  });

  test('the display of the frontmost window', async () => {
    const window = spawn('xmessage', ['-geometry', '+40+40', 'front'], { env, stdio: 'ignore' });
    try {
      let answer;
      const found = await eventually(async () => {
        const id = (spawnSync('xdotool', ['search', '--onlyvisible', '--class', 'Xmessage'],
          { env, encoding: 'utf8', timeout: 2000 }).stdout ?? '').trim().split('\n')[0];
        if (id) xdotool('windowactivate', id);
        answer = await host.frameSqueeze.activeDisplay();
        return answer.status === 0;
      }, 8000);
      assert.ok(found, 'a display number once the window is in front');
      assert.ok(Number.isInteger(answer.displayId) && answer.displayId > 0);
    } finally {
      window.kill();
    }
  });
});

describe('focus-tally', () => {
  test('the permission, the counts of each second, and close by SIGTERM', async () => {
    assert.deepEqual(await host.focusTally.request(), { status: 0 });
    const watch = host.focusTally.watch();
    assert.deepEqual(await next(watch, 'permission'), { state: 'input-granted' });
    await next(watch, 'counts', 3000);
    xdotool('type', '--delay', '20', 'abc');
    const counts = [];
    watch.on('counts', (c) => counts.push(c));
    assert.ok(await eventually(() => counts.some((c) => c.keys >= 3), 4000), JSON.stringify(counts));
    assert.deepEqual(await watch.close(), { code: null, signal: 'SIGTERM' });
  });
});

describe('speak-latch', () => {
  test('the permission and the right Option key going down and up', async () => {
    assert.deepEqual(await host.speakLatch.permission(), { status: 0, granted: true });
    assert.deepEqual(await host.speakLatch.request(), { status: 0 });
    const watch = host.speakLatch.watch('right-option');
    await next(watch, 'ready');
    xdotool('keydown', 'Alt_R');
    await next(watch, 'down');
    xdotool('keyup', 'Alt_R');
    await next(watch, 'up');
    assert.deepEqual(await watch.close(), { code: 0, signal: null });
    assert.throws(() => host.speakLatch.watch('left-option'), TypeError);
  });
});

describe('buzz-cue', () => {
  test('availability lines, taps, and close at the end of input', async () => {
    const cues = host.buzzCue.start();
    const first = await next(cues, 'availability');
    assert.equal(typeof first.uiSounds, 'boolean');
    assert.equal(first.haptics, false);
    assert.equal(cues.tap('generic'), true);
    assert.equal(cues.tap('levelChange', { twice: true }), true);
    assert.throws(() => cues.tap('generic\nalignment'), TypeError);
    assert.throws(() => cues.write('generic\nalignment'), TypeError);
    await next(cues, 'availability', 2500);
    assert.deepEqual(await cues.close(), { code: 0, signal: null });
    assert.equal(cues.tap('generic'), false);
  });
});

describe('alert-status', () => {
  test('query() through the library answers from the session bus', async () => {
    assert.equal(await host.alertStatus.query(), true);
  });
});
