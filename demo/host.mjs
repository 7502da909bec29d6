// A small host application: drives every tool through the host library the
// way a real host does, and shows what each answers.
//   node demo/host.mjs [BUILD]   tools (and the addon) from BUILD, else
//                                wherever the library finds them
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { HelperError, Host } from '../host/index.mjs';
// Images are made in memory, so the demo needs no files.
import { png } from '../tests/support/png.mjs';

// Output piped into a reader that stops early must not end the demo while
// its tools run.
process.stdout.on('error', () => {});

const host = new Host({ dir: process.argv[2] });
const present = new Set(host.available());
if (present.size === 0) {
  console.log(host.dir
    ? `No built tools in ${host.dir}: build them first (scripts/demo builds and runs the demo).`
    : 'No built tools were found: build them first (scripts/demo builds and runs the demo).');
  process.exit(1);
}

// Anything a tool did outside its interface; the demo then ends with status 1.
const problems = [];
const problem = (error) => {
  problems.push(error);
  console.log(`  problem: ${error.message}`);
};
const show = (line) => console.log(`  ${line}`);
const describe = (result) => Object.entries(result)
  .map(([k, v]) => `${k} ${Buffer.isBuffer(v) ? `(${v.length} bytes)` : JSON.stringify(v)}`).join(', ');

async function oneShot(label, call) {
  try {
    const result = await call();
    console.log(`$ ${label}\n  ${describe(result)}`);
    return result;
  } catch (error) {
    if (!(error instanceof HelperError)) throw error;
    console.log(`$ ${label}`);
    problem(error);
    return undefined;
  }
}

// Follows a watcher: prints its events and problems, and says how it ended.
function follow(name, watcher) {
  watcher.on('error', problem);
  watcher.on('exit', ({ code, signal }) => show(`${name} ended: ${signal ?? `status ${code}`}`));
  return watcher;
}

// The next event of `type` that passes `test` within ms, else undefined.
function next(watcher, type, ms = 3000, test = () => true) {
  return new Promise((resolve) => {
    const done = (value) => {
      clearTimeout(timer);
      watcher.off(type, onEvent);
      watcher.off('exit', onExit);
      resolve(value);
    };
    const onEvent = (payload) => { if (test(payload)) done({ type, ...payload }); };
    const onExit = () => done(undefined);
    watcher.on(type, onEvent);
    watcher.on('exit', onExit);
    const timer = setTimeout(() => done(undefined), ms);
  });
}

// scripts/demo says what it could start on a private display; on the user's
// own display the desktop's services are taken as they are.
const setting = (name, yes, no, unknown) => ({ 1: yes, 0: no })[process.env[name]] ?? unknown;
const xdotool = (...args) => spawnSync('xdotool', args, { timeout: 5000 });
const privateDisplay = process.env.DEMO_PRIVATE_DISPLAY === '1';

