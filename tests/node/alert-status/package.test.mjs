// The npm package in the checkout: require of its folder gives the release
// build's addon, with "query" as its one export; its ES module entry gives
// the same function as a named export and as the default export's member.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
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

test('the ES module entry exports { query } by name and as the default', async () => {
  const cjs = require(folder);
  const esm = await import(path.join(folder, 'index.mjs'));
  assert.equal(esm.query, cjs.query);
  assert.equal(esm.default, cjs);
  assert.deepEqual(Object.keys(esm).sort(), ['default', 'query']);
});

test('the package maps require and import to its entries, with declarations for both', () => {
  const manifest = require(path.join(folder, 'package.json'));
  const entry = manifest.exports['.'];
  assert.equal(path.resolve(folder, entry.require.default), require.resolve(folder));
  for (const file of [entry.import.default, entry.import.types, entry.require.types, manifest.types]) {
    assert.ok(existsSync(path.join(folder, file)), file);
  }
});

test('import { query } from "alert-status" and require("alert-status") work by the package name', () => {
  // A folder that depends on the package the way npm links a local one.
  const user = mkdtempSync(path.join(tmpdir(), 'alert-status-name-'));
  try {
    mkdirSync(path.join(user, 'node_modules'));
    symlinkSync(folder, path.join(user, 'node_modules', 'alert-status'), 'dir');
    const run = (args) => execFileSync(process.execPath, args, { cwd: user, encoding: 'utf8', timeout: 20_000 });
    assert.equal(
      run(['--input-type=module', '-e', 'import { query } from "alert-status"; process.stdout.write(typeof query);']),
      'function',
    );
    assert.equal(run(['-e', 'process.stdout.write(typeof require("alert-status").query)']), 'function');
  } finally {
    rmSync(user, { recursive: true, force: true });
  }
});
