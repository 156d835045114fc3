// The app PIN and the lock screen in the real window, used as a user uses
// them: the PIN sheet and its refusals, a start behind the lock, wrong tries
// and the wait, unlocking, the lock after the window was hidden for long, and
// "Forgot PIN?". The store is read only to check what was stored. The clock
// and the page's visibility are stood in for in the page, since a test cannot
// wait half a minute or hide the window on a desktop without a window manager.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { By, Key, until } from 'selenium-webdriver';
import { screenshot as takeScreenshot } from './harness.js';
import { reload, storeRead, useApp } from './page.js';
import {
  READY, clearToast, click, clickText, fieldValue, layOutAt, openSheet, saveAndWait, sheetOpen, text,
  toastText, type,
} from './ui.js';

const LOCKED = '#lock:not([hidden])';
const NOTE = 'Rent for the flat on Park Street';

const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");
const lockShown = (driver) => driver.executeScript("return !document.getElementById('lock').hidden");
/** The lock's colour covers the page, with or without its card. */
const lockCovers = (driver) => driver.executeScript(`
  const lock = document.getElementById('lock');
  const r = lock.getBoundingClientRect();
  return !lock.hidden && getComputedStyle(lock).display !== 'none' && r.width === innerWidth && r.height === innerHeight`);
const pinRowHint = (driver) => text(driver, '#view-more .pin-row .hint');
const cardShown = (driver) => driver.executeScript("return !document.getElementById('lock-form').hidden");
const askButtons = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('#ask-actions button')].map((b) => b.textContent)");
const pinSetting = async (driver) => (await storeRead(driver, 'settings', 'pin'))?.value ?? null;
/** Which of the regions around the lock are inert, and whether the toast is put away. */
const inertParts = (driver) => driver.executeScript(`
  const parts = ['app-header', 'tabs', 'main'].filter((id) => document.getElementById(id).inert);
  return document.getElementById('toast').hidden ? [...parts, 'no toast'] : parts;`);

/** Presses a button of the More view's PIN row and waits for its sheet. */
async function pinAction(driver, name) {
  await clickText(driver, '#tabs .tab', 'More');
  await click(driver, `#view-more .pin-row [data-action="${name}"]`);
  await driver.wait(() => askOpen(driver), 3000);
}

async function savePin(driver, pin, repeat = pin) {
  await pinAction(driver, 'pin-set');
  await type(driver, 'a-pin', pin);
  await type(driver, 'a-pin2', repeat);
  await clearToast(driver);
  await clickText(driver, '#ask-actions button', 'Save PIN');
  await driver.wait(async () => (await toastText(driver)) !== '', 3000);
  return toastText(driver);
}

/** Types a PIN into the lock and submits it; resolves the error line once the try is answered. */
async function tryPin(driver, pin) {
  await driver.executeScript("document.getElementById('lock-err').textContent = ''");
  await type(driver, 'lock-pin', pin);
  await click(driver, '#lock-form button[type=submit]');
  await driver.wait(async () => !(await lockShown(driver)) || (await text(driver, '#lock-err')) !== '', 3000);
  return text(driver, '#lock-err');
}

/** Lets the page's clock stand still at `ms` (epoch ms) until `realClock`. */
const setClock = (driver, ms) => driver.executeScript(`
  window.realNow ??= Date.now;
  Date.now = () => arguments[0];`, ms);
const realClock = (driver) => driver.executeScript('if (window.realNow) Date.now = window.realNow');

/** The page is hidden or shown as the web view would report it. */
const setHidden = (driver, hidden) => driver.executeScript(`
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => arguments[0] ? 'hidden' : 'visible' });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => arguments[0] });
  document.dispatchEvent(new Event('visibilitychange'));`, hidden);

/** Saves a screenshot for people to look at, once the last change is drawn. */
async function screenshot(driver, name) {
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  await driver.sleep(300);
  return takeScreenshot(driver, name);
}

async function waitLockFocus(driver) {
  await driver.wait(async () => (await driver.executeScript('return document.activeElement.id')) === 'lock-pin', 3000);
}

