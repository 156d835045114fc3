// Where the keyboard focus goes after a change, Undo from the keyboard, and
// what quick clicks, slow saves and failed switches must not do, in the real
// window. A slow disk is made by keeping the entry's write open until the
// test lets it finish.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { reload, storeRead, storeWrite, useApp } from './page.js';
import {
  READY, clearToast, click, fieldValue, openSheet, rowLabels, saveNewEntry, sheetOpen, text, toastText, type,
} from './ui.js';

/** The focused element: its record id (on a row face), class and id. */
const focused = (driver) => driver.executeScript(`const e = document.activeElement;
  return { id: e.dataset.id ?? null, face: e.classList.contains('row-face'), element: e.id || e.tagName };`);

const pressCtrlZ = (driver) => driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();

/** Keeps every write of entries open until `releaseWrites()`. */
const holdWrites = (driver) => driver.executeScript(`
  window.realPut = IDBObjectStore.prototype.put;
  window.holding = true;
  IDBObjectStore.prototype.put = function (...args) {
    const request = window.realPut.apply(this, args);
    if (this.name === 'entries') {
      const store = this;
      const spin = () => { if (window.holding) store.count().onsuccess = spin; };
      spin();
    }
    return request;
  };`);
const releaseWrites = (driver) => driver.executeScript(`
  window.holding = false;
  IDBObjectStore.prototype.put = window.realPut;`);

describe('the focus after a change, and Undo from the keyboard', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    for (const amount of ['100', '200', '300']) await saveNewEntry(driver, 'add-in', amount);
  });

  test('saving an edit puts the focus back on the edited row', async () => {
    const [, middle] = await driver.executeScript(
      "return [...document.querySelectorAll('#view-day .entry-row')].map((row) => row.dataset.id)");
    await click(driver, `#view-day .entry-face[data-id="${middle}"]`);
    await type(driver, 'f-note', 'edited');
    await driver.findElement(By.id('f-note')).sendKeys(Key.ENTER);
    await driver.wait(async () => !(await sheetOpen(driver)), 3000);
    assert.deepEqual(await focused(driver), { id: middle, face: true, element: 'BUTTON' });
  });

  test('Delete puts the focus on the row that took its place, and Ctrl+Z brings the entry back', async () => {
    const ids = await driver.executeScript(
      "return [...document.querySelectorAll('#view-day .entry-row')].map((row) => row.dataset.id)");
    await click(driver, `#view-day .entry-face[data-id="${ids[1]}"]`);
    await click(driver, '#f-delete');
    await driver.wait(async () => (await toastText(driver)).startsWith('Deleted'), 3000);
    assert.deepEqual(await focused(driver), { id: ids[2], face: true, element: 'BUTTON' });
    assert.match(await text(driver, '#toast'), /Press Control Z to undo\./);
    await pressCtrlZ(driver);
    await driver.wait(async () => (await rowLabels(driver)).length === 3, 3000);
    assert.deepEqual(await focused(driver), { id: ids[1], face: true, element: 'BUTTON' });
  });

  test('Mark paid puts the focus on the next expected payment', async () => {
    await click(driver, '[data-card="day-exp-in"]');
    for (const amount of ['40', '50']) await saveNewEntry(driver, 'add-exp-in', amount);
    const ids = await driver.executeScript(
      "return [...document.querySelectorAll('#view-expected .exp-row')].map((row) => row.dataset.id)");
    await click(driver, `#view-expected .exp-row[data-id="${ids[0]}"] [data-action="mark-paid"]`);
    await driver.wait(async () => (await toastText(driver)).startsWith('Marked paid'), 3000);
    assert.deepEqual(await focused(driver), { id: ids[1], face: true, element: 'BUTTON' });
    // A click at the same spot right after is held (see the double click below).
    await driver.sleep(700);
    await click(driver, `#view-expected .exp-row[data-id="${ids[1]}"] [data-action="mark-paid"]`);
    await driver.wait(async () => (await rowLabels(driver, 'expected')).length === 0, 3000);
    assert.equal((await focused(driver)).element, 'main', 'with no row left, the main region');
    await click(driver, '[data-action="back-day"]');
  });
});

