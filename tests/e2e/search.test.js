// The Search view in the real window, used as a user uses it: type into the
// search box, pick filters, read the summary and the rows, slide a row open
// to delete it. The store is written directly only to set up books.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { screenshot } from './harness.js';
import { reload, storeRead, storeWrite, useApp } from './page.js';
import {
  READY, clearToast, click, clickText, layOutAt, rowLabels, text, toastText,
} from './ui.js';

const BOOK = 'book-personal';
let made = 0;
/** A paid entry of the first book; later ones are made later. */
function paid(id, date, type, amount, more = {}) {
  made += 1;
  return { id, bookId: BOOK, date, type, amount, category: 'Food', mode: 'Cash', note: '', partyId: null, khata: false,
    status: 'paid', createdAt: new Date(Date.UTC(2025, 0, 1, 0, 0, made)).toISOString(),
    updatedAt: new Date(Date.UTC(2025, 0, 1, 0, 0, made)).toISOString(), ...more };
}

const summary = (driver) => driver.executeScript(
  "return document.querySelector('#search-out .search-sum')?.textContent.replace(/\\s+/g, ' ').trim() ?? null");
/** The summary once it says what is wanted; the results follow at the next frame. */
async function summarySays(driver, want) {
  try {
    await driver.wait(async () => (await summary(driver)) === want, 3000);
  } catch {
    assert.equal(await summary(driver), want);
  }
}
const field = (driver, name) => driver.findElement(By.css(`#search-form [name="${name}"]`));
const formValues = (driver) => driver.executeScript(
  "return Object.fromEntries(new FormData(document.getElementById('search-form')))");
const buttons = (driver) => driver.executeScript(`return [...document.querySelectorAll('#search-out .search-tools button')]
  .map((b) => b.textContent + (b.disabled ? ' (disabled)' : ''))`);
/**
 * Waits until the results have followed the last input: they are drawn at
 * the next frame, and their rows come in over the frames after it.
 */
const drawn = (driver) => driver.executeAsyncScript(`const done = arguments[0];
  const allIn = () => (document.querySelector('#search-out [aria-busy]') ? requestAnimationFrame(allIn) : done());
  requestAnimationFrame(() => requestAnimationFrame(allIn));`);
/** Sets a drop-down or date field the way picking a value does. */
async function pick(driver, name, value) {
  await driver.executeScript(`
    const control = document.querySelector('#search-form [name="' + arguments[0] + '"]');
    control.value = arguments[1];
    control.dispatchEvent(new Event('input', { bubbles: true }));
    control.dispatchEvent(new Event('change', { bubbles: true }));`, name, value);
  await drawn(driver);
}

async function typeSearch(driver, words) {
  const box = await field(driver, 'q');
  await box.clear();
  await box.sendKeys(words);
  await drawn(driver);
}

/**
 * One app for the test group, 1100 px wide, with these records written to
 * the store and the Search view shown.
 * @param {() => [string, object[]][]} records store name and records, in writing order
 */
function useSearchApp(records) {
  const app = useApp({ waitFor: READY });
  before(async () => {
    await layOutAt(app.driver, 1100, 900);
    for (const [store, list] of records()) await storeWrite(app.driver, store, list);
    await reload(app.driver, READY);
    await click(app.driver, '#tabs [data-view="search"]');
  });
  return app;
}

