'use strict';
// npm runs this once the dependencies (the Node-API headers) are in place:
// it builds the addon with the project's own CMake, release preset.
const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.join(__dirname, '..');

function run(args) {
  const result = spawnSync('cmake', args, { cwd: root, stdio: 'inherit' });
  if (result.error) {
    console.error(`alert-status: cannot run cmake (${result.error.message}); run scripts/install-deps first`);
    process.exit(1);
  }
  if (result.status !== 0) process.exit(result.status ?? 1);
}

run(['--preset', 'release']);
run(['--build', '--preset', 'release', '--target', 'alert-status']);
