// The More view in the real window, used as a user uses it: the books with
// their starting balances, deleting a book, the categories and their rename
// across books, currency, appearance, deleting all data, and how it looks.
// The store is read directly only to check what was written, and written
// directly only to set up entries in several books.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, until } from 'selenium-webdriver';
import { makeProfile, screenshot, startApp } from './harness.js';
import { inPage, reload, storeRead, storeWrite, useApp } from './page.js';
import {
  READY, clearToast, click, clickText, dayCards, layOutAt, openSheet, text, toastText, type,
} from './ui.js';

const MORE = '#view-more .panel';

async function openMore(driver) {
  await click(driver, '#tabs [data-view="more"]');
  await driver.wait(until.elementLocated(By.css(MORE)), 3000);
}

const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

/** Clicks a button of the More view by its action and, for a row, the record's id or its visible words. */
async function press(driver, action, label) {
  await clearToast(driver);
  // Sticky header and tab bar may cover a button that the driver scrolls only to an edge.
  await driver.executeScript(`
    const found = [...document.querySelectorAll(arguments[0])].find((b) => !arguments[1] || b.textContent.trim() === arguments[1]);
    found?.scrollIntoView({ block: 'center' });`, `#view-more [data-action="${action}"]`, label ?? '');
  if (label) await clickText(driver, `#view-more [data-action="${action}"]`, label);
  else await click(driver, `#view-more [data-action="${action}"]`);
  await driver.wait(() => askOpen(driver), 3000);
}

/** Chooses one of the ask sheet's buttons and waits for the sheet to close. */
async function answer(driver, label) {
  await clickText(driver, '#ask-actions button', label);
  await driver.wait(async () => !(await askOpen(driver)), 3000);
}

/** Waits for the toast and gives its words. */
async function toastSays(driver) {
  await driver.wait(async () => (await toastText(driver)) !== '', 3000);
  return toastText(driver);
}

/** Waits until `read` gives what is wanted, then checks it once more for the message. */
async function eventually(driver, read, wanted) {
  await driver.wait(async () => JSON.stringify(await read()) === JSON.stringify(wanted), 3000).catch(() => {});
  assert.deepEqual(await read(), wanted);
}

const bookRows = (driver) => driver.executeScript(`
  return [...document.querySelectorAll('#view-more .book-row')].map((row) => ({
    name: row.querySelector('b').textContent,
    open: row.querySelector('.tag')?.textContent ?? '',
    opening: row.querySelector('.hint').textContent,
    buttons: [...row.querySelectorAll('button')].map((b) => b.textContent),
  }));`);

const picker = (driver) => driver.executeScript(`
  const select = document.getElementById('book-select');
  return { chosen: select.selectedOptions[0]?.textContent, names: [...select.options].map((o) => o.textContent) };`);

/** Clicks the button of the book row with that name. */
async function rowButton(driver, name, action) {
  await clearToast(driver);
  await driver.findElement(By.xpath(
    `//li[contains(@class,'book-row')][.//b[.='${name}']]//button[@data-action='${action}']`)).click();
}

/** Clicks one of the Appearance choices, brought into sight first. */
async function chooseTheme(driver, label) {
  const choice = await driver.findElement(By.xpath(`//fieldset[@id='set-theme']//label[normalize-space(.)='${label}']`));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", choice);
  await choice.click();
}

async function addBook(driver, name, opening) {
  await press(driver, 'book-add');
  assert.equal(await text(driver, '#ask-title'), 'New book');
  await type(driver, 'a-name', name);
  await type(driver, 'a-open', opening);
  await answer(driver, 'Create');
  return toastSays(driver);
}