describe('quick clicks, slow saves and failed switches', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    await saveNewEntry(driver, 'add-in', '100');
  });

  test('a double click on Mark paid marks one payment, not the one that slid under the pointer', async () => {
    await click(driver, '[data-card="day-exp-out"]');
    for (const amount of ['10', '20']) await saveNewEntry(driver, 'add-exp-out', amount);
    await clearToast(driver);
    const first = await driver.findElement(By.css('#view-expected [data-action="mark-paid"]'));
    await driver.actions().doubleClick(first).perform();
    await driver.wait(async () => (await toastText(driver)).startsWith('Marked paid'), 3000);
    await driver.sleep(700);
    const stillExpected = (await storeRead(driver, 'entries')).filter((e) => e.status === 'expected');
    assert.equal(stillExpected.length, 1);
    await click(driver, '[data-action="back-day"]');
  });

  test('a save that finishes late keeps the amount typed for the next entry', async () => {
    await openSheet(driver, 'add-in');
    await type(driver, 'f-amt', '70');
    await holdWrites(driver);
    try {
      await click(driver, '#f-again');
      await type(driver, 'f-amt', '250');
    } finally {
      await releaseWrites(driver);
    }
    await driver.wait(async () => (await toastText(driver)).startsWith('Saved'), 3000);
    assert.equal(await toastText(driver), 'Saved: +₹70 · Sales');
    assert.equal(await fieldValue(driver, 'f-amt'), '250');
    await click(driver, '#entry-dlg [data-close]');
  });

  test('a save that finishes late does not close a sheet opened after Cancel', async () => {
    await openSheet(driver, 'add-in');
    await type(driver, 'f-amt', '80');
    await holdWrites(driver);
    try {
      await click(driver, '#f-save');
      await click(driver, '#entry-dlg [data-close]');
      await openSheet(driver, 'add-out');
    } finally {
      await releaseWrites(driver);
    }
    await driver.wait(async () => (await toastText(driver)).startsWith('Saved'), 3000);
    assert.equal(await sheetOpen(driver), true);
    assert.equal(await text(driver, '#entry-title'), 'Money out');
    await click(driver, '#entry-dlg [data-close]');
  });

  test('a book switch that fails leaves the open book whole, and switching drops the old Undo', async () => {
    await storeWrite(driver, 'books', [{ id: 'book-shop', name: 'Shop', opening: 0, createdAt: '2030-01-01T00:00:00.000Z' }]);
    await reload(driver, READY);
    const before = await rowLabels(driver);
    await driver.executeScript(`
      window.realPut = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function () { throw new DOMException('The disk is full.', 'QuotaExceededError'); };`);
    try {
      await driver.findElement(By.css('#book-select option[value="book-shop"]')).click();
      await driver.wait(async () => (await toastText(driver)).startsWith('That did not work'), 3000);
    } finally {
      await driver.executeScript('IDBObjectStore.prototype.put = window.realPut');
    }
    assert.equal(await driver.findElement(By.id('book-select')).getAttribute('value'), 'book-personal');
    assert.deepEqual(await rowLabels(driver), before);

    await click(driver, '#view-day .entry-face');
    await click(driver, '#f-delete');
    await driver.wait(async () => (await toastText(driver)).startsWith('Deleted'), 3000);
    await driver.findElement(By.css('#book-select option[value="book-shop"]')).click();
    await driver.wait(async () => (await rowLabels(driver)).length === 0, 3000);
    assert.equal(await driver.findElements(By.css('#toast .toast-act')).then((l) => l.length), 0, 'no Undo left');
    await driver.findElement(By.css('#book-select option[value="book-personal"]')).click();
  });

  test('a press released outside the main region ends the swipe', async () => {
    await driver.wait(async () => (await rowLabels(driver)).length > 0, 3000);
    const face = await driver.findElement(By.css('#view-day .entry-face'));
    const header = await driver.findElement(By.css('header'));
    await driver.actions({ async: true })
      .move({ origin: face }).press()
      .move({ origin: header, duration: 0 }).release()
      .move({ origin: face, duration: 50 })
      .move({ origin: face, x: -130, y: 0, duration: 150 })
      .perform();
    const row = await driver.executeScript(
      "const row = document.querySelector('#view-day .entry-row'); return [row.classList.contains('dragging'), row.classList.contains('open')]");
    assert.deepEqual(row, [false, false]);
  });
});
