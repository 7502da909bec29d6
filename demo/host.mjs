// A small host application: starts the tools as child processes the way the
// real host does, and shows what each answers.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const bin = process.argv[2] ?? 'build/release';
const tool = (name) => join(bin, name, name);
const work = mkdtempSync(join(tmpdir(), 'demo-'));

function oneShot(name, args, input) {
  const r = spawnSync(tool(name), args, { input, encoding: input ? undefined : 'utf8' });
  const out = typeof r.stdout === 'string' ? r.stdout.trimEnd() : `${r.stdout.length} bytes`;
  console.log(`$ ${name} ${args.join(' ')}\n  status ${r.status}${out ? `, output: ${out}` : ''}`);
  return r;
}

// A PNG with varied pixels, made here so the demo needs no files.
function png(width, height, pixel) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), y * (width * 3 + 1) + 1 + x * 3);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

console.log(`display: ${process.env.DISPLAY ?? '(none)'}\n`);

console.log('-- grab-agent: one-shot modes');
const varied = join(work, 'varied.png');
const uniform = join(work, 'uniform.png');
writeFileSync(varied, png(64, 48, (x, y) => [x * 4, y * 5, 128]));
writeFileSync(uniform, png(64, 48, () => [20, 20, 20]));
oneShot('grab-agent', ['--permission']);
oneShot('grab-agent', ['--request']);
oneShot('grab-agent', ['--validate', varied]);
oneShot('grab-agent', ['--validate', uniform]);
oneShot('grab-agent', ['--probe', work, 'CommandOrControl+Shift+A']);
oneShot('grab-agent', ['--watch', work, 'Shift+a']);