async function grabAgent(work) {
  console.log('-- grab-agent: one-shot modes');
  const varied = join(work, 'varied.png');
  const uniform = join(work, 'uniform.png');
  writeFileSync(varied, png(64, 48, (x, y) => [x * 4, y * 5, 128]));
  writeFileSync(uniform, png(64, 48, () => [20, 20, 20]));
  await oneShot('grab-agent --permission', () => host.grabAgent.permission());
  await oneShot('grab-agent --request', () => host.grabAgent.request());
  await oneShot(`grab-agent --validate ${varied}`, () => host.grabAgent.validate(varied));
  await oneShot(`grab-agent --validate ${uniform}`, () => host.grabAgent.validate(uniform));
  await oneShot('grab-agent --probe FOLDER CommandOrControl+Shift+A',
    () => host.grabAgent.probe(work, 'CommandOrControl+Shift+A'));

  console.log('\n-- grab-agent: the watch, a "capture" command and a selection');
  if (privateDisplay) {
    // Something to capture on the private server: a patterned background.
    spawnSync('xsetroot', ['-mod', '12', '12', '-fg', 'orange', '-bg', 'navy']);
    show('(dragging an area with xdotool)');
  } else {
    show('(select an area with the mouse; Escape cancels; "suspend" after 20 s)');
  }
  const watch = follow('grab-agent', host.grabAgent.watch(work, 'CommandOrControl+Shift+8'));
  let captured;
  let timer;
  let ended = false;
  watch.on('ready', () => { show('ready'); watch.capture(); });
  watch.on('refused', () => show('refused: another client holds the shortcut'));
  watch.on('requested', () => show('requested'));
  watch.on('picker-opened', async () => {
    show('picker-opened');
    if (privateDisplay) {
      // The capture program grabs the pointer shortly after it starts; a drag
      // before that goes to the root window, so it is made again until the
      // capture ends, and after five tries the capture is given up.
      for (let attempt = 0; attempt < 5 && !ended; attempt++) {
        await sleep(attempt === 0 ? 400 : 1500);
        if (ended) break;
        xdotool('mousemove', '200', '150', 'mousedown', '1', 'mousemove', '400', '300',
          'sleep', '0.1', 'mousemove', '520', '390', 'mouseup', '1');
      }
      if (!ended) watch.suspend();
    } else {
      timer = setTimeout(() => watch.suspend(), 20000);
    }
  });
  watch.on('outcome', (outcome) => {
    ended = true;
    show(`outcome ${JSON.stringify(outcome)}`);
    clearTimeout(timer);
    if (outcome.kind === 'captured') captured = outcome;
    watch.close();
  });
  await watch.closed;

  console.log('\n-- grab-agent --feedback: the shutter sound and a faint flash over the captured area');
  show(setting('DEMO_COMPOSITOR', 'a compositor runs, so the flash can be translucent',
    'no compositing manager on this display: the flash is not shown',
    'the flash shows where a compositing manager runs'));
  show(setting('DEMO_SOUND', 'a sound server runs, so the shutter sound plays',
    'no sound server here: the shutter sound plays nowhere',
    'the shutter sound plays where a sound server runs'));
  const area = captured && 'width' in captured.origin ? captured.origin : {};
  // On the private display the compositor runs for the flash alone: the
  // capture program reads the root window, which a compositor paints over.
  const compositor = privateDisplay ? spawn('xcompmgr', [], { stdio: 'ignore' }) : undefined;
  compositor?.on('error', () => {});
  if (compositor) await sleep(300);
  await oneShot(`grab-agent --feedback ${JSON.stringify(area)}`, () => host.grabAgent.feedback(area));
  compositor?.kill();
}

async function clipboard(work) {
  console.log('\n-- paste-watch and paste-stamp: a screenshot on the clipboard is saved, a marked image is not');
  await oneShot('paste-watch --classify-types public.png', () => host.pasteWatch.classifyTypes(['public.png']));
  await oneShot('paste-watch --classify-types public.png public.html',
    () => host.pasteWatch.classifyTypes(['public.png', 'public.html']));
  const shots = join(work, 'shots');
  mkdirSync(shots);
  const shot = join(work, 'shot.png');
  const mine = join(work, 'mine.png');
  writeFileSync(shot, png(320, 200, (x, y) => [(x * 3) & 255, (y * 5) & 255, 60]));
  writeFileSync(mine, png(320, 200, (x, y) => [60, (x * 3) & 255, (y * 5) & 255]));
  const watch = follow('paste-watch', host.pasteWatch.watch(shots));
  watch.on('saved', (saved) => show(`saved ${JSON.stringify(saved)}`));
  await sleep(500);
  show('(xclip puts a PNG on the clipboard)');
  const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', shot], { stdio: 'ignore' });
  xclip.on('error', () => {});
  await next(watch, 'saved', 1500);
  show('(paste-stamp puts the host\'s own marked image on the clipboard)');
  await oneShot(`paste-stamp ${mine}`, () => host.pasteStamp.stamp(mine));
  await sleep(1200);
  xclip.kill();
  await watch.close();
  await oneShot('paste-stamp --probe', () => host.pasteStamp.probe());
}

async function frameSqueeze() {
  console.log('\n-- frame-squeeze');
  await oneShot('frame-squeeze --display', () => host.frameSqueeze.activeDisplay());
  const frame = Buffer.alloc(1920 * 1080 * 4);
  for (let i = 0; i < frame.length; i += 4) frame.set([(i >> 4) & 255, (i >> 9) & 255, 90, 255], i);
  await oneShot('frame-squeeze 1920 1080', () => host.frameSqueeze.squeeze(1920, 1080, frame));
}