describe('the More view of a new ledger', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    await openMore(driver);
  });

  test('its panels come in order, with the program line and the key caps as written', async () => {
    const titles = await driver.executeScript(
      "return [document.querySelector('#view-more .view-title').textContent, ...[...document.querySelectorAll('#view-more .panel-title')].map((h) => h.textContent)]");
    assert.deepEqual(titles, ['More', 'Account', 'Books', 'Expected payments', 'Export & backup', 'Categories', 'Settings', 'App']);
    assert.equal(await text(driver, '#view-more .app-line'), 'Quillfen 1.1.1 by Korvane, Fenwald Studios. Free. No ads, no tracking. '
      + 'Without an account your entries stay only on this device. With a free account they are also kept on our server in India '
      + 'and synced to your other devices; you can delete the account any time.');
    assert.equal(await text(driver, '#view-more .keys-line'), 'Keyboard: + money in, - money out, ← → change day.');
    const caps = await driver.executeScript("return [...document.querySelectorAll('#view-more .keys-line kbd.key')].map((k) => k.textContent)");
    assert.deepEqual(caps, ['+', '-', '←', '→']);
    assert.equal(await text(driver, '#view-more [data-action="open-expected"]'), 'Open expected payments (0)');
    assert.match(await text(driver, '#view-more .btn-grid + .hint'), /^Last backup: never\. The backup file works/);
    const chips = await driver.executeScript(
      "return [...document.querySelectorAll('#view-more [data-action=\"cat-edit\"]')].slice(0, 3).map((c) => c.textContent)");
    assert.deepEqual(chips, ['Sales in', 'Food out', 'Salary in/out']);
    assert.equal(await text(driver, '#view-more .pin-row .hint'), 'Off');
  });

  test('with one book no row offers Delete; a new book opens at once, stands last and both rows offer Delete', async () => {
    assert.deepEqual(await bookRows(driver), [{ name: 'Personal', open: 'open', opening: 'Starting balance ₹0', buttons: ['Edit'] }]);
    assert.equal(await addBook(driver, 'Shop', '\u22122,500'), 'Book "Shop" created and opened.');
    assert.deepEqual(await bookRows(driver), [
      { name: 'Personal', open: '', opening: 'Starting balance ₹0', buttons: ['Open', 'Edit', 'Delete'] },
      { name: 'Shop', open: 'open', opening: 'Starting balance \u2212₹2,500', buttons: ['Edit', 'Delete'] },
    ]);
    assert.deepEqual(await picker(driver), { chosen: 'Shop', names: ['Personal', 'Shop', '+ New book…'] });
    const shop = (await storeRead(driver, 'books')).find((b) => b.name === 'Shop');
    assert.equal(shop.opening, -250000);
    assert.equal(await storeRead(driver, 'settings', 'activeBookId').then((row) => row.value), shop.id);
    await click(driver, '#tabs [data-view="day"]');
    assert.equal((await dayCards(driver)).Opening, '\u2212₹2,500');
    await openMore(driver);
  });

  test('refused book input closes the sheet with its toast and changes nothing; an edit shows the balance as a plain number', async () => {
    const before = await storeRead(driver, 'books');
    for (const [name, opening, message] of [['   ', '100', 'A book needs a name.'], ['Stall', 'abc', 'Starting balance is not a number.']]) {
      assert.equal(await addBook(driver, name, opening), message);
    }
    await rowButton(driver, 'Shop', 'book-edit');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-title'), 'Edit book');
    assert.deepEqual(await driver.executeScript(
      "return [document.getElementById('a-name').value, document.getElementById('a-open').value]"), ['Shop', '-2500']);
    await type(driver, 'a-open', '');
    await answer(driver, 'Cancel');
    assert.deepEqual(await storeRead(driver, 'books'), before);
  });

  test('an edit of a book that is not open keeps the open book and shows the new balance', async () => {
    await rowButton(driver, 'Personal', 'book-edit');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await driver.executeScript("return document.getElementById('a-open').value"), '');
    await type(driver, 'a-name', 'Home');
    await type(driver, 'a-open', '1,000.50');
    await answer(driver, 'Save');
    await eventually(driver, async () => (await bookRows(driver)).map((r) => [r.name, r.open, r.opening]),
      [['Home', '', 'Starting balance ₹1,000.50'], ['Shop', 'open', 'Starting balance \u2212₹2,500']]);
    assert.equal((await picker(driver)).chosen, 'Shop');
  });

  test('deleting another book leaves the open book open; deleting the open one counts its entries and opens the oldest', async () => {
    for (const name of ['Stall', 'Cart']) assert.equal(await addBook(driver, name, ''), `Book "${name}" created and opened.`);
    const books = Object.fromEntries((await storeRead(driver, 'books')).map((b) => [b.name, b.id]));
    // Shop gets a paid entry, an expected one and a party; Stall one entry.
    const base = { type: 'out', amount: 5000, category: 'Food', mode: 'Cash', partyId: null, khata: false, note: '', date: '2025-03-14' };
    await storeWrite(driver, 'parties', [{ id: 'p-ravi', bookId: books.Shop, name: 'Ravi', createdAt: '2025-03-14T09:00:00.000Z' }]);
    await storeWrite(driver, 'entries', [
      { ...base, id: 'shop-1', bookId: books.Shop, createdAt: '2025-03-14T10:00:00.000Z', partyId: 'p-ravi', khata: true },
      { ...base, id: 'shop-2', bookId: books.Shop, createdAt: '2025-03-14T11:00:00.000Z', status: 'expected' },
      { ...base, id: 'stall-1', bookId: books.Stall, createdAt: '2025-03-14T12:00:00.000Z' },
    ]);
    // Home, Shop, Stall, Cart: open Shop, which is neither the oldest nor the newest.
    await rowButton(driver, 'Shop', 'book-open');
    await driver.wait(async () => (await picker(driver)).chosen === 'Shop', 3000);

    await rowButton(driver, 'Stall', 'book-delete');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-title'), 'Delete book "Stall"?');
    assert.equal(await text(driver, '#ask-body'),
      'This deletes the book and its 1 entry from this device. Download a backup first if you may need them.');
    await answer(driver, 'Cancel');
    assert.equal((await storeRead(driver, 'books')).length, 4);
    await rowButton(driver, 'Stall', 'book-delete');
    await driver.wait(() => askOpen(driver), 3000);
    await answer(driver, 'Delete');
    assert.equal(await toastSays(driver), 'Book "Stall" deleted.');
    assert.deepEqual(await picker(driver), { chosen: 'Shop', names: ['Home', 'Shop', 'Cart', '+ New book…'] });
    assert.deepEqual((await storeRead(driver, 'entries')).map((e) => e.id), ['shop-1', 'shop-2']);

    await rowButton(driver, 'Shop', 'book-delete');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-body'),
      'This deletes the book and its 2 entries from this device. Download a backup first if you may need them.');
    await answer(driver, 'Delete');
    assert.equal(await toastSays(driver), 'Book "Shop" deleted.');
    assert.deepEqual(await picker(driver), { chosen: 'Home', names: ['Home', 'Cart', '+ New book…'] });
    assert.deepEqual((await bookRows(driver)).map((r) => [r.name, r.open]), [['Home', 'open'], ['Cart', '']]);
    assert.deepEqual(await storeRead(driver, 'entries'), []);
    assert.deepEqual(await storeRead(driver, 'parties'), []);
    assert.equal(await driver.executeScript('return document.querySelector("#view-more").hidden'), false);

    await rowButton(driver, 'Cart', 'book-delete');
    await driver.wait(() => askOpen(driver), 3000);
    await answer(driver, 'Delete');
    assert.equal(await toastSays(driver), 'Book "Cart" deleted.');
    // Its button went with it; the focus waits on the panel's heading, not at the top of the page.
    assert.equal(await driver.executeScript('return document.activeElement.textContent'), 'Books');
    assert.deepEqual(await bookRows(driver), [{ name: 'Home', open: 'open', opening: 'Starting balance ₹1,000.50', buttons: ['Edit'] }]);
  });

  test('a book name typed like markup shows as typed, and one pasted beyond 40 characters is cut to 40', async () => {
    const typed = `  <i>Stall</i> & ${'x'.repeat(40)}  `;
    await press(driver, 'book-add');
    // The field itself takes 40 characters; pasted text is given whole, as another page could.
    await driver.executeScript("const f = document.getElementById('a-name'); f.removeAttribute('maxlength'); f.value = arguments[0]", typed);
    await answer(driver, 'Create');
    const kept = typed.trim().slice(0, 40);
    assert.equal(await toastSays(driver), `Book "${kept}" created and opened.`);
    assert.equal((await storeRead(driver, 'books')).find((b) => b.name.startsWith('<i>')).name, kept);
    const shown = await driver.executeScript(
      "return [...document.querySelectorAll('#view-more .book-row b')].map((b) => [b.textContent, b.children.length])");
    assert.deepEqual(shown, [['Home', 0], [kept, 0]]);
    assert.equal((await picker(driver)).chosen, kept);
  });
});

