// Crash durability in the real window: entries are saved through the entry
// sheet as fast as a user can click "Save & add another", and at a random
// moment the program and its web processes are killed outright (SIGKILL,
// each by its own process id: the host, its web and network processes).
// Started again on the same folders, the book must open as usual and hold
// every entry whose "Saved" toast had appeared, and the Day view's figures,
// kept in the store beside the entries, must agree with them.
//
// QUILLFEN_CRASH_TRIALS sets the number of trials (5 here, 100 in
// scripts/soak, which runs this file without run.sh's limit on a whole
// file's time); QUILLFEN_CRASH_SEED repeats a run's moments of killing.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { By } from 'selenium-webdriver';
import { descendants, makeProfile, startApp } from './harness.js';
import { storeRead } from './page.js';
import { READY, dayCards, openSheet, throughRedraws } from './ui.js';

const TRIALS = Number(process.env.QUILLFEN_CRASH_TRIALS ?? 5);
const SEED = Number(process.env.QUILLFEN_CRASH_SEED ?? 15) >>> 0;
// More saves than the slowest burst reaches before its kill.
const MOST_SAVES = 200;
// The kill comes this long after the first save is announced.
const KILL_FROM_MS = 0;
const KILL_TO_MS = 2500;

/** mulberry32, so that a seed gives the same moments again. */
function randomFrom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Every toast the page shows goes into a list, read by polling; a toast
// replaced before a poll is still in it.
const RECORD_TOASTS = `
  window.__toastsSeen = [];
  const counted = new WeakSet();
  new MutationObserver(() => {
    for (const message of document.querySelectorAll('#toast .toast-msg')) {
      if (counted.has(message)) continue;
      counted.add(message);
      window.__toastsSeen.push(message.textContent);
    }
  }).observe(document.documentElement, { subtree: true, childList: true, characterData: true });`;

/** Paise of a "Saved: +₹1,234 · Sales" toast; null for any other toast. */
function savedPaise(message) {
  const match = /^Saved: \+₹([\d,]+(?:\.\d\d)?) · /.exec(message);
  return match ? Math.round(Number(match[1].replace(/,/g, '')) * 100) : null;
}

const rupees = new Intl.NumberFormat('en-IN', { maximumFractionDigits: 2 });
const isAlive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/**
 * SIGKILL to the program's web and network processes and to the host
 * itself, each by its process id, all at once. Returns what was killed.
 */
function killProgram(hostPid) {
  const helpers = descendants(hostPid);
  const killed = [];
  for (const { pid, name } of [...helpers.reverse(), { pid: hostPid, name: 'quillfen' }]) {
    try {
      process.kill(pid, 'SIGKILL');
      killed.push(`${name}:${pid}`);
    } catch { /* already gone */ }
  }
  return { killed, pids: [hostPid, ...helpers.map((p) => p.pid)] };
}

async function waitGone(pids, limitMs = 10000) {
  const start = Date.now();
  while (pids.some(isAlive) && Date.now() - start < limitMs) await new Promise((r) => setTimeout(r, 50));
  // A killed child stays a zombie until its parent reaps it; it holds nothing.
  return pids.filter((pid) => isAlive(pid) && !/\bZ\b/.test(processState(pid)));
}

