// The Day view, the entry sheet and the expected payments in the real window,
// used as a user uses them: click the buttons, type into the sheet, read what
// the screen and the toast say. The store is read directly only to check what
// was written (a party's id, an entry's dueDate), and written directly only
// to set up a book with many entries.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { screenshot } from './harness.js';
import { inPage, reload, storeRead, storeWrite, useApp } from './page.js';
import {
  READY, chip, chosen, clearToast, click, clickText, dayCards, dayFromToday, fieldValue, openSheet, pad, rowLabels,
  saveAndWait, setDate, sheetOpen, shown, text, toastText, type,
} from './ui.js';

describe('adding money and the refusals of the entry sheet', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(() => { driver = app.driver; });

  test('the Day view of a new book shows today, zero cards and the empty text', async () => {
    const today = dayFromToday(0);
    assert.equal(await text(driver, '.day-date'), shown(today));
    assert.match(await text(driver, '.day-sub'), / · Today$/);
    assert.equal(await driver.findElement(By.id('day-input')).getAttribute('aria-label'), `Choose a day (now ${shown(today)})`);
    assert.deepEqual(await dayCards(driver), {
      Opening: '₹0', 'Money in': '₹0', 'Money out': '₹0', Closing: '₹0', 'Expected in': '₹0', 'Expected out': '₹0',
    });
    assert.equal(await driver.findElements(By.css('[data-action="day-today"]')).then((l) => l.length), 0);
    assert.equal(await text(driver, '#view-day .empty'), 'No entries on this day.\n        Tap Money in or Money out to add one.');
    const names = await driver.executeScript(
      "return [...document.querySelectorAll('.big-actions button')].map((b) => b.textContent.replace(/^[+\\u2212]/, ''))");
    assert.deepEqual(names, ['Money in', 'Money out']);
  });

  test('money in typed as a sum shows its total while typing and lands in the cards', async () => {
    await openSheet(driver, 'add-in');
    assert.equal(await text(driver, '#entry-title'), 'Money in');
    assert.equal(await text(driver, '#f-amt-hint'), 'You can type a sum, e.g. 120+45');
    await driver.findElement(By.id('f-amt')).sendKeys('120+45');
    assert.equal(await text(driver, '#f-amt-hint'), '= ₹165');
    await driver.findElement(By.id('f-amt')).sendKeys('*2');
    assert.equal(await text(driver, '#f-amt-hint'), '= ₹210');
    await saveAndWait(driver);
    assert.equal(await toastText(driver), 'Saved: +₹210 · Sales');
    const cards = await dayCards(driver);
    assert.deepEqual([cards['Money in'], cards.Closing], ['₹210', '₹210']);
    assert.equal(await text(driver, '#view-day .list-head').then((t) => t.trim().split(/\s+/).slice(0, 2).join(' ')), '1 entry');
    assert.deepEqual(await rowLabels(driver), ['Money in ₹210, Sales. Edit']);
  });

  test('bad amounts, no category and no date are refused with their texts and the input stays', async () => {
    await openSheet(driver, 'add-out');
    await type(driver, 'f-note', 'tea <b>and</b> snacks');
    await type(driver, 'f-party', 'Corner shop');
    const refusals = [['', 'Enter an amount more than 0.'], ['0', 'Enter an amount more than 0.'],
      ['-5', 'Enter an amount more than 0.'], ['abc', 'Enter an amount more than 0.'],
      ['100000000000.01', 'That amount is too large.']];
    for (const [amount, message] of refusals) {
      await type(driver, 'f-amt', amount);
      await click(driver, '#f-save');
      assert.equal(await text(driver, '#f-err'), message, amount);
      assert.equal(await driver.executeScript('return document.activeElement.id'), 'f-amt', amount);
      assert.equal(await sheetOpen(driver), true);
    }
    await type(driver, 'f-amt', '40');
    await driver.executeScript("document.querySelector('#entry-form input[name=cat]:checked').checked = false");
    await click(driver, '#f-save');
    assert.equal(await text(driver, '#f-err'), 'Pick a category.');
    await chip(driver, 'cat', 'Food');
    await setDate(driver, '');
    await click(driver, '#f-save');
    assert.equal(await text(driver, '#f-err'), 'Pick a date.');
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'f-date');
    assert.deepEqual(
      [await fieldValue(driver, 'f-amt'), await fieldValue(driver, 'f-note'), await fieldValue(driver, 'f-party'),
        await chosen(driver, 'cat'), await chosen(driver, 'type')],
      ['40', 'tea <b>and</b> snacks', 'Corner shop', 'Food', 'out']);
    await setDate(driver, dayFromToday(0));
    await saveAndWait(driver);
    assert.equal(await toastText(driver), 'Saved: −₹40 · Food');
    const detail = await driver.executeScript(
      "return [...document.querySelectorAll('#view-day .row-detail')].map((d) => [d.textContent, d.children.length])");
    assert.deepEqual(detail[0], ['Cash · Corner shop · tea <b>and</b> snacks', 0]);
  });

  test('the largest amount saves and one paisa more is refused', async () => {
    await openSheet(driver, 'add-in');
    await type(driver, 'f-amt', '100000000000.01');
    await click(driver, '#f-save');
    assert.equal(await text(driver, '#f-err'), 'That amount is too large.');
    await type(driver, 'f-amt', '100000000000');
    await saveAndWait(driver);
    assert.equal(await toastText(driver), 'Saved: +₹1,00,00,00,00,000 · Sales');
    const stored = (await storeRead(driver, 'entries')).map((e) => e.amount);
    assert.ok(stored.includes(10_000_000_000_000));
  });

  test('a party typed in other case and spacing is the existing party', async () => {
    await openSheet(driver, 'add-out');
    await type(driver, 'f-amt', '10');
    await type(driver, 'f-party', '  corner    SHOP ');
    assert.equal(await driver.findElement(By.id('f-khata-wrap')).isDisplayed(), true);
    await saveAndWait(driver);
    const parties = await storeRead(driver, 'parties');
    assert.deepEqual(parties.map((p) => p.name), ['Corner shop']);
    const linked = (await storeRead(driver, 'entries')).filter((e) => e.partyId === parties[0].id);
    assert.equal(linked.length, 2);
    assert.ok(linked.every((e) => e.khata === true));
  });

  test('a party name of 60 characters typed again with spaces around and inside is the same party', async () => {
    const name = 'Sri Venkateswara General Stores and Wholesale Traders, Salem';
    for (const typed of [name, `   ${name.toLowerCase().replace(' ', '   ')}  `]) {
      await openSheet(driver, 'add-out');
      await type(driver, 'f-amt', '5');
      await type(driver, 'f-party', typed);
      await saveAndWait(driver);
    }
    const parties = await storeRead(driver, 'parties');
    assert.deepEqual(parties.map((p) => p.name).sort(), ['Corner shop', name]);
  });

  test('a paid entry saved on another day moves the Day view there', async () => {
    const earlier = dayFromToday(-3);
    await openSheet(driver, 'add-out');
    await type(driver, 'f-amt', '75');
    await setDate(driver, earlier);
    await saveAndWait(driver);
    assert.equal(await toastText(driver), `Saved: −₹75 · Food · ${shown(earlier)}`);
    assert.equal(await text(driver, '.day-date'), shown(earlier));
    assert.equal(await text(driver, '[data-action="day-today"]'), 'Back to today');
    assert.equal((await dayCards(driver))['Money out'], '₹75');
  });

  test('the day buttons, the arrow keys and the day picker move the day', async () => {
    await click(driver, '[data-action="day-today"]');
    assert.equal(await text(driver, '.day-date'), shown(dayFromToday(0)));
    await click(driver, '[data-action="day-prev"]');
    assert.match(await text(driver, '.day-sub'), / · Yesterday$/);
    assert.equal(await driver.executeScript('return document.activeElement.dataset.action'), 'day-prev');
    await driver.findElement(By.css('body')).sendKeys(Key.ARROW_RIGHT, Key.ARROW_RIGHT);
    assert.match(await text(driver, '.day-sub'), / · Tomorrow$/);
    await driver.executeScript(`
      const field = document.getElementById('day-input');
      field.value = arguments[0];
      field.dispatchEvent(new Event('change', { bubbles: true }));`, dayFromToday(-3));
    assert.equal(await text(driver, '.day-date'), shown(dayFromToday(-3)));
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'day-input');
    await click(driver, '[data-action="day-today"]');
  });

  test('a store write that fails changes nothing and keeps the sheet with its input', async () => {
    const before = await dayCards(driver);
    await openSheet(driver, 'add-in');
    await type(driver, 'f-amt', '999');
    await driver.executeScript(`
      window.realPut = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function () { throw new DOMException('The disk is full.', 'QuotaExceededError'); };`);
    try {
      await click(driver, '#f-save');
      await driver.wait(async () => (await toastText(driver)) === 'Could not save. Try again.', 3000);
    } finally {
      await driver.executeScript('IDBObjectStore.prototype.put = window.realPut');
    }
    assert.equal(await sheetOpen(driver), true);
    assert.equal(await fieldValue(driver, 'f-amt'), '999');
    assert.deepEqual(await dayCards(driver), before);
    await saveAndWait(driver);
    assert.equal(await toastText(driver), 'Saved: +₹999 · Sales');
  });
});