describe('setting the PIN, starting locked and unlocking', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(() => { driver = app.driver; });

  test('the PIN sheet refuses short, non-digit and differing PINs and stores nothing', async () => {
    await pinAction(driver, 'pin-set');
    assert.equal(await text(driver, '#ask-title'), 'Set app PIN');
    assert.equal(await text(driver, '#ask-body p'), 'The PIN hides your ledger from others using this device. '
      + 'It does not encrypt the data. If you forget it, the only way in is to delete all data, so keep a backup.');
    assert.deepEqual(await askButtons(driver), ['Save PIN', 'Cancel']);
    const fields = await driver.executeScript(`return ['a-pin', 'a-pin2'].map((id) => {
      const f = document.getElementById(id);
      return [f.type, f.inputMode, f.autocomplete, f.maxLength, f.closest('label').textContent.trim()];
    })`);
    assert.deepEqual(fields, [['password', 'numeric', 'new-password', 8, 'New PIN (4 to 8 digits)'],
      ['password', 'numeric', 'new-password', 8, 'Repeat PIN']]);
    await clickText(driver, '#ask-actions button', 'Cancel');

    const refusals = [['123', '123', 'PIN must be 4 to 8 digits.'], ['12a4', '12a4', 'PIN must be 4 to 8 digits.'],
      ['2468', '2469', 'The two PINs do not match.']];
    for (const [pin, repeat, message] of refusals) {
      assert.equal(await savePin(driver, pin, repeat), message, `${pin}/${repeat}`);
      assert.equal(await askOpen(driver), false);
      assert.equal(await pinSetting(driver), null, `${pin}/${repeat}`);
    }
  });

  test('a saved PIN is stored as a salt and its salted hash only, and the next sheet changes it', async () => {
    await clickText(driver, '#tabs .tab', 'Day');
    await openSheet(driver, 'add-out');
    await type(driver, 'f-amt', '7777');
    await type(driver, 'f-note', NOTE);
    await saveAndWait(driver);

    assert.equal(await savePin(driver, '2468'), 'PIN is on.');
    const first = await pinSetting(driver);
    assert.deepEqual(Object.keys(first).sort(), ['hash', 'salt']);
    assert.equal(first.hash, createHash('sha256').update(`${first.salt}2468`).digest('hex'));
    assert.ok(!JSON.stringify(first).includes('2468'));
    // The sheet keeps no digits once it has closed.
    assert.deepEqual([await fieldValue(driver, 'a-pin'), await fieldValue(driver, 'a-pin2')], ['', '']);
    // Setting it does not lock the page there and then; the More view says it is on.
    assert.equal(await lockShown(driver), false);
    assert.equal(await pinRowHint(driver), 'On: asked when the app opens.');

    await pinAction(driver, 'pin-set');
    assert.equal(await text(driver, '#ask-title'), 'Change PIN');
    await clickText(driver, '#ask-actions button', 'Cancel');
    assert.equal(await savePin(driver, '1357'), 'PIN is on.');
    const second = await pinSetting(driver);
    assert.notEqual(second.salt, first.salt);
    assert.equal(second.hash, createHash('sha256').update(`${second.salt}1357`).digest('hex'));
  });

  test('with a PIN the page starts on the lock: the picker empty, nothing of the ledger in the page', async () => {
    await reload(driver, LOCKED);
    await waitLockFocus(driver);
    assert.equal(await text(driver, '#lock-title'), 'Quillfen is locked');
    assert.equal(await driver.executeScript("return document.querySelector('label[for=lock-pin]').textContent"),
      'Enter your PIN');
    assert.equal(await driver.executeScript("return document.querySelectorAll('#book-select option').length"), 0);
    const page = await driver.executeScript('return document.body.textContent');
    for (const ledgerText of [NOTE, '7,777', 'Personal']) assert.ok(!page.includes(ledgerText), ledgerText);
    assert.deepEqual(await inertParts(driver), ['app-header', 'tabs', 'main', 'no toast']);
    // The keyboard stays on the card.
    for (let i = 0; i < 6; i += 1) {
      await driver.switchTo().activeElement().sendKeys(Key.TAB);
      const outside = await driver.executeScript(
        "return document.activeElement.closest('#app-header, #tabs, #main, #toast, .skip-link')?.id ?? null");
      assert.equal(outside, null, `Tab ${i + 1}`);
    }
    await screenshot(driver, 'pin-locked-start');
  });

  test('five wrong PINs start a wait of 30 s, and after it the right PIN unlocks', async () => {
    const now = await driver.executeScript('return Date.now()');
    await setClock(driver, now);
    for (let i = 1; i <= 5; i += 1) {
      assert.equal(await tryPin(driver, '0000'), 'Wrong PIN.', `try ${i}`);
      assert.equal(await fieldValue(driver, 'lock-pin'), '');
      assert.equal(await driver.executeScript('return document.activeElement.id'), 'lock-pin');
    }
    // During the wait even the right PIN is not compared.
    assert.equal(await tryPin(driver, '1357'), 'Too many tries. Wait 30 seconds.');
    assert.equal(await lockShown(driver), true);
    await screenshot(driver, 'pin-wait');

    await setClock(driver, now + 29_001);
    assert.equal(await tryPin(driver, '1357'), 'Too many tries. Wait 1 seconds.');
    await setClock(driver, now + 30_000);
    await tryPin(driver, '1357');
    await realClock(driver);
    assert.equal(await lockShown(driver), false);
    assert.deepEqual(await inertParts(driver), []);
    assert.equal(await driver.executeScript("return document.querySelector('#book-select option').textContent"),
      'Personal');
    assert.ok((await driver.executeScript('return document.getElementById("view-day").textContent')).includes(NOTE));
  });

  test('after four wrong PINs the right one unlocks, and the count starts again from 0', async () => {
    await reload(driver, LOCKED);
    for (let i = 0; i < 4; i += 1) assert.equal(await tryPin(driver, '9999'), 'Wrong PIN.');
    await tryPin(driver, '1357');
    assert.equal(await lockShown(driver), false);

    // Locked again by a long absence: four more wrong tries still do not start the wait.
    const now = await driver.executeScript('return Date.now()');
    await setClock(driver, now);
    await setHidden(driver, true);
    await setClock(driver, now + 61_000);
    await setHidden(driver, false);
    await realClock(driver);
    await driver.wait(() => lockShown(driver), 3000);
    for (let i = 0; i < 4; i += 1) assert.equal(await tryPin(driver, '9999'), 'Wrong PIN.');
    await tryPin(driver, '1357');
    assert.equal(await lockShown(driver), false);
  });
});