describe('searching as the user types', () => {
  const app = useSearchApp(() => [
    ['books', [{ id: 'book-shop', name: 'Shop', opening: 0, createdAt: '2030-01-01T00:00:00.000Z' }]],
    ['parties', [{ id: 'p-ramesh', bookId: BOOK, name: 'Ramesh', createdAt: '2025-01-01T00:00:00.000Z' }]],
    ['entries', [
      paid('salary', '2025-02-28', 'in', 5000000, { category: 'Salary', mode: 'Bank' }),
      paid('rent', '2025-03-01', 'out', 1500000, { category: 'Rent', mode: 'Bank', partyId: 'p-ramesh', khata: true }),
      paid('veg', '2025-03-05', 'out', 25000, { note: 'vegetables', mode: 'UPI' }),
      paid('stall', '2025-03-10', 'in', 125050, { category: 'Sales', note: 'Food stall' }),
      paid('dinner', '2025-04-05', 'out', 12000, { note: 'dinner' }),
      paid('marked', '2025-04-06', 'out', 700, { note: '<i>fresh</i> & co' }),
      paid('later', '2025-05-01', 'in', 9900, { category: 'Sales', status: 'expected', note: 'vegetables' }),
    ]],
  ]);
  let driver;
  before(() => { driver = app.driver; });

  test('the form has its seven controls in order and every paid entry is listed, latest first', async () => {
    const controls = await driver.executeScript(`return [...document.getElementById('search-form').elements].map((c) => [
      c.name, c.labels?.[0]?.textContent.trim() || c.getAttribute('aria-label'), c.type,
      c.tagName === 'SELECT' ? [...c.options].map((o) => o.textContent) : c.placeholder])`);
    assert.deepEqual(controls, [
      ['q', 'Search', 'search', 'Search note, party, amount…'],
      ['type', 'Type', 'select-one', ['In and out', 'Money in', 'Money out']],
      ['cat', 'Category', 'select-one', ['All', 'Bills', 'Food', 'Fuel', 'Medical', 'Mobile/Internet', 'Other',
        'Purchase', 'Rent', 'Salary', 'Sales', 'Settlement', 'Travel']],
      ['mode', 'Paid by', 'select-one', ['All', 'Cash', 'UPI', 'Card', 'Bank']],
      ['party', 'Party', 'select-one', ['All', 'Ramesh']],
      ['from', 'From', 'date', ''],
      ['to', 'To', 'date', ''],
    ]);
    assert.equal(await driver.executeScript("return document.getElementById('search-form').getAttribute('role')"), 'search');
    assert.equal(await field(driver, 'q').then((q) => q.getAttribute('autocomplete')), 'off');
    assert.equal(await text(driver, '#view-search .view-title'), 'Search & filter');
    await summarySays(driver, '6 entries · In ₹51,250.50 · Out ₹15,377 · Net ₹35,873.50');
    assert.equal(await driver.executeScript(
      "return document.querySelector('#search-out .search-sum').getAttribute('aria-live')"), 'polite');
    assert.deepEqual(await buttons(driver), ['CSV', 'PDF / Print'], 'no Clear filters while nothing is set');
    assert.deepEqual(await rowLabels(driver, 'search'), [
      'Money out ₹7, Food, 06-04-2025. Edit', 'Money out ₹120, Food, 05-04-2025. Edit',
      'Money in ₹1,250.50, Sales, 10-03-2025. Edit', 'Money out ₹250, Food, 05-03-2025. Edit',
      'Money out ₹15,000, Rent, 01-03-2025. Edit', 'Money in ₹50,000, Salary, 28-02-2025. Edit',
    ]);
  });

  test('typed words find entries in either order while the box keeps the focus and the caret', async () => {
    await driver.executeScript("document.getElementById('search-form').drawnBefore = true");
    const found = ['Money in ₹1,250.50, Sales, 10-03-2025. Edit', 'Money out ₹250, Food, 05-03-2025. Edit'];
    for (const words of ['food 03-2025', '03-2025 FOOD']) {
      await typeSearch(driver, words);
      await summarySays(driver, '2 entries · In ₹1,250.50 · Out ₹250 · Net ₹1,000.50');
      assert.deepEqual(await rowLabels(driver, 'search'), found, words);
      const caret = await driver.executeScript(`const box = document.activeElement;
        return [box.name, box.value, box.selectionStart, document.getElementById('search-form').drawnBefore === true]`);
      assert.deepEqual(caret, ['q', words, words.length, true], 'the form was not drawn again');
    }
    assert.deepEqual(await buttons(driver), ['Clear filters', 'CSV', 'PDF / Print']);
    // Enter sends nothing anywhere: the page and the form stay as they are.
    await field(driver, 'q').then((box) => box.sendKeys(Key.ENTER));
    await drawn(driver);
    assert.deepEqual(await driver.executeScript(`const form = document.getElementById('search-form');
      return [form.drawnBefore === true, form.elements.q.value, location.pathname]`), [true, '03-2025 FOOD', '/index.html']);
    // Keys that come faster than frames are drawn once, with the last of them.
    const redraws = await driver.executeAsyncScript(`const done = arguments[0];
      const box = document.querySelector('#search-form [name=q]');
      const summary = document.querySelector('#search-out .search-sum');
      let seen = 0;
      new MutationObserver(() => { seen += 1; }).observe(summary, { childList: true, subtree: true, characterData: true });
      for (const text of ['r', 're', 'ren']) {
        box.value = text;
        box.dispatchEvent(new InputEvent('input', { bubbles: true }));
      }
      requestAnimationFrame(() => requestAnimationFrame(() => done(seen)));`);
    assert.equal(redraws, 1);
    await summarySays(driver, '1 entry · In ₹0 · Out ₹15,000 · Net −₹15,000');
    // A word inside an amount: 1250.5 holds 50.
    await typeSearch(driver, '50.5');
    await summarySays(driver, '1 entry · In ₹1,250.50 · Out ₹0 · Net ₹1,250.50');
    // Expected payments are never searched.
    await typeSearch(driver, 'vegetables');
    await summarySays(driver, '1 entry · In ₹0 · Out ₹250 · Net −₹250');
  });

  test('From after To finds nothing, with the file buttons disabled; Clear filters empties the form', async () => {
    await pick(driver, 'from', '2025-04-01');
    await pick(driver, 'to', '2025-03-01');
    await summarySays(driver, '0 entries · In ₹0 · Out ₹0 · Net ₹0');
    assert.equal(await text(driver, '#search-out .empty'), 'Nothing found.');
    assert.deepEqual(await buttons(driver), ['Clear filters', 'CSV (disabled)', 'PDF / Print (disabled)']);
    assert.deepEqual(await rowLabels(driver, 'search'), []);
    await click(driver, '[data-action="search-clear"]');
    await summarySays(driver, '6 entries · In ₹51,250.50 · Out ₹15,377 · Net ₹35,873.50');
    assert.deepEqual(await formValues(driver), { q: '', type: '', cat: '', mode: '', party: '', from: '', to: '' });
    assert.deepEqual(await buttons(driver), ['CSV', 'PDF / Print']);
    assert.equal(await driver.executeScript('return document.activeElement.name'), 'q');
  });

  test('a filter that matches nothing and a text of only spaces', async () => {
    await pick(driver, 'mode', 'Card');
    await summarySays(driver, '0 entries · In ₹0 · Out ₹0 · Net ₹0');
    assert.equal(await text(driver, '#search-out .empty'), 'Nothing found.');
    await click(driver, '[data-action="search-clear"]');
    await typeSearch(driver, '   ');
    await summarySays(driver, '6 entries · In ₹51,250.50 · Out ₹15,377 · Net ₹35,873.50');
    assert.deepEqual(await buttons(driver), ['Clear filters', 'CSV', 'PDF / Print']);
    await click(driver, '[data-action="search-clear"]');
  });

  test('text with markup typed into the box and kept in a note shows as text', async () => {
    const typed = '<i>fresh</i> & co';
    await typeSearch(driver, typed);
    await summarySays(driver, '1 entry · In ₹0 · Out ₹7 · Net −₹7');
    assert.equal(await text(driver, '#search-out .row-detail'), '06-04-2025 · Cash · <i>fresh</i> & co');
    await typeSearch(driver, '<img src=x onerror="window.injected=1"><b>bold</b>');
    await summarySays(driver, '0 entries · In ₹0 · Out ₹0 · Net ₹0');
    const injected = await driver.executeScript(`return [document.querySelectorAll('#view-search i, #view-search img, #view-search b:not(.search-sum > b)').length,
      window.injected ?? null, document.querySelector('#search-form [name=q]').value]`);
    assert.deepEqual(injected, [0, null, '<img src=x onerror="window.injected=1"><b>bold</b>']);
    // The text is kept while the user visits another view, and drawn back into the box as text.
    await click(driver, '#tabs [data-view="day"]');
    await click(driver, '#tabs [data-view="search"]');
    assert.deepEqual(await driver.executeScript(`return [document.querySelectorAll('#view-search img, #view-search i').length,
      document.querySelector('#search-form [name=q]').value]`), [0, '<img src=x onerror="window.injected=1"><b>bold</b>']);
    await click(driver, '[data-action="search-clear"]');
  });

  test('a result slid open and deleted leaves the results, and Undo brings it back', async () => {
    await typeSearch(driver, 'vegetables');
    await summarySays(driver, '1 entry · In ₹0 · Out ₹250 · Net −₹250');
    await clearToast(driver);
    // Pressed on the row and dragged left past the point where it stays open.
    const face = await driver.findElement(By.css('#view-search .entry-face'));
    const drag = driver.actions({ async: true }).move({ origin: face }).press();
    for (const [x, duration] of [[-40, 100], [-130, 150]]) drag.move({ origin: face, x, y: 0, duration });
    await drag.release().perform();
    await driver.wait(async () => driver.executeScript(
      "return document.querySelector('#view-search .entry-row')?.classList.contains('open')"), 3000);
    assert.equal(await driver.executeScript("return document.getElementById('entry-dlg').open"), false, 'the swipe is not a tap');
    await click(driver, '#view-search .entry-row.open .entry-del');
    await summarySays(driver, '0 entries · In ₹0 · Out ₹0 · Net ₹0');
    assert.equal(await toastText(driver), 'Deleted ₹250 · Food');
    assert.equal(await text(driver, '#search-out .empty'), 'Nothing found.');
    assert.equal(await storeRead(driver, 'entries', 'veg'), null);
    await clickText(driver, '#toast button', 'Undo');
    await summarySays(driver, '1 entry · In ₹0 · Out ₹250 · Net −₹250');
    assert.deepEqual(await rowLabels(driver, 'search'), ['Money out ₹250, Food, 05-03-2025. Edit']);
    assert.equal((await formValues(driver)).q, 'vegetables');
    await click(driver, '[data-action="search-clear"]');
  });

  test('switching books empties only the Party filter', async () => {
    await pick(driver, 'party', 'p-ramesh');
    await pick(driver, 'mode', 'Bank');
    await pick(driver, 'from', '2025-02-01');
    await typeSearch(driver, 'bank');
    await summarySays(driver, '1 entry · In ₹0 · Out ₹15,000 · Net −₹15,000');
    const switchTo = (id) => driver.executeScript(`const picker = document.getElementById('book-select');
      picker.value = arguments[0]; picker.dispatchEvent(new Event('change', { bubbles: true }));`, id);
    await switchTo('book-shop');
    await summarySays(driver, '0 entries · In ₹0 · Out ₹0 · Net ₹0');
    const kept = { q: 'bank', type: '', cat: '', mode: 'Bank', party: '', from: '2025-02-01', to: '' };
    assert.deepEqual(await formValues(driver), kept);
    assert.deepEqual(await driver.executeScript(
      "return [...document.querySelector('#search-form [name=party]').options].map((o) => o.textContent)"), ['All']);
    await switchTo(BOOK);
    await summarySays(driver, '2 entries · In ₹50,000 · Out ₹15,000 · Net ₹35,000');
    assert.deepEqual(await formValues(driver), kept);
    await click(driver, '[data-action="search-clear"]');
  });

  test('the filters and results are there again after a visit to another view', async () => {
    await pick(driver, 'cat', 'Food');
    await typeSearch(driver, '03-2025');
    await summarySays(driver, '1 entry · In ₹0 · Out ₹250 · Net −₹250');
    await click(driver, '#tabs [data-view="day"]');
    await click(driver, '#tabs [data-view="search"]');
    await summarySays(driver, '1 entry · In ₹0 · Out ₹250 · Net −₹250');
    assert.deepEqual(await formValues(driver), { q: '03-2025', type: '', cat: 'Food', mode: '', party: '', from: '', to: '' });
    assert.deepEqual(await rowLabels(driver, 'search'), ['Money out ₹250, Food, 05-03-2025. Edit']);
    await click(driver, '[data-action="search-clear"]');
  });
});

