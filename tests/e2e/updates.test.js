// The update task against a local HTTPS update server: what it asks for,
// what it refuses without a word, the Update ready question, "Later", and
// an AppImage-style install that replaces the executable and starts it again.
//
// The executable under test is built by update-build.js into a folder beside
// the one under test (update-test/), with a throwaway minisign key of its own
// as the built-in update key (scripts/test builds it first; here it is only
// brought up to date); the server's certificate comes from a certificate
// authority made here and handed over through QUILLFEN_UPDATE_CA. Every
// scenario is its own Quillfen process, all started at once, so the 15
// seconds before the first check pass only once for the whole file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, readdirSync,
  rmSync, writeFileSync,
} from 'node:fs';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createHttpServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { descendants, makeProfile, profileEnv } from './harness.js';
import { buildWithTestKey } from './update-build.js';
import { pressDialogButton, waitForWindowOf, windowsOfProcess } from './native-dialogs.js';

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const run = (command, args, options = {}) =>
  execFileSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });

/** A certificate authority and a server certificate for 127.0.0.1 it signed. */
function makeCertificates(folder) {
  const at = (name) => join(folder, name);
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
    '-subj', '/CN=Quillfen Test Authority', '-keyout', at('ca.key'), '-out', at('ca.pem')]);
  run('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1',
    '-keyout', at('server.key'), '-out', at('server.csr')]);
  writeFileSync(at('server.ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  run('openssl', ['x509', '-req', '-in', at('server.csr'), '-CA', at('ca.pem'), '-CAkey', at('ca.key'),
    '-CAcreateserial', '-days', '2', '-extfile', at('server.ext'), '-out', at('server.pem')]);
  return { ca: at('ca.pem'), key: readFileSync(at('server.key')), cert: readFileSync(at('server.pem')) };
}

/** The base64 text of a .minisig for `file`, as the manifest carries it. */
function signatureOf(file, secretKey, { extra = [], comment = 'quillfen test release' } = {}) {
  run('minisign', ['-S', '-s', secretKey, '-m', file, '-x', `${file}.minisig`,
    '-t', comment, ...extra]);
  return readFileSync(`${file}.minisig`).toString('base64');
}

/** True while process `pid` runs. */
function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

/** Process ids whose executable is `path` (also when it was replaced since). */
function processesRunning(path) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (exe === path) found.push(Number(entry));
    } catch { /* gone, or not ours to read */ }
  }
  return found;
}

