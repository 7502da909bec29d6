// Compiled, never run: a host written against the library's declarations.
// Each @ts-expect-error is a misuse the declarations must refuse.
import {
  Host, HelperError, MalformedLineError, ToolExitError, type CaptureOutcome, type ExitInfo,
} from 'desktop-helpers-host';

export async function host(): Promise<void> {
  const host = new Host({ dir: '/opt/tools' });
  const dir: string | null = host.dir;
  const { granted, picker, status } = await host.grabAgent.permission({ timeoutMs: 1000 });
  const flags: [boolean, boolean, 0] = [granted, picker, status];
  const { readable } = await host.grabAgent.validate('/tmp/a.png');
  const capture = await host.grabAgent.capture('/tmp/a.png', { onEvent: (e) => e.type === 'picker-opened' });
  if (capture.outcome?.kind === 'captured') capture.outcome.path.toUpperCase();
  const { refused } = await host.grabAgent.probe('/tmp', 'Control+Shift+A');
  await host.grabAgent.feedback({ x: 1, width: 2 });

  const watch = host.grabAgent.watch('/tmp', 'Control+Shift+A', { restart: true, disabled: true });
  watch.on('outcome', (outcome: CaptureOutcome) => outcome.kind);
  watch.on('exit', (exit: ExitInfo) => exit.expected);
  watch.on('error', (error: HelperError) => {
    if (error instanceof MalformedLineError) error.reason.length;
    if (error instanceof ToolExitError) error.code;
  });
  const sent: boolean = watch.capture() && watch.suspend() && watch.resume();
  for await (const event of watch) {
    if (event.type === 'outcome' && event.kind === 'permission') event.granted.valueOf();
  }
  const end = await watch.close();
  end.signal?.toString();

  const squeezed = await host.frameSqueeze.squeeze(2, 2, new Uint8Array(16));
  if (squeezed.status === 0) squeezed.jpeg.length;
  const display = await host.frameSqueeze.activeDisplay();
  if (display.displayId !== null) display.displayId.toFixed();
  const { screenshot } = await host.pasteWatch.classifyTypes(['public.png']);
  host.pasteWatch.watch('/tmp').on('saved', (saved) => saved.path.length + saved.changeCount);
  const { placed } = await host.pasteStamp.stamp('/tmp/a.png');
  const { preserved } = await host.pasteStamp.probe();
  const tally = host.focusTally.watch();
  tally.on('counts', (c) => c.keys + c.mouse);
  tally.on('permission', (p) => p.state === 'input-ready');
  const latch = host.speakLatch.watch('right-option');
  latch.on('down', () => undefined);
  const cues = host.buzzCue.start({ maxRestarts: 3 });
  cues.tap('levelChange', { twice: true });
  cues.on('availability', (a) => a.uiSounds && a.haptics);
  const allowed: boolean = await host.alertStatus.query();
  void [dir, flags, readable, refused, sent, screenshot, placed, preserved, allowed];

  // @ts-expect-error: no such key
  host.speakLatch.watch('left-option');
  // @ts-expect-error: no such pattern
  cues.tap('buzz');
  // @ts-expect-error: no such tool
  host.toolPath('grab');
  // @ts-expect-error: a saved file has no "width"
  host.pasteWatch.watch('/tmp').on('saved', (saved) => saved.width);
  // @ts-expect-error: a status 1 squeeze has no JPEG
  if (squeezed.status === 1) squeezed.jpeg.length;
}
