// frame-squeeze: a raw frame to a bounded JPEG, and the display of the
// frontmost application.
import { MalformedLineError } from './errors.mjs';
import { runOnce } from './oneshot.mjs';

const TOOL = 'frame-squeeze';
export const MAX_JPEG_BYTES = 819_200;

export class FrameSqueeze {
  #context;

  constructor(context) { this.#context = context; }

  // `pixels`: B,G,R,A bytes, premultiplied, rows top to bottom. Status 1 (any
  // failure of the tool) resolves with no JPEG.
  async squeeze(width, height, pixels, options) {
    // Whole numbers only: any other text could be read as a switch.
    if (!Number.isSafeInteger(width) || !Number.isSafeInteger(height)) {
      throw new TypeError('width and height must be integers');
    }
    const { code, stdout } = await runOnce(this.#context, TOOL, [String(width), String(height)], {
      ...options, statuses: [0, 1], input: pixels, maxOutput: MAX_JPEG_BYTES + 1,
    });
    if (code !== 0) return { status: code, jpeg: null };
    if (stdout.length < 4 || stdout[0] !== 0xff || stdout[1] !== 0xd8) {
      throw new MalformedLineError(TOOL, null, 'output that is not a JPEG');
    }
    return { status: code, jpeg: stdout };
  }

  // The display number of the frontmost application's front window, or
  // null (status 1) without a window manager or a matching window.
  async activeDisplay(options) {
    const { code, stdout } = await runOnce(this.#context, TOOL, ['--display'], { ...options, statuses: [0, 1] });
    if (code !== 0) return { status: code, displayId: null };
    const text = stdout.toString('utf8');
    if (!/^\d{1,10}\n$/.test(text)) throw new MalformedLineError(TOOL, text, 'not a display number');
    return { status: code, displayId: Number(text.trim()) };
  }
}
