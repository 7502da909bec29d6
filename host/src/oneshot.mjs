// One run of a tool that does one thing and exits: its output, status and
// the typed error for anything outside the tool's interface.
import { spawn } from 'node:child_process';

import { MalformedLineError, ToolExitError, ToolNotFoundError, ToolTimeoutError } from './errors.mjs';
import { LineSplitter, parseObject } from './lines.mjs';

export const ONE_SHOT_TIMEOUT_MS = 30_000;
const MAX_OUTPUT_BYTES = 4 << 20;
const EXIT_DRAIN_MS = 500;

// Resolves to { code, stdout } when the tool ends with one of `statuses`;
// rejects with a HelperError otherwise. `onLine(object)` sees each event
// line as it arrives (for the interactive capture). A timeout of 0 waits
// for ever; an aborted `signal` ends the tool with SIGTERM.
export function runOnce(context, tool, args, {
  statuses = [0], input, timeoutMs = ONE_SHOT_TIMEOUT_MS, signal, onLine, maxOutput = MAX_OUTPUT_BYTES,
} = {}) {
  const file = context.toolPath(tool);
  return new Promise((resolve, reject) => {
    if (!file) {
      reject(new ToolNotFoundError(tool, null));
      return;
    }
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    let child;
    try {
      child = spawn(file, args, { stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'ignore'], env: context.env });
    } catch (error) {
      reject(new ToolNotFoundError(tool, file, error));
      return;
    }
    const chunks = [];
    let size = 0;
    let settled = false;
    let failure = null;
    let timer;
    const finish = (fn) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      fn();
    };
    const fail = (error) => {
      failure ??= error;
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    };
    const onAbort = () => {
      failure ??= signal.reason;
      child.kill('SIGTERM');
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    if (timeoutMs > 0) timer = setTimeout(() => fail(new ToolTimeoutError(tool, timeoutMs)), timeoutMs);

    const splitter = onLine && new LineSplitter({
      onLine: (text) => {
        const { value, reason } = parseObject(text);
        // A bad line fails the run once the tool has ended; the tool is not
        // cut short for it.
        if (value) onLine(value);
        else failure ??= new MalformedLineError(tool, text, reason);
      },
      onProblem: (reason, text) => { failure ??= new MalformedLineError(tool, text, reason); },
    });
    child.stdout.on('data', (chunk) => {
      size += chunk.length;
      if (size > maxOutput) {
        fail(new MalformedLineError(tool, null, `more than ${maxOutput} bytes of output`));
        return;
      }
      chunks.push(chunk);
      splitter?.push(chunk);
    });
    child.stdout.on('error', () => {});
    if (child.stdin) {
      // A tool that refuses its arguments leaves its input unread: EPIPE.
      child.stdin.on('error', () => {});
      child.stdin.end(input);
    }
    child.on('error', (error) => {
      finish(() => reject(new ToolNotFoundError(tool, file, error)));
    });
    // Output still in the pipe is read before the answer is taken; a
    // descendant that kept the pipe open (a forked clipboard owner before it
    // detaches) does not hold the answer back for long.
    let ended = false;
    const end = (code, exitSignal) => {
      if (ended) return;
      ended = true;
      splitter?.end();
      finish(() => {
        if (failure) reject(failure);
        else if (exitSignal || !statuses.includes(code)) reject(new ToolExitError(tool, code, exitSignal));
        else resolve({ code, stdout: Buffer.concat(chunks, Math.min(size, maxOutput)) });
      });
    };
    child.on('exit', (code, exitSignal) => {
      const drain = setTimeout(() => { child.stdout.destroy(); end(code, exitSignal); }, EXIT_DRAIN_MS);
      child.once('close', () => { clearTimeout(drain); end(code, exitSignal); });
    });
  });
}

// The one JSON object a one-shot mode answers with, checked key by key:
// `shape` maps each key to its typeof, with '?' marking it optional.
export function answer(tool, stdout, shape) {
  const text = stdout.toString('utf8');
  const lines = text.split('\n');
  if (lines.length !== 2 || lines[1] !== '') throw new MalformedLineError(tool, text, 'not one line');
  const { value, reason } = parseObject(lines[0]);
  if (!value) throw new MalformedLineError(tool, lines[0], reason);
  checkShape(tool, lines[0], value, shape);
  return value;
}

export function checkShape(tool, text, value, shape) {
  for (const [key, type] of Object.entries(shape)) {
    const optional = type.endsWith('?');
    const want = optional ? type.slice(0, -1) : type;
    if (!(key in value)) {
      if (optional) continue;
      throw new MalformedLineError(tool, text, `no "${key}"`);
    }
    const got = value[key] === null ? 'null' : typeof value[key];
    if (got !== want) throw new MalformedLineError(tool, text, `"${key}" is not a ${want}`);
  }
  return value;
}
