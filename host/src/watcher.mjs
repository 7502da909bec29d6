// A long-running tool: its event lines become typed events, its end an
// "exit" event, and its death a reported error and, where asked, a restart.
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';

import { MalformedLineError, ToolExitError, ToolNotFoundError } from './errors.mjs';
import { LineSplitter, parseObject } from './lines.mjs';

const CLOSE_GRACE_MS = 3000;
const EXIT_DRAIN_MS = 500;

export class ToolWatcher extends EventEmitter {
  #context;
  #tool;
  #child = null;
  #closing = false;
  #closed = null;
  #resolveClosed;
  #restartTimer = null;
  #restarts = 0;
  #options;
  #iterators = new Set();
  #lastExit = null;

  // options: restart (boolean), restartDelayMs, maxRestarts, closeBy
  // ('input' or 'SIGTERM'), orderly (statuses that are a documented end).
  constructor(context, tool, options) {
    super();
    this.#context = context;
    this.#tool = tool;
    this.#options = {
      restart: false, restartDelayMs: 1000, maxRestarts: Infinity, closeBy: 'input', orderly: [0], ...options,
    };
    this.#closed = new Promise((resolve) => { this.#resolveClosed = resolve; });
    // Started on the next turn, so a caller can attach listeners first.
    queueMicrotask(() => this.#start());
  }

