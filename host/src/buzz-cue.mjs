// buzz-cue: interface-sound and haptics availability every second, and taps.
import { checkShape } from './oneshot.mjs';
import { ToolWatcher } from './watcher.mjs';

const TOOL = 'buzz-cue';
export const PATTERNS = Object.freeze(['generic', 'alignment', 'levelChange']);

export class FeedbackCues extends ToolWatcher {
  constructor(context, options = {}) {
    super(context, TOOL, { ...options, closeBy: 'input', orderly: [0] });
  }

  translate(value, text) {
    checkShape(TOOL, text, value, { uiSounds: 'boolean', haptics: 'boolean' });
    return ['availability', { uiSounds: value.uiSounds, haptics: value.haptics }];
  }

  // Plays one pattern (and a generic tap 0.08 s later when `twice`); false
  // when the tool is not running to take it. The tool never answers.
  tap(pattern = 'generic', { twice = false } = {}) {
    if (!PATTERNS.includes(pattern)) throw new TypeError(`pattern must be one of ${PATTERNS.join(', ')}`);
    return this.write(twice ? `${pattern}:twice` : pattern);
  }
}

export class BuzzCue {
  #context;

  constructor(context) { this.#context = context; }

  start(options) {
    return new FeedbackCues(this.#context, options);
  }
}
