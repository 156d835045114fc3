// Opening a book in the real window: a store left by the previous version
// (no daily sums, no day indexes, no entry packs) opens with the right
// figures and gets its sums and packs; a book opens from its sums, and an
// entry saved while the rest of the book is still being read shows once in
// the Day view and once in the Month view after it has arrived.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { inPage, reload, storeRead, useApp } from './page.js';
import { READY, click, dayCards, dayFromToday, layOutAt, rowLabels, saveAndWait, sheetOpen, type } from './ui.js';

const BOOK = 'book-personal';
const TODAY = dayFromToday(0);
const YESTERDAY = dayFromToday(-1);

let made = 0;
function entry(date, type, amount, status = 'paid') {
  made += 1;
  const stamp = new Date(Date.UTC(2025, 0, 1, 0, 0, made)).toISOString();
  return { id: `old-${made}`, bookId: BOOK, date, type, amount, category: 'Other', mode: 'Cash', note: '',
    partyId: null, khata: false, status, createdAt: stamp, updatedAt: stamp };
}

// Replaces the page's database by one of schema version 2, as the previous
// version of the program left it, holding `args[0]`'s records.
const PREVIOUS_VERSION_STORE = `
  const db = await import('/js/db.js');
  await db.closeDB();
  await new Promise((ok, fail) => {
    const request = indexedDB.deleteDatabase('quillfen');
    request.onsuccess = ok;
    request.onerror = () => fail(request.error);
  });
  const old = await new Promise((ok, fail) => {
    const request = indexedDB.open('quillfen', 2);
    request.onupgradeneeded = () => {
      const base = request.result;
      base.createObjectStore('books', { keyPath: 'id' });
      base.createObjectStore('entries', { keyPath: 'id' }).createIndex('bookId', 'bookId');
      base.createObjectStore('categories', { keyPath: 'id' });
      base.createObjectStore('parties', { keyPath: 'id' }).createIndex('bookId', 'bookId');
      base.createObjectStore('settings', { keyPath: 'key' });
      base.createObjectStore('outbox', { keyPath: 'key' });
    };
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
  const tx = old.transaction(['books', 'entries', 'settings'], 'readwrite');
  for (const [store, records] of Object.entries(args[0])) for (const record of records) tx.objectStore(store).put(record);
  await new Promise((ok) => { tx.oncomplete = ok; });
  old.close();
  return true;`;

/** Whether the page drew its first view from the daily sums, with the rest of the book read after. */
const openedFromSums = (driver) => driver.executeScript(
  "return performance.getEntriesByName('quillfen:whole-book').length > 0");

/** How many paid and expected entries the open book's packs hold, or null while they cannot be trusted. */
const packedLists = (driver) => inPage(driver, `const { S, readPackedBook } = await import('/js/ledger/state.js');
  const lists = await readPackedBook(S.book);
  return lists && { paid: lists.entries.length, expected: lists.expected.length };`);

/** Waits until the open book's full lists are in the page. */
const wholeBook = (driver) => inPage(driver, "await (await import('/js/ledger/book-load.js')).bookLoaded(); return true;");

describe('a store left by the previous version', () => {
  const app = useApp();

  test('opens with the right figures, gets its daily sums, and opens from them the next time', async () => {
    const { driver } = app;
    await layOutAt(driver, 1100);
    const entries = [
      entry('2024-03-01', 'in', 500000), entry('2024-03-01', 'out', 12050), entry(YESTERDAY, 'out', 30000),
      entry(YESTERDAY, 'in', 7, 'expected'), entry(TODAY, 'in', 25000), entry(TODAY, 'out', 1000),
    ];
    const books = [{ id: BOOK, name: 'Personal', opening: 100000, createdAt: '2024-01-01T00:00:00.000Z' }];
    // The new profile's empty book gets its sums in the background; once
    // they are there the page touches the store no more.
    await driver.wait(async () => (await storeRead(driver, 'daysums', BOOK)) !== null, 10000);
    const written = await inPage(driver, PREVIOUS_VERSION_STORE, { books, entries, settings: [{ key: 'activeBookId', value: BOOK }] });
    assert.equal(written, true);
    await reload(driver, READY);

    // 1,000.00 + 5,000.00 − 120.50 − 300.00 = 5,579.50 at the start of today.
    const today = { Opening: '₹5,579.50', 'Money in': '₹250', 'Money out': '₹10', Closing: '₹5,819.50' };
    assert.deepEqual(pick(await dayCards(driver)), today);
    assert.equal(await openedFromSums(driver), false, 'read whole, as it had no sums');
    await driver.wait(async () => (await storeRead(driver, 'daysums', BOOK)) !== null, 5000);
    const sums = await storeRead(driver, 'daysums', BOOK);
    assert.equal(sums.count, 5, 'the five paid entries');
    assert.deepEqual(sums.days[YESTERDAY], [0, 30000]);
    await driver.wait(async () => (await packedLists(driver))?.paid === 5, 5000, 'the entry packs made');

    await reload(driver, READY);
    assert.deepEqual(pick(await dayCards(driver)), today);
    await wholeBook(driver);
    assert.deepEqual(await inPage(driver, `const { S } = await import('/js/ledger/state.js');
      return [S.entries.map((e) => e.amount), S.expected.map((e) => e.amount)];`),
    [[500000, 12050, 30000, 25000, 1000], [7]], 'the full lists, as the packs hold them');
    await click(driver, '[data-action="day-prev"]');
    await driver.wait(async () => (await dayCards(driver)).Closing === '₹5,579.50', 3000);
    assert.equal((await dayCards(driver)).Opening, '₹5,879.50');
    assert.equal(await openedFromSums(driver), true);

    // An entry of the lists read from the packs, edited, is written back whole.
    await click(driver, `#view-day .entry-row[data-id="${entries[2].id}"] .row-face`);
    await driver.wait(() => sheetOpen(driver), 3000);
    await type(driver, 'f-amt', '350');
    await saveAndWait(driver);
    assert.deepEqual(pick(await dayCards(driver)),
      { Opening: '₹5,879.50', 'Money in': '₹0', 'Money out': '₹350', Closing: '₹5,529.50' });
    const { updatedAt, ...stored } = await storeRead(driver, 'entries', entries[2].id);
    const { updatedAt: made, ...asMade } = entries[2];
    assert.deepEqual(stored, { ...asMade, amount: 35000 });
  });
});

