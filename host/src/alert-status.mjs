// alert-status: the Node-API addon, loaded on first use.
import { createRequire } from 'node:module';

import { AddonNotFoundError } from './errors.mjs';

const require = createRequire(import.meta.url);

export class AlertStatus {
  #candidates;
  #addon = null;

  constructor(candidates) { this.#candidates = candidates; }

  // The loaded addon's exports; throws AddonNotFoundError.
  load() {
    if (this.#addon) return this.#addon;
    const tried = [];
    let cause;
    for (const candidate of this.#candidates()) {
      tried.push(candidate);
      try {
        const addon = require(candidate);
        if (typeof addon?.query === 'function') {
          this.#addon = addon;
          return addon;
        }
      } catch (error) {
        cause = error;
      }
    }
    throw new AddonNotFoundError(tried, cause);
  }

  // Whether the application may show notifications (never rejects once the
  // addon is loaded: the addon answers false for every failure).
  async query() {
    return this.load().query();
  }
}
