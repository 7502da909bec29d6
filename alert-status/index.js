'use strict';
// The addon comes from the project's release build (npm install runs it; see
// install.js), which leaves it at build/release/alert-status/ in the project.
const path = require('node:path');

module.exports = require(
  path.join(__dirname, '..', 'build', 'release', 'alert-status', 'alert-status.node'),
);