/** 301 entries that hold "item" in their note, and one that does not. */
function bulkEntries() {
  const entries = [];
  for (let i = 0; i < 301; i++) {
    const day = String((i % 28) + 1).padStart(2, '0');
    entries.push(paid(`bulk-${i}`, `2025-${i < 150 ? '01' : '02'}-${day}`, i % 3 ? 'out' : 'in', 100 * (i + 1),
      { category: i % 2 ? 'Food' : 'Transport', mode: i % 4 ? 'Cash' : 'UPI', note: `item ${i}` }));
  }
  entries.push(paid('other', '2025-02-28', 'in', 100, { category: 'Salary', note: 'elsewhere' }));
  return entries;
}

describe('a broad search over a larger book', () => {
  const app = useSearchApp(() => [['entries', bulkEntries()]]);
  let driver;
  before(() => { driver = app.driver; });

  test('301 results show the latest 300 rows and the cap line, and count and total all 301', async () => {
    await typeSearch(driver, 'item');
    // In: i = 0, 3, …, 300 (101 entries) of 100 × (i + 1) paise; out: the other 200.
    await summarySays(driver, '301 entries · In ₹15,251 · Out ₹30,200 · Net −₹14,949');
    const rows = await driver.executeScript("return document.querySelectorAll('#view-search .entry-row').length");
    assert.equal(rows, 300);
    assert.equal(await text(driver, '#search-out .search-cap'), 'Showing the latest 300. Narrow the filters to see others.');
    const ids = await driver.executeScript("return [...document.querySelectorAll('#view-search .entry-row')].map((r) => r.dataset.id)");
    assert.equal(ids.includes('bulk-0'), false, 'the oldest result is the one left out');
    await typeSearch(driver, 'item 30');
    await summarySays(driver, '8 entries · In ₹462 · Out ₹922 · Net −₹460');
    assert.equal(await text(driver, '#search-out .search-cap'), null);
  });

  test('shown again from another view, the view draws a window of rows first and all 300 follow', async () => {
    await typeSearch(driver, 'item');
    await click(driver, '#tabs [data-view="day"]');
    const first = await driver.executeScript(`document.querySelector('#tabs [data-view="search"]').click();
      return [document.querySelectorAll('#view-search .entry-row').length,
        document.querySelector('#view-search .search-rows').getAttribute('aria-busy')]`);
    assert.ok(first[0] > 0 && first[0] < 300, `${first[0]} rows at once`);
    assert.equal(first[1], 'true');
    await drawn(driver);
    await summarySays(driver, '301 entries · In ₹15,251 · Out ₹30,200 · Net −₹14,949');
    assert.equal(await driver.executeScript("return document.querySelectorAll('#view-search .entry-row').length"), 300);
    assert.equal(await text(driver, '#search-out .search-cap'), 'Showing the latest 300. Narrow the filters to see others.');
  });

  test('a row deleted far down the results leaves the page where the user was', async () => {
    await typeSearch(driver, 'item');
    const row = '#view-search .entry-row:nth-child(150)';
    const id = await driver.executeScript(`const row = document.querySelector(arguments[0]);
      row.scrollIntoView({ block: 'center' });
      return row.dataset.id`, row);
    const top = () => driver.executeScript(`const row = document.querySelector(arguments[0]);
      return [Math.round(scrollY), Math.round(row.getBoundingClientRect().top)]`, row);
    const [scrolled, rowTop] = await top();
    assert.ok(scrolled > 1000, `scrolled to ${scrolled}`);
    await driver.executeScript("document.querySelector(arguments[0] + ' .entry-del').click()", row);
    await driver.wait(async () => (await summary(driver)).startsWith('300 entries'), 3000);
    assert.deepEqual(await top(), [scrolled, rowTop], 'the row below takes the deleted row\'s place');
    assert.notEqual(await driver.executeScript('return document.querySelector(arguments[0]).dataset.id', row), id);
    await clickText(driver, '#toast button', 'Undo');
    await summarySays(driver, '301 entries · In ₹15,251 · Out ₹30,200 · Net −₹14,949');
  });

  test('screenshots in both themes at 1100 and 380 px, nothing sticking out sideways at 380', async () => {
    await typeSearch(driver, 'item');
    await pick(driver, 'mode', 'UPI');
    await summarySays(driver, '76 entries · In ₹3,926 · Out ₹7,550 · Net −₹3,624');
    for (const theme of ['light', 'dark']) {
      await driver.executeScript('document.documentElement.dataset.theme = arguments[0]', theme);
      for (const width of [1100, 380]) {
        await layOutAt(driver, width, 900);
        await driver.executeScript('scrollTo(0, 0)');
        await screenshot(driver, `search-${theme}-${width}`);
      }
    }
    assert.equal(await driver.executeScript('return document.documentElement.scrollWidth > innerWidth'), false);
    const box = await driver.executeScript(`const form = document.getElementById('search-form').getBoundingClientRect();
      const q = document.querySelector('#search-form [name=q]').getBoundingClientRect();
      return [Math.round(q.width) === Math.round(form.width), form.right <= innerWidth]`);
    assert.deepEqual(box, [true, true], 'the search box runs across the whole row');
    await pick(driver, 'from', '2025-03-01');
    await summarySays(driver, '0 entries · In ₹0 · Out ₹0 · Net ₹0');
    await screenshot(driver, 'search-nothing-380');
  });
});
