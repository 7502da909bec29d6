// A private D-Bus session bus for tests and benchmarks: a dbus-daemon of its
// own with no service activation (so nothing installed on the machine can
// answer for a name), and notification servers on it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// Helper programs run without a sanitizer runtime that the test preloads
// into node for the addon.
export function helperEnv(extra = {}) {
  const env = { ...process.env, ...extra };
  delete env.LD_PRELOAD;
  return env;
}

// The standard output of a child, line by line, to wait on.
class Lines {
  #lines = [];
  #waiters = [];
  #ended = false;

  constructor(child) {
    createInterface({ input: child.stdout }).on('line', (line) => {
      const waiter = this.#waiters.shift();
      if (waiter) waiter.resolve(line);
      else this.#lines.push(line);
    });
    child.on('exit', () => {
      this.#ended = true;
      for (const waiter of this.#waiters.splice(0)) waiter.reject(new Error('process ended'));
    });
  }

  next(timeoutMs = 10_000) {
    if (this.#lines.length > 0) return Promise.resolve(this.#lines.shift());
    if (this.#ended) return Promise.reject(new Error('process ended'));
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      const timer = setTimeout(() => {
        this.#waiters.splice(this.#waiters.indexOf(waiter), 1);
        reject(new Error(`no line within ${timeoutMs} ms`));
      }, timeoutMs);
      waiter.resolve = (line) => (clearTimeout(timer), resolve(line));
      waiter.reject = (error) => (clearTimeout(timer), reject(error));
      this.#waiters.push(waiter);
    });
  }
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  child.kill('SIGCONT'); // a stopped child acts on its signals only once continued
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

// A notification server (see notification_server.py) on the bus at
// `address`, once it owns its name. The system's python3, which has the GLib
// bindings.
export async function startNotificationServer(address, mode, delaySeconds = 0) {
  const child = spawn('/usr/bin/python3', [path.join(here, 'notification_server.py'), mode, String(delaySeconds)], {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: helperEnv({ DBUS_SESSION_BUS_ADDRESS: address }),
  });
  const lines = new Lines(child);
  const first = await lines.next();
  if (first !== 'ready') throw new Error(`notification server said ${first}`);
  return { child, lines, stop: () => stopChild(child) };
}

// A dbus-daemon on a socket in a fresh folder; `address` is its address.
export async function startSessionBus() {
  const dir = mkdtempSync(path.join(tmpdir(), 'session-bus-'));
  const config = path.join(dir, 'bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  // Its standard error only carries warnings about resource limits.
  const daemon = spawn('dbus-daemon', ['--config-file', config, '--nofork', '--nopidfile', '--print-address'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env: helperEnv(),
  });
  const address = await new Lines(daemon).next();
  return {
    address,
    daemon,
    async stop() {
      await stopChild(daemon);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
