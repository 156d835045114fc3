// Starts the real quillfen executable under WebKitWebDriver and hands the
// tests a selenium driver on its one window. The tests themselves run inside
// xvfb-run and dbus-run-session (see scripts/test); each test group gets its
// own empty XDG data and config folders.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By, until } from 'selenium-webdriver';
import { grabScreen, writePng } from './x-screen.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BINARY = process.env.QUILLFEN_BINARY || join(ROOT, 'build', 'quillfen');
export const APP_ID = 'com.korvane.Quillfen';
export { By, until };

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForServer(url, child, limitMs = 20000) {
  const start = Date.now();
  while (Date.now() - start < limitMs) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const answer = await fetch(`${url}/status`);
      if (answer.ok) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

/** Empty XDG folders for one test group. */
export function makeProfile() {
  const root = mkdtempSync(join(tmpdir(), 'quillfen-e2e-'));
  const profile = {
    root,
    dataHome: join(root, 'data'),
    configHome: join(root, 'config'),
    get windowStatePath() { return join(this.configHome, APP_ID, '.window-state.json'); },
    writeWindowState(table) {
      mkdirSync(dirname(this.windowStatePath), { recursive: true });
      writeFileSync(this.windowStatePath, JSON.stringify(table, null, 2));
    },
    remove() { rmSync(root, { recursive: true, force: true }); },
  };
  mkdirSync(profile.dataHome, { recursive: true });
  mkdirSync(profile.configHome, { recursive: true });
  return profile;
}

/** The environment of one test group; `extra` adds to it or overrides it (LANG, say). */
export function profileEnv(profile, extra = {}) {
  return { ...process.env, XDG_DATA_HOME: profile.dataHome, XDG_CONFIG_HOME: profile.configHome,
    QUILLFEN_NO_UPDATES: '1', ...extra };
}

/**
 * Starts quillfen with --automation for `profile` and waits until the page's
 * own start-up has run; `env` adds to its environment. Returns { driver,
 * quit, appPid }.
 */
export async function startApp(profile, { waitFor = 'body', env = {} } = {}) {
  const port = await freePort();
  const server = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: profileEnv(profile, env),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let serverLog = '';
  server.stderr.on('data', (chunk) => { serverLog += chunk; });
  const url = `http://127.0.0.1:${port}`;
  await waitForServer(url, server);
  let driver;
  try {
    driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: 'quillfen',
        'webkitgtk:browserOptions': { binary: BINARY, args: ['--automation'] },
      })
      .build();
    await driver.wait(until.elementLocated(By.css(waitFor)), 20000);
  } catch (error) {
    server.kill();
    throw new Error(`${error.message}\n${serverLog}`);
  }
  return {
    driver,
    /** The process id of quillfen itself, which the driver started. */
    appPid: () => descendants(server.pid).find((p) => p.name === 'quillfen')?.pid,
    /** Closes the window the way a user does, then stops the driver. */
    async quit() {
      try { await driver.quit(); } catch { /* the window may be gone already */ }
      server.kill();
      await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
    },
  };
}

/** The processes below `pid`, children before grandchildren, as { pid, name }. */
export function descendants(pid) {
  const table = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/))
    .map(([child, parent, name]) => ({ pid: Number(child), parent: Number(parent), name }));
  const found = [];
  for (let level = [pid]; level.length;) {
    const next = table.filter((p) => level.includes(p.parent));
    found.push(...next);
    level = next.map((p) => p.pid);
  }
  return found.map(({ pid: child, name }) => ({ pid: child, name }));
}

/** Runs the executable directly (a second launch) and resolves its exit code. */
export function launchDirectly(profile, args = []) {
  return new Promise((done) => {
    const child = spawn(BINARY, args, { env: profileEnv(profile), stdio: 'ignore' });
    child.once('exit', (code, signal) => done({ code, signal }));
  });
}

/** The X windows titled "Quillfen" (the title, not the class the helper windows share). */
export function quillfenWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  return tree.split('\n').filter((line) => /^\s*0x[0-9a-f]+ "Quillfen":/.test(line));
}

/**
 * Where the windows titled "Quillfen" show their contents on the screen.
 * @returns {{x: number, y: number, width: number, height: number}[]}
 */
function quillfenAreas() {
  return quillfenWindows().map((line) => {
    const [, width, height, x, y] = /(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line).map(Number);
    return { x, y, width, height };
  });
}

/**
 * Saves a PNG of the window's contents under tests/e2e/artifacts, as the X
 * screen shows them once the page has drawn its last change.
 */
export async function screenshot(driver, name) {
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  await driver.sleep(150);
  const folder = join(ROOT, 'tests', 'e2e', 'artifacts');
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `${name}.png`);
  // With two windows on the screen, this driver's is the one nearest to where it says its window is.
  const { x, y } = await driver.manage().window().getRect();
  const distance = (area) => Math.abs(area.x - x) + Math.abs(area.y - y);
  const [area] = quillfenAreas().sort((a, b) => distance(a) - distance(b));
  writePng(file, await grabScreen(), area);
  return file;
}

/**
 * A session bus of its own, for a second window beside the first: Quillfen
 * is one instance per session bus, so a second profile on the shared bus
 * would only raise the first window. Pass `bus.env` to startApp's `env`.
 * Resolves once the bus answers; `stop()` ends it.
 */
export function startSessionBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return new Promise((done, fail) => {
    let out = '';
    child.once('error', fail);
    child.once('exit', (code) => fail(new Error(`dbus-daemon exited with ${code}`)));
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (!out.includes('\n')) return;
      done({
        address: line.trim(),
        env: { DBUS_SESSION_BUS_ADDRESS: line.trim() },
        async stop() {
          if (child.exitCode !== null || child.signalCode !== null) return;
          const ended = new Promise((r) => child.once('exit', r));
          child.kill();
          await ended;
        },
      });
    });
  });
}
