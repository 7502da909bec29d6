// The one object a host application holds: where the tools are, and one
// group of calls per tool.
import { accessSync, constants } from 'node:fs';

import { AlertStatus } from './alert-status.mjs';
import { BuzzCue } from './buzz-cue.mjs';
import { PasteStamp, PasteWatch } from './clipboard.mjs';
import { FocusTally } from './focus-tally.mjs';
import { FrameSqueeze } from './frame-squeeze.mjs';
import { GrabAgent } from './grab-agent.mjs';
import { addonCandidates, locateTools, toolIn, TOOLS } from './locate.mjs';
import { SpeakLatch } from './speak-latch.mjs';

export class Host {
  #tools;
  #env;

  // options: dir (the tools' folder), addon (the addon's file or package),
  // env (the tools' environment; process.env by default).
  constructor({ dir, addon, env } = {}) {
    this.#env = env ?? process.env;
    this.#tools = locateTools({ dir, env: this.#env });
    const context = { toolPath: (tool) => this.toolPath(tool), env: this.#env };
    this.grabAgent = new GrabAgent(context);
    this.pasteWatch = new PasteWatch(context);
    this.pasteStamp = new PasteStamp(context);
    this.frameSqueeze = new FrameSqueeze(context);
    this.focusTally = new FocusTally(context);
    this.speakLatch = new SpeakLatch(context);
    this.buzzCue = new BuzzCue(context);
    this.alertStatus = new AlertStatus(() => addonCandidates({ addon, tools: this.#tools, env: this.#env }));
  }

  // The tools' folder, or null when none was found.
  get dir() { return this.#tools?.dir ?? null; }

  // How the folder was found: 'explicit', 'environment', 'installed', 'build'.
  get source() { return this.#tools?.source ?? null; }

  toolPath(tool) {
    if (!TOOLS.includes(tool)) throw new TypeError(`unknown tool ${tool}`);
    return this.#tools ? toolIn(this.#tools.dir, tool) : null;
  }

  // The tools present in the folder (executable files).
  available() {
    return this.#tools ? TOOLS.filter((tool) => isPresent(toolIn(this.#tools.dir, tool))) : [];
  }
}

function isPresent(file) {
  try {
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}