describe('locking again after the window was hidden', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    assert.equal(await savePin(driver, '4321'), 'PIN is on.');
    await clickText(driver, '#tabs .tab', 'Day');
  });

  test('exactly a minute hidden does not lock; a second more locks and drops the open entry sheet unsaved', async () => {
    await openSheet(driver, 'add-in');
    await type(driver, 'f-amt', '500');
    const now = await driver.executeScript('return Date.now()');
    await setClock(driver, now);
    await setHidden(driver, true);
    await setClock(driver, now + 60_000);
    await setHidden(driver, false);
    assert.equal(await lockShown(driver), false);
    assert.equal(await sheetOpen(driver), true);

    await setClock(driver, now + 100_000);
    await setHidden(driver, true);
    await setClock(driver, now + 161_000);
    await setHidden(driver, false);
    await realClock(driver);
    assert.equal(await lockShown(driver), true);
    assert.equal(await sheetOpen(driver), false);
    await waitLockFocus(driver);
    // Keys that would open a sheet do nothing behind the lock.
    await driver.executeScript("document.getElementById('lock-pin').blur()");
    await driver.findElement(By.css('body')).sendKeys('+');
    assert.equal(await sheetOpen(driver), false);

    // Behind this lock the Day view is drawn: "Forgot PIN?" must not bare it.
    await click(driver, '#lock-forgot');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await lockCovers(driver), true);
    assert.equal(await cardShown(driver), false);
    assert.deepEqual(await inertParts(driver), ['app-header', 'tabs', 'main', 'no toast']);
    await screenshot(driver, 'pin-forgot-after-relock');
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await driver.wait(() => cardShown(driver), 3000);
    assert.equal(await askOpen(driver), false);

    await tryPin(driver, '4321');
    assert.equal(await lockShown(driver), false);
    assert.deepEqual(await storeRead(driver, 'entries'), []);
  });

  test('turning the PIN off asks first, and the next start opens the ledger', async () => {
    await pinAction(driver, 'pin-off');
    assert.equal(await text(driver, '#ask-title'), 'Turn off the PIN?');
    assert.equal(await text(driver, '#ask-body'), 'Anyone using this device will be able to open your ledger.');
    assert.deepEqual(await askButtons(driver), ['Turn off', 'Cancel']);
    assert.equal(await driver.executeScript("return document.querySelector('#ask-actions button').className"),
      'btn danger');
    await clickText(driver, '#ask-actions button', 'Cancel');
    assert.notEqual(await pinSetting(driver), null);

    await pinAction(driver, 'pin-off');
    await clickText(driver, '#ask-actions button', 'Turn off');
    await driver.wait(async () => (await pinSetting(driver)) === null, 3000);
    await driver.wait(async () => (await pinRowHint(driver)) === 'Off', 3000);
    await reload(driver, READY);
    assert.equal(await lockShown(driver), false);
  });
});

