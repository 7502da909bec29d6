'use strict';
// npm pack's own steps for this package (prepack: gather, postpack: clean).
// The tarball must build and load without the project around it, so
// "gather" copies in what lives elsewhere in the project: the notification
// code the addon is built from (vendor/) and the release build's module as
// the prebuilt one (prebuilds/), when there is one. "clean" removes both
// again, so the checkout keeps loading the project's build.
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const project = path.join(here, '..');
const vendor = path.join(here, 'vendor');
const prebuilds = path.join(here, 'prebuilds');

// The project's files the addon's sources include, by their project paths.
const sources = ['platform/notification_center.h', 'platform/linux/notification_center.cpp'];

function clean() {
  fs.rmSync(vendor, { recursive: true, force: true });
  fs.rmSync(prebuilds, { recursive: true, force: true });
}

function gather() {
  clean();
  for (const file of sources) {
    const target = path.join(vendor, file);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(path.join(project, file), target);
  }
  const built = process.env.ALERT_STATUS_PREBUILT ?? path.join(project, 'build', 'release', 'alert-status', 'alert-status.node');
  if (fs.existsSync(built)) {
    const target = path.join(prebuilds, `${process.platform}-${process.arch}`, 'alert-status.node');
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(built, target);
  }
}

const step = process.argv[2];
if (step === 'gather') gather();
else if (step === 'clean') clean();
else {
  console.error('usage: node pack.js gather|clean');
  process.exit(2);
}
