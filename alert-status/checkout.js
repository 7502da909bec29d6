'use strict';
// Only in the project's checkout (never packed or installed): where the
// project's own build leaves the addon, for index.js and install.js.
const path = require('node:path');

const project = path.join(__dirname, '..');

module.exports = {
  project,
  addon: path.join(project, 'build', 'release', 'alert-status', 'alert-status.node'),
};
