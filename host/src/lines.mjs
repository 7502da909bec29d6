// Splits a tool's output into lines at newline bytes. A line longer than the
// limit is dropped whole (its bytes are not kept while it goes on), and what
// is left without a newline at the end is handed over as a partial line.
import { StringDecoder } from 'node:string_decoder';

export const MAX_LINE_BYTES = 1 << 20;

export class LineSplitter {
  #parts = [];
  #length = 0;
  #overlong = false;
  #maxBytes;
  #onLine;
  #onProblem;

  // onLine(text); onProblem(reason, text) for an overlong or partial line.
  constructor({ maxBytes = MAX_LINE_BYTES, onLine, onProblem }) {
    this.#maxBytes = maxBytes;
    this.#onLine = onLine;
    this.#onProblem = onProblem;
  }

  push(chunk) {
    let start = 0;
    while (start < chunk.length) {
      const newline = chunk.indexOf(0x0a, start);
      const end = newline < 0 ? chunk.length : newline;
      this.#append(chunk.subarray(start, end));
      if (newline < 0) break;
      this.#finishLine();
      start = newline + 1;
    }
  }

  // The stream ended: a line still open was cut off.
  end() {
    if (this.#overlong) this.#onProblem('line too long', null);
    else if (this.#length > 0) this.#onProblem('partial line at exit', this.#text());
    this.#reset();
  }

  #append(bytes) {
    if (bytes.length === 0) return;
    if (this.#overlong) return;
    if (this.#length + bytes.length > this.#maxBytes) {
      this.#overlong = true;
      this.#parts = [];
      this.#length = 0;
      return;
    }
    this.#parts.push(Buffer.from(bytes));
    this.#length += bytes.length;
  }

  #finishLine() {
    if (this.#overlong) this.#onProblem('line too long', null);
    else this.#onLine(this.#text());
    this.#reset();
  }

  #text() {
    return new StringDecoder('utf8').end(Buffer.concat(this.#parts, this.#length));
  }

  #reset() {
    this.#parts = [];
    this.#length = 0;
    this.#overlong = false;
  }
}

// The line as a JSON object, or the reason it is not one.
export function parseObject(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { reason: 'not JSON' };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return { reason: 'not a JSON object' };
  return { value };
}
