// The addon as others get it: the npm tarball installed into an empty folder
// outside the project, and the package folder of the installed tree. Both
// must answer query() through require and through import, against a private
// notification service. Run by scripts/check-packages:
//   ALERT_STATUS_TARBALL   the tarball npm pack made
//   ALERT_STATUS_INSTALLED the alert-status folder of an installed tree
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { startNotificationServer, startSessionBus } from '../support/session_bus.mjs';

const run = promisify(execFile);
const tarball = process.env.ALERT_STATUS_TARBALL;
const installed = process.env.ALERT_STATUS_INSTALLED;

// One node process that loads the package the given way in `cwd` and prints
// what query() resolved to.
const loaders = {
  require: (specifier) => [
    '-e',
    `require(${JSON.stringify(specifier)}).query().then((v) => process.stdout.write(String(v)))`,
  ],
  import: (specifier) => [
    '--input-type=module',
    '-e',
    `import { query } from ${JSON.stringify(specifier)}; process.stdout.write(String(await query()));`,
  ],
};

async function answer(how, specifier, cwd, env) {
  const { stdout } = await run(process.execPath, loaders[how](specifier), { cwd, env, timeout: 20_000 });
  return stdout;
}

function busEnv(setup) {
  return { ...process.env, DBUS_SESSION_BUS_ADDRESS: setup.bus.address };
}

describe('with a notification service on the session bus', () => {
  const setup = {};
  before(async () => {
    setup.bus = await startSessionBus();
    setup.server = await startNotificationServer(setup.bus.address, 'answer');
  });
  after(async () => {
    await setup.server?.stop();
    await setup.bus?.stop();
  });

  describe('the npm tarball installed in an empty folder', { skip: !tarball && 'no ALERT_STATUS_TARBALL' }, () => {
    let folder;
    before(async () => {
      folder = mkdtempSync(path.join(tmpdir(), 'alert-status-user-'));
      writeFileSync(path.join(folder, 'package.json'), JSON.stringify({ name: 'user', private: true }));
      await run('npm', ['install', '--no-audit', '--no-fund', '--loglevel=error', path.resolve(tarball)], {
        cwd: folder,
        timeout: 120_000,
      });
    });
    after(() => rmSync(folder, { recursive: true, force: true }));

    for (const how of Object.keys(loaders)) {
      test(`${how} gives a working query()`, async () => {
        assert.equal(await answer(how, 'alert-status', folder, busEnv(setup)), 'true');
      });
    }

    test('ships its TypeScript declarations', () => {
      const root = path.join(folder, 'node_modules', 'alert-status');
      const manifest = JSON.parse(readFileSync(path.join(root, 'package.json'), 'utf8'));
      for (const file of [manifest.types, manifest.exports['.'].import.types, manifest.exports['.'].require.types]) {
        assert.match(readFileSync(path.join(root, file), 'utf8'), /function query\(.*\): Promise<boolean>/);
      }
    });

    test('without its prebuilt module it builds one from its own sources', async () => {
      const root = path.join(folder, 'node_modules', 'alert-status');
      rmSync(path.join(root, 'prebuilds'), { recursive: true, force: true });
      await run('npm', ['rebuild', '--loglevel=error', 'alert-status'], { cwd: folder, timeout: 180_000 });
      assert.ok(existsSync(path.join(root, 'build', 'Release', 'alert-status.node')));
      for (const how of Object.keys(loaders)) {
        assert.equal(await answer(how, 'alert-status', folder, busEnv(setup)), 'true', how);
      }
    });
  });

  describe('the installed tree', { skip: !installed && 'no ALERT_STATUS_INSTALLED' }, () => {
    for (const how of Object.keys(loaders)) {
      test(`${how} of its alert-status folder gives a working query()`, async () => {
        const specifier = how === 'import' ? path.join(installed, 'index.mjs') : installed;
        assert.equal(await answer(how, specifier, tmpdir(), busEnv(setup)), 'true');
      });
    }
  });
});