async function focusTally() {
  console.log('\n-- focus-tally: the frontmost application and the input of each second');
  const tally = follow('focus-tally', host.focusTally.watch());
  for (const name of ['permission', 'app', 'counts']) tally.on(name, (e) => show(`${name} ${JSON.stringify(e)}`));
  await next(tally, 'permission');
  await next(tally, 'counts');
  if (privateDisplay) {
    show('(two small applications open and take turns in front; keys and the mouse are used)');
    const a = spawn('xmessage', ['-geometry', '+80+80', 'first application'], { stdio: 'ignore' });
    const b = spawn('xfontsel', ['-geometry', '+400+200'], { stdio: 'ignore' });
    a.on('error', () => {});
    b.on('error', () => {});
    await sleep(800);
    for (const name of ['Xmessage', 'XFontSel', 'Xmessage']) {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--class', name], { encoding: 'utf8', timeout: 2000 });
      const window = (found.stdout ?? '').trim().split('\n')[0];
      if (window) spawnSync('xdotool', ['windowactivate', window], { timeout: 2000 });
      await next(tally, 'app', 1500);
    }
    await next(tally, 'counts');
    xdotool('type', '--delay', '20', 'hello');
    xdotool('mousemove', '300', '300', 'click', '1', 'mousemove', '320', '310');
    await next(tally, 'counts', 2500, (c) => c.keys > 0 || c.mouse > 0);
    a.kill();
    b.kill();
  } else {
    show('(type and move the mouse for three seconds)');
    await sleep(3000);
  }
  await tally.close();
}

async function speakLatch() {
  console.log('\n-- speak-latch: the push-to-talk key');
  await oneShot('speak-latch --permission', () => host.speakLatch.permission());
  await oneShot('speak-latch --request', () => host.speakLatch.request());
  const latch = follow('speak-latch', host.speakLatch.watch('right-option'));
  for (const name of ['ready', 'down', 'up', 'denied', 'disabled']) latch.on(name, () => show(name));
  const first = await Promise.race([next(latch, 'ready'), next(latch, 'denied')]);
  if (first?.type === 'ready') {
    if (privateDisplay) {
      show('(right Alt is held for 0.3 s)');
      xdotool('keydown', 'Alt_R');
      await next(latch, 'down', 1000);
      await sleep(300);
      xdotool('keyup', 'Alt_R');
      await next(latch, 'up', 1000);
    } else {
      show('(hold right Alt within five seconds)');
      await next(latch, 'up', 5000);
    }
  }
  await latch.close();
  const fn = follow('speak-latch', host.speakLatch.watch('fn'));
  fn.on('ready', () => show('fn: ready'));
  fn.on('denied', () => show('no readable keyboard reports an Fn key here: "fn" is denied'));
  await Promise.race([next(fn, 'ready'), next(fn, 'denied')]);
  await fn.close();
}

async function buzzCue() {
  console.log('\n-- buzz-cue: availability every second, and a few taps');
  const buzz = follow('buzz-cue', host.buzzCue.start());
  buzz.on('availability', (a) => show(`availability ${JSON.stringify(a)}`));
  const first = await next(buzz, 'availability');
  if (first && !first.haptics) show('no haptic touchpad on this machine: the taps below play nothing');
  if (first && !first.uiSounds) show('interface sounds are turned off in the desktop settings');
  for (const [pattern, twice] of [['alignment', false], ['levelChange', true], ['generic', false]]) {
    show(`(tap "${pattern}"${twice ? ' twice' : ''})`);
    buzz.tap(pattern, { twice });
    await sleep(150);
  }
  await next(buzz, 'availability', 1500);
  await buzz.close();
}

async function alertStatus() {
  console.log('\n-- alert-status: may the application show notifications?');
  try {
    host.alertStatus.load();
  } catch (error) {
    show(`the addon is not there (${error.message})`);
    return;
  }
  const started = performance.now();
  const allowed = await host.alertStatus.query();
  show(`query() resolved ${allowed} in ${(performance.now() - started).toFixed(1)} ms`);
  if (!allowed) show('no notification service answers on the session bus here');
}

console.log(`display: ${process.env.DISPLAY ?? '(none)'}\ntools: ${host.dir}\n`);
const work = mkdtempSync(join(tmpdir(), 'demo-'));
try {
  if (present.has('grab-agent')) await grabAgent(work);
  if (present.has('paste-watch') && present.has('paste-stamp')) await clipboard(work);
  if (present.has('frame-squeeze')) await frameSqueeze();
  if (present.has('focus-tally')) await focusTally();
  if (present.has('speak-latch')) await speakLatch();
  if (present.has('buzz-cue')) await buzzCue();
  await alertStatus();
} finally {
  rmSync(work, { recursive: true, force: true });
}
if (problems.length > 0) {
  console.log(`\n${problems.length} problem(s) with the tools, listed above`);
  process.exitCode = 1;
}
