// A private Xvfb for node tests, with openbox where a window manager is
// needed. Xvfb picks a free display number itself (-displayfd).
import { spawn, spawnSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

async function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

// Polls `check` every 50 ms until it is true or `ms` have passed.
export async function eventually(check, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return true;
    if (Date.now() > end) return false;
    await sleep(50);
  }
}

export async function startDisplay({ windowManager = false } = {}) {
  const server = spawn('/usr/bin/Xvfb', ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-screen', '0', '1280x800x24'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb gave no display number')), 10_000);
    server.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    server.once('exit', () => reject(new Error('Xvfb ended')));
  });
  const display = `:${number}`;
  const env = { ...process.env, DISPLAY: display };
  let wm;
  if (windowManager) {
    wm = spawn('/usr/bin/openbox', ['--sm-disable'], { stdio: 'ignore', env });
    const up = await eventually(() => /window id/.test(
      spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, encoding: 'utf8', timeout: 2000 }).stdout ?? ''));
    if (!up) throw new Error('openbox did not start');
  }
  return {
    display,
    async stop() {
      await stop(wm);
      await stop(server);
    },
  };
}
