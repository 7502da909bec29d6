// grab-agent: screen-recording permission, image validation, one capture,
// the shortcut probe, capture feedback, and the shortcut watch.
import { MalformedLineError } from './errors.mjs';
import { answer, checkShape, runOnce } from './oneshot.mjs';
import { ToolWatcher } from './watcher.mjs';

const TOOL = 'grab-agent';
const OUTCOMES = new Set(['captured', 'cancelled', 'blank-detected', 'error', 'permission']);

// A capture event line as { type, payload }: "requested", "picker-opened",
// or "outcome" with its kind.
function captureEvent(value, text) {
  const event = value.event;
  if (event === 'requested' || event === 'picker-opened') return [event, {}];
  if (!OUTCOMES.has(event)) return null;
  if (event === 'captured') {
    checkShape(TOOL, text, value, { path: 'string', origin: 'object' });
    return ['outcome', { kind: 'captured', path: value.path, origin: value.origin }];
  }
  if (event === 'permission') {
    checkShape(TOOL, text, value, { granted: 'boolean' });
    return ['outcome', { kind: 'permission', granted: value.granted }];
  }
  return ['outcome', { kind: event }];
}

export class ShortcutWatch extends ToolWatcher {
  #folder;
  #shortcut;
  #suspended;

  constructor(context, folder, shortcut, { disabled = false, ...options } = {}) {
    super(context, TOOL, { ...options, closeBy: 'input', orderly: [0, 3] });
    this.#folder = folder;
    this.#shortcut = shortcut;
    this.#suspended = disabled;
  }

  args() {
    return [this.#suspended ? '--watch-disabled' : '--watch', this.#folder, this.#shortcut];
  }

  translate(value, text) {
    if (value.event === 'ready' || value.event === 'refused') return [value.event, {}];
    return captureEvent(value, text);
  }

  capture() { return this.write('capture'); }

  suspend() {
    this.#suspended = true;
    return this.write('suspend');
  }

  resume() {
    this.#suspended = false;
    return this.write('resume');
  }
}

export class GrabAgent {
  #context;

  constructor(context) { this.#context = context; }

  async permission(options) {
    const { code, stdout } = await runOnce(this.#context, TOOL, ['--permission'], options);
    const value = answer(TOOL, stdout, { granted: 'boolean', picker: 'boolean?' });
    return { status: code, granted: value.granted, picker: value.picker === true };
  }

  async request(options) {
    const { code, stdout } = await runOnce(this.#context, TOOL, ['--request'], options);
    return { status: code, granted: answer(TOOL, stdout, { granted: 'boolean' }).granted };
  }

  async validate(path, options) {
    const { code, stdout } = await runOnce(this.#context, TOOL, ['--validate', String(path)], options);
    return { status: code, readable: answer(TOOL, stdout, { readable: 'boolean' }).readable };
  }

  // One interactive capture into `path`; resolves once the tool has ended
  // with its outcome (null if it wrote none). onEvent sees "requested" and
  // "picker-opened" as they come. No time limit unless one is given.
  async capture(path, { onEvent, timeoutMs = 0, signal } = {}) {
    const events = [];
    let outcome = null;
    let bad = null;
    const { code } = await runOnce(this.#context, TOOL, ['--capture', String(path)], {
      statuses: [0, 1],
      timeoutMs,
      signal,
      onLine: (value) => {
        let typed;
        try {
          typed = captureEvent(value, JSON.stringify(value));
        } catch (error) {
          bad ??= error;
          return;
        }
        if (!typed) {
          bad ??= new MalformedLineError(TOOL, JSON.stringify(value), 'not an event of this mode');
          return;
        }
        const event = { type: typed[0], ...typed[1] };
        events.push(event);
        if (typed[0] === 'outcome') outcome = typed[1];
        try {
          onEvent?.(event);
        } catch {
          // The caller's own fault must not end the capture's bookkeeping.
        }
      },
    });
    if (bad) throw bad;
    return { status: code, outcome, events };
  }

  // Whether the shortcut can be registered: status 0 (free) or 3 (refused).
  // A shortcut string the tool does not accept ends with status 2, a
  // ToolExitError.
  async probe(folder, shortcut, options) {
    const { code, stdout } = await runOnce(this.#context, TOOL, ['--probe', String(folder), String(shortcut)],
      { ...options, statuses: [0, 3] });
    if (code === 3) answer(TOOL, stdout, { event: 'string' });
    else if (stdout.length > 0) throw new MalformedLineError(TOOL, stdout.toString(), 'output after a free probe');
    return { status: code, refused: code === 3 };
  }

  // The capture feedback over `area` ({ x, y, width, height }, any of them
  // missing falls back to the monitor under the pointer); ends after 0.22 s.
  async feedback(area = {}, options) {
    const { code } = await runOnce(this.#context, TOOL, ['--feedback', JSON.stringify(area ?? {})], options);
    return { status: code };
  }

  watch(folder, shortcut, options) {
    return new ShortcutWatch(this.#context, String(folder), String(shortcut), options);
  }
}