describe('deleting, expected payments and adding another', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    for (const amount of ['100', '200']) {
      await openSheet(driver, 'add-in');
      await type(driver, 'f-amt', amount);
      await saveAndWait(driver);
    }
  });

  test('Delete in the sheet removes the entry and Undo brings it back', async () => {
    await clearToast(driver);
    await click(driver, '#view-day .entry-face');
    assert.equal(await text(driver, '#entry-title'), 'Edit entry');
    assert.equal(await driver.findElement(By.id('f-again')).isDisplayed(), false);
    await click(driver, '#f-delete');
    await driver.wait(async () => (await toastText(driver)).startsWith('Deleted'), 3000);
    assert.equal(await toastText(driver), 'Deleted ₹200 · Sales');
    assert.equal(await sheetOpen(driver), false);
    assert.deepEqual(await rowLabels(driver), ['Money in ₹100, Sales. Edit']);
    await clickText(driver, '#toast button', 'Undo');
    await driver.wait(async () => (await rowLabels(driver)).length === 2, 3000);
    assert.equal((await dayCards(driver))['Money in'], '₹300');
  });

  test('a redraw keeps the rows that did not change and redraws the edited one', async () => {
    await driver.executeScript("document.querySelectorAll('#view-day .entry-row').forEach((row) => { row.drawnBefore = true; })");
    await click(driver, '#view-day .entry-row:last-child .entry-face');
    await type(driver, 'f-note', 'changed note');
    await saveAndWait(driver);
    const rows = await driver.executeScript(`return [...document.querySelectorAll('#view-day .entry-row')]
      .map((row) => [row.querySelector('.row-detail').textContent.trim(), row.drawnBefore === true])`);
    assert.deepEqual(rows, [['Cash', true], ['Cash · changed note', false]]);
  });

  test('a swipe uncovers Delete, which joins the focus order only while open', async () => {
    const tabIndex = () => driver.executeScript("return document.querySelector('#view-day .entry-del').tabIndex");
    assert.equal(await tabIndex(), -1);
    const face = await driver.findElement(By.css('#view-day .entry-face'));
    await driver.actions({ async: true })
      .move({ origin: face })
      .press()
      .move({ origin: face, x: -40, y: 0, duration: 100 })
      .move({ origin: face, x: -130, y: 0, duration: 150 })
      .release()
      .perform();
    await driver.wait(async () => driver.executeScript(
      "return document.querySelector('#view-day .entry-row').classList.contains('open')"), 3000);
    assert.equal(await tabIndex(), 0);
    assert.equal(await sheetOpen(driver), false, 'the swipe is not a tap');
    await click(driver, '#view-day .entry-row.open .entry-del');
    await driver.wait(async () => (await rowLabels(driver)).length === 1, 3000);
    assert.equal(await toastText(driver), 'Deleted ₹200 · Sales');
    await clickText(driver, '#toast button', 'Undo');
    await driver.wait(async () => (await rowLabels(driver)).length === 2, 3000);
  });

  test('an expected payment stays out of every card until Mark paid, then Undo restores it', async () => {
    const due = dayFromToday(7);
    await click(driver, '[data-card="day-exp-out"]');
    assert.equal(await text(driver, '#view-expected .view-title'), 'Expected payments');
    assert.equal(await text(driver, '#view-expected .empty p'), 'No expected payments.');
    await openSheet(driver, 'add-exp-out');
    assert.deepEqual([await chosen(driver, 'status'), await text(driver, '#f-date-label'), await fieldValue(driver, 'f-date')],
      ['expected', 'Due date', due]);
    await type(driver, 'f-amt', '500');
    await chip(driver, 'cat', 'Rent');
    await saveAndWait(driver);
    assert.equal(await toastText(driver), `Expected: to pay ₹500 · due ${shown(due)}. Not in your balance yet.`);
    assert.deepEqual(await rowLabels(driver, 'expected'), [`Expected to pay ₹500, Rent, due ${shown(due)}. Edit`]);
    assert.equal(await text(driver, '#view-expected .section-title'), 'Coming up (1)');

    await click(driver, '[data-action="back-day"]');
    const cards = await dayCards(driver);
    assert.deepEqual([cards['Money out'], cards.Closing, cards['Expected out']], ['₹0', '₹300', '₹500']);
    assert.equal(await text(driver, '[data-card="day-exp-out"] .card-note'), '1 item');

    await click(driver, '[data-card="day-exp-out"]');
    await clearToast(driver);
    await clickText(driver, '#view-expected button', 'Mark paid');
    await driver.wait(async () => (await toastText(driver)) !== '', 3000);
    assert.equal(await toastText(driver), 'Marked paid today: −₹500 · Rent');
    const paid = (await storeRead(driver, 'entries')).find((e) => e.amount === 50000);
    assert.deepEqual([paid.status, paid.date, paid.dueDate], ['paid', dayFromToday(0), due]);

    await click(driver, '[data-action="back-day"]');
    const after = await dayCards(driver);
    assert.deepEqual([after['Money out'], after.Closing, after['Expected out']], ['₹500', '−₹200', '₹0']);
    await clickText(driver, '#toast button', 'Undo');
    await driver.wait(async () => (await dayCards(driver))['Expected out'] === '₹500', 3000);
    const back = (await storeRead(driver, 'entries')).find((e) => e.amount === 50000);
    assert.deepEqual([back.status, back.date], ['expected', due]);
    assert.equal((await dayCards(driver))['Money out'], '₹0');
  });

  test('a payment due today is listed under Expected on this day and counted as due', async () => {
    await click(driver, '[data-card="day-exp-in"]');
    await openSheet(driver, 'add-exp-in');
    await type(driver, 'f-amt', '80');
    await setDate(driver, dayFromToday(0));
    await saveAndWait(driver);
    await click(driver, '[data-action="back-day"]');
    assert.equal(await text(driver, '[data-card="day-exp-in"] .card-note'), '1 item · 1 due');
    const section = await driver.executeScript(
      "return [...document.querySelectorAll('#view-day .section-title')].map((h) => h.textContent.replace(/\\s+/g, ' ').trim())");
    assert.ok(section.includes('Expected on this day · not in balance'), String(section));
    assert.ok((await rowLabels(driver)).includes(`Expected to get ₹80, Sales, due ${shown(dayFromToday(0))}. Edit`));
  });

  test('Save & add another keeps type, category, mode and date and empties the rest', async () => {
    const day = dayFromToday(-1);
    await openSheet(driver, 'add-out');
    await type(driver, 'f-amt', '60');
    await chip(driver, 'cat', 'Food');
    await chip(driver, 'mode', 'UPI');
    await setDate(driver, day);
    await type(driver, 'f-party', 'Canteen');
    await type(driver, 'f-note', 'lunch');
    await saveAndWait(driver, true);
    assert.equal(await toastText(driver), `Saved: −₹60 · Food · ${shown(day)}`);
    assert.equal(await sheetOpen(driver), true);
    assert.deepEqual(
      [await text(driver, '#entry-title'), await chosen(driver, 'type'), await chosen(driver, 'cat'),
        await chosen(driver, 'mode'), await fieldValue(driver, 'f-date')],
      ['Money out', 'out', 'Food', 'UPI', day]);
    assert.deepEqual(
      [await fieldValue(driver, 'f-amt'), await fieldValue(driver, 'f-party'), await fieldValue(driver, 'f-note'),
        await text(driver, '#f-err')],
      ['', '', '', '']);
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'f-amt');
    await click(driver, '#entry-dlg [data-close]');
    assert.equal(await text(driver, '.day-date'), shown(day));
    await openSheet(driver, 'add-out');
    assert.equal(await chosen(driver, 'mode'), 'UPI', 'the mode is remembered');
    await click(driver, '#entry-dlg [data-close]');
  });

  test('a new category from the sheet comes back chosen with the typed input kept', async () => {
    await click(driver, '[data-card="day-exp-out"]');
    await openSheet(driver, 'add-exp-out');
    await type(driver, 'f-amt', '35');
    await click(driver, '[data-action="cat-add-inline"]');
    await driver.wait(async () => driver.executeScript("return document.getElementById('ask-dlg').open"), 3000);
    assert.equal(await text(driver, '#ask-title'), 'New category');
    await driver.findElement(By.id('a-name')).sendKeys('  Tea   stall ');
    await clickText(driver, '#ask-actions button', 'Save');
    await driver.wait(() => sheetOpen(driver), 3000);
    assert.deepEqual(
      [await chosen(driver, 'cat'), await fieldValue(driver, 'f-amt'), await chosen(driver, 'status'),
        await fieldValue(driver, 'f-date')],
      ['Tea stall', '35', 'expected', dayFromToday(7)]);
    assert.equal(await text(driver, '#f-date-label'), 'Due date');
    await click(driver, '#entry-dlg [data-close]');
    await click(driver, '[data-action="back-day"]');
  });
  test('a payment due yesterday is overdue in its label, its group and the Day view card', async () => {
    const yesterday = dayFromToday(-1);
    await click(driver, '[data-card="day-exp-in"]');
    await openSheet(driver, 'add-exp-in');
    await type(driver, 'f-amt', '20');
    await setDate(driver, yesterday);
    await saveAndWait(driver);
    const groups = await driver.executeScript(
      "return [...document.querySelectorAll('#view-expected .section-title')].map((h) => h.textContent)");
    assert.equal(groups[0], 'Overdue (1)');
    assert.equal(await text(driver, '#view-expected .rows .due'), `Overdue · ${shown(yesterday)}`);
    await click(driver, '[data-action="back-day"]');
    assert.equal(await text(driver, '[data-card="day-exp-in"] .card-note'), '2 items · 2 due');
  });

  test('a new money-in category made while adding money out is saved, and the sheet keeps its first chip', async () => {
    await openSheet(driver, 'add-out');
    const first = await chosen(driver, 'cat');
    await click(driver, '[data-action="cat-add-inline"]');
    await driver.wait(async () => driver.executeScript("return document.getElementById('ask-dlg').open"), 3000);
    await driver.findElement(By.id('a-name')).sendKeys('Tips');
    await driver.executeScript("document.getElementById('a-kind').value = 'in'");
    await clickText(driver, '#ask-actions button', 'Save');
    await driver.wait(() => sheetOpen(driver), 3000);
    assert.deepEqual([await chosen(driver, 'type'), await chosen(driver, 'cat')], ['out', first]);
    const stored = (await storeRead(driver, 'categories')).find((c) => c.name === 'Tips');
    assert.equal(stored?.kind, 'in');
    await click(driver, '#entry-dlg [data-close]');
  });
});

