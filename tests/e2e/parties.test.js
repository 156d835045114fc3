// The Parties view in the real window, used as a user uses it: choose the
// Parties tab, add a party, give and get money through its page, settle up,
// rename and delete, and read what the screen and the toast say. The store is
// read directly only to check what was written, and written directly only to
// set up a book with thousands of parties.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { screenshot } from './harness.js';
import { reload, storeRead, storeWrite, useApp } from './page.js';
import {
  READY, chosen, clearToast, click, clickText, dayFromToday, fieldValue, layOutAt, openSheet, saveAndWait,
  saveNewEntry, text, toastText, type,
} from './ui.js';

const squash = (s) => (s ?? '').replace(/\s+/g, ' ').trim();

const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

/** Answers the ask sheet: types the name (when given) and presses the button with that label. */
async function answer(driver, label, name) {
  await driver.wait(() => askOpen(driver), 3000);
  if (name !== undefined) await type(driver, 'a-name', name);
  await clickText(driver, '#ask-actions button', label);
  await driver.wait(async () => !(await askOpen(driver)), 3000);
}

/** The list's drawn rows, each by its accessible name. */
const rowNames = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('#view-khata .party-face')].map((b) => b.getAttribute('aria-label'))");

/** The cards of the list or of a party's page as "label amount". */
const cards = async (driver) => (await driver.executeScript(
  "return [...document.querySelectorAll('#view-khata .card')].map((c) => c.textContent)")).map(squash);

const heading = (driver) => text(driver, '#view-khata h2').then(squash);

/** Waits for the heading that a list or a party's page shows, and checks it. */
async function expectHeading(driver, wanted, message) {
  await driver.wait(async () => (await heading(driver)) === wanted, 3000).catch(() => {});
  assert.equal(await heading(driver), wanted, message);
}

/** The labels of a party page's paid rows and expected rows. */
const pageRows = (driver) => driver.executeScript(`
  const labels = (css) => [...document.querySelectorAll(css)].map((b) => b.getAttribute('aria-label'));
  return { paid: labels('#view-khata .entry-face'), expected: labels('#view-khata .exp-face'),
    khata: [...document.querySelectorAll('#view-khata .entry-face')].map((b) => b.querySelector('.tag') !== null) };`);

const hasButton = async (driver, action) => (await driver.findElements(By.css(`#view-khata [data-action="${action}"]`))).length > 0;

async function openPartiesTab(driver) {
  await click(driver, '#tabs [data-view="khata"]');
  await driver.wait(async () => (await heading(driver)) !== '', 3000);
}

/** Clicks the list's row of the party with that name. */
async function openParty(driver, name) {
  const rows = await driver.findElements(By.css('#view-khata .party-face'));
  for (const row of rows) {
    if ((await row.getAttribute('aria-label')).startsWith(`${name}, `)) {
      await row.click();
      await expectHeading(driver, name);
      return;
    }
  }
  throw new Error(`no row of ${name}`);
}

async function addParty(driver, name) {
  await click(driver, '#view-khata [data-action="party-add"]');
  await answer(driver, 'Add', name);
}