describe('the update task', () => {
  let work;
  let release;  // { binary, secretKey }
  let server;
  let plainServer;
  let untrustedServer;
  const requests = {};  // scenario -> [{ path, accept }]
  const routes = {};    // path -> { status, body }
  const apps = [];
  let baseUrl;
  let plainUrl;

  // One running Quillfen per scenario, each with its own folders and updates
  // on. Each runs on a session bus of its own, so that none of them hands
  // itself over to another as a second launch; the AppImage one keeps the
  // desktop's bus, which its restarted process claims after it.
  async function startQuillfen(name, { binary = release.binary, env = {}, ownBus = true, cwd } = {}) {
    const profile = makeProfile();
    const environment = profileEnv(profile, {
      QUILLFEN_UPDATE_URL: `${baseUrl}/${name}/desktop/latest.json`,
      QUILLFEN_UPDATE_CA: join(work, 'ca.pem'),
      ...env,
    });
    if (!('QUILLFEN_NO_UPDATES' in env)) delete environment.QUILLFEN_NO_UPDATES;
    const child = ownBus
      ? spawn('dbus-run-session', ['--', binary], { env: environment, stdio: 'ignore', cwd })
      : spawn(binary, [], { env: environment, stdio: 'ignore', cwd });
    let pid = child.pid;
    for (let i = 0; ownBus && i < 100; i++) {
      const found = descendants(child.pid).find((p) => p.name === 'quillfen');
      if (found) { pid = found.pid; break; }
      await sleep(100);
    }
    const app = { name, child, pid, profile, started: Date.now() };
    apps.push(app);
    return app;
  }

  function serve(name, manifest, files = {}) {
    requests[name] = [];
    routes[`/${name}/desktop/latest.json`] = manifest;
    for (const [path, body] of Object.entries(files)) routes[`/${name}${path}`] = { status: 200, body };
  }

  const manifestFor = (name, version, signature) => ({
    status: 200,
    body: JSON.stringify({
      version,
      notes: 'Test release',
      pub_date: '2026-12-01T00:00:00Z',
      platforms: {
        'linux-x86_64-appimage': { url: `${baseUrl}/${name}/Quillfen.AppImage`, signature },
        'linux-x86_64': { url: `${baseUrl}/${name}/quillfen.bin`, signature },
      },
    }),
  });

  async function waitForRequests(name, count, limitMs = 45000) {
    const start = Date.now();
    while (requests[name].length < count) {
      if (Date.now() - start > limitMs) {
        throw new Error(`${name}: ${requests[name].length} requests, not ${count}`);
      }
      await sleep(250);
    }
  }

  const scenario = {};

  before(async () => {
    release = buildWithTestKey();
    work = mkdtempSync(join(tmpdir(), 'quillfen-updates-'));
    const tls = makeCertificates(work);

    server = createHttpsServer({ key: tls.key, cert: tls.cert }, (request, response) => {
      const name = request.url.split('/')[1];
      requests[name]?.push({ path: request.url, accept: request.headers.accept });
      const route = routes[request.url];
      if (!route) { response.writeHead(404).end(); return; }
      response.writeHead(route.status, { 'content-type': 'application/octet-stream' });
      response.end(route.body ?? '');
    });
    await new Promise((done) => server.listen(0, '127.0.0.1', done));
    baseUrl = `https://127.0.0.1:${server.address().port}`;
    // Reached only by the scenario without QUILLFEN_UPDATE_CA, whose
    // handshake must fail: it counts the refusals.
    untrustedServer = createHttpsServer({ key: tls.key, cert: tls.cert }, (request, response) => {
      requests.untrusted.push({ path: request.url });
      response.writeHead(200).end(routes['/good/desktop/latest.json'].body);
    });
    untrustedServer.on('tlsClientError', () => { scenario.refusedHandshakes += 1; });
    await new Promise((done) => untrustedServer.listen(0, '127.0.0.1', done));
    plainServer = createHttpServer((request, response) => {
      requests.plain?.push({ path: request.url });
      response.writeHead(404).end();
    });
    await new Promise((done) => plainServer.listen(0, '127.0.0.1', done));
    plainUrl = `http://127.0.0.1:${plainServer.address().port}`;

    // A release is the executable itself with a marker after it: it still
    // runs, and the copy it replaces can be told from it byte for byte.
    const releaseFile = join(work, 'release.bin');
    const releaseBytes = Buffer.concat([readFileSync(release.binary),
      Buffer.from('\nquillfen-test-release-1.2.0\n')]);
    writeFileSync(releaseFile, releaseBytes);
    const goodSignature = signatureOf(releaseFile, release.secretKey);
    const legacySignature = signatureOf(releaseFile, release.secretKey, { extra: ['-l'] });
    // An older release of ours, as scripts/release signs it, offered as 1.2.0.
    const oldSignature = signatureOf(releaseFile, release.secretKey,
      { comment: 'quillfen 1.0.0 quillfen_1.0.0_amd64.deb' });
    // Made with another key: a perfectly good signature, of the wrong maker.
    run('minisign', ['-G', '-W', '-p', join(work, 'other.pub'), '-s', join(work, 'other.key')]);
    const foreignSignature = signatureOf(releaseFile, join(work, 'other.key'));
    scenario.releaseBytes = releaseBytes;

    serve('none', { status: 204 });
    serve('same', manifestFor('same', '1.1.1', goodSignature),
      { '/quillfen.bin': releaseBytes });
    serve('foreign', manifestFor('foreign', '1.2.0', foreignSignature),
      { '/quillfen.bin': releaseBytes });
    serve('tampered', manifestFor('tampered', '1.2.0', goodSignature),
      { '/quillfen.bin': Buffer.concat([releaseBytes, Buffer.from('x')]) });
    serve('replayed', manifestFor('replayed', '1.2.0', oldSignature),
      { '/quillfen.bin': releaseBytes });
    serve('good', manifestFor('good', '1.2.0', goodSignature), { '/quillfen.bin': releaseBytes });
    serve('appimage', manifestFor('appimage', '1.2.0', legacySignature),
      { '/Quillfen.AppImage': releaseBytes });
    serve('off', { status: 204 });
    serve('failing', manifestFor('failing', '1.2.0', goodSignature),
      { '/Quillfen.AppImage': releaseBytes });
    requests.plain = [];
    requests.untrusted = [];
    scenario.refusedHandshakes = 0;

    for (const name of ['none', 'same', 'foreign', 'tampered', 'replayed']) {
      scenario[name] = await startQuillfen(name);
    }
    // The authority's file named relative to the folder Quillfen starts in.
    scenario.good = await startQuillfen('good', { env: { QUILLFEN_UPDATE_CA: 'ca.pem' }, cwd: work });
    // QUILLFEN_NO_UPDATES set to the empty text still turns the task off.
    scenario.off = await startQuillfen('off', { env: { QUILLFEN_NO_UPDATES: '' } });
    // An override that is not https is never asked.
    scenario.plain = await startQuillfen('plain', {
      env: { QUILLFEN_UPDATE_URL: `${plainUrl}/desktop/latest.json` },
    });
    // Without the test's authority the server's certificate is not trusted.
    scenario.untrusted = await startQuillfen('untrusted', {
      env: {
        QUILLFEN_UPDATE_URL: `https://127.0.0.1:${untrustedServer.address().port}/desktop/latest.json`,
        QUILLFEN_UPDATE_CA: '',
      },
    });
    // An AppImage whose folder is gone: the install cannot write beside it.
    scenario.failing = await startQuillfen('failing', {
      env: { APPIMAGE: join(work, 'gone', 'Quillfen.AppImage') },
    });
    // A copy of the executable standing in for an AppImage the user downloaded.
    const appFolder = join(work, 'Applications');
    mkdirSync(appFolder);
    scenario.appimagePath = join(appFolder, 'Quillfen.AppImage');
    copyFileSync(release.binary, scenario.appimagePath);
    execFileSync('chmod', ['755', scenario.appimagePath]);
    scenario.appimage = await startQuillfen('appimage', {
      binary: scenario.appimagePath,
      env: { APPIMAGE: scenario.appimagePath },
      ownBus: false,
    });
    for (const app of apps) await waitForWindowOf(app.pid, 'Quillfen', 30000);
  });

  after(async () => {
    const pids = apps.map((app) => app.pid);
    if (scenario.appimagePath) pids.push(...processesRunning(scenario.appimagePath));
    for (const pid of pids) {
      try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
    }
    // Their folders go only once nothing writes in them any more.
    for (let i = 0; i < 100 && pids.some(alive); i++) await sleep(100);
    server?.close();
    plainServer?.close();
    untrustedServer?.close();
    for (const app of apps) app.profile.remove();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('the first check asks for JSON after 15 seconds; 204 offers nothing', async () => {
    await waitForRequests('none', 1);
    const app = scenario.none;
    assert.ok(Date.now() - app.started >= 14000, 'checked before 15 seconds had passed');
    assert.equal(requests.none[0].accept, 'application/json');
    await sleep(2000);
    assert.deepEqual(await windowsOfProcess(app.pid, 'Update ready'), []);
    assert.equal(requests.none.length, 1, 'a second check came before the pause');
    assert.equal(alive(app.pid), true);
  });

  test('the running version, a release signed by another key or altered, or an older one offered as new, is never offered', async () => {
    await waitForRequests('same', 1);
    for (const name of ['foreign', 'tampered', 'replayed']) await waitForRequests(name, 2);
    assert.equal(requests.foreign[1].accept, 'application/octet-stream');
    await sleep(3000);
    assert.equal(requests.same.length, 1, 'the same version was downloaded');
    for (const name of ['same', 'foreign', 'tampered', 'replayed']) {
      assert.deepEqual(await windowsOfProcess(scenario[name].pid, 'Update ready'), [], name);
      assert.equal(alive(scenario[name].pid), true, name);
    }
  });

  test('QUILLFEN_NO_UPDATES set empty, or an http override, makes no request', async () => {
    await waitForRequests('none', 1);
    await sleep(3000);  // past the first check of the scenarios started with it
    assert.deepEqual(requests.off, []);
    assert.deepEqual(requests.plain, []);
    assert.equal(alive(scenario.off.pid), true);
    assert.equal(alive(scenario.plain.pid), true);
  });

  test('a server whose certificate no trusted authority signed is never read', async () => {
    await waitForRequests('none', 1);
    for (let i = 0; i < 40 && scenario.refusedHandshakes === 0; i++) await sleep(250);
    assert.ok(scenario.refusedHandshakes > 0, 'the check never reached the server');
    assert.deepEqual(requests.untrusted, []);
    assert.deepEqual(await windowsOfProcess(scenario.untrusted.pid, 'Update ready'), []);
    assert.equal(alive(scenario.untrusted.pid), true);
  });

  test('an install that fails says "Update failed" and the program goes on', async () => {
    const app = scenario.failing;
    const dialog = await waitForWindowOf(app.pid, 'Update ready', 45000);
    await pressDialogButton(dialog, 'r');
    const failed = await waitForWindowOf(app.pid, 'Update failed', 15000);
    assert.equal(alive(app.pid), true);
    await pressDialogButton(failed, 'o');
    assert.deepEqual(await windowsOfProcess(app.pid, 'Update failed'), []);
    assert.equal((await windowsOfProcess(app.pid, 'Quillfen')).length, 1);
    assert.equal(alive(app.pid), true);
  });

  test('a verified release asks "Update ready"; Later closes it and changes nothing', async () => {
    const app = scenario.good;
    const dialog = await waitForWindowOf(app.pid, 'Update ready', 45000);
    assert.deepEqual(requests.good.map((r) => r.accept), ['application/json', 'application/octet-stream']);
    await pressDialogButton(dialog, 'l');
    await sleep(1500);
    assert.deepEqual(await windowsOfProcess(app.pid, 'Update ready'), []);
    assert.deepEqual(await windowsOfProcess(app.pid, 'Update failed'), []);
    assert.equal(alive(app.pid), true, 'Later ended the program');
    assert.equal(requests.good.length, 2, 'Later asked again before the pause');
  });

  test('Restart Now replaces the AppImage with the release and starts it again', async () => {
    const app = scenario.appimage;
    const dialog = await waitForWindowOf(app.pid, 'Update ready', 45000);
    assert.equal(requests.appimage[1].path, '/appimage/Quillfen.AppImage');
    const exited = new Promise((done) => (app.child.exitCode !== null ? done() : app.child.once('exit', done)));
    await pressDialogButton(dialog, 'r');
    await Promise.race([exited, sleep(20000).then(() => { throw new Error('the old process kept running'); })]);
    assert.equal(app.child.exitCode, 0);

    assert.ok(readFileSync(scenario.appimagePath).equals(scenario.releaseBytes),
      'the AppImage does not hold the release');
    assert.deepEqual(readdirSync(dirname(scenario.appimagePath)), ['Quillfen.AppImage'],
      'a temporary file was left beside it');
    // The new process runs from the replaced file and opens its window.
    let restarted = [];
    for (let i = 0; i < 80 && restarted.length === 0; i++) {
      restarted = processesRunning(scenario.appimagePath);
      await sleep(250);
    }
    assert.equal(restarted.length, 1, 'the updated program did not start');
    await waitForWindowOf(restarted[0], 'Quillfen', 30000);
    // The window state was written before the old process ended.
    assert.ok(existsSync(join(app.profile.configHome, 'com.korvane.Quillfen', '.window-state.json')));
  });
});