// Runs a long-lived tool, handing each event line to onEvent(event, child).
function watch(name, args, onEvent) {
  return new Promise((resolve) => {
    const child = spawn(tool(name), args);
    let buffered = '';
    child.stdout.on('data', (data) => {
      buffered += data;
      let newline;
      while ((newline = buffered.indexOf('\n')) >= 0) {
        const event = JSON.parse(buffered.slice(0, newline));
        buffered = buffered.slice(newline + 1);
        console.log('  event', JSON.stringify(event));
        onEvent(event, child);
      }
    });
    child.on('exit', (code, signal) => {
      console.log(`  ${name} ended: ${signal ?? `status ${code}`}`);
      resolve();
    });
    onEvent({ started: true }, child);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// scripts/demo says what it could start on a private display; on the user's
// own display the desktop's services are taken as they are.
const setting = (name, yes, no, unknown) =>
  ({ 1: yes, 0: no })[process.env[name]] ?? unknown;
const xdotool = (...args) => spawnSync('xdotool', args, { timeout: 5000 });
const privateDisplay = process.env.DEMO_PRIVATE_DISPLAY === '1';
const outcomes = ['cancelled', 'captured', 'blank-detected', 'error', 'permission', 'refused'];

console.log('\n-- grab-agent: the watch, a "capture" command and a selection');
if (privateDisplay) {
  // Something to capture on the private server: a patterned background.
  spawnSync('xsetroot', ['-mod', '12', '12', '-fg', 'orange', '-bg', 'navy']);
  console.log('  (dragging an area with xdotool)');
} else {
  console.log('  (select an area with the mouse; Escape cancels; "suspend" after 20 s)');
}
let timer;
let captured;
await watch('grab-agent', ['--watch', work, 'CommandOrControl+Shift+8'], async (event, child) => {
  if (event.event === 'ready') child.stdin.write('capture\n');
  if (event.event === 'picker-opened') {
    if (privateDisplay) {
      await sleep(400); // the capture program grabs the pointer shortly after it starts
      spawnSync('xdotool', ['mousemove', '200', '150', 'mousedown', '1', 'mousemove', '400', '300',
        'sleep', '0.1', 'mousemove', '520', '390', 'mouseup', '1']);
    } else {
      timer = setTimeout(() => child.stdin.write('suspend\n'), 20000);
    }
  }
  if (outcomes.includes(event.event)) {
    clearTimeout(timer);
    child.stdin.end();
    if (event.event === 'captured') captured = event;
  }
});

console.log('\n-- grab-agent --feedback: the shutter sound and a faint flash over the captured area');
console.log(`  ${setting('DEMO_COMPOSITOR', 'a compositor runs, so the flash can be translucent',
  'no compositing manager on this display: the flash is not shown',
  'the flash shows where a compositing manager runs')}`);
console.log(`  ${setting('DEMO_SOUND', 'a sound server runs, so the shutter sound plays',
  'no sound server here: the shutter sound plays nowhere',
  'the shutter sound plays where a sound server runs')}`);
const area = captured?.origin && 'width' in captured.origin ? captured.origin : {};
// On the private display the compositor runs for the flash alone: the capture
// program reads the root window, which a compositor paints over.
const compositor = privateDisplay ? spawn('xcompmgr', [], { stdio: 'ignore' }) : undefined;
if (compositor) await sleep(300);
oneShot('grab-agent', ['--feedback', JSON.stringify(area)]);
compositor?.kill();

if (existsSync(tool('paste-watch')) && existsSync(tool('paste-stamp'))) {
  console.log('\n-- paste-watch and paste-stamp: a screenshot on the clipboard is saved, a marked image is not');
  oneShot('paste-watch', ['--classify-types', 'public.png']);
  oneShot('paste-watch', ['--classify-types', 'public.png', 'public.html']);
  const shots = join(work, 'shots');
  mkdirSync(shots);
  const shot = join(work, 'shot.png');
  const mine = join(work, 'mine.png');
  writeFileSync(shot, png(320, 200, (x, y) => [(x * 3) & 255, (y * 5) & 255, 60]));
  writeFileSync(mine, png(320, 200, (x, y) => [60, (x * 3) & 255, (y * 5) & 255]));
  await watch('paste-watch', [shots], async (event, child) => {
    if (!event.started) return;
    await sleep(500);
    console.log('  (xclip puts a PNG on the clipboard)');
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shot]);
    await sleep(1200);
    console.log('  (paste-stamp puts the host\'s own marked image on the clipboard)');
    oneShot('paste-stamp', [mine]);
    await sleep(1200);
    xclip.kill();
    child.kill();
  });
  oneShot('paste-stamp', ['--probe']);
}

for (const [name, args] of [['frame-squeeze', ['--display']]]) {
  if (!existsSync(tool(name))) continue;
  console.log(`\n-- ${name}`);
  oneShot(name, args);
}
if (existsSync(tool('frame-squeeze'))) {
  const frame = Buffer.alloc(1920 * 1080 * 4);
  for (let i = 0; i < frame.length; i += 4) frame.set([(i >> 4) & 255, (i >> 9) & 255, 90, 255], i);
  oneShot('frame-squeeze', ['1920', '1080'], frame);
}

// A long-lived tool whose lines the host awaits one by one.
function start(name, args) {
  const child = spawn(tool(name), args, { stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = [];
  const waiters = [];
  let buffered = '';
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ?? `status ${code}`)));
  child.stdout.on('data', (data) => {
    buffered += data;
    let newline;
    while ((newline = buffered.indexOf('\n')) >= 0) {
      const line = JSON.parse(buffered.slice(0, newline));
      buffered = buffered.slice(newline + 1);
      console.log(`  ${name}:`, JSON.stringify(line));
      lines.push(line);
      for (const w of [...waiters]) if (w.test(line)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(line); }
    }
  });
  return {
    child,
    ended,
    lines,
    // The next line that passes test, or undefined after ms.
    next(test, ms = 3000) {
      return new Promise((resolve) => {
        const w = { test, resolve };
        waiters.push(w);
        setTimeout(() => { const i = waiters.indexOf(w); if (i >= 0) { waiters.splice(i, 1); resolve(undefined); } }, ms);
      });
    },
    async stop() {
      child.stdin.end();
      const t = setTimeout(() => child.kill(), 2000);
      const how = await ended;
      clearTimeout(t);
      console.log(`  ${name} ended: ${how}`);
    },
  };
}

