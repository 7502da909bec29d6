'use strict';
// Loads the addon from the first of these that has it:
//   build/Release/        what node-gyp built at install time from the
//                         package's own sources;
//   prebuilds/<platform>-<arch>/
//                         the module shipped in the package (the npm tarball,
//                         the installed tree);
//   the project's release build, in the project's checkout only (checkout.js
//                         says where; it is neither packed nor installed).
const fs = require('node:fs');
const path = require('node:path');

const name = 'alert-status.node';

function candidates() {
  const list = [
    path.join(__dirname, 'build', 'Release', name),
    path.join(__dirname, 'prebuilds', `${process.platform}-${process.arch}`, name),
  ];
  const checkout = path.join(__dirname, 'checkout.js');
  if (fs.existsSync(checkout)) list.push(require(checkout).addon);
  return list;
}

function load() {
  const tried = candidates();
  for (const file of tried) {
    if (fs.existsSync(file)) return require(file);
  }
  throw new Error(`alert-status: no built addon for ${process.platform}-${process.arch} (looked for ${tried.join(', ')}); reinstall the package to build it`);
}

module.exports = load();