describe('parties: balances, settling up, renaming and deleting', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    await layOutAt(driver, 1100);
  });

  test('a book without parties says how to make one', async () => {
    await openPartiesTab(driver);
    await expectHeading(driver, 'Parties (udhaar / khata)');
    assert.deepEqual(await cards(driver), ['You will get ₹0', 'You will give ₹0']);
    assert.equal(squash(await text(driver, '#view-khata .empty')),
      'No parties yet. When you give or get money from someone, type their name in the Party box. Their balance shows here.');
    assert.equal(await text(driver, '#view-khata .empty b'), 'Party');
  });

  test('gave 500 and got 200 back: 300 "you will get" on the page, the list and the card', async () => {
    await addParty(driver, '  Ravi    Kumar ');
    await expectHeading(driver, 'Ravi Kumar');
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'main');
    assert.deepEqual(await cards(driver), ['All settled ₹0']);
    assert.equal(await hasButton(driver, 'party-settle'), false);
    assert.equal(squash(await text(driver, '#view-khata .muted')), 'No entries with this party yet.');
    const bigButtons = await driver.executeScript(
      "return [...document.querySelectorAll('#view-khata .big-actions button')].map((b) => [b.dataset.action, b.textContent.trim()])");
    assert.deepEqual(bigButtons, [['party-gave', '−You gave'], ['party-got', '+You got']]);

    await openSheet(driver, 'party-gave');
    assert.deepEqual([await fieldValue(driver, 'f-party'), await chosen(driver, 'type'), await chosen(driver, 'cat'),
      await fieldValue(driver, 'f-date'), await chosen(driver, 'status')], ['Ravi Kumar', 'out', 'Other', dayFromToday(0), 'paid']);
    assert.equal(await driver.findElement(By.id('f-khata')).isSelected(), true);
    await type(driver, 'f-amt', '500');
    await saveAndWait(driver);
    assert.deepEqual(await cards(driver), ['Ravi Kumar will pay you ₹500']);
    await openSheet(driver, 'party-got');
    assert.equal(await chosen(driver, 'type'), 'in');
    await type(driver, 'f-amt', '200');
    await saveAndWait(driver);
    assert.deepEqual(await cards(driver), ['Ravi Kumar will pay you ₹300']);
    assert.match(await driver.executeScript("return document.querySelector('#view-khata .card-amt').className"), /amt-in/);
    assert.deepEqual((await pageRows(driver)).paid, ['Money in ₹200, Other, ' + dayFromToday(0).split('-').reverse().join('-') + '. Edit',
      'Money out ₹500, Other, ' + dayFromToday(0).split('-').reverse().join('-') + '. Edit']);

    await click(driver, '#view-khata [data-action="party-back"]');
    assert.deepEqual(await rowNames(driver), ['Ravi Kumar, ₹300 you will get']);
    assert.deepEqual(await cards(driver), ['You will get ₹300', 'You will give ₹0']);
    assert.equal(squash(await text(driver, '#view-khata .party-row .badge')), 'R');
  });

  test('an entry with the khata box unticked shows on the page but leaves the balance', async () => {
    await click(driver, '#view-khata [data-action="party-open"]');
    await openSheet(driver, 'party-gave');
    await type(driver, 'f-amt', '1000');
    await clearToast(driver);
    await click(driver, '#f-khata-wrap span');
    assert.equal(await driver.findElement(By.id('f-khata')).isSelected(), false);
    await saveAndWait(driver);
    assert.deepEqual(await cards(driver), ['Ravi Kumar will pay you ₹300']);
    const rows = await pageRows(driver);
    assert.equal(rows.paid.length, 3);
    assert.match(rows.paid[0], /^Money out ₹1,000, Other/);
    assert.deepEqual(rows.khata, [false, true, true]);
  });

  test('an expected payment shows under "Expected" and keeps out of the balance', async () => {
    await openSheet(driver, 'party-exp');
    assert.deepEqual([await chosen(driver, 'status'), await chosen(driver, 'type'), await fieldValue(driver, 'f-date'),
      await fieldValue(driver, 'f-party')], ['expected', 'in', dayFromToday(7), 'Ravi Kumar']);
    await type(driver, 'f-amt', '50');
    await saveAndWait(driver);
    assert.equal(squash(await text(driver, '#view-khata h3')), 'Expected · not in balance');
    assert.equal((await pageRows(driver)).expected.length, 1);
    assert.deepEqual(await cards(driver), ['Ravi Kumar will pay you ₹300']);
  });

  test('settle up on −750 proposes money out of 750 as Settlement; saved, the page says "All settled"', async () => {
    await click(driver, '#view-khata [data-action="party-back"]');
    await addParty(driver, 'Meena');
    await saveNewEntry(driver, 'party-got', '750');
    assert.deepEqual(await cards(driver), ['You will pay Meena ₹750']);
    assert.match(await driver.executeScript("return document.querySelector('#view-khata .card-amt').className"), /amt-out/);
    await openSheet(driver, 'party-settle');
    assert.deepEqual([await chosen(driver, 'type'), await fieldValue(driver, 'f-amt'), await chosen(driver, 'cat'),
      await fieldValue(driver, 'f-party')], ['out', '750', 'Settlement', 'Meena']);
    assert.equal(await driver.findElement(By.id('f-khata')).isSelected(), true);
    await saveAndWait(driver);
    assert.deepEqual(await cards(driver), ['All settled ₹0']);
    assert.equal(await hasButton(driver, 'party-settle'), false);
    await click(driver, '#view-khata [data-action="party-back"]');
    assert.deepEqual(await rowNames(driver), ['Ravi Kumar, ₹300 you will get', 'Meena, Settled']);
  });

  test('adding a name the book has, in other case and spacing, opens that party', async () => {
    const before = (await storeRead(driver, 'parties')).length;
    await addParty(driver, '  ravi   KUMAR ');
    await expectHeading(driver, 'Ravi Kumar');
    assert.deepEqual(await cards(driver), ['Ravi Kumar will pay you ₹300']);
    assert.equal((await storeRead(driver, 'parties')).length, before);
    // A blank name and Cancel change nothing and say nothing.
    await click(driver, '#view-khata [data-action="party-back"]');
    await addParty(driver, '   ');
    await click(driver, '#view-khata [data-action="party-add"]');
    await answer(driver, 'Cancel', 'Somebody');
    await expectHeading(driver, 'Parties (udhaar / khata)');
    assert.equal((await storeRead(driver, 'parties')).length, before);
  });

  test('a name like markup shows as typed', async () => {
    await addParty(driver, '<b>Tea</b> & Co');
    await expectHeading(driver, '<b>Tea</b> & Co');
    assert.equal(await driver.executeScript("return document.querySelector('#view-khata h2').children.length"), 0);
    await click(driver, '#view-khata [data-action="party-back"]');
    assert.ok((await rowNames(driver)).includes('<b>Tea</b> & Co, Settled'));
  });

  test('renaming to another party\'s name is refused; the party\'s own name in other case is allowed', async () => {
    await openParty(driver, 'Meena');
    await click(driver, '#view-khata [data-action="party-rename"]');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-title'), 'Rename party');
    assert.equal(await fieldValue(driver, 'a-name'), 'Meena');
    await type(driver, 'a-name', 'RAVI kumar');
    await clickText(driver, '#ask-actions button', 'Save');
    await driver.wait(async () => (await toastText(driver)) !== '', 3000);
    assert.equal(await toastText(driver), 'Another party has that name.');
    await expectHeading(driver, 'Meena');
    assert.ok((await storeRead(driver, 'parties')).some((p) => p.name === 'Meena'));
    for (const [typed, shown] of [['   ', 'Meena'], ['  MEENA  ', 'MEENA'], ['Meena   Stores', 'Meena Stores']]) {
      await click(driver, '#view-khata [data-action="party-rename"]');
      await answer(driver, 'Save', typed);
      await expectHeading(driver, shown, typed);
    }
    const stored = await storeRead(driver, 'parties');
    assert.deepEqual(stored.map((p) => p.name).sort(), ['<b>Tea</b> & Co', 'Meena Stores', 'Ravi Kumar']);
    await click(driver, '#view-khata [data-action="party-back"]');
    assert.deepEqual((await rowNames(driver)).slice(1), ['<b>Tea</b> & Co, Settled', 'Meena Stores, Settled']);
  });

  test('deleting asks with a text that counts the entries, which stay without party and khata', async () => {
    const ravi = (await storeRead(driver, 'parties')).find((p) => p.name === 'Ravi Kumar');
    const kept = (await storeRead(driver, 'entries')).filter((e) => e.partyId === ravi.id);
    await openParty(driver, 'Ravi Kumar');
    await click(driver, '#view-khata [data-action="party-delete"]');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-title'), 'Delete Ravi Kumar?');
    // Three paid entries and one expected.
    assert.equal(await text(driver, '#ask-body p'), 'Their 4 entries stay in your ledger without a party name.');
    await answer(driver, 'Cancel');
    await expectHeading(driver, 'Ravi Kumar');
    await click(driver, '#view-khata [data-action="party-delete"]');
    await answer(driver, 'Delete');
    await expectHeading(driver, 'Parties (udhaar / khata)');
    assert.deepEqual(await rowNames(driver), ['<b>Tea</b> & Co, Settled', 'Meena Stores, Settled']);
    assert.deepEqual(await cards(driver), ['You will get ₹0', 'You will give ₹0']);
    const ids = new Set(kept.map((e) => e.id));
    const entries = (await storeRead(driver, 'entries')).filter((e) => ids.has(e.id));
    assert.equal(entries.length, 4);
    assert.ok(entries.every((e) => e.partyId === null && e.khata === false));
    assert.deepEqual(entries.map((e) => e.amount).sort((a, b) => a - b), kept.map((e) => e.amount).sort((a, b) => a - b));
    assert.equal((await storeRead(driver, 'parties')).some((p) => p.id === ravi.id), false);

    await openParty(driver, '<b>Tea</b> & Co');
    await click(driver, '#view-khata [data-action="party-delete"]');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-body p'), 'This party has no entries.');
    await answer(driver, 'Cancel');
    await clickText(driver, '#view-khata [data-action="party-back"]', 'All parties');
    await openParty(driver, 'Meena Stores');
    await click(driver, '#view-khata [data-action="party-delete"]');
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await text(driver, '#ask-body p'), 'Their 2 entries stay in your ledger without a party name.');
    await answer(driver, 'Cancel');
  });

  test('the Parties tab keeps a party page; another tab closes it', async () => {
    await click(driver, '#tabs [data-view="khata"]');
    await expectHeading(driver, 'Meena Stores');
    await click(driver, '#tabs [data-view="day"]');
    await click(driver, '#tabs [data-view="khata"]');
    await expectHeading(driver, 'Parties (udhaar / khata)');
  });

  test('at 380 px the list and a page fit the window, in both themes', async () => {
    await layOutAt(driver, 380);
    try {
      for (const page of ['list', 'party']) {
        if (page === 'party') await openParty(driver, 'Meena Stores');
        for (const theme of ['light', 'dark']) {
          await driver.executeScript('document.documentElement.dataset.theme = arguments[0]; scrollTo(0, 0)', theme);
          // Colours change with a short transition; the picture waits for its end.
          await driver.sleep(400);
          const overflow = await driver.executeScript(
            'return document.documentElement.scrollWidth - innerWidth');
          assert.ok(overflow <= 0, `${page} ${theme} is ${overflow} px too wide`);
          await screenshot(driver, `parties-${page}-380-${theme}`);
        }
      }
      // The buttons of a page stay whole: none is cut by the window's edge.
      const cut = await driver.executeScript(`return [...document.querySelectorAll('#view-khata button')]
        .filter((b) => b.getBoundingClientRect().right > innerWidth).map((b) => b.textContent.trim())`);
      assert.deepEqual(cut, []);
    } finally {
      await driver.executeScript("document.documentElement.removeAttribute('data-theme')");
      await layOutAt(driver, 1100);
    }
  });
});