if (existsSync(tool('focus-tally'))) {
  console.log('\n-- focus-tally: the frontmost application and the input of each second');
  const tally = start('focus-tally', []);
  await tally.next((l) => 'perm' in l);
  await tally.next((l) => 'k' in l);
  if (privateDisplay) {
    console.log('  (two small applications open and take turns in front; keys and the mouse are used)');
    const a = spawn('xmessage', ['-geometry', '+80+80', 'first application'], { stdio: 'ignore' });
    const b = spawn('xfontsel', ['-geometry', '+400+200'], { stdio: 'ignore' });
    await sleep(800);
    for (const name of ['Xmessage', 'XFontSel', 'Xmessage']) {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--class', name],
        { encoding: 'utf8', timeout: 2000 });
      const window = (found.stdout ?? '').trim().split('\n')[0];
      if (window) spawnSync('xdotool', ['windowactivate', window], { timeout: 2000 });
      await tally.next((l) => 'app' in l, 1500);
    }
    await tally.next((l) => 'k' in l);
    xdotool('type', '--delay', '20', 'hello');
    xdotool('mousemove', '300', '300', 'click', '1', 'mousemove', '320', '310');
    await tally.next((l) => 'k' in l && (l.k > 0 || l.m > 0), 2500);
    a.kill();
    b.kill();
  } else {
    console.log('  (type and move the mouse for three seconds)');
    await sleep(3000);
  }
  tally.child.kill();
  console.log(`  focus-tally ended: ${await tally.ended}`);
}

if (existsSync(tool('speak-latch'))) {
  console.log('\n-- speak-latch: the push-to-talk key');
  oneShot('speak-latch', ['--permission']);
  oneShot('speak-latch', ['--request']);
  const latch = start('speak-latch', ['right-option']);
  const first = await latch.next(() => true);
  if (first?.event === 'ready') {
    if (privateDisplay) {
      console.log('  (right Alt is held for 0.3 s)');
      xdotool('keydown', 'Alt_R');
      await latch.next((l) => l.event === 'down', 1000);
      await sleep(300);
      xdotool('keyup', 'Alt_R');
      await latch.next((l) => l.event === 'up', 1000);
    } else {
      console.log('  (hold right Alt within five seconds)');
      await latch.next((l) => l.event === 'up', 5000);
    }
  }
  await latch.stop();
  const fn = start('speak-latch', ['fn']);
  const fnFirst = await fn.next(() => true);
  if (fnFirst?.event === 'denied') console.log('  no readable keyboard reports an Fn key here: "fn" is denied');
  await fn.stop();
}

if (existsSync(tool('buzz-cue'))) {
  console.log('\n-- buzz-cue: availability every second, and a few taps');
  const buzz = start('buzz-cue', []);
  const first = await buzz.next(() => true);
  if (first && !first.haptics) console.log('  no haptic touchpad on this machine: the taps below play nothing');
  if (first && !first.uiSounds) console.log('  interface sounds are turned off in the desktop settings');
  for (const request of ['alignment', 'levelChange:twice', 'generic']) {
    console.log(`  (request "${request}")`);
    buzz.child.stdin.write(`${request}\n`);
    await sleep(150);
  }
  await buzz.next(() => true, 1500);
  await buzz.stop();
}

const addon = join(process.cwd(), 'alert-status');
if (existsSync(join(bin, 'alert-status', 'alert-status.node'))) {
  console.log('\n-- alert-status: may the application show notifications?');
  const { createRequire } = await import('node:module');
  const { query } = createRequire(import.meta.url)(addon);
  const started = performance.now();
  const allowed = await query();
  console.log(`  query() resolved ${allowed} in ${(performance.now() - started).toFixed(1)} ms`);
  if (!allowed) console.log('  no notification service answers on the session bus here');
}

rmSync(work, { recursive: true, force: true });
