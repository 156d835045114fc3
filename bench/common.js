// What the benchmarks share: a profile folder kept under build/ so that a
// big book is written only once, the start of the real window on it, and
// the way figures are summed up and printed.
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendants, startApp } from '../tests/e2e/harness.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const ms = (value) => `${value.toFixed(1)} ms`;

/** The page has drawn its first view (start-up is over). */
export const firstViewDrawn = (driver) => driver.wait(async () => driver.executeScript(
  "return performance.getEntriesByName('quillfen:first-view').length > 0"), 60000);

/** Waits until the open book's full lists are in the page (they follow the first view). */
export const wholeBook = (driver) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  import('/js/ledger/book-load.js').then((m) => m.bookLoaded()).then(() => done(true), (error) => done(String(error)));`);

/**
 * The XDG folders of a benchmark, kept in build/<name> between runs.
 * @param {string} name
 */
export function keptProfile(name) {
  const folder = join(ROOT, 'build', name);
  const profile = { folder, dataHome: join(folder, 'data'), configHome: join(folder, 'config') };
  mkdirSync(profile.dataHome, { recursive: true });
  mkdirSync(profile.configHome, { recursive: true });
  return profile;
}

/**
 * Starts the window on the profile, runs `seed` in the page (an async
 * script that yields how many records it wrote, or {error}), starts the page
 * again when it wrote any, and lays the window out 1100 px wide.
 * @returns {Promise<{driver: import('selenium-webdriver').WebDriver, quit: () => Promise<void>}>}
 */
export async function seededApp(profile, seed, ...seedArgs) {
  const app = await startApp(profile);
  const { driver } = app;
  try {
    await firstViewDrawn(driver);
    await driver.manage().setTimeouts({ script: 600000 });
    // The seed counts what the book holds, which the page knows once its full lists are in.
    await wholeBook(driver);
    const result = await driver.executeAsyncScript(seed, ...seedArgs);
    if (result.error) throw new Error(result.error);
    if (result.count) {
      console.log(`wrote ${result.count} entries`);
      await driver.navigate().refresh();
      await firstViewDrawn(driver);
    }
    await driver.manage().window().setRect({ width: 1100, height: 900 });
    await wholeBook(driver);
  } catch (error) {
    await app.quit();
    throw error;
  }
  return app;
}

/**
 * The proportional set size of a process and every process below it, in
 * MB: shared pages counted once, split among those that share them.
 * @param {number} pid
 */
export function treePss(pid) {
  let kilobytes = 0;
  for (const each of [pid, ...descendants(pid).map((p) => p.pid)]) {
    try {
      const rollup = readFileSync(`/proc/${each}/smaps_rollup`, 'utf8');
      kilobytes += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // A process that ended meanwhile holds nothing.
    }
  }
  return kilobytes / 1024;
}

/**
 * When a process started, in milliseconds since the epoch (to the kernel's
 * clock tick, 10 ms). The boot time comes from /proc/uptime read now, not from
 * /proc/stat's btime: that one is cut to whole seconds, which would add up to
 * a second to every figure counted from a process's start.
 * @param {number} pid
 */
export function processStart(pid) {
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const bootMs = Date.now() - uptimeSeconds * 1000;
  // The command name may hold spaces; the fields after it are plain.
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const ticks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  return bootMs + ticks * 10;
}