describe('a forgotten PIN', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    await openSheet(driver, 'add-out');
    await type(driver, 'f-amt', '250');
    await type(driver, 'f-note', NOTE);
    await saveAndWait(driver);
    assert.equal(await savePin(driver, '86420'), 'PIN is on.');
    await reload(driver, LOCKED);
  });

  test('"Forgot PIN?" asks in place of the card over the still inert page; Cancel brings the lock back empty', async () => {
    await type(driver, 'lock-pin', '12');
    await click(driver, '#lock-forgot');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await cardShown(driver), false);
    assert.equal(await lockCovers(driver), true);
    assert.deepEqual(await inertParts(driver), ['app-header', 'tabs', 'main', 'no toast']);
    assert.equal(await text(driver, '#ask-title'), 'Forgot your PIN?');
    assert.equal(await text(driver, '#ask-body'), 'The PIN cannot be recovered. You can delete all data on this device '
      + 'and start again (then restore a backup file if you have one).');
    assert.deepEqual(await askButtons(driver), ['Delete all data', 'Cancel']);
    assert.equal(await driver.executeScript('return document.activeElement.textContent'), 'Delete all data');
    await screenshot(driver, 'pin-forgot');
    await clickText(driver, '#ask-actions button', 'Cancel');

    await driver.wait(() => cardShown(driver), 3000);
    await waitLockFocus(driver);
    assert.equal(await fieldValue(driver, 'lock-pin'), '');
    assert.equal(await driver.executeScript("return document.querySelectorAll('#book-select option').length"), 0);
    assert.notEqual(await pinSetting(driver), null);
  });

  test('at 380 px the lock card fits the window with its button across it', async () => {
    await layOutAt(driver, 380, 760);
    const boxes = await driver.executeScript(`return ['.lock-card', '#lock-pin', '#lock-form button[type=submit]', '#lock-forgot']
      .map((css) => document.querySelector(css).getBoundingClientRect().toJSON())`);
    const [card, field, unlock, forgot] = boxes;
    for (const [name, box] of [['card', card], ['field', field], ['Unlock', unlock], ['Forgot', forgot]]) {
      assert.ok(box.left >= 0 && box.right <= 380 && box.top >= 0 && box.bottom <= 760, `${name} inside`);
    }
    assert.ok(unlock.width >= card.width - 60, 'Unlock runs across the card');
    assert.ok(field.width >= card.width - 60, 'the field runs across the card');
    await screenshot(driver, 'pin-lock-narrow');
    await layOutAt(driver, 1100, 760);
  });

  test('confirming deletes everything and starts afresh with Personal and no PIN', async () => {
    await click(driver, '#lock-forgot');
    await driver.wait(() => askOpen(driver), 3000);
    await clickText(driver, '#ask-actions button', 'Delete all data');
    await driver.wait(until.elementLocated(By.css(READY)), 10000);
    assert.equal(await lockShown(driver), false);
    assert.equal(await pinSetting(driver), null);
    assert.deepEqual(await storeRead(driver, 'entries'), []);
    assert.deepEqual((await storeRead(driver, 'books')).map((b) => b.name), ['Personal']);
  });
});
