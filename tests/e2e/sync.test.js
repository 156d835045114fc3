// Two windows of the program on one account of the real account server,
// used as a person with two computers uses them: sign up with the code from
// the e-mail, sign in on the second, add and edit entries on both, lose the
// connection on one, lose the server, have the server end the session, sign
// out with removal, sign in again and delete the account. The first window is 1100 px wide, the second 380 px,
// so the account sheet and the More tab are also used at phone width.
// What the account holds is read from node through the server's own API; the
// windows' stores are read directly only to compare them with it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { makeProfile, startApp, startSessionBus } from './harness.js';
import { storeRead } from './page.js';
import {
  READY, clearToast, click, clickText, layOutAt, rowLabels, saveAndWait, saveNewEntry, sheetOpen, text, toastText, type,
} from './ui.js';
import {
  accountRecords, call, equalRecords, liveRecords, signIn, startRelay, startServer, waitForCode, windowRecords,
} from './sync-server.js';

const EMAIL = 'asha@example.com';
const PASSWORD = 'correct horse 1';
const OFFLINE = 'Offline: changes will sync when you are back online';
const SYNC_MS = 15000;

const waitFor = (driver, condition, message) => driver.wait(condition, SYNC_MS, message);
const count = (driver, css) => driver.findElements(By.css(css)).then((l) => l.length);
const authOpen = (driver) => driver.executeScript("return document.getElementById('auth-dlg').open");
const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");
const moreTabName = (driver) => driver.executeScript(
  "return document.getElementById('tab-more').getAttribute('aria-label')");
const panelStatus = (driver) => text(driver, '#view-more .acct-panel [data-k="sync-status"]');
const signedInAs = (driver) => text(driver, '#view-more .acct-panel [data-k="acct-email"]');

async function showView(driver, view, ready) {
  await click(driver, `#tabs [data-view="${view}"]`);
  await driver.wait(until.elementLocated(By.css(ready)), 3000);
}
const openMore = (driver) => showView(driver, 'more', '#view-more .acct-panel');
const openDay = (driver) => showView(driver, 'day', READY);

/** Clicks a button of the account panel by its words, brought into sight first. */
async function panelButton(driver, words) {
  await clearToast(driver);
  const css = '#view-more .acct-panel button';
  await driver.executeScript(`
    [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1])
      ?.scrollIntoView({ block: 'center' });`, css, words);
  await clickText(driver, css, words);
}

async function toastSays(driver, ms = 3000) {
  await driver.wait(async () => (await toastText(driver)) !== '', ms);
  return toastText(driver);
}

/** The account sheet's step as the user sees it: its title and its submit and link buttons. */
const authStep = (driver) => driver.executeScript(`return {
  title: document.getElementById('auth-title').textContent.trim(),
  go: document.getElementById('auth-go').textContent.trim(),
  alt: document.getElementById('auth-alt').textContent.trim(),
  error: document.getElementById('auth-err').textContent.trim() }`);

async function untilAuthTitle(driver, title) {
  await driver.wait(async () => (await authStep(driver)).title === title, SYNC_MS,
    `the account sheet should show "${title}"`);
}

/** Points the window at `url` with the signed-out panel's "Use your own server…". */
async function useOwnServer(driver, url) {
  await openMore(driver);
  await panelButton(driver, 'Use your own server…');
  await driver.wait(() => askOpen(driver), 3000);
  const field = await driver.findElement(By.css('#ask-body input'));
  await field.sendKeys(url, Key.ENTER);
  await waitFor(driver, async () => (await storeRead(driver, 'settings', 'serverUrl'))?.value === url,
    'the server is accepted');
}

async function openAuth(driver, words) {
  await openMore(driver);
  await panelButton(driver, words);
  await waitFor(driver, () => authOpen(driver), 'the account sheet opens');
}

/** Signs in with the account's address and password on the open sign-in step; gives the toast that follows. */
async function submitSignIn(driver) {
  await type(driver, 'au-email', EMAIL);
  await type(driver, 'au-pass', PASSWORD);
  await clearToast(driver);
  await click(driver, '#auth-go');
  await waitFor(driver, async () => !(await authOpen(driver)), 'the sheet closes once signed in');
  return toastSays(driver, SYNC_MS);
}

