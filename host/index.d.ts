// Types of desktop-helpers-host.
import { EventEmitter } from 'node:events';

export type ToolName =
  | 'grab-agent' | 'paste-watch' | 'paste-stamp' | 'frame-squeeze' | 'focus-tally' | 'speak-latch' | 'buzz-cue';
export const TOOLS: readonly ToolName[];
export const MAX_JPEG_BYTES: number;
export const MAX_LINE_BYTES: number;

export interface HostOptions {
  /** The tools' folder: flat (DIR/tool) or a build tree (DIR/tool/tool). */
  dir?: string;
  /** The alert-status addon: its .node file or its package folder. */
  addon?: string;
  /** The tools' environment (process.env by default). */
  env?: NodeJS.ProcessEnv;
}

export type ToolSource = 'explicit' | 'environment' | 'installed' | 'build';
export function locateTools(options?: { dir?: string; env?: NodeJS.ProcessEnv }): { dir: string; source: ToolSource } | null;

/** Options of every one-shot call. */
export interface RunOptions {
  /** Milliseconds before the tool is killed and ToolTimeoutError given; 0: no limit. Default 30000. */
  timeoutMs?: number;
  /** Aborting ends the tool with SIGTERM and rejects with the abort reason. */
  signal?: AbortSignal;
}

export class HelperError extends Error {
  readonly tool: ToolName | 'alert-status' | undefined;
}
export class ToolNotFoundError extends HelperError {
  readonly path: string | null;
}
export class ToolExitError extends HelperError {
  readonly code: number | null;
  readonly signal: NodeJS.Signals | null;
}
export class MalformedLineError extends HelperError {
  /** The line (null for one too long to keep). */
  readonly line: string | null;
  readonly reason: string;
}
export class ToolTimeoutError extends HelperError {
  readonly timeoutMs: number;
}
export class AddonNotFoundError extends HelperError {
  readonly tried: string[];
}

export interface WatchOptions {
  /** Start the tool again after it dies (a signal or an unexpected status). Default false. */
  restart?: boolean;
  /** Delay before a restart, in ms. Default 1000. */
  restartDelayMs?: number;
  /** At most this many restarts. Default unlimited. */
  maxRestarts?: number;
}

export interface ExitInfo {
  code: number | null;
  signal: NodeJS.Signals | null;
  /** False when the tool died: a signal nobody sent, an unexpected status, or a failed start. */
  expected: boolean;
  restarting?: boolean;
  error?: HelperError;
}

export interface WatcherEvents {
  spawn: [{ pid: number }];
  exit: [ExitInfo];
  restart: [{ attempt: number }];
  /** Only emitted when someone listens: an unheard error never throws. */
  error: [HelperError];
}

/** The listener arguments of each event of a watcher. */
export type WatcherEventMap<Events> = { [K in keyof Events]: [Events[K]] } & WatcherEvents;

/** A long-running tool. close() ends it the way the tool is ended and waits for its exit. */
export class ToolWatcher<Events extends Record<string, object> = {}> extends EventEmitter<WatcherEventMap<Events>> {
  readonly tool: ToolName;
  readonly pid: number | undefined;
  readonly running: boolean;
  readonly restarts: number;
  /** Resolves with the final end (after close(), or a death without restart); `error` after a failed start. */
  readonly closed: Promise<{ code: number | null; signal: NodeJS.Signals | null; error?: HelperError }>;
  write(line: string): boolean;
  close(): Promise<{ code: number | null; signal: NodeJS.Signals | null; error?: HelperError }>;
  [Symbol.asyncIterator](): AsyncIterableIterator<TypedEvent<Events>>;
}

export type TypedEvent<Events> = { [K in keyof Events]: { type: K } & Events[K] }[keyof Events];

export interface Origin { x?: number; y?: number; width?: number; height?: number; displayId?: number }
export type CaptureOutcome =
  | { kind: 'captured'; path: string; origin: Origin }
  | { kind: 'cancelled' }
  | { kind: 'blank-detected' }
  | { kind: 'error' }
  | { kind: 'permission'; granted: boolean };
export type CaptureEvent = { type: 'requested' } | { type: 'picker-opened' } | ({ type: 'outcome' } & CaptureOutcome);

