'use strict';
// npm runs this when the package is installed. In order:
//   - a prebuilt module for this platform that loads: nothing to do;
//   - the package's own sources (a packed package has them in vendor/):
//     node-gyp builds the module into build/Release/;
//   - the project's checkout: the project's own CMake build (release preset)
//     makes the module, as the rest of the project is built.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const prebuilt = path.join(here, 'prebuilds', `${process.platform}-${process.arch}`, 'alert-status.node');

function fail(message) {
  console.error(`alert-status: ${message}`);
  process.exit(1);
}

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { stdio: 'inherit', ...options });
  if (result.error) fail(`cannot run ${command} (${result.error.message})`);
  if (result.status !== 0) process.exit(result.status ?? 1);
}

// Loaded in a child, so that a module that cannot load here (another C
// library, a missing libsystemd) only means "build it".
function loads(file) {
  if (!fs.existsSync(file)) return false;
  const probe = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], { stdio: 'ignore' });
  return probe.status === 0;
}

// node-gyp as npm ships it (npm names it in the environment of its scripts),
// else one on PATH.
function nodeGyp() {
  const bundled = process.env.npm_config_node_gyp;
  if (bundled && fs.existsSync(bundled)) return [process.execPath, [bundled]];
  return ['node-gyp', []];
}

// The running Node's own headers where it has them (a distribution's
// /usr/include/node), so that node-gyp need not download any.
function nodeDir() {
  const prefix = path.resolve(path.dirname(process.execPath), '..');
  return fs.existsSync(path.join(prefix, 'include', 'node', 'node_api.h')) ? prefix : null;
}

if (loads(prebuilt)) process.exit(0);

if (fs.existsSync(path.join(here, 'vendor'))) {
  const [command, prefix] = nodeGyp();
  const dir = nodeDir();
  run(command, [...prefix, 'rebuild', ...(dir ? [`--nodedir=${dir}`] : [])], { cwd: here });
  process.exit(0);
}

const checkout = path.join(here, 'checkout.js');
if (fs.existsSync(checkout)) {
  const { project } = require(checkout);
  run('cmake', ['--preset', 'release'], { cwd: project });
  run('cmake', ['--build', '--preset', 'release', '--target', 'alert-status'], { cwd: project });
  process.exit(0);
}

fail('no prebuilt module for this platform and no sources to build one');