  get tool() { return this.#tool; }
  get pid() { return this.#child?.pid; }
  get running() { return this.#child !== null; }
  get restarts() { return this.#restarts; }

  // The arguments of the next start; subclasses may vary them (a suspended
  // shortcut watch comes back suspended).
  args() { return []; }

  // Turns one parsed line into [eventName, payload], or null when the line is
  // not one this tool writes.
  translate() { return null; }

  // Whether an orderly end should still start the tool again (focus-tally's
  // "input-ready" asks for a new start).
  wantsNewStart() { return false; }

  // Writes one command line; false when the tool is not there to take it.
  // A line break inside would make it two commands.
  write(line) {
    if (/[\r\n]/.test(line)) throw new TypeError('a command is one line');
    const stdin = this.#child?.stdin;
    if (this.#closing || !stdin || stdin.destroyed || !stdin.writable) return false;
    stdin.write(`${line}\n`);
    return true;
  }

  // Ends the tool the way its interface says and resolves with its end
  // ({ code, signal }); a tool that does not end within 3 s is killed.
  close() {
    if (!this.#closing) {
      this.#closing = true;
      clearTimeout(this.#restartTimer);
      this.#restartTimer = null;
      const child = this.#child;
      if (!child) {
        this.#settle(this.#lastExit);
      } else {
        if (this.#options.closeBy === 'SIGTERM') child.kill('SIGTERM');
        else child.stdin?.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), CLOSE_GRACE_MS);
        child.once('exit', () => clearTimeout(timer));
      }
    }
    return this.#closed;
  }

  // Resolves with the final end: after close(), or a death with no restart.
  get closed() { return this.#closed; }

  // Every typed event as { type, ...payload }, until the watcher is over.
  [Symbol.asyncIterator]() {
    const queue = [];
    let wake = null;
    let done = false;
    const entry = {
      push: (item) => { queue.push(item); wake?.(); },
      end: () => { done = true; wake?.(); },
    };
    this.#iterators.add(entry);
    if (this.#settledValue) entry.end();
    const remove = () => this.#iterators.delete(entry);
    return {
      next: async () => {
        while (queue.length === 0 && !done) await new Promise((resolve) => { wake = resolve; });
        wake = null;
        if (queue.length > 0) return { value: queue.shift(), done: false };
        remove();
        return { value: undefined, done: true };
      },
      return: async () => {
        remove();
        done = true;
        return { value: undefined, done: true };
      },
      [Symbol.asyncIterator]() { return this; },
    };
  }

  #settledValue = null;

  // The final end as { code, signal }, with the error of a failed start.
  #settle(exit) {
    if (this.#settledValue) return;
    const value = { code: exit?.code ?? null, signal: exit?.signal ?? null };
    if (exit?.error) value.error = exit.error;
    this.#settledValue = value;
    for (const entry of this.#iterators) entry.end();
    this.#resolveClosed(value);
  }

  // An error goes to 'error' listeners only: EventEmitter would throw an
  // unheard one, and a host must never crash because of a tool.
  #report(error) {
    if (this.listenerCount('error') > 0) this.emit('error', error);
  }

  #typed(name, payload) {
    this.emit(name, payload);
    for (const entry of this.#iterators) entry.push({ type: name, ...payload });
  }

  #start() {
    if (this.#closing) {
      this.#settle(this.#lastExit);
      return;
    }
    const file = this.#context.toolPath(this.#tool);
    if (!file) {
      this.#failedStart(new ToolNotFoundError(this.#tool, null));
      return;
    }
    let child;
    try {
      child = spawn(file, this.args(), { stdio: ['pipe', 'pipe', 'ignore'], env: this.#context.env });
    } catch (error) {
      this.#failedStart(new ToolNotFoundError(this.#tool, file, error));
      return;
    }
    this.#child = child;
    child.stdin.on('error', () => {}); // EPIPE once the tool has gone
    child.stdout.on('error', () => {});
    const splitter = new LineSplitter({
      onLine: (text) => this.#line(text),
      onProblem: (reason, text) => this.#report(new MalformedLineError(this.#tool, text, reason)),
    });
    child.stdout.on('data', (chunk) => splitter.push(chunk));
    let ended = false;
    const end = (code, signal) => {
      if (ended) return;
      ended = true;
      splitter.end();
      this.#child = null;
      this.#ended(code, signal);
    };
    child.on('error', (error) => {
      // Only a failed start reaches here before the process exists.
      if (child.pid === undefined) {
        ended = true;
        this.#child = null;
        this.#failedStart(new ToolNotFoundError(this.#tool, file, error));
      }
    });
    // Output still in the pipe is read before the end is told; a descendant
    // that kept the pipe open does not hold the end back for long.
    child.on('exit', (code, signal) => {
      const timer = setTimeout(() => { child.stdout.destroy(); end(code, signal); }, EXIT_DRAIN_MS);
      child.once('close', () => { clearTimeout(timer); end(code, signal); });
    });
    if (child.pid !== undefined) this.emit('spawn', { pid: child.pid });
  }

  #line(text) {
    const { value, reason } = parseObject(text);
    if (!value) {
      this.#report(new MalformedLineError(this.#tool, text, reason));
      return;
    }
    let typed;
    try {
      typed = this.translate(value, text);
    } catch (error) {
      this.#report(error instanceof MalformedLineError ? error
        : new MalformedLineError(this.#tool, text, String(error?.message ?? error)));
      return;
    }
    if (!typed) {
      this.#report(new MalformedLineError(this.#tool, text, 'not an event of this tool'));
      return;
    }
    this.#typed(typed[0], typed[1]);
  }

  #failedStart(error) {
    this.#report(error);
    const exit = { code: null, signal: null, expected: false, error };
    this.#lastExit = exit;
    this.emit('exit', exit);
    this.#settle(exit);
  }

  #ended(code, signal) {
    const orderly = !signal && this.#options.orderly.includes(code);
    const expected = this.#closing || orderly;
    const again = !this.#closing && this.#options.restart && this.#restarts < this.#options.maxRestarts
      && (!expected || this.wantsNewStart(code));
    const exit = { code, signal, expected, restarting: again };
    this.#lastExit = exit;
    if (!expected) this.#report(new ToolExitError(this.#tool, code, signal));
    this.emit('exit', exit);
    if (again) {
      this.#restartTimer = setTimeout(() => {
        this.#restartTimer = null;
        if (this.#closing) return;
        this.#restarts += 1;
        this.emit('restart', { attempt: this.#restarts });
        this.#start();
      }, this.#options.restartDelayMs);
      return;
    }
    this.#settle({ code, signal });
  }
}
