// focus-tally: the frontmost application and the input counts of each
// second, and the permission request.
import { checkShape, runOnce } from './oneshot.mjs';
import { ToolWatcher } from './watcher.mjs';

const TOOL = 'focus-tally';
const PERMISSIONS = new Set(['input-granted', 'input-denied', 'input-ready']);

export class ActivityWatch extends ToolWatcher {
  #readyToCount = false;

  // The tool runs until it is killed, so close() sends SIGTERM.
  constructor(context, options = {}) {
    super(context, TOOL, { ...options, closeBy: 'SIGTERM', orderly: [0] });
    this.on('spawn', () => { this.#readyToCount = false; });
  }

  translate(value, text) {
    if ('perm' in value) {
      if (!PERMISSIONS.has(value.perm)) return null;
      if (value.perm === 'input-ready') this.#readyToCount = true;
      return ['permission', { state: value.perm }];
    }
    if ('app' in value) {
      checkShape(TOOL, text, value, { app: 'string', bundle: 'string' });
      return ['app', { app: value.app, bundle: value.bundle }];
    }
    if ('k' in value) {
      checkShape(TOOL, text, value, { k: 'number', m: 'number' });
      return ['counts', { keys: value.k, mouse: value.m }];
    }
    return null;
  }

  // A watch that began before its display ends with "input-ready": counting
  // needs a new start, which a watcher asked to restart makes at once.
  wantsNewStart() { return this.#readyToCount; }
}

export class FocusTally {
  #context;

  constructor(context) { this.#context = context; }

  // There is no prompt: the request writes nothing and ends with status 0.
  async request(options) {
    const { code } = await runOnce(this.#context, TOOL, ['--request'], options);
    return { status: code };
  }

  watch(options) {
    return new ActivityWatch(this.#context, options);
  }
}