describe('categories', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  const base = { type: 'out', amount: 12000, mode: 'Cash', partyId: null, khata: false, note: '' };
  const month = new Date().toISOString().slice(0, 7);
  before(async () => {
    driver = app.driver;
    await storeWrite(driver, 'books', [{ id: 'shop', name: 'Shop', opening: 0, createdAt: '2030-01-01T00:00:00.000Z' }]);
    await storeWrite(driver, 'entries', [
      { ...base, id: 'e1', bookId: 'book-personal', category: 'Food', date: `${month}-01`, createdAt: '2025-01-01T00:00:00.000Z' },
      { ...base, id: 'e2', bookId: 'book-personal', category: 'Food', date: `${month}-02`, createdAt: '2025-01-02T00:00:00.000Z', status: 'expected' },
      { ...base, id: 'e3', bookId: 'shop', category: 'Food', date: `${month}-01`, createdAt: '2025-01-03T00:00:00.000Z' },
      { ...base, id: 'e4', bookId: 'shop', category: 'food', date: `${month}-01`, createdAt: '2025-01-04T00:00:00.000Z' },
      { ...base, id: 'e5', bookId: 'shop', category: 'Travel', date: `${month}-01`, createdAt: '2025-01-05T00:00:00.000Z' },
    ]);
    await reload(driver, READY);
    await openMore(driver);
  });

  const chipNames = async () => (await driver.executeScript(
    "return [...document.querySelectorAll('#view-more [data-action=\"cat-edit\"]')].map((c) => c.firstChild.textContent.trim())")).slice(0, 3);
  const categoryOf = async () => Object.fromEntries((await storeRead(driver, 'entries')).map((e) => [e.id, e.category]));

  test('renaming Food to Meals renames it in every entry of every book, expected ones too, and the screens show Meals', async () => {
    await press(driver, 'cat-edit', 'Food out');
    assert.equal(await text(driver, '#ask-title'), 'Edit category');
    assert.deepEqual(await driver.executeScript("return [...document.querySelectorAll('#ask-actions button')].map((b) => b.textContent)"),
      ['Save', 'Delete', 'Cancel']);
    assert.equal(await driver.executeScript("return document.getElementById('a-kind').value"), 'out');
    await type(driver, 'a-name', '  Meals ');
    await answer(driver, 'Save');
    await eventually(driver, chipNames, ['Sales', 'Meals', 'Salary']);
    assert.deepEqual(await categoryOf(), { e1: 'Meals', e2: 'Meals', e3: 'Meals', e4: 'food', e5: 'Travel' });
    assert.equal((await storeRead(driver, 'categories', 'cat-food')).name, 'Meals');
    assert.equal((await storeRead(driver, 'categories', 'cat-food')).order, 1);
    // The open book's lists were read again: the Month view and the Search view's list say Meals.
    await click(driver, '#tabs [data-view="month"]');
    const names = await driver.executeScript("return [...document.querySelectorAll('#view-month .cat-name')].map((n) => n.textContent)");
    assert.deepEqual(names, ['Meals']);
    await click(driver, '#tabs [data-view="search"]');
    const options = await driver.executeScript("return [...document.querySelectorAll('#search-cat option')].map((o) => o.textContent)");
    assert.ok(options.includes('Meals') && !options.includes('Food'), options.join());
    await openMore(driver);
  });

  test('a change of letter case alone rewrites the entries too', async () => {
    await press(driver, 'cat-edit', 'Meals out');
    await type(driver, 'a-name', 'MEALS');
    await answer(driver, 'Save');
    await eventually(driver, chipNames, ['Sales', 'MEALS', 'Salary']);
    assert.deepEqual(await categoryOf(), { e1: 'MEALS', e2: 'MEALS', e3: 'MEALS', e4: 'food', e5: 'Travel' });
  });

  test('empty and taken names are refused with their toasts and nothing changes', async () => {
    const before = await storeRead(driver, 'categories');
    for (const [typed, message] of [[' \t ', 'A category needs a name.'], ['  rENT ', '"Rent" already exists.']]) {
      await press(driver, 'cat-edit', 'MEALS out');
      await type(driver, 'a-name', typed);
      await answer(driver, 'Save');
      assert.equal(await toastSays(driver), message);
    }
    await press(driver, 'cat-add');
    assert.equal(await text(driver, '#ask-title'), 'New category');
    assert.deepEqual(await driver.executeScript("return [...document.querySelectorAll('#ask-actions button')].map((b) => b.textContent)"),
      ['Save', 'Cancel']);
    await type(driver, 'a-name', 'travel');
    await answer(driver, 'Save');
    assert.equal(await toastSays(driver), '"Travel" already exists.');
    assert.deepEqual(await storeRead(driver, 'categories'), before);
    assert.deepEqual(await categoryOf(), { e1: 'MEALS', e2: 'MEALS', e3: 'MEALS', e4: 'food', e5: 'Travel' });
  });

  test('a new category stands last with its kind; a deleted one leaves its entries as they are', async () => {
    await press(driver, 'cat-add');
    await type(driver, 'a-name', 'Tea <b>stall</b>');
    await driver.findElement(By.css('#a-kind option[value="in"]')).click();
    await answer(driver, 'Save');
    const lastChip = async () => (await driver.executeScript(
      "return [...document.querySelectorAll('#view-more [data-action=\"cat-edit\"]')].map((c) => [c.textContent, c.children.length])")).at(-1);
    await eventually(driver, lastChip, ['Tea <b>stall</b> in', 1]);
    assert.equal((await storeRead(driver, 'categories')).find((c) => c.name === 'Tea <b>stall</b>').order, 12);

    await press(driver, 'cat-edit', 'Travel out');
    await answer(driver, 'Delete');
    assert.equal(await toastSays(driver), 'Category "Travel" removed. Old entries keep their category name.');
    await driver.wait(async () => !(await driver.executeScript(
      "return [...document.querySelectorAll('#view-more [data-action=\"cat-edit\"]')].some((c) => c.textContent === 'Travel out')")), 3000);
    assert.equal((await storeRead(driver, 'categories')).some((c) => c.name === 'Travel'), false);
    assert.equal((await categoryOf()).e5, 'Travel');
  });

  test('a category name pasted beyond 30 characters is kept as its first 30, spaces made one', async () => {
    await press(driver, 'cat-add');
    await driver.executeScript("const f = document.getElementById('a-name'); f.removeAttribute('maxlength'); f.value = arguments[0]",
      `  Snacks   and ${'y'.repeat(30)}`);
    await answer(driver, 'Save');
    const wanted = `Snacks and ${'y'.repeat(19)}`;
    await driver.wait(async () => (await storeRead(driver, 'categories')).some((c) => c.name === wanted), 3000);
  });

  test('the last category cannot be deleted', async () => {
    await inPage(driver, `
      const db = await new Promise((ok) => { const r = indexedDB.open('quillfen'); r.onsuccess = () => ok(r.result); });
      const tx = db.transaction('categories', 'readwrite');
      const store = tx.objectStore('categories');
      const keys = await new Promise((ok) => { const r = store.getAllKeys(); r.onsuccess = () => ok(r.result); });
      for (const key of keys) if (key !== 'cat-other') store.delete(key);
      await new Promise((ok) => { tx.oncomplete = ok; });
      db.close();`);
    await reload(driver, READY);
    await openMore(driver);
    await press(driver, 'cat-edit', 'Other in/out');
    await answer(driver, 'Delete');
    assert.equal(await toastSays(driver), 'Keep at least one category.');
    assert.deepEqual((await storeRead(driver, 'categories')).map((c) => c.id), ['cat-other']);
  });
});

