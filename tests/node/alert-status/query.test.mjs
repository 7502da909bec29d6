// alert-status on a private session bus: the answer for each kind of
// notification server, the 1.5 s bound, and what a late answer may not do.
import assert from 'node:assert/strict';
import { createHook } from 'node:async_hooks';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { Worker } from 'node:worker_threads';

import { startNotificationServer, startSessionBus } from '../../support/session_bus.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
// The build under test (CTest names it); the package otherwise.
const addon = process.env.ALERT_STATUS_ADDON ?? path.join(root, 'alert-status');
const require = createRequire(import.meta.url);
const { query } = require(addon);

async function timed(promise) {
  const start = performance.now();
  const value = await promise;
  return { value, ms: performance.now() - start };
}

// A bus with a notification server in `mode` (none when null), made the
// session bus of this process for the duration of the group.
function onBus(mode, delaySeconds = 0) {
  const setup = {};
  before(async () => {
    setup.bus = await startSessionBus();
    if (mode) setup.server = await startNotificationServer(setup.bus.address, mode, delaySeconds);
    process.env.DBUS_SESSION_BUS_ADDRESS = setup.bus.address;
  });
  after(async () => {
    await setup.server?.stop();
    await setup.bus?.stop();
  });
  return setup;
}

describe('a notification server that answers', () => {
  onBus('answer');

  for (const [name, call] of [
    ['query()', () => query()],
    ['query(1, 2, 3) ignores its arguments', () => query(1, 2, 3)],
  ]) {
    test(`${name} resolves to true`, async () => {
      const promise = call();
      assert.ok(promise instanceof Promise);
      assert.equal(await promise, true);
    });
  }

  test('two calls at once give two promises, both resolved', async () => {
    const first = query();
    const second = query();
    assert.notEqual(first, second);
    assert.deepEqual(await Promise.all([first, second]), [true, true]);
  });

  test('each call is async work named "notification-status"', async () => {
    const types = [];
    const hook = createHook({ init: (id, type) => types.push(type) }).enable();
    try {
      await Promise.all([query(), query()]);
    } finally {
      hook.disable();
    }
    assert.equal(types.filter((type) => type === 'notification-status').length, 2);
  });

  test('the addon loads and answers in a worker thread as well', async () => {
    const worker = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       require(workerData).query().then((value) => parentPort.postMessage(value));`,
      { eval: true, workerData: addon },
    );
    const [value] = await once(worker, 'message');
    assert.equal(value, true);
    await once(worker, 'exit');
  });
});

describe('false, quickly', () => {
  test('no server on the bus', async () => {
    const bus = await startSessionBus();
    process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    try {
      const { value, ms } = await timed(query());
      assert.equal(value, false);
      assert.ok(ms < 1000, `${ms} ms`);
    } finally {
      await bus.stop();
    }
  });

  test('no bus at all', async () => {
    process.env.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/session-bus';
    const { value, ms } = await timed(query());
    assert.equal(value, false);
    assert.ok(ms < 1000, `${ms} ms`);
  });

  test('a server that answers with an error', async () => {
    const bus = await startSessionBus();
    const server = await startNotificationServer(bus.address, 'error');
    process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    try {
      const { value, ms } = await timed(query());
      assert.equal(value, false);
      assert.ok(ms < 1000, `${ms} ms`);
    } finally {
      await server.stop();
      await bus.stop();
    }
  });
});

describe('no answer within 1.5 s', () => {
  test('a bus daemon that has stopped answering: false after about 1.5 s', async () => {
    const bus = await startSessionBus();
    process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    bus.daemon.kill('SIGSTOP');
    try {
      const { value, ms } = await timed(query());
      assert.equal(value, false);
      assert.ok(ms >= 1400 && ms < 3000, `${ms} ms`);
    } finally {
      await bus.stop();
    }
  });

  describe('a server that answers after 2.5 s', () => {
    const setup = onBus('late', 2.5);

    test('false after about 1.5 s; the late answer changes nothing', async () => {
      const pending = query();
      const { value, ms } = await timed(pending);
      assert.equal(value, false);
      assert.ok(ms >= 1400 && ms < 2400, `${ms} ms`);

      // The answer reaches a connection that is gone; nothing of the call is
      // left to touch, and the addon goes on answering.
      assert.equal(await setup.server.lines.next(5000), 'replied');
      await sleep(200);
      assert.equal(await pending, false);
      const other = await startSessionBus();
      const answering = await startNotificationServer(other.address, 'answer');
      process.env.DBUS_SESSION_BUS_ADDRESS = other.address;
      try {
        assert.equal(await query(), true);
      } finally {
        process.env.DBUS_SESSION_BUS_ADDRESS = setup.bus.address;
        await answering.stop();
        await other.stop();
      }
    });
  });

  test('process.exit() while a query is pending ends the process normally', async () => {
    const bus = await startSessionBus();
    bus.daemon.kill('SIGSTOP');
    try {
      // The exit waits for the running question to give up; nothing it
      // leaves behind may be touched after the runtime is torn down.
      const child = spawn(
        process.execPath,
        ['-e', 'require(process.argv[1]).query(); process.exit(0);', addon],
        {
          stdio: ['ignore', 'inherit', 'inherit'],
          timeout: 20_000,
          env: {
            ...process.env,
            DBUS_SESSION_BUS_ADDRESS: bus.address,
            // process.exit() skips the runtime's own teardown, so the leak
            // checker of the sanitizer build would report all of V8's heap;
            // what is checked here is the exit itself.
            ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0`,
          },
        },
      );
      const [code, signal] = await once(child, 'exit');
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
    } finally {
      await bus.stop();
    }
  });

  describe('a server that answers after 5 s', () => {
    const setup = onBus('late', 5);

    test('the runtime exits normally once the promises are settled', async () => {
      const child = spawn(
        process.execPath,
        [
          '-e',
          `const { query } = require(process.argv[1]);
           Promise.all([query(), query()]).then((values) => console.log(values.join(' ')));`,
          addon,
        ],
        { stdio: ['ignore', 'pipe', 'inherit'], timeout: 20_000 },
      );
      let output = '';
      child.stdout.on('data', (chunk) => (output += chunk));
      const late = setup.server.lines.next(10_000).then(() => 'late answer');
      const exit = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
      // Nothing may keep the process alive until the server's late answers.
      const first = await Promise.race([exit, late]);
      assert.deepEqual(first, { code: 0, signal: null });
      assert.equal(output, 'false false\n');
      late.catch(() => {}); // the server is stopped before it answers
    });
  });
});
