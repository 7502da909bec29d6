// speak-latch: the push-to-talk key (Fn or right Option) and its permission.
import { answer, runOnce } from './oneshot.mjs';
import { ToolWatcher } from './watcher.mjs';

const TOOL = 'speak-latch';
const EVENTS = new Set(['ready', 'down', 'up', 'denied', 'disabled']);
export const KEYS = Object.freeze(['fn', 'right-option']);

export class KeyWatch extends ToolWatcher {
  #key;

  constructor(context, key, options = {}) {
    super(context, TOOL, { ...options, closeBy: 'input', orderly: [0] });
    this.#key = key;
  }

  args() { return [this.#key]; }

  translate(value) {
    return EVENTS.has(value.event) ? [value.event, {}] : null;
  }
}

export class SpeakLatch {
  #context;

  constructor(context) { this.#context = context; }

  async permission(options) {
    const { code, stdout } = await runOnce(this.#context, TOOL, ['--permission'], options);
    return { status: code, granted: answer(TOOL, stdout, { granted: 'boolean' }).granted };
  }

  // There is no prompt to show: nothing changes, status 0.
  async request(options) {
    const { code } = await runOnce(this.#context, TOOL, ['--request'], options);
    return { status: code };
  }

  watch(key, options) {
    if (!KEYS.includes(key)) throw new TypeError(`key must be one of ${KEYS.join(', ')}`);
    return new KeyWatch(this.#context, key, options);
  }
}