/** The Day view's rows as their accessible names, once `wanted` says they are as expected. */
async function dayRowsUntil(driver, wanted, message) {
  await openDay(driver);
  let labels = [];
  await driver.wait(async () => wanted(labels = await rowLabels(driver)), SYNC_MS).catch(() => {});
  assert.ok(wanted(labels), `${message}: ${JSON.stringify(labels)}`);
  return labels;
}

/** The one entry whose amount is `paise`, as the window's store holds it. */
async function entryOf(driver, paise) {
  const found = (await storeRead(driver, 'entries')).filter((e) => e.amount === paise);
  assert.equal(found.length, 1, `one entry of ${paise} paise`);
  return found[0];
}

/** Opens an entry from the Day view, types a new amount and saves. */
async function editAmount(driver, id, amount) {
  await openDay(driver);
  await click(driver, `#view-day .row-face[data-id="${id}"]`);
  await driver.wait(() => sheetOpen(driver), 3000);
  await type(driver, 'f-amt', amount);
  await saveAndWait(driver);
}

/** "Sync now" in the account panel, then waits until the panel says `wanted`. */
async function syncNow(driver, wanted = 'Synced just now') {
  await openMore(driver);
  await panelButton(driver, 'Sync now');
  await waitFor(driver, async () => (await panelStatus(driver)) === wanted, `the panel says ${wanted}`);
}