function processState(pid) {
  try {
    return (/State:\s+(\S)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8')) ?? [])[1] ?? '';
  } catch {
    return '';
  }
}

/**
 * Saves entries one after the other until the window is gone, counting in
 * `announced` the saves of each amount (in paise) whose toast appeared;
 * `onFirst` hears of the first.
 */
async function burst(driver, announced, onFirst) {
  await throughRedraws(() => openSheet(driver, 'add-in'));
  const amount = await throughRedraws(() => driver.findElement(By.id('f-amt')));
  const again = await throughRedraws(() => driver.findElement(By.id('f-again')));
  for (let i = 1; i <= MOST_SAVES; i++) {
    // A click while the save before it is under way saves nothing, and the
    // sheet clearing itself after a save can race the typing, so an amount
    // may be saved twice: saves are counted per amount, not told apart by it.
    await amount.clear();
    await amount.sendKeys(String(i));
    await again.click();
    const seen = await driver.executeScript('return window.__toastsSeen.splice(0)');
    for (const message of seen) {
      const paise = savedPaise(message);
      if (paise === null) continue;
      if (announced.size === 0) onFirst();
      announced.set(paise, (announced.get(paise) ?? 0) + 1);
    }
  }
}

const sum = (counts) => [...counts.values()].reduce((a, b) => a + b, 0);

/**
 * Starts the program on `profile` and waits until the book is open or
 * start-up has failed. The page draws the book twice while it opens (its
 * first view, then the whole book), so it is watched from inside rather than
 * through element handles that the second drawing makes stale.
 */
async function openBook(profile) {
  const app = await startApp(profile, { waitFor: 'body' });
  await app.driver.wait(() => app.driver.executeScript(
    'return document.querySelector(arguments[0]) !== null', `${READY}, .fatal`), 20000);
  return app;
}

/** The entries' amounts of the store, counted per amount; fails when the store did not open. */
async function storedAmounts(driver) {
  assert.equal(await driver.executeScript("return document.querySelector('.fatal')?.textContent ?? null"), null,
    'the store opened');
  const entries = await storeRead(driver, 'entries');
  assert.ok(Array.isArray(entries), `the entries were read: ${JSON.stringify(entries)}`);
  const found = new Map();
  for (const entry of entries) found.set(entry.amount, (found.get(entry.amount) ?? 0) + 1);
  return { entries, found };
}

// The trials follow one another on one profile: each one kills the program
// that the trial before it started again, so every start after a kill is
// checked, and the saves of earlier trials must survive the later kills too.
describe('entries whose save was announced survive the program being killed mid-burst', () => {
  const random = randomFrom(SEED);
  const profile = makeProfile();
  /** Saves announced in all trials so far, per amount in paise. */
  const announced = new Map();
  const totals = { trials: 0, announced: 0, found: 0 };
  let app = null;

  after(async () => {
    await app?.quit();
    profile.remove();
    // The figures a soak run reports.
    console.log(`crash trials: ${totals.trials}, saves announced: ${totals.announced}, saves found: ${totals.found} (seed ${SEED})`);
  });

  for (let trial = 1; trial <= TRIALS; trial++) {
    const killAfter = Math.round(KILL_FROM_MS + random() * (KILL_TO_MS - KILL_FROM_MS));
    test(`trial ${trial}: killed ${killAfter} ms after the first save`, { timeout: 120000 }, async (t) => {
      app ??= await openBook(profile);
      const running = app;
      app = null;
      let before = 0;
      let killing;
      let killedAt = null;
      try {
        await running.driver.executeScript(RECORD_TOASTS);
        const hostPid = running.appPid();
        assert.ok(hostPid, 'the quillfen process was found');
        // Timed from the first announced save, so that a slow start-up on a
        // busy machine still leaves saves to lose.
        let startKill;
        killing = new Promise((done) => {
          startKill = () => setTimeout(() => {
            killedAt = Date.now();
            done(killProgram(hostPid));
          }, killAfter);
        });
        before = sum(announced);
        const thisTrial = new Map();
        try {
          await burst(running.driver, thisTrial, startKill);
        } catch (error) {
          // Only the kill may end the burst.
          if (killedAt === null) throw error;
        } finally {
          for (const [paise, times] of thisTrial) announced.set(paise, (announced.get(paise) ?? 0) + times);
        }
        assert.notEqual(killedAt, null, `${MOST_SAVES} saves went through before the kill`);
      } finally {
        const { killed, pids } = killing && killedAt !== null ? await killing : killProgram(running.appPid());
        t.diagnostic(`killed ${killed.join(' ')}`);
        await running.quit();
        assert.deepEqual(await waitGone(pids), [], 'every killed process is gone');
      }

      app = await openBook(profile);
      const { driver } = app;
      const { entries, found } = await storedAmounts(driver);
      const missing = [...announced].filter(([paise, times]) => (found.get(paise) ?? 0) < times);
      assert.deepEqual(missing, [], `announced but missing after the crash (of ${sum(announced)})`);
      // The day's figure is kept in the store apart from the entries; it
      // must neither lag behind them nor run ahead.
      const total = `₹${rupees.format(entries.reduce((paise, e) => paise + e.amount, 0) / 100)}`;
      let shown = null;
      await driver.wait(async () => (shown = (await dayCards(driver))['Money in']) === total, 5000)
        .catch(() => assert.equal(shown, total, "the Day view's money in"));

      t.diagnostic(`saves announced: ${sum(announced) - before} (${sum(announced)} in all), entries found: ${entries.length}`);
      totals.trials++;
      totals.announced = sum(announced);
      totals.found = [...announced].reduce((n, [paise, times]) => n + Math.min(times, found.get(paise) ?? 0), 0);
    });
  }
});