describe('the backup banner and the look of the Day view', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(() => { driver = app.driver; });

  const entries = (n, date) => Array.from({ length: n }, (_, i) => ({
    id: `e${i}`, bookId: 'book-personal', createdAt: `2025-01-01T00:00:${pad(i)}.000Z`, updatedAt: '2025-01-01T00:00:00.000Z',
    type: i % 3 ? 'out' : 'in', amount: 1000 * (i + 1), category: i % 3 ? 'Food' : 'Sales', mode: 'Cash',
    date, partyId: null, khata: false, note: i === 1 ? 'samosa and <i>chai</i>' : '', status: 'paid',
  }));

  test('fourteen paid entries show no banner; fifteen do, until Later', async () => {
    await storeWrite(driver, 'entries', entries(14, dayFromToday(0)));
    await reload(driver, READY);
    assert.equal(await driver.findElements(By.css('.banner.backup')).then((l) => l.length), 0);
    await storeWrite(driver, 'entries', entries(15, dayFromToday(0)));
    await reload(driver, READY);
    assert.equal(await text(driver, '.banner.backup p'), 'Keep a backup. Your entries live only on this device.');
    await clickText(driver, '.banner.backup button', 'Later');
    // Counted in the page: the redraw may replace elements while the driver holds them.
    await driver.wait(async () => (await driver.executeScript("return document.querySelectorAll('.banner.backup').length")) === 0, 3000);
    const snooze = (await storeRead(driver, 'settings')).find((s) => s.key === 'backupSnooze');
    assert.equal(snooze.value, dayFromToday(7));
  });

  test('editing keeps unknown fields, shows a deleted category and an odd mode, and can end a party link', async () => {
    const due = dayFromToday(3);
    const yesterday = dayFromToday(-1);
    await storeWrite(driver, 'parties', [{ id: 'p-asha', bookId: 'book-personal', name: 'Asha', createdAt: '2025-01-01T00:00:00.000Z' }]);
    await storeWrite(driver, 'entries', [{
      id: 'x-old', bookId: 'book-personal', createdAt: '2025-01-02T00:00:00.000Z', updatedAt: '2025-01-02T00:00:00.000Z',
      type: 'out', amount: 70000, category: 'Old shop', mode: 'Cheque', date: due, partyId: 'p-asha', khata: true,
      note: 'from the old book', status: 'expected', source: 'import',
    }]);
    await reload(driver, READY);
    await click(driver, '[data-card="day-exp-out"]');
    await click(driver, '#view-expected .exp-row .row-face');
    await driver.wait(() => sheetOpen(driver), 3000);
    const firstChip = await driver.executeScript("return document.querySelector('#f-cats input').value");
    assert.deepEqual(
      [await text(driver, '#entry-title'), firstChip, await chosen(driver, 'cat'), await chosen(driver, 'mode'),
        await fieldValue(driver, 'f-party'), await chosen(driver, 'status'), await fieldValue(driver, 'f-amt')],
      ['Edit entry', 'Old shop', 'Old shop', null, 'Asha', 'expected', '700']);
    await type(driver, 'f-party', '');
    await click(driver, '#entry-form input[name=status][value=paid] + span');
    await setDate(driver, yesterday);
    await saveAndWait(driver);
    assert.equal(await toastText(driver), `Updated: −₹700 · Old shop · ${shown(yesterday)}`);
    const saved = (await storeRead(driver, 'entries')).find((e) => e.id === 'x-old');
    assert.deepEqual(
      [saved.status, saved.date, saved.partyId, saved.khata, saved.mode, saved.source, saved.createdAt],
      ['paid', yesterday, null, false, 'Cash', 'import', '2025-01-02T00:00:00.000Z']);
    assert.deepEqual((await storeRead(driver, 'parties')).map((p) => p.name), ['Asha']);
    await click(driver, '[data-action="back-day"]');
    assert.equal(await text(driver, '.day-date'), shown(dayFromToday(0)), 'saved from another view, the day stays');
  });

  test('the khata tag shows only on an entry kept on the balance of a party of the book', async () => {
    const row = (id, n, partyId, khata) => ({
      id, bookId: 'book-personal', createdAt: `2025-01-03T00:00:0${n}.000Z`, updatedAt: '2025-01-03T00:00:00.000Z',
      type: 'out', amount: n * 100, category: 'Food', mode: 'UPI', date: dayFromToday(0), partyId, khata, note: '', status: 'paid',
    });
    await storeWrite(driver, 'parties', [{ id: 'p-asha', bookId: 'book-personal', name: 'Asha', createdAt: '2025-01-01T00:00:00.000Z' }]);
    await storeWrite(driver, 'entries', [row('k-on', 1, 'p-asha', true), row('k-off', 2, 'p-asha', false), row('k-gone', 3, 'p-gone', true)]);
    await reload(driver, READY);
    const rows = await driver.executeScript(`return ['k-on', 'k-off', 'k-gone'].map((id) => {
      const row = document.querySelector('#view-day .entry-row[data-id="' + id + '"]');
      return [row.querySelector('.tag')?.textContent ?? '', row.querySelector('.row-detail').textContent];
    })`);
    assert.deepEqual(rows, [['khata', 'UPI · Asha'], ['', 'UPI · Asha'], ['', 'UPI']]);
  });

  test('screenshots of a day with entries, wide and narrow', async () => {
    for (const [name, width] of [['day-wide', 1100], ['day-narrow', 380]]) {
      await driver.manage().window().setRect({ width, height: 900 });
      await driver.sleep(300);
      await screenshot(driver, name);
    }
    const overflow = await driver.executeScript('return document.documentElement.scrollWidth > window.innerWidth');
    assert.equal(overflow, false, 'nothing sticks out sideways at 380 px');
  });

  test('a busy day reached with the day buttons lists every entry once, newest first, and none of another day', async () => {
    const busy = entries(40, dayFromToday(-5)).map((e) => ({ ...e, id: `busy-${e.id}` }));
    const quiet = entries(20, dayFromToday(-6)).map((e) => ({ ...e, id: `quiet-${e.id}` }));
    await storeWrite(driver, 'entries', [...busy, ...quiet]);
    await reload(driver, READY);
    const rowIds = () => driver.executeScript('return [...document.querySelectorAll("#view-day .entry-row")].map((r) => r.dataset.id)');
    const settled = async (expected) => {
      await driver.wait(async () => (await rowIds()).length === expected.length, 3000);
      await driver.sleep(100);
      assert.deepEqual(await rowIds(), expected);
    };
    await driver.executeScript(`
      const field = document.getElementById('day-input');
      field.value = arguments[0];
      field.dispatchEvent(new Event('change', { bubbles: true }));`, dayFromToday(-4));
    // Through the busy day and on to the day before it within one frame.
    await driver.executeScript('for (let i = 0; i < 2; i++) document.querySelector(\'[data-action="day-prev"]\').click()');
    await settled(quiet.map((e) => e.id).reverse());
    await click(driver, '[data-action="day-next"]');
    await settled(busy.map((e) => e.id).reverse());
    assert.match(await text(driver, '#view-day .list-head'), /^40 entries/);
  });
});
