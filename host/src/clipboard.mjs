// paste-watch (the clipboard watcher and the type classification) and
// paste-stamp (the host's own marked image and its probe).
import path from 'node:path';

import { MalformedLineError } from './errors.mjs';
import { checkShape, runOnce } from './oneshot.mjs';
import { ToolWatcher } from './watcher.mjs';

export class ClipboardWatch extends ToolWatcher {
  #folder;

  constructor(context, folder, options = {}) {
    // Status 1 at start: no reachable X display.
    super(context, 'paste-watch', { ...options, closeBy: 'SIGTERM', orderly: [0, 1] });
    this.#folder = folder;
  }

  args() { return [this.#folder]; }

  translate(value, text) {
    checkShape('paste-watch', text, value, { name: 'string', changeCount: 'number', image: 'boolean' });
    // The name is the tool's own; one that leaves the folder is not.
    if (value.name !== path.basename(value.name) || value.name === '' || value.name === '..') {
      throw new MalformedLineError('paste-watch', text, 'a name that is not a plain file name');
    }
    return ['saved', {
      name: value.name, path: path.join(this.#folder, value.name), changeCount: value.changeCount, image: value.image,
    }];
  }
}

export class PasteWatch {
  #context;

  constructor(context) { this.#context = context; }

  // Whether the type identifiers describe a screenshot.
  async classifyTypes(types, options) {
    const { code, stdout } = await runOnce(this.#context, 'paste-watch', ['--classify-types', ...types.map(String)], options);
    const text = stdout.toString('utf8');
    if (text !== 'true\n' && text !== 'false\n') throw new MalformedLineError('paste-watch', text, 'not true or false');
    return { status: code, screenshot: text === 'true\n' };
  }

  watch(folder, options) {
    // Absolute, so that no folder name is ever taken for a switch.
    return new ClipboardWatch(this.#context, path.resolve(String(folder)), options);
  }
}

export class PasteStamp {
  #context;

  constructor(context) { this.#context = context; }

  // Puts the image on the clipboard with the marker; status 1 when it could
  // not (a missing or unreadable file, no display, a refused write).
  async stamp(image, options) {
    // Absolute, so that a file named "--probe" is stamped, not probed.
    const file = path.resolve(String(image));
    const { code } = await runOnce(this.#context, 'paste-stamp', [file], { ...options, statuses: [0, 1] });
    return { status: code, placed: code === 0 };
  }

  // Whether the marker survives a round trip through a private clipboard.
  async probe(options) {
    const { code, stdout } = await runOnce(this.#context, 'paste-stamp', ['--probe'], { ...options, statuses: [0, 2] });
    const text = stdout.toString('utf8').trim();
    if (code === 0 && text !== 'marked-image-preserved') {
      throw new MalformedLineError('paste-stamp', text, 'an unknown probe answer');
    }
    return { status: code, preserved: code === 0 };
  }
}
