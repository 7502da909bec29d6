// The ES module view of the addon: `import { query } from 'alert-status'`,
// and the same object as the default export.
import { createRequire } from 'node:module';

const addon = createRequire(import.meta.url)('./index.js');

export const query = addon.query;
export default addon;
