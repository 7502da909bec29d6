// Where the tools and the addon are: an explicit folder, else
// DESKTOP_HELPERS_DIR, else the installed libexec folder, else this
// repository's release build.
import { accessSync, constants, existsSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const TOOLS = Object.freeze([
  'grab-agent', 'paste-watch', 'paste-stamp', 'frame-squeeze', 'focus-tally', 'speak-latch', 'buzz-cue',
]);

const here = path.dirname(fileURLToPath(import.meta.url));
// host/src -> host -> the package's parent: P/lib/desktop-helpers/node when
// installed, the repository's root when run from a checkout.
const packageDir = path.resolve(here, '..');
const parentDir = path.resolve(packageDir, '..');

function isFolder(dir) {
  try {
    return statSync(dir).isDirectory();
  } catch {
    return false;
  }
}

function isExecutableFile(file) {
  try {
    if (!statSync(file).isFile()) return false;
    accessSync(file, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

// A folder holds a tool either flat (libexec: DIR/tool) or as a build tree
// does (DIR/tool/tool).
export function toolIn(dir, tool) {
  const flat = path.join(dir, tool);
  if (isExecutableFile(flat)) return flat;
  const nested = path.join(dir, tool, tool);
  if (isExecutableFile(nested)) return nested;
  return flat;
}

function holdsTools(dir) {
  return isFolder(dir) && TOOLS.some((tool) => isExecutableFile(toolIn(dir, tool)));
}

export function candidateFolders() {
  return [
    { dir: path.resolve(parentDir, '../../../libexec/desktop-helpers'), source: 'installed' },
    { dir: '/usr/libexec/desktop-helpers', source: 'installed' },
    { dir: path.join(parentDir, 'build', 'release'), source: 'build' },
  ];
}

// { dir, source } or null when nothing holds a tool. An explicit folder and
// the environment variable are taken as they are: a host that names a folder
// never gets tools of another version by accident.
export function locateTools({ dir, env = process.env } = {}) {
  if (dir) return { dir: path.resolve(dir), source: 'explicit' };
  if (env.DESKTOP_HELPERS_DIR) return { dir: path.resolve(env.DESKTOP_HELPERS_DIR), source: 'environment' };
  for (const candidate of candidateFolders()) if (holdsTools(candidate.dir)) return candidate;
  return null;
}

// Paths to try for the addon, in order: the one given; the one inside a
// named tools folder (a build tree, or an installed prefix's package);
// DESKTOP_HELPERS_ADDON; the one inside the folder DESKTOP_HELPERS_DIR names;
// the package next to this one; the repository's release build. What is
// named explicitly beats the environment, which beats what is found.
export function addonCandidates({ addon, tools, env = process.env } = {}) {
  if (addon) return [path.resolve(addon)];
  const inside = (dir) => [
    path.join(dir, 'alert-status', 'alert-status.node'),
    path.join(dir, 'alert-status.node'),
    // An installed prefix's libexec folder: P/libexec/desktop-helpers.
    path.resolve(dir, '../../lib/desktop-helpers/node/alert-status'),
  ].filter(existsSync);
  if (tools?.source === 'explicit') return inside(tools.dir);
  if (env.DESKTOP_HELPERS_ADDON) return [path.resolve(env.DESKTOP_HELPERS_ADDON)];
  if (tools?.source === 'environment') return inside(tools.dir);
  return [path.join(parentDir, 'alert-status'), path.join(parentDir, 'build', 'release', 'alert-status', 'alert-status.node')]
    .filter(existsSync);
}