describe('currency, appearance and deleting all data', () => {
  let profile;
  let app;
  let driver;
  before(async () => {
    profile = makeProfile();
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
    await openMore(driver);
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

  test('choosing AED shows amounts as "AED " and the digits, in the view, the cards and the entry sheet', async () => {
    await clearToast(driver);
    await driver.executeScript("document.getElementById('set-currency').focus()");
    await driver.findElement(By.css('#set-currency option[value="AED "]')).click();
    assert.equal(await toastSays(driver), 'Currency changed.');
    assert.equal(await driver.executeScript("return document.activeElement.id"), 'set-currency');
    assert.equal(await text(driver, '#view-more .book-row .hint'), 'Starting balance AED 0');
    assert.equal(await storeRead(driver, 'settings', 'currency').then((row) => row.value), 'AED ');
    await click(driver, '#tabs [data-view="day"]');
    await openSheet(driver, 'add-in');
    assert.equal(await text(driver, '#f-cur'), 'AED');
    await type(driver, 'f-amt', '1250');
    await click(driver, '#f-save');
    await driver.wait(async () => (await toastText(driver)).startsWith('Saved'), 3000);
    assert.equal((await dayCards(driver))['Money in'], 'AED 1,250');
  });

  test('choosing Dark darkens the program at once and again at the next start', async () => {
    await openMore(driver);
    await chooseTheme(driver, 'Dark');
    assert.equal(await driver.executeScript('return document.documentElement.dataset.theme'), 'dark');
    await driver.wait(async () => (await storeRead(driver, 'settings', 'theme'))?.value === 'dark', 3000);
    await app.quit();
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
    assert.equal(await driver.executeScript('return document.documentElement.dataset.theme'), 'dark');
    assert.equal((await dayCards(driver))['Money in'], 'AED 1,250');
    await openMore(driver);
    assert.equal(await driver.executeScript("return document.querySelector('#set-theme input:checked').value"), 'dark');
    assert.equal(await driver.executeScript("return document.getElementById('set-currency').value"), 'AED ');
  });

  test('deleting all data asks first, then starts again with the book "Personal" and nothing else', async () => {
    assert.match(await addBook(driver, 'Shop', '10'), /created and opened/);
    await press(driver, 'wipe');
    assert.equal(await text(driver, '#ask-title'), 'Delete all data?');
    assert.equal(await text(driver, '#ask-body'), 'Every book, entry, party and setting on this device is removed. '
      + 'This cannot be undone. Download a backup first if you may need it.');
    await answer(driver, 'Cancel');
    assert.equal((await storeRead(driver, 'books')).length, 2);

    await press(driver, 'wipe');
    await driver.executeScript('window.notReloaded = true');
    await answer(driver, 'Delete everything');
    await driver.wait(async () => (await driver.executeScript('return window.notReloaded')) !== true, 10000);
    await driver.wait(until.elementLocated(By.css(READY)), 10000);
    assert.deepEqual(await picker(driver), { chosen: 'Personal', names: ['Personal', '+ New book…'] });
    assert.deepEqual((await storeRead(driver, 'books')).map((b) => b.id), ['book-personal']);
    assert.deepEqual(await storeRead(driver, 'entries'), []);
    assert.equal((await storeRead(driver, 'categories')).length, 12);
    assert.deepEqual((await storeRead(driver, 'settings')).map((row) => row.key), ['activeBookId']);
    assert.equal(await driver.executeScript('return document.documentElement.dataset.theme ?? null'), null);
    assert.equal((await dayCards(driver)).Opening, '₹0');
    assert.equal(await driver.executeScript("return document.querySelector('#tabs [aria-current=page]').dataset.view"), 'day');
  });
});

describe('how the More view looks', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    await storeWrite(driver, 'books', [{
      id: 'long', name: 'Sri Venkateswara General Stores 2', opening: -123456789, createdAt: '2030-01-01T00:00:00.000Z',
    }]);
    await reload(driver, READY);
  });

  test('at 380 px nothing sticks out sideways and each book row keeps its buttons inside its panel', async () => {
    await layOutAt(driver, 380);
    await openMore(driver);
    const layout = await driver.executeScript(`
      const panels = [...document.querySelectorAll('#view-more .panel')];
      const out = [];
      for (const panel of panels) {
        const box = panel.getBoundingClientRect();
        for (const el of panel.querySelectorAll('button, select, .seg')) {
          const r = el.getBoundingClientRect();
          if (r.left < box.left - 0.5 || r.right > box.right + 0.5) out.push(el.textContent.trim());
        }
      }
      return { out, wide: document.documentElement.scrollWidth > document.documentElement.clientWidth };`);
    assert.deepEqual(layout, { out: [], wide: false });
  });

  test('screenshots in both themes, wide and narrow', async () => {
    for (const theme of ['light', 'dark']) {
      await chooseTheme(driver, theme === 'dark' ? 'Dark' : 'Light');
      for (const width of [1100, 380]) {
        await layOutAt(driver, width);
        await driver.executeAsyncScript('window.scrollTo(0, 0); requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
        await screenshot(driver, `more-${theme}-${width}`);
        await driver.executeAsyncScript(`document.querySelector('#view-more .panel:last-child').scrollIntoView();
          requestAnimationFrame(() => requestAnimationFrame(arguments[0]))`);
        await screenshot(driver, `more-${theme}-${width}-lower`);
      }
      await press(driver, 'cat-edit', 'Food out');
      await screenshot(driver, `more-${theme}-category-sheet`);
      await answer(driver, 'Cancel');
      await press(driver, 'book-edit');
      await screenshot(driver, `more-${theme}-book-sheet`);
      await answer(driver, 'Cancel');
    }
    assert.equal(await driver.executeScript('return document.documentElement.dataset.theme'), 'dark');
  });
});
