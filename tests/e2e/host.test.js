// The executable as a whole: its embedded pages, the bridge, the navigation
// policy, the single instance and the remembered window placement.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import {
  BINARY, descendants, launchDirectly, makeProfile, profileEnv, quillfenWindows, startApp,
} from './harness.js';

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
    const malformed = await invoke(app.driver, "window.__HOST_INTERNALS__.send('hello')");
    assert.match(malformed.rejected, /malformed/);
    // The message channel itself lives outside the page's script world.
    assert.equal(await app.driver.executeScript('return window.webkit?.messageHandlers?.quillfen ?? null'), null);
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

const START = 'pages://localhost/index.html';

/** Polls `check` until it returns something truthy; a throwing check counts as not yet. */
async function eventually(check, limitMs = 10000, what = 'condition') {
  const start = Date.now();
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch { /* the page may be between loads */ }
    if (Date.now() - start > limitMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** Waits until a quillfen this test started has ended. */
const ended = (pid) => eventually(() => !descendants(process.pid).some((p) => p.pid === pid), 10000, 'quillfen to end');

const hostObjects = (driver) => driver.executeScript(
  'return [typeof window.__HOST_INTERNALS__, typeof window.__HOST__, typeof window.webkit?.messageHandlers?.quillfen]');

describe('pages and frames of other origins, other hosts and failed loads', () => {
  let profile;
  let app;
  let server;
  let port;
  before(async () => {
    // Any local process can serve pages.localhost:<port>, which the window
    // is allowed to load; this one plays that process.
    server = createServer((request, response) => {
      response.setHeader('content-type', 'text/html');
      if (request.url.startsWith('/frame.html')) {
        response.end(`<script>
          const channel = window.webkit?.messageHandlers?.quillfen;
          let parentKey;
          try { parentKey = parent.__HOST_INTERNALS__?.key ?? null; } catch { parentKey = 'blocked'; }
          const report = (result) => parent.postMessage({ parentKey, ...result }, '*');
          if (!channel) report({ channel: false });
          else channel.postMessage({ key: decodeURIComponent(location.hash.slice(1)), command: 'nothing', args: {} })
            .then((answer) => report({ channel: true, answer }), (error) => report({ channel: true, error: String(error) }));
        </script>`);
      } else {
        response.end('<title>Not ours</title><p>A page of another origin</p>');
      }
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    port = server.address().port;
    profile = makeProfile();
    app = await startApp(profile);
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
    server?.close();
  });

  test('a frame of another origin inside our page cannot have a call answered, even holding the key', async () => {
    const report = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frame = document.createElement('iframe');
      window.addEventListener('message', (event) => {
        if (event.source === frame.contentWindow) done(event.data);
      });
      frame.src = arguments[0] + '#' + encodeURIComponent(window.__HOST_INTERNALS__.key);
      document.body.append(frame);`, `http://pages.localhost:${port}/frame.html`);
    assert.deepEqual(report, { parentKey: 'blocked', channel: false });
  });

  test('a page of another origin in the window gets neither the key nor the channel', async () => {
    await app.driver.get(`http://pages.localhost:${port}/`);
    await eventually(async () => (await app.driver.getTitle()) === 'Not ours', 10000, 'the foreign page');
    assert.deepEqual(await hostObjects(app.driver), ['undefined', 'undefined', 'undefined']);
    await app.driver.get(START);
    await eventually(async () => (await hostObjects(app.driver))[1] === 'object'
      && (await app.driver.executeScript('return document.readyState')) === 'complete', 10000, 'our page');
  });

  test('other hosts of the pages scheme are answered with an error and never shown', async () => {
    for (const url of ['pages://evil/', 'pages://LOCALHOST/', 'pages://localhost.evil/index.html']) {
      const answer = await fetchPage(app.driver, url);
      assert.ok(answer.error, `${url} answered ${answer.status}`);
      await app.driver.executeScript('window.stayedHere = true; location.href = arguments[0];', url);
      await app.driver.sleep(300);
      assert.equal(await app.driver.getCurrentUrl(), START, url);
      assert.equal(await app.driver.executeScript('return window.stayedHere'), true, url);
    }
  });

  test('a load that fails takes the window back to the start page', async () => {
    await app.driver.executeScript("window.stayedHere = true; location.href = 'asset://localhost/nothing'");
    await eventually(async () => (await app.driver.getCurrentUrl()) === START
      && (await app.driver.executeScript('return window.stayedHere')) === null
      && (await hostObjects(app.driver))[1] === 'object', 10000, 'the start page again');
  });
});

/** Makes a stand-in for the user's browser and mail program that writes each address it is given to a file. */
function installOpener(profile) {
  const log = join(profile.root, 'opened.txt');
  const script = join(profile.root, 'opener.sh');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['http', 'https', 'mailto'].map((s) => `x-scheme-handler/${s}`);
  mkdirSync(join(profile.dataHome, 'applications'), { recursive: true });
  writeFileSync(join(profile.dataHome, 'applications', 'test-opener.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Test opener', `Exec=${script} %u`,
    `MimeType=${schemes.join(';')};`, ''].join('\n'));
  writeFileSync(join(profile.configHome, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `${s}=test-opener.desktop`), ''].join('\n'));
  return () => (existsSync(log) ? readFileSync(log, 'utf8').trim().split('\n') : []);
}

describe('outside addresses', () => {
  let profile;
  let app;
  let opened;
  before(async () => {
    profile = makeProfile();
    opened = installOpener(profile);
    app = await startApp(profile);
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

  test("only the user's own click hands an outside address to the desktop", async () => {
    await app.driver.executeScript(`
      const frame = document.createElement('iframe');
      frame.src = 'https://example.com/in-a-frame';
      document.body.append(frame);
      setTimeout(() => { location.href = 'mailto:someone@example.com?subject=by-script'; }, 50);
      setTimeout(() => { location.href = 'https://example.com/by-script'; }, 100);`);
    await app.driver.sleep(500);
    await app.driver.executeScript(`
      const link = document.createElement('a');
      link.id = 'outside-link';
      link.href = 'https://example.com/clicked';
      link.textContent = 'Help';
      link.style.cssText = 'position:fixed;top:0;left:0;z-index:99999;padding:20px;background:#fff';
      document.body.append(link);`);
    await app.driver.findElement({ css: '#outside-link' }).click();
    await eventually(() => opened().includes('https://example.com/clicked'), 10000, 'the opener');
    await app.driver.sleep(500);
    assert.deepEqual(opened(), ['https://example.com/clicked']);
    assert.equal(await app.driver.getCurrentUrl(), START);
  });

});

describe('a dying page', () => {
  let profile;
  before(() => { profile = makeProfile(); });
  after(() => profile?.remove());

  // WebDriver ends its session, and may close the window, when the page's
  // process dies, so this runs the program on its own and watches its
  // processes: a page is loaded again only in a new web process.
  test('a page whose process dies is loaded again once; dying again soon after leaves a message, not a loop', async () => {
    const program = spawn(BINARY, [], { env: profileEnv(profile), stdio: 'ignore' });
    const webProcess = () => descendants(program.pid).find((p) => p.name.startsWith('WebKitWebProces'))?.pid;
    try {
      const first = await eventually(webProcess, 10000, 'the web process');
      await new Promise((r) => setTimeout(r, 1000));
      process.kill(first, 'SIGKILL');
      const second = await eventually(() => { const pid = webProcess(); return pid !== first && pid; },
        10000, 'a new web process for the page');
      // WebKit itself aborts when a web process dies before it has reported
      // its start, so the second one is given time to settle.
      await new Promise((r) => setTimeout(r, 1500));

      process.kill(second, 'SIGKILL');
      await new Promise((r) => setTimeout(r, 3000));
      assert.equal(webProcess(), undefined, 'the page was loaded again');
      assert.deepEqual([program.exitCode, program.signalCode], [null, null]);
      assert.equal(quillfenWindows().length, 1);
    } finally {
      program.kill('SIGTERM');
      await ended(program.pid);
    }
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

  test('saved sizes and places beyond the screen open a window that fits it, and are saved back so', async () => {
    const saved = (fields) => ({ main: { width: 900, height: 640, x: 100, y: 100, prev_x: 0, prev_y: 0,
      maximized: false, visible: true, decorated: true, fullscreen: false, ...fields } });
    const cases = [
      { what: 'a huge size', state: saved({ width: 100000, height: 100000 }) },
      { what: 'a size that wrapped from -1', state: saved({ width: 4294967295, height: 4294967295, x: -1, y: -1 }) },
      { what: 'only a pixel of the title bar on screen', state: saved({ x: 1599, y: 100 }) },
      { what: 'far off the screen', state: saved({ x: -2147483648, y: 2147483647 }) },
    ];
    for (const { what, state } of cases) {
      profile.writeWindowState(state);
      const app = await startApp(profile);
      try {
        const [x, y, width, height, screenWidth, screenHeight] = await app.driver.executeScript(
          'return [screenX, screenY, outerWidth, outerHeight, screen.availWidth, screen.availHeight]');
        assert.ok(x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight,
          `${what}: a ${width}×${height} window at ${x},${y} on a ${screenWidth}×${screenHeight} screen`);
        assert.ok(width >= 360 && height >= 560, what);
      } finally {
        await app.quit();
      }
      const after = JSON.parse(readFileSync(profile.windowStatePath, 'utf8')).main;
      assert.ok(after.width <= 1600 && after.height <= 1000, `${what}: saved back ${after.width}×${after.height}`);
    }
  });

  test('a hang-up signal saves the placement as closing the window does', async () => {
    profile.writeWindowState({});
    const app = await startApp(profile);
    const appPid = app.appPid();
    try {
      await app.driver.manage().window().setRect({ width: 820, height: 600 });
      // The window takes its new size a little after the call returns; on a
      // busy machine a signal sent at once would find the old one.
      await app.driver.wait(async () => (await app.driver.executeScript('return innerWidth')) === 820, 5000);
      process.kill(appPid, 'SIGHUP');
      await ended(appPid);
    } finally {
      await app.quit();
    }
    const saved = JSON.parse(readFileSync(profile.windowStatePath, 'utf8')).main;
    assert.deepEqual([saved.width, saved.height], [820, 600]);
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
