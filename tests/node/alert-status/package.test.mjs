// The npm package: require of its folder gives the release build's addon,
// with "query" as its one export.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const folder = path.join(root, 'alert-status');
const require = createRequire(import.meta.url);

test('require of the folder gives { query } from the build', () => {
  const exports = require(folder);
  assert.deepEqual(Object.keys(exports), ['query']);
  assert.equal(typeof exports.query, 'function');
  assert.equal(exports.query.name, 'query');
  // The very file the project's build made.
  assert.ok(require.cache[process.env.ALERT_STATUS_ADDON], 'the build output was not the one loaded');
});
