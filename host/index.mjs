// desktop-helpers-host: starts the desktop helper tools as child processes
// and turns their event lines and statuses into typed results and events.
export { Host } from './src/host.mjs';
export {
  AddonNotFoundError, HelperError, MalformedLineError, ToolExitError, ToolNotFoundError, ToolTimeoutError,
} from './src/errors.mjs';
export { locateTools, TOOLS } from './src/locate.mjs';
export { ToolWatcher } from './src/watcher.mjs';
export { ShortcutWatch } from './src/grab-agent.mjs';
export { ClipboardWatch } from './src/clipboard.mjs';
export { ActivityWatch } from './src/focus-tally.mjs';
export { KeyWatch, KEYS } from './src/speak-latch.mjs';
export { FeedbackCues, PATTERNS } from './src/buzz-cue.mjs';
export { MAX_JPEG_BYTES } from './src/frame-squeeze.mjs';
export { MAX_LINE_BYTES } from './src/lines.mjs';
