// Everything a tool can do wrong reaches the host as one of these, never as
// an exception thrown from a stream callback.

export class HelperError extends Error {
  constructor(message, tool, options) {
    super(message, options);
    this.name = new.target.name;
    this.tool = tool;
  }
}

// The tool's binary (or the folder holding the tools) cannot be found or run.
export class ToolNotFoundError extends HelperError {
  constructor(tool, path, cause) {
    super(path ? `${tool} cannot be started from ${path}` : `no folder with the desktop helper tools was found`, tool,
      cause ? { cause } : undefined);
    this.path = path ?? null;
  }
}

// The tool ended with a status its interface does not give for this mode, or
// died of a signal nobody sent.
export class ToolExitError extends HelperError {
  constructor(tool, code, signal, detail = '') {
    super(`${tool} ended ${signal ? `by ${signal}` : `with status ${code}`}${detail ? `: ${detail}` : ''}`, tool);
    this.code = code;
    this.signal = signal;
  }
}

// A line on the tool's output that is not what its interface writes: not
// JSON, not an object, too long, or cut off by the tool's end.
export class MalformedLineError extends HelperError {
  constructor(tool, line, reason) {
    super(`${tool} wrote a malformed line (${reason})`, tool);
    this.line = line;
    this.reason = reason;
  }
}

// A one-shot run that did not end within its time.
export class ToolTimeoutError extends HelperError {
  constructor(tool, ms) {
    super(`${tool} did not end within ${ms} ms`, tool);
    this.timeoutMs = ms;
  }
}

// The notification-status addon cannot be found or loaded.
export class AddonNotFoundError extends HelperError {
  constructor(tried, cause) {
    super(`the alert-status addon was not found${tried.length ? ` (tried ${tried.join(', ')})` : ''}`, 'alert-status',
      cause ? { cause } : undefined);
    this.tried = tried;
  }
}
