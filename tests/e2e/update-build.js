// Builds the quillfen that updates.test.js runs: the same sources, with a
// throwaway minisign key of the test's own as the built-in update key, in
// update-test/ beside the executable under test. scripts/test runs this
// before the end-to-end suites (`node tests/e2e/update-build.js`), since a
// first build takes longer than one test file may; later builds are
// incremental, and the key stays with the folder.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { BINARY } from './harness.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const UPDATE_BUILD = join(dirname(BINARY), 'update-test');

const run = (command, args) => execFileSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });

/** Resolves { binary, secretKey } once the build is up to date. */
export function buildWithTestKey() {
  const keyFolder = join(UPDATE_BUILD, 'key');
  mkdirSync(keyFolder, { recursive: true });
  const publicKey = join(keyFolder, 'test.pub');
  const secretKey = join(keyFolder, 'test.key');
  if (!existsSync(secretKey)) run('minisign', ['-G', '-f', '-W', '-p', publicKey, '-s', secretKey]);
  const encoded = readFileSync(publicKey).toString('base64');
  run('cmake', ['-S', ROOT, '-B', UPDATE_BUILD, '-DCMAKE_BUILD_TYPE=Release', '-DBUILD_TESTING=OFF',
    `-DQUILLFEN_UPDATE_PUBKEY=${encoded}`]);
  run('cmake', ['--build', UPDATE_BUILD, '-j2', '--target', 'quillfen']);
  return { binary: join(UPDATE_BUILD, 'quillfen'), secretKey };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) buildWithTestKey();