/** The four figure cards of the Day view, without the expected ones. */
function pick(cards) {
  const { Opening, 'Money in': moneyIn, 'Money out': moneyOut, Closing } = cards;
  return { Opening, 'Money in': moneyIn, 'Money out': moneyOut, Closing };
}

describe('a big book opening', () => {
  const app = useApp();

  test('an entry saved while the rest of the book is read shows once in the Day view, and once in the Month view', async () => {
    const { driver } = app;
    await layOutAt(driver, 1100);
    // A second book big enough to take a while to read, written through the
    // program's own store so that it has its daily sums.
    await inPage(driver, `
      const db = await import('/js/db.js');
      await db.put('books', { id: 'book-big', name: 'Big', opening: 0, createdAt: '2025-01-01T00:00:00.000Z' });
      const entries = [];
      for (let i = 0; i < 20000; i++) {
        const day = new Date(Date.UTC(2022, 0, 1) + (i % 1000) * 86400000).toISOString().slice(0, 10);
        entries.push({ id: 'big-' + i, bookId: 'book-big', date: day, type: i % 3 ? 'out' : 'in', amount: 100 + i,
          category: 'Other', mode: 'Cash', note: '', partyId: null, khata: false, status: 'paid',
          createdAt: new Date(Date.UTC(2022, 0, 1, 0, 0, i)).toISOString() });
      }
      await db.putMany('entries', entries);
      return true;`);
    await reload(driver, READY);
    // Its first opening reads it whole and makes its sums.
    const open = (id) => inPage(driver, "await (await import('/js/ui/shell.js')).switchBook(args[0]); return true;", id);
    await open('book-big');
    await driver.wait(async () => (await storeRead(driver, 'daysums', 'book-big')) !== null, 20000);
    await open(BOOK);
    await wholeBook(driver);

    // Open the big book and save an entry the moment its Day view is drawn.
    const during = await inPage(driver, `
      const { S } = await import('/js/ledger/state.js');
      await (await import('/js/ui/shell.js')).switchBook('book-big');
      const whileReading = Boolean(S.partial);
      document.querySelector('[data-action="add-in"]').click();
      const amount = document.getElementById('f-amt');
      amount.value = '4321';
      amount.dispatchEvent(new Event('input', { bubbles: true }));
      document.getElementById('f-save').click();
      return whileReading;`);
    assert.equal(during, true, 'the big book was still being read when the entry was saved');

    await driver.wait(async () => (await rowLabels(driver)).length === 1, 5000);
    await wholeBook(driver);
    assert.deepEqual(await rowLabels(driver), ['Money in ₹4,321, Sales. Edit']);
    assert.equal((await dayCards(driver))['Money in'], '₹4,321');

    await click(driver, '#tabs [data-view="month"]');
    const days = await driver.executeScript(`return [...document.querySelectorAll('#view-month [data-action="goto-day"]')]
      .map((row) => row.dataset.day)`);
    assert.deepEqual(days.filter((day) => day === TODAY), [TODAY], 'today once in the month');
    const inMonth = await driver.executeScript(`return document.querySelector('#view-month [data-day="${TODAY}"]')?.textContent ?? ''`);
    assert.match(inMonth, /4,321/);
  });

  test('a view that shows nothing of the entries keeps the focus when the rest of the book arrives', async () => {
    const { driver } = app;
    await click(driver, '#tabs [data-view="more"]');
    await inPage(driver, "await (await import('/js/ui/shell.js')).switchBook(args[0]); return true;", BOOK);
    await wholeBook(driver);
    const seen = await inPage(driver, `
      const { S } = await import('/js/ledger/state.js');
      await (await import('/js/ui/shell.js')).switchBook('book-big');
      const button = document.querySelector('#view-more button');
      button.focus();
      const whileReading = Boolean(S.partial);
      await (await import('/js/ledger/book-load.js')).bookLoaded();
      await new Promise((next) => setTimeout(next, 100));
      return { whileReading, kept: button.isConnected && document.activeElement === button };`);
    assert.deepEqual(seen, { whileReading: true, kept: true });
  });
});