describe('parties: a book with 3,000 parties', () => {
  const app = useApp({ waitFor: READY });
  const COUNT = 3000;
  let driver;
  before(async () => {
    driver = app.driver;
    await layOutAt(driver, 1100, 900);
    const parties = [];
    const entries = [];
    for (let i = 0; i < COUNT; i++) {
      const id = `p${String(i).padStart(4, '0')}`;
      parties.push({ id, bookId: 'book-personal', name: `Party ${String(i).padStart(4, '0')}`, createdAt: '2025-01-01T00:00:00.000Z' });
      // Party i gave i rupees, so the largest balances belong to the last parties.
      if (i > 0) {
        entries.push({ id: `e${i}`, bookId: 'book-personal', date: '2025-03-01', type: 'out', amount: i * 100, category: 'Other',
          mode: 'Cash', note: '', partyId: id, khata: true, status: 'paid', createdAt: `2025-03-01T00:00:00.${String(i % 1000).padStart(3, '0')}Z` });
      }
    }
    await storeWrite(driver, 'parties', parties);
    await storeWrite(driver, 'entries', entries);
    await reload(driver, READY);
    await openPartiesTab(driver);
  });

  test('the list is as tall as every row and draws only those near the window, in order', async () => {
    const list = await driver.executeScript(`const list = document.querySelector('#view-khata .party-rows');
      const rows = [...list.children];
      return { height: list.getBoundingClientRect().height, drawn: rows.length,
        first: rows[0].getAttribute('aria-posinset'), size: rows[0].getAttribute('aria-setsize') };`);
    assert.equal(list.height, COUNT * 68 - 8);
    assert.ok(list.drawn > 10 && list.drawn < 60, `${list.drawn} rows drawn`);
    assert.deepEqual([list.first, list.size], ['1', String(COUNT)]);
    assert.deepEqual((await rowNames(driver)).slice(0, 2), ['Party 2999, ₹2,999 you will get', 'Party 2998, ₹2,998 you will get']);
  });

  test('scrolled to the end, the last rows are drawn in their places, the settled party last', async () => {
    await driver.executeScript('scrollTo(0, document.documentElement.scrollHeight)');
    await driver.wait(async () => (await rowNames(driver)).includes('Party 0000, Settled'), 3000);
    const last = await driver.executeScript(`const rows = [...document.querySelectorAll('#view-khata .party-row')];
      const row = rows[rows.length - 1];
      return [row.getAttribute('aria-posinset'), row.getBoundingClientRect().bottom <= innerHeight, rows.length];`);
    assert.deepEqual(last.slice(0, 2), [String(COUNT), true]);
    assert.ok(last[2] < 60);
    const names = await rowNames(driver);
    assert.deepEqual(names.slice(-2), ['Party 0001, ₹1 you will get', 'Party 0000, Settled']);
  });

  test('the keyboard walks on past the drawn rows, and the focused row stays when scrolled away', async () => {
    await driver.executeScript('scrollTo(0, 0)');
    await driver.wait(async () => (await rowNames(driver))[0] === 'Party 2999, ₹2,999 you will get', 3000);
    const drawn = (await rowNames(driver)).length;
    await driver.executeScript("document.querySelector('#view-khata .party-face').focus()");
    for (let i = 0; i < drawn + 5; i++) await driver.actions().sendKeys(Key.TAB).perform();
    const focused = await driver.executeScript('return document.activeElement.getAttribute("aria-label")');
    assert.equal(focused, `Party ${String(2999 - drawn - 5).padStart(4, '0')}, ₹${(2999 - drawn - 5).toLocaleString('en-IN')} you will get`);
    await driver.executeScript('scrollTo(0, document.documentElement.scrollHeight)');
    await driver.wait(async () => (await rowNames(driver)).includes('Party 0000, Settled'), 3000);
    assert.equal(await driver.executeScript('return document.activeElement.getAttribute("aria-label")'), focused);
  });

  test('adding a name any party has opens it, wherever it is in the list', async () => {
    await driver.executeScript('scrollTo(0, 0)');
    await addParty(driver, 'party 1500');
    await expectHeading(driver, 'Party 1500');
    assert.deepEqual(await cards(driver), ['Party 1500 will pay you ₹1,500']);
    assert.equal((await storeRead(driver, 'parties')).length, COUNT);
    assert.equal(await hasButton(driver, 'party-settle'), true);
    for (const theme of ['light', 'dark']) {
      await driver.executeScript('document.documentElement.dataset.theme = arguments[0]', theme);
      await driver.sleep(400);
      await screenshot(driver, `parties-party-1100-${theme}`);
    }
    await click(driver, '#view-khata [data-action="party-back"]');
    for (const theme of ['light', 'dark']) {
      await driver.executeScript('document.documentElement.dataset.theme = arguments[0]', theme);
      await driver.sleep(400);
      await screenshot(driver, `parties-list-1100-${theme}`);
    }
    await driver.executeScript("document.documentElement.removeAttribute('data-theme')");
  });
});