export class ShortcutWatch extends ToolWatcher<{
  ready: {}; refused: {}; requested: {}; 'picker-opened': {}; outcome: CaptureOutcome;
}> {
  capture(): boolean;
  suspend(): boolean;
  resume(): boolean;
}

export interface GrabAgent {
  permission(options?: RunOptions): Promise<{ status: 0; granted: boolean; picker: boolean }>;
  request(options?: RunOptions): Promise<{ status: 0; granted: boolean }>;
  validate(path: string, options?: RunOptions): Promise<{ status: 0; readable: boolean }>;
  capture(path: string, options?: RunOptions & { onEvent?: (event: CaptureEvent) => void }):
    Promise<{ status: 0 | 1; outcome: CaptureOutcome | null; events: CaptureEvent[] }>;
  probe(folder: string, shortcut: string, options?: RunOptions): Promise<{ status: 0 | 3; refused: boolean }>;
  feedback(area?: { x?: number; y?: number; width?: number; height?: number }, options?: RunOptions): Promise<{ status: 0 }>;
  watch(folder: string, shortcut: string, options?: WatchOptions & { disabled?: boolean }): ShortcutWatch;
}

export class ClipboardWatch extends ToolWatcher<{
  saved: { name: string; path: string; changeCount: number; image: boolean };
}> {}

export interface PasteWatch {
  classifyTypes(types: string[], options?: RunOptions): Promise<{ status: 0; screenshot: boolean }>;
  watch(folder: string, options?: WatchOptions): ClipboardWatch;
}

export interface PasteStamp {
  stamp(image: string, options?: RunOptions): Promise<{ status: 0 | 1; placed: boolean }>;
  probe(options?: RunOptions): Promise<{ status: 0 | 2; preserved: boolean }>;
}

export interface FrameSqueeze {
  squeeze(width: number, height: number, pixels: Uint8Array, options?: RunOptions):
    Promise<{ status: 0; jpeg: Buffer } | { status: 1; jpeg: null }>;
  activeDisplay(options?: RunOptions): Promise<{ status: 0; displayId: number } | { status: 1; displayId: null }>;
}

export class ActivityWatch extends ToolWatcher<{
  permission: { state: 'input-granted' | 'input-denied' | 'input-ready' };
  app: { app: string; bundle: string };
  counts: { keys: number; mouse: number };
}> {}

export interface FocusTally {
  request(options?: RunOptions): Promise<{ status: 0 }>;
  watch(options?: WatchOptions): ActivityWatch;
}

export type Key = 'fn' | 'right-option';
export const KEYS: readonly Key[];
export class KeyWatch extends ToolWatcher<{ ready: {}; down: {}; up: {}; denied: {}; disabled: {} }> {}

export interface SpeakLatch {
  permission(options?: RunOptions): Promise<{ status: 0; granted: boolean }>;
  request(options?: RunOptions): Promise<{ status: 0 }>;
  watch(key: Key, options?: WatchOptions): KeyWatch;
}

export type Pattern = 'generic' | 'alignment' | 'levelChange';
export const PATTERNS: readonly Pattern[];
export class FeedbackCues extends ToolWatcher<{ availability: { uiSounds: boolean; haptics: boolean } }> {
  tap(pattern?: Pattern, options?: { twice?: boolean }): boolean;
}

export interface BuzzCue {
  start(options?: WatchOptions): FeedbackCues;
}

export interface AlertStatus {
  /** Loads the addon; throws AddonNotFoundError. */
  load(): { query(): Promise<boolean> };
  /** Rejects with AddonNotFoundError only; the addon itself answers false for every failure. */
  query(): Promise<boolean>;
}

export class Host {
  constructor(options?: HostOptions);
  /** The tools' folder, or null when none was found (every call then fails with ToolNotFoundError). */
  readonly dir: string | null;
  readonly source: ToolSource | null;
  toolPath(tool: ToolName): string | null;
  available(): ToolName[];
  readonly grabAgent: GrabAgent;
  readonly pasteWatch: PasteWatch;
  readonly pasteStamp: PasteStamp;
  readonly frameSqueeze: FrameSqueeze;
  readonly focusTally: FocusTally;
  readonly speakLatch: SpeakLatch;
  readonly buzzCue: BuzzCue;
  readonly alertStatus: AlertStatus;
}
