// Benchmark of alert-status on a private session bus (see run.sh):
//   1. how long query() takes with a notification server that answers,
//      against asking the same question through dbus-send;
//   2. whether the JavaScript thread stays free while ten queries wait on a
//      server that never answers: an interval timer's rhythm, and the event
//      loop delay, with and without the queries.
//   node query_bench.mjs ADDON RUNS
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';

import { helperEnv, startNotificationServer, startSessionBus } from '../../tests/support/session_bus.mjs';

const [addon, runsText = '200'] = process.argv.slice(2);
const runs = Number(runsText);
const { query } = createRequire(import.meta.url)(addon);

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const summary = (ms) =>
  `median ${quantile(ms, 0.5).toFixed(2)} ms, p90 ${quantile(ms, 0.9).toFixed(2)} ms, ` +
  `min ${Math.min(...ms).toFixed(2)} ms, max ${Math.max(...ms).toFixed(2)} ms`;

async function timeEach(count, call) {
  const ms = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await call();
    ms.push(performance.now() - start);
  }
  return ms;
}

function dbusSend(address) {
  return new Promise((resolve, reject) => {
    const child = spawn(
      'dbus-send',
      ['--session', '--print-reply', '--dest=org.freedesktop.Notifications', '/org/freedesktop/Notifications',
        'org.freedesktop.Notifications.GetServerInformation'],
      { stdio: 'ignore', env: helperEnv({ DBUS_SESSION_BUS_ADDRESS: address }) },
    );
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`dbus-send: ${code}`))));
  });
}

// The gaps between the ticks of a 10 ms interval timer, and the event loop's
// delay, while `work` runs (or for `idleMs` when there is none).
async function rhythm(work, idleMs) {
  const gaps = [];
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    gaps.push(now - last);
    last = now;
  }, 10);
  const delay = monitorEventLoopDelay({ resolution: 1 });
  delay.enable();
  const start = performance.now();
  const result = await (work ? work() : sleep(idleMs));
  const elapsed = performance.now() - start;
  delay.disable();
  clearInterval(timer);
  return { gaps, delay, elapsed, result };
}

function printRhythm(label, { gaps, delay, elapsed }) {
  console.log(`  ${label}: ${elapsed.toFixed(0)} ms, ${gaps.length} ticks; gap ${summary(gaps)}`);
  console.log(
    `    event loop delay: p50 ${(delay.percentile(50) / 1e6).toFixed(2)} ms, ` +
      `p99 ${(delay.percentile(99) / 1e6).toFixed(2)} ms, max ${(delay.max / 1e6).toFixed(2)} ms`,
  );
}

const bus = await startSessionBus();
process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
try {
  const answering = await startNotificationServer(bus.address, 'answer');
  await timeEach(10, query); // warm-up: the pool's threads, the libraries
  const ours = await timeEach(runs, async () => {
    if ((await query()) !== true) throw new Error('no answer');
  });
  const theirs = await timeEach(Math.min(runs, 100), () => dbusSend(bus.address));
  const start = performance.now();
  const ten = await Promise.all(Array.from({ length: 10 }, () => query()));
  const tenMs = performance.now() - start;
  await answering.stop();

  console.log(`query() with a server that answers (${runs} in a row):`);
  console.log(`  query()       ${summary(ours)}`);
  console.log(`  dbus-send     ${summary(theirs)}  (a process per question)`);
  console.log(`  ratio of medians: dbus-send / query() = ${(quantile(theirs, 0.5) / quantile(ours, 0.5)).toFixed(1)}`);
  console.log(`  ten at once: ${tenMs.toFixed(2)} ms in all, ${ten.every((v) => v) ? 'all true' : 'NOT all true'}`);

  const silent = await startNotificationServer(bus.address, 'silent');
  const pool = process.env.UV_THREADPOOL_SIZE ?? '4 (default)';
  console.log(`the JavaScript thread while ten queries wait on a silent server (worker pool: ${pool}):`);
  printRhythm('idle, no queries', await rhythm(null, 1500));
  const waiting = await rhythm(() => Promise.all(Array.from({ length: 10 }, () => query())));
  printRhythm('ten queries waiting', waiting);
  console.log(`    answers: ${waiting.result.join(' ')}`);
  await silent.stop();
} finally {
  await bus.stop();
}