describe('two windows on one account of the real server', () => {
  let server;
  let bus;
  let reader;
  const relays = {};
  const apps = {};
  /** The entry both windows edit. */
  let shared;
  let a;
  let b;

  /** Waits until the account's live records satisfy `wanted`, and gives them. */
  async function accountUntil(wanted, message) {
    let live = new Map();
    const start = Date.now();
    while (Date.now() - start < SYNC_MS) {
      live = liveRecords(await accountRecords(server, reader));
      if (wanted(live)) return live;
      await new Promise((r) => setTimeout(r, 200));
    }
    return assert.fail(`${message}: ${JSON.stringify([...live.values()].filter((r) => 'amount' in r))}`);
  }
  const amounts = (live) => [...live.values()].filter((r) => 'amount' in r).map((r) => r.amount).sort((x, y) => x - y);

  /** Both windows and the account come to hold the very same records. */
  async function assertConverged() {
    const same = async () => {
      const online = liveRecords(await accountRecords(server, reader));
      const windows = await Promise.all([a, b].map((driver) => windowRecords(driver)));
      return { online, windows };
    };
    let seen = await same();
    const start = Date.now();
    while (Date.now() - start < SYNC_MS && !seen.windows.every((w) => equalRecords(w, seen.online))) {
      await new Promise((r) => setTimeout(r, 300));
      seen = await same();
    }
    assert.deepEqual(seen.windows[0], seen.online, 'the first window and the account');
    assert.deepEqual(seen.windows[1], seen.online, 'the second window and the account');
  }

  before(async () => {
    server = await startServer();
    relays.a = await startRelay(server);
    relays.b = await startRelay(server);
    // One instance per session bus: the second window gets a bus of its own.
    bus = await startSessionBus();
    for (const [name, env] of [['a', {}], ['b', bus.env]]) {
      const profile = makeProfile();
      apps[name] = { profile, ...(await startApp(profile, { waitFor: READY, env })) };
    }
    a = apps.a.driver;
    b = apps.b.driver;
    await layOutAt(a, 1100);
    await layOutAt(b, 380);
  });

  after(async () => {
    for (const app of Object.values(apps)) {
      await app.quit();
      app.profile.remove();
    }
    await bus?.stop();
    for (const relay of Object.values(relays)) await relay.close();
    await server?.remove();
  });

  test('signing up in the first window takes the code from the e-mail and signs in', async () => {
    await useOwnServer(a, relays.a.url);
    await openAuth(a, 'Create free account');
    assert.deepEqual(await authStep(a), {
      title: 'Create free account', go: 'Create account', alt: 'Have an account? Sign in', error: '',
    });
    await type(a, 'au-name', 'Asha');
    // Typed as people do: a capital and stray blanks.
    await type(a, 'au-email', ' Asha@Example.com ');
    await type(a, 'au-pass', PASSWORD);
    const since = server.mails.length;
    await click(a, '#auth-go');
    await untilAuthTitle(a, 'Check your email');
    assert.equal(await text(a, '#auth-body b'), EMAIL);
    assert.deepEqual(await authStep(a), {
      title: 'Check your email', go: 'Confirm', alt: 'Send the code again', error: '',
    });
    const code = await waitForCode(server, EMAIL, { since });
    await type(a, 'au-code', code);
    await clearToast(a);
    await click(a, '#auth-go');
    await waitFor(a, async () => !(await authOpen(a)), 'the sheet closes once signed in');
    assert.equal(await toastSays(a, SYNC_MS), `Signed in as ${EMAIL}. Your books are synced.`);
    await openMore(a);
    assert.equal(await signedInAs(a), EMAIL);
    await waitFor(a, async () => (await panelStatus(a)) === 'Synced just now', 'the first run ends');
    assert.equal(await moreTabName(a), 'More. Synced');
    // The first run took the window's ledger up: its book and the default categories.
    reader = await signIn(server, EMAIL, PASSWORD);
    const online = await accountUntil((live) => live.has('books:book-personal'), 'the book goes up');
    assert.equal(online.get('books:book-personal').name, 'Personal');
    assert.equal([...online.keys()].filter((k) => k.startsWith('categories:')).length, 12);
  });

  // A refusal reaches the page only when its cross-origin headers come once;
  // twice, the web view takes it for no connection.
  test("the server's refusals show in the sheet in its own words, at phone width", async () => {
    await useOwnServer(b, relays.b.url);
    try {
      // Signing up with an address that has an account moves to the sign-in step.
      await openAuth(b, 'Create free account');
      await type(b, 'au-name', 'Asha');
      await type(b, 'au-email', EMAIL);
      await type(b, 'au-pass', PASSWORD);
      await click(b, '#auth-go');
      await waitFor(b, async () => (await authStep(b)).error !== '', 'the taken address is refused');
      assert.deepEqual(await authStep(b), {
        title: 'Sign in', go: 'Sign in', alt: 'New here? Create free account',
        error: 'An account with this email already exists. Sign in instead.',
      });
      assert.equal(await b.findElement(By.id('au-email')).getAttribute('value'), EMAIL);
      await type(b, 'au-pass', 'wrong password');
      await click(b, '#auth-go');
      await waitFor(b, async () => (await authStep(b)).error === 'Wrong email or password.', 'a wrong password is refused');
      // A wrong code on the new-password step: the server's words, and the step stays.
      await clickText(b, '#auth-body button', 'Forgot password?');
      await untilAuthTitle(b, 'Reset password');
      const since = server.mails.length;
      await click(b, '#auth-go');
      await untilAuthTitle(b, 'Set a new password');
      const code = await waitForCode(server, EMAIL, { purpose: 'reset', since });
      await type(b, 'au-code', code === '000000' ? '111111' : '000000');
      await type(b, 'au-pass', 'a new password');
      await click(b, '#auth-go');
      await waitFor(b, async () => (await authStep(b)).error !== '', 'the wrong code is refused');
      assert.deepEqual(await authStep(b), {
        title: 'Set a new password', go: 'Save password', alt: 'Send the code again',
        error: 'That code is wrong or has expired. Ask for a new code.',
      });
    } finally {
      await b.findElement(By.css('#auth-dlg [data-close].btn')).click().catch(() => {});
      await waitFor(b, async () => !(await authOpen(b)), 'the sheet closes');
    }
    // Nothing of that signed in or changed the password.
    assert.equal(await storeRead(b, 'settings', 'account'), null);
    assert.ok(await signIn(server, EMAIL, PASSWORD));
  });

  test('entries made in the first window show in the second once it signs in', async () => {
    await openDay(a);
    await saveNewEntry(a, 'add-in', '111');
    await saveNewEntry(a, 'add-out', '222');
    await accountUntil((live) => amounts(live).join() === '11100,22200', 'both entries go up');

    // The second window, at phone width, signs in with the address and password.
    await openAuth(b, 'Sign in');
    assert.deepEqual(await authStep(b), {
      title: 'Sign in', go: 'Sign in', alt: 'New here? Create free account', error: '',
    });
    // At phone width the whole sheet and its submit button are in the window.
    assert.deepEqual(await b.executeScript(`
      const sheet = document.getElementById('auth-dlg').getBoundingClientRect();
      const go = document.getElementById('auth-go').getBoundingClientRect();
      return [sheet.left >= 0 && sheet.right <= innerWidth, go.right <= innerWidth && go.bottom <= innerHeight];`),
    [true, true]);
    assert.equal(await submitSignIn(b), `Signed in as ${EMAIL}. Your books are synced.`);
    const labels = await dayRowsUntil(b, (l) => l.length === 2, 'both entries show in the second window');
    assert.ok(labels.some((l) => l.startsWith('Money in ₹111,')), labels.join(' | '));
    assert.ok(labels.some((l) => l.startsWith('Money out ₹222,')), labels.join(' | '));
    // The two ledgers met: still one book "Personal" and twelve categories.
    await syncNow(a);
    await assertConverged();
    const online = liveRecords(await accountRecords(server, reader));
    assert.deepEqual([...online.keys()].filter((k) => k.startsWith('books:')), ['books:book-personal']);
    assert.equal([...online.keys()].filter((k) => k.startsWith('categories:')).length, 12);
    shared = await entryOf(a, 22200);
  });

  // Each case: the order of the two edits, and the amounts typed.
  for (const { name, order, typed, wins } of [
    { name: 'the online window edits last, and its edit wins', order: ['offline', 'online'],
      typed: { offline: '444', online: '333' }, wins: '333' },
    { name: 'the cut-off window edits last, and its edit wins once it is back', order: ['online', 'offline'],
      typed: { online: '555', offline: '666' }, wins: '666' },
  ]) {
    test(`an entry edited in both windows while the second is cut off: ${name}`, async () => {
      await relays.b.cut();
      for (const side of order) {
        if (side === 'offline') {
          await editAmount(b, shared.id, typed.offline);
          // The cut-off window says so once its run fails, on the tab at phone width too.
          await waitFor(b, async () => (await moreTabName(b)) === `More. ${OFFLINE}`, 'the second window is offline');
        } else {
          await editAmount(a, shared.id, typed.online);
          const paise = Number(typed.online) * 100;
          await accountUntil((live) => live.get(`entries:${shared.id}`)?.amount === paise, 'the online edit goes up');
        }
        // Two edits within one millisecond would have no newer one.
        await new Promise((r) => setTimeout(r, 20));
      }
      await relays.b.mend();
      await syncNow(b);
      await syncNow(a);
      for (const driver of [a, b]) {
        await dayRowsUntil(driver, (l) => l.some((x) => x.startsWith(`Money out ₹${wins},`)), `the edit to ${wins} shows`);
      }
      const online = await accountUntil((live) => live.get(`entries:${shared.id}`)?.amount === Number(wins) * 100,
        'the newer edit is the one the account keeps');
      assert.deepEqual(amounts(online), [11100, Number(wins) * 100]);
      await assertConverged();
    });
  }

  test('with the server down both windows say offline, and once it is back they converge', async () => {
    await server.stop();
    await openDay(a);
    await saveNewEntry(a, 'add-in', '777');
    await openDay(b);
    await saveNewEntry(b, 'add-out', '888');
    for (const driver of [a, b]) {
      await waitFor(driver, async () => (await moreTabName(driver)) === `More. ${OFFLINE}`, 'the window says offline');
      await openMore(driver);
      assert.equal(await panelStatus(driver), OFFLINE);
      assert.equal(await driver.executeScript("return document.getElementById('tab-more').dataset.sync"), 'offline');
    }
    await server.start();
    await syncNow(a);
    await syncNow(b);
    await syncNow(a);
    for (const driver of [a, b]) {
      await dayRowsUntil(driver, (l) => l.some((x) => x.startsWith('Money in ₹777,'))
        && l.some((x) => x.startsWith('Money out ₹888,')), 'both entries made offline show in both windows');
      assert.equal(await moreTabName(driver), 'More. Synced');
    }
    await assertConverged();
  });

  test('a session the server ended: the next sync shows its message, signs out and keeps the ledger', async () => {
    const { value: account } = await storeRead(b, 'settings', 'account');
    assert.equal(account.email, EMAIL);
    assert.equal((await call(server, 'logout', {}, account.token)).status, 200);
    const kept = await windowRecords(b);
    await openMore(b);
    await panelButton(b, 'Sync now');
    assert.equal(await toastSays(b, SYNC_MS), 'Your session has ended. Sign in again.');
    await waitFor(b, async () => (await moreTabName(b)) === 'More', 'the tab shows no sync state');
    await openMore(b);
    assert.equal(await count(b, '#view-more .acct-panel [data-k="acct-email"]'), 0);
    assert.equal(await count(b, '#view-more .acct-panel [data-action="auth-login"]'), 1);
    assert.deepEqual(await windowRecords(b), kept, 'every record stays on the device');
    assert.equal(await storeRead(b, 'settings', 'account'), null);
    assert.deepEqual(await storeRead(b, 'outbox'), []);
    await dayRowsUntil(b, (l) => l.length === 4, 'the entries still show');
  });

  test('signing out with removal starts the program again on a fresh "Personal"; the account keeps its copy', async () => {
    const online = liveRecords(await accountRecords(server, reader));
    await openMore(a);
    await panelButton(a, 'Sign out');
    await waitFor(a, () => askOpen(a), 'the question opens');
    assert.equal(await text(a, '#ask-title'), 'Sign out?');
    assert.deepEqual(await a.executeScript(
      "return [...document.querySelectorAll('#ask-actions button')].map((b) => b.textContent.trim())"),
    ['Sign out, keep on device', 'Sign out and remove from device', 'Cancel']);
    await clickText(a, '#ask-actions button', 'Sign out and remove from device');
    // The page loads again; the driver may see it half-way.
    const fresh = async () => {
      try {
        return await a.executeScript(`return document.querySelector('#view-day .day-nav') !== null
          && document.querySelectorAll('#view-day .row-face').length === 0
          && document.getElementById('book-select').selectedOptions[0]?.textContent === 'Personal'`);
      } catch {
        return false;
      }
    };
    await waitFor(a, fresh, 'the program starts again on an empty "Personal"');
    assert.equal(await storeRead(a, 'settings', 'account'), null);
    assert.deepEqual(await storeRead(a, 'entries'), []);
    assert.equal(await moreTabName(a), 'More');
    await openMore(a);
    assert.equal(await count(a, '#view-more .acct-panel [data-action="auth-register"]'), 1);
    // Removal is of this device's copy only.
    assert.deepEqual(liveRecords(await accountRecords(server, reader)), online);
  });

  // The second window, the newest session, was signed out by the server above:
  // this session must not be taken for that one, whose entries it needs.
  test('signing in again on the emptied window brings every entry back', async () => {
    await useOwnServer(a, relays.a.url);
    await openAuth(a, 'Sign in');
    assert.equal(await submitSignIn(a), `Signed in as ${EMAIL}. Your books are synced.`);
    const labels = await dayRowsUntil(a, (l) => l.length === 4, 'the four entries of the account show');
    assert.deepEqual(labels.map((l) => /₹(\d+),/.exec(l)?.[1]).sort(), ['111', '666', '777', '888']);
    assert.deepEqual(await windowRecords(a), liveRecords(await accountRecords(server, reader)));
  });

  /** "Delete account" in the panel with `password` typed into the question. */
  async function deleteAccount(password) {
    await openMore(a);
    await panelButton(a, 'Delete account');
    await waitFor(a, () => askOpen(a), 'the question opens');
    assert.equal(await text(a, '#ask-title'), 'Delete your account?');
    await type(a, 'a-pass', password);
    await clickText(a, '#ask-actions button', 'Delete account');
  }

  test('deleting the account with a wrong password shows the refusal and changes nothing', async () => {
    await deleteAccount('not my password');
    assert.equal(await toastSays(a, SYNC_MS), 'Wrong password.');
    await openMore(a);
    assert.equal(await signedInAs(a), EMAIL);
    assert.ok(await signIn(server, EMAIL, PASSWORD));
  });

  test('deleting the account removes it from the server and keeps the entries on the device', async () => {
    const kept = await windowRecords(a);
    await deleteAccount(PASSWORD);
    assert.equal(await toastSays(a, SYNC_MS), 'Account deleted. Entries on this device are kept.');
    await waitFor(a, async () => (await moreTabName(a)) === 'More', 'the tab shows no sync state');
    await openMore(a);
    assert.equal(await count(a, '#view-more .acct-panel [data-action="auth-register"]'), 1);
    assert.deepEqual(await windowRecords(a), kept);
    assert.equal(await storeRead(a, 'settings', 'account'), null);
    // Gone on the server: no sign-in, and no device of it is let in any more.
    assert.equal((await call(server, 'login', { email: EMAIL, password: PASSWORD, device: 'Test · node' })).status, 401);
    assert.equal((await call(server, 'sync', { cursor: 0, changes: [] }, reader)).status, 401);
  });
});
