// The executable as a whole: its embedded pages, the bridge, the navigation
// policy, the single instance and the remembered window placement.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { BINARY, launchDirectly, makeProfile, quillfenWindows, startApp } from './harness.js';

const fetchPage = (driver, path) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  fetch(${JSON.stringify(path)}).then(async (answer) => done({
    status: answer.status,
    type: answer.headers.get('content-type'),
    origin: answer.headers.get('access-control-allow-origin'),
    csp: answer.headers.get('content-security-policy'),
    text: (await answer.text()).slice(0, 400),
  }), (error) => done({ error: String(error) }));`);

const invoke = (driver, callSource) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  Promise.resolve().then(() => ${callSource})
    .then((value) => done({ resolved: value ?? null }), (reason) => done({ rejected: reason }));`);

describe('embedded pages and the bridge', () => {
  let profile;
  let app;
  before(async () => {
    profile = makeProfile();
    app = await startApp(profile);
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

  test('the start page loads from the private origin in a window titled Quillfen', async () => {
    assert.equal(await app.driver.getCurrentUrl(), 'pages://localhost/index.html');
    await app.driver.executeScript("document.title = 'Something else'");
    await app.driver.sleep(300);
    assert.equal(quillfenWindows().length, 1);
  });

  test('files are served with their content types and the origin header, without a policy', async () => {
    const cases = [
      ['/', 'text/html'],
      ['/js/app.js', 'text/javascript'],
      ['/icons/icon-192.png', 'image/png'],
      ['/manifest.webmanifest', 'application/octet-stream'],
    ];
    for (const [path, type] of cases) {
      const answer = await fetchPage(app.driver, path);
      assert.equal(answer.status, 200, path);
      assert.equal(answer.type, type, path);
      assert.equal(answer.origin, 'pages://localhost', path);
      assert.equal(answer.csp, null, path);
    }
  });

  test('unknown paths serve the page and folders serve their index', async () => {
    const page = (await fetchPage(app.driver, '/index.html')).text;
    assert.equal((await fetchPage(app.driver, '/no/such/file')).text, page);
    assert.equal((await fetchPage(app.driver, '/?add=in')).text, page);
    const download = await fetchPage(app.driver, '/download');
    assert.match(download.text, /Download Quillfen/);
    assert.equal((await fetchPage(app.driver, '/download/')).text, download.text);
  });

  test('invoke rejects a wrong key and an unknown command with a text', async () => {
    const wrongKey = await invoke(app.driver,
      "window.__HOST_INTERNALS__.send({ key: 'x'.repeat(20), command: 'print_page', args: {} })");
    assert.match(wrongKey.rejected, /key/);
    const missingKey = await invoke(app.driver, "window.__HOST_INTERNALS__.send({ command: 'print_page' })");
    assert.match(missingKey.rejected, /key/);
    const unknown = await invoke(app.driver, "window.__HOST__.core.invoke('format_disk', {})");
    assert.equal(unknown.rejected, 'unknown command: format_disk');
    const malformed = await invoke(app.driver, "window.webkit.messageHandlers.quillfen.postMessage('hello')");
    assert.match(malformed.resolved, /malformed/);
  });

  test('the bridge is still there after a reload', async () => {
    await app.driver.navigate().refresh();
    await app.driver.wait(async () => (await app.driver.executeScript('return document.readyState')) === 'complete');
    assert.equal(await app.driver.executeScript('return typeof window.__HOST__.core.invoke'), 'function');
    const unknown = await invoke(app.driver, "window.__HOST__.core.invoke('nothing')");
    assert.equal(unknown.rejected, 'unknown command: nothing');
  });

  test('links that are not ours leave the page where it was', async () => {
    for (const target of ['tel:+911234567890', 'file:///etc/hostname', 'data:text/html,<p>away</p>']) {
      await app.driver.executeScript('window.stayedHere = true; location.href = arguments[0];', target);
      await app.driver.sleep(300);
      assert.equal(await app.driver.getCurrentUrl(), 'pages://localhost/index.html', target);
      assert.equal(await app.driver.executeScript('return window.stayedHere'), true, target);
    }
    const opened = await app.driver.executeScript("return window.open('pages://localhost/download') === null");
    assert.equal(opened, true);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
  });
});

describe('one instance and the remembered window', () => {
  let profile;
  before(() => { profile = makeProfile(); });
  after(() => profile?.remove());

  test('a second launch exits 0, leaves one window and brings it back from minimised', async () => {
    const app = await startApp(profile);
    try {
      await app.driver.manage().window().minimize();
      await app.driver.wait(async () => (await app.driver.executeScript('return document.visibilityState')) === 'hidden', 5000);
      const second = await launchDirectly(profile, ['--new-window', '/tmp/some-file.csv']);
      assert.deepEqual(second, { code: 0, signal: null });
      assert.equal((await app.driver.getAllWindowHandles()).length, 1);
      assert.equal(quillfenWindows().length, 1);
      await app.driver.wait(async () => (await app.driver.executeScript('return document.visibilityState')) === 'visible', 5000);
      assert.equal(await app.driver.getCurrentUrl(), 'pages://localhost/index.html');
    } finally {
      await app.quit();
    }
  });

  test('size survives a restart, and a maximised window comes back maximised with its size kept', async () => {
    let app = await startApp(profile);
    await app.driver.manage().window().setRect({ width: 900, height: 640 });
    await app.quit();
    const saved = JSON.parse(readFileSync(profile.windowStatePath, 'utf8')).main;
    assert.deepEqual([saved.width, saved.height, saved.maximized], [900, 640, false]);
    assert.deepEqual(Object.keys(saved),
      ['width', 'height', 'x', 'y', 'prev_x', 'prev_y', 'maximized', 'visible', 'decorated', 'fullscreen']);

    app = await startApp(profile);
    const restored = await app.driver.manage().window().getRect();
    assert.deepEqual([restored.width, restored.height], [900, 640]);
    await app.driver.manage().window().maximize();
    await app.quit();
    const maximised = JSON.parse(readFileSync(profile.windowStatePath, 'utf8')).main;
    assert.deepEqual([maximised.width, maximised.height, maximised.maximized], [900, 640, true]);

    app = await startApp(profile);
    try {
      const screen = await app.driver.executeScript('return [screen.availWidth, window.outerWidth]');
      assert.ok(screen[1] >= screen[0] - 10, `window ${screen[1]} wide on a ${screen[0]} screen`);
    } finally {
      await app.quit();
    }
  });

  test('a broken state file opens the window at its first size', async () => {
    profile.writeWindowState({ main: { width: 'wide' } });
    const app = await startApp(profile);
    try {
      const size = await app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
      assert.deepEqual(size, [1100, 760]);
    } finally {
      await app.quit();
    }
  });
});

test('without a display the program says why on standard error and aborts', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(BINARY, [], { env, encoding: 'utf8' });
  assert.equal(run.signal, 'SIGABRT');
  assert.match(run.stderr, /^Failed to initialize gtk backend!: /);
});
