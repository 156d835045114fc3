// Files in the real window, used as a user uses them: exports with nothing in
// them, the period sheet of a statement, and restoring backups through the
// page's file input (replace, merge, and files that are refused). The store
// is written directly only to set up a device, and read directly to check
// what a restore wrote or left alone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from './harness.js';
import { cancelPrintDialog, cancelSaveDialog, printDialogToFile, saveDialogAnswer, setUserFolders } from './native-dialogs.js';
import { inPage, reload, storeRead, storeWrite, useApp } from './page.js';
import { READY, clearToast, click, clickText, dayFromToday, shown, text, toastText, waitGone } from './ui.js';

const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

/** Waits for the toast and gives its words. */
async function toastSays(driver) {
  await driver.wait(async () => (await toastText(driver)) !== '', 3000);
  return toastText(driver);
}

/** Shows a tab's view. */
async function openTab(driver, key, ready) {
  await click(driver, `#tabs [data-view="${key}"]`);
  await driver.wait(until.elementLocated(By.css(ready)), 3000);
}

/** Presses a button of a view by its action, brought into the middle of the window first. */
async function press(driver, view, action) {
  await clearToast(driver);
  const css = `#view-${view} [data-action="${action}"]`;
  await driver.executeScript('document.querySelector(arguments[0])?.scrollIntoView({ block: "center" })', css);
  await click(driver, css);
}

/** Chooses one of the ask sheet's buttons and waits for the sheet to close. */
async function answer(driver, label) {
  await clickText(driver, '#ask-actions button', label);
  await driver.wait(async () => !(await askOpen(driver)), 3000);
}

const askButtons = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('#ask-actions button')].map((b) => b.textContent)");

describe('exports and statements with nothing to show', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(() => { driver = app.driver; });

  test('an empty month and an empty book say "Nothing to export." and open no dialog', async () => {
    await openTab(driver, 'month', '#view-month [data-action="month-csv"]');
    await press(driver, 'month', 'month-csv');
    assert.equal(await toastSays(driver), 'Nothing to export.');
    await openTab(driver, 'more', '#view-more .panel');
    await press(driver, 'more', 'export-csv');
    assert.equal(await toastSays(driver), 'Nothing to export.');
    await press(driver, 'more', 'export-csv-all');
    assert.equal(await toastSays(driver), 'Nothing to export.');
  });

  test('the period sheet offers the month shown and refuses an empty or backward period', async () => {
    const month = await driver.executeScript(`
      const d = new Date();
      return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), new Date(d.getFullYear(), d.getMonth() + 1, 0).getDate()];`);
    const [year, mm, lastDay] = month;
    const periods = [['', `${year}-${mm}-${lastDay}`], [`${year}-${mm}-02`, `${year}-${mm}-01`], [`${year}-${mm}-01`, '']];
    for (const [from, to] of periods) {
      await press(driver, 'more', 'statement');
      await driver.wait(() => askOpen(driver), 3000);
      assert.equal(await text(driver, '#ask-title'), 'PDF statement');
      assert.equal(await text(driver, '#ask-body p'), 'Opens the print window. Choose Save as PDF there to keep a PDF.');
      assert.deepEqual(await askButtons(driver), ['Open', 'Cancel']);
      assert.deepEqual(await driver.executeScript("return [document.getElementById('st-from').value, document.getElementById('st-to').value]"),
        [`${year}-${mm}-01`, `${year}-${mm}-${lastDay}`]);
      assert.equal(await driver.executeScript('return document.activeElement.id'), 'st-from');
      await driver.executeScript(`
        for (const [id, value] of [['st-from', arguments[0]], ['st-to', arguments[1]]]) {
          const field = document.getElementById(id);
          field.value = value;
          field.dispatchEvent(new Event('input', { bubbles: true }));
        }`, from, to);
      await answer(driver, 'Open');
      assert.equal(await toastSays(driver), 'Pick a valid date range.', `${from} to ${to}`);
    }
    await press(driver, 'more', 'statement');
    await driver.wait(() => askOpen(driver), 3000);
    await answer(driver, 'Cancel');
    assert.equal(await toastText(driver), '');
  });
});

// ---------------------------------------------------------------------------
// Restoring

const NOW = '2025-03-05T20:15:00.123Z';

/** A backup file's object; `change` edits it. */
function backupFile(change = (data) => data) {
  return change({
    app: 'korvane-quillfen',
    format: 1,
    exportedAt: NOW,
    books: [{ id: 'b-shop', name: 'Shop <b>', opening: 10000, createdAt: '2025-01-01T00:00:00.000Z' }],
    entries: [
      { id: 'e-1', bookId: 'b-shop', createdAt: NOW, type: 'in', amount: 50000, category: 'Sales', mode: 'UPI',
        date: '2025-03-05', partyId: 'p-1', khata: true, note: '', status: 'paid' },
      { id: 'e-2', bookId: 'b-shop', createdAt: NOW, type: 'out', amount: 2500, category: 'Food', mode: 'Cash',
        date: '2025-03-06', partyId: null, khata: false, note: 'later', status: 'expected' },
    ],
    categories: [{ id: 'cat-sales', name: 'Sales', kind: 'in', order: 0 }, { id: 'cat-food', name: 'Food', kind: 'out', order: 1 }],
    parties: [{ id: 'p-1', bookId: 'b-shop', name: 'Ravi', createdAt: NOW }],
    settings: { currency: '$', theme: 'dark', activeBookId: 'b-shop', pin: { salt: 'x', hash: 'y' } },
  });
}

describe('restoring a backup through the file input', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  let folder;
  before(async () => {
    driver = app.driver;
    folder = mkdtempSync(join(tmpdir(), 'quillfen-restore-'));
    // The device already holds a book of its own with one entry.
    await storeWrite(driver, 'entries', [{ id: 'e-home', bookId: 'book-personal', createdAt: NOW, type: 'out', amount: 700,
      category: 'Food', mode: 'Cash', date: '2025-02-01', partyId: null, khata: false, note: '' }]);
    await reload(driver, READY);
  });

  /** Writes a file into the test's folder and gives its path. */
  function file(name, contents) {
    const path = join(folder, name);
    writeFileSync(path, typeof contents === 'string' ? contents : JSON.stringify(contents, null, 1));
    return path;
  }

  /**
   * Presses "Restore from backup…" and picks `path` in the file input it
   * opens. Under WebDriver, WebKit answers a chooser that the page opens by
   * itself with a cancel at once, since no file was named for it; so the
   * chooser is held back here and the file is named on the input, as the
   * user would pick it in the Open dialog.
   */
  async function restoreFrom(path) {
    await inPage(driver, `
      const click = HTMLInputElement.prototype.click;
      HTMLInputElement.prototype.click = function () {
        if (this.type !== 'file') click.call(this);
        else HTMLInputElement.prototype.click = click;
      };`);
    await press(driver, 'more', 'restore');
    const input = await driver.wait(until.elementLocated(By.css('input[type=file]')), 3000);
    assert.equal(await input.getAttribute('accept'), '.json,application/json');
    await input.sendKeys(path);
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await driver.findElements(By.css('input[type=file]')).then((list) => list.length), 0);
  }

  const everything = async () => Object.fromEntries(await Promise.all(
    ['books', 'entries', 'categories', 'parties', 'settings'].map(async (store) => [store, await storeRead(driver, store)])));

  test('the Restore sheet says what the file holds; cancelling it changes nothing', async () => {
    await click(driver, '#tabs [data-view="more"]');
    const before = await everything();
    await restoreFrom(file('quillfen-backup-06-03-2025.json', backupFile()));
    assert.equal(await text(driver, '#ask-title'), 'Restore backup');
    assert.deepEqual(await driver.executeScript("return [...document.querySelectorAll('#ask-body p')].map((p) => p.innerText)"), [
      'File: quillfen-backup-06-03-2025.json\n1 book, 2 entries, saved 05-03-2025.',
      "Replace removes what is on this device now and loads the backup. Merge keeps current entries and adds the backup's.",
    ]);
    assert.deepEqual(await askButtons(driver), ['Replace', 'Merge', 'Cancel']);
    assert.equal(await driver.executeScript('return document.activeElement.textContent'), 'Replace');
    await answer(driver, 'Cancel');
    assert.deepEqual(await everything(), before);
  });

  test('merge adds the backup to what the device holds and takes its display settings', async () => {
    await restoreFrom(file('merge.json', backupFile()));
    await answer(driver, 'Merge');
    assert.equal(await toastSays(driver), 'Backup restored.');
    const all = await everything();
    assert.deepEqual(all.books.map((b) => b.id).sort(), ['b-shop', 'book-personal']);
    assert.deepEqual(all.entries.map((e) => e.id).sort(), ['e-1', 'e-2', 'e-home']);
    assert.deepEqual(all.settings.filter((row) => row.key !== 'lastMode').map((row) => row.key).sort(),
      ['activeBookId', 'currency', 'theme']);
    // The restored book opens, in the restored currency and theme; it was begun before the device's own.
    assert.equal(await driver.executeScript('return document.documentElement.dataset.theme'), 'dark');
    assert.deepEqual(await driver.executeScript(`
      return [...document.querySelectorAll('#view-more .book-row')].map((row) => row.querySelector('b').textContent + '|' + (row.querySelector('.tag')?.textContent ?? ''))`),
    ['Shop <b>|open', 'Personal|']);
    assert.equal(await driver.executeScript("return document.getElementById('book-select').selectedOptions[0].textContent"), 'Shop <b>');
    await click(driver, '#tabs [data-view="day"]');
    await driver.executeScript("document.getElementById('day-input').value = '2025-03-05'; document.getElementById('day-input').dispatchEvent(new Event('change', { bubbles: true }))");
    await driver.wait(async () => (await text(driver, '.day-date')) === '05-03-2025', 3000);
    assert.match(await text(driver, '#view-day .day-cards'), /\$100[\s\S]*\$500[\s\S]*\$600/);
  });

  test('replace leaves exactly the backup\'s records and keeps the device\'s other settings', async () => {
    await storeWrite(driver, 'settings', [{ key: 'lastMode', value: { in: 'UPI', out: 'Bank' } }]);
    await click(driver, '#tabs [data-view="more"]');
    await restoreFrom(file('replace.json', backupFile((d) => ({ ...d, settings: { currency: '€' } }))));
    await answer(driver, 'Replace');
    assert.equal(await toastSays(driver), 'Backup restored.');
    const all = await everything();
    assert.deepEqual(all.books.map((b) => b.id), ['b-shop']);
    assert.deepEqual(all.entries.map((e) => e.id), ['e-1', 'e-2']);
    assert.ok(all.entries.every((e) => e.updatedAt > NOW));
    assert.deepEqual(all.settings.find((row) => row.key === 'lastMode').value, { in: 'UPI', out: 'Bank' });
    assert.equal(all.settings.find((row) => row.key === 'pin'), undefined);
    assert.equal(all.settings.find((row) => row.key === 'currency').value, '€');
    assert.deepEqual(await driver.executeScript("return [...document.getElementById('book-select').options].map((o) => o.textContent)"),
      ['Shop <b>', '+ New book…']);
  });

  test('a large restore counts its entries in the open sheet while the page stays responsive', async () => {
    const total = 30000;
    const entries = Array.from({ length: total }, (_, i) => ({
      id: `big-${String(i).padStart(5, '0')}`, bookId: 'b-shop', createdAt: NOW, type: i % 2 ? 'in' : 'out', amount: 100 + i,
      category: 'Sales', mode: 'Cash', date: '2025-03-05', partyId: null, khata: false, note: '', status: 'paid',
    }));
    await restoreFrom(file('big.json', backupFile((d) => ({ ...d, entries }))));
    await answer(driver, 'Replace');
    const line = () => driver.executeScript("return document.querySelector('.restore-dlg .restore-progress')?.textContent ?? null");
    // Part of the way: neither nothing nor everything written yet.
    const midway = /^Restoring… ([1-9][0-9]?,[0-9]{3}|[1-9][0-9]{0,2}) of 30,000 entries$/;
    await driver.wait(async () => midway.test((await line()) ?? ''), 20000);
    assert.equal(await driver.executeScript("return document.querySelector('.restore-dlg').open"), true);
    // Escape does not take the sheet away while the store writes.
    await driver.findElement(By.css('.restore-dlg')).sendKeys('\uE00C');
    assert.notEqual(await line(), null);
    await driver.wait(async () => (await toastText(driver)) === 'Backup restored.', 60000);
    assert.equal(await line(), null);
    assert.equal((await storeRead(driver, 'entries')).length, total);
  });

  test('a file that is refused shows "Could not restore" with its reason and changes nothing', async () => {
    const before = await everything();
    const refused = [
      ['not-json.json', '{"app": "korvane-quillfen", oops', /^JSON Parse error/],
      ['other.json', { app: 'other' }, /^This is not a Quillfen backup file\.$/],
      ['newer.json', backupFile((d) => ({ ...d, format: 2 })), /^This backup is from a newer version\. Update the app first\.$/],
      ['no-parties.json', backupFile(({ parties, ...rest }) => rest), /^Backup is damaged \(parties missing\)\.$/],
      ['bad-entry.json', backupFile((d) => ({ ...d, entries: [{ ...d.entries[0], amount: 12.5 }] })),
        /^Backup is damaged \(an entry is not valid\)\.$/],
      ['no-books.json', backupFile((d) => ({ ...d, books: [] })), /^Backup has no books\.$/],
    ];
    for (const [name, contents, message] of refused) {
      await restoreFrom(file(name, contents));
      assert.equal(await text(driver, '#ask-title'), 'Could not restore', name);
      assert.match(await text(driver, '#ask-body'), message, name);
      assert.deepEqual(await askButtons(driver), ['OK']);
      await answer(driver, 'OK');
    }
    assert.deepEqual(await everything(), before);
    assert.equal(await toastText(driver), '');
  });
});

// ---------------------------------------------------------------------------
// Saving through the Save dialog

describe('saving exports and backups through the Save dialog', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  let folder;
  const today = dayFromToday(0);
  const made = (i) => `2025-01-01T00:00:${String(i).padStart(2, '0')}.000Z`;
  before(async () => {
    driver = app.driver;
    folder = mkdtempSync(join(tmpdir(), 'quillfen-save-'));
    await storeWrite(driver, 'books', [{ id: 'b-stall', name: 'Stall', opening: 0, createdAt: made(0) }]);
    await storeWrite(driver, 'parties', [{ id: 'p-ravi', bookId: 'book-personal', name: 'Ravi, "RK"', createdAt: made(0) }]);
    const entry = (id, fields) => ({ id, bookId: 'book-personal', createdAt: made(1), type: 'out', amount: 100, category: 'Food',
      mode: 'Cash', date: '2025-03-01', partyId: null, khata: false, note: '', status: 'paid', ...fields });
    // Fifteen paid entries bring the backup banner.
    const plain = Array.from({ length: 12 }, (_, i) => entry(`e-${i}`, { date: '2025-03-02', createdAt: made(10 + i), amount: 100 + i }));
    await storeWrite(driver, 'entries', [
      ...plain,
      entry('e-formula', { note: '=SUM(A1:A3)', type: 'in', amount: 123450, category: 'Sales', mode: 'UPI' }),
      entry('e-party', { date: '2025-02-28', partyId: 'p-ravi', khata: true, note: 'tea, snacks', amount: 5 }),
      entry('e-today', { date: today, amount: 100000000 }),
      entry('e-expected', { status: 'expected', date: '2025-04-01' }),
      entry('e-stall', { bookId: 'b-stall', date: '2025-01-15', type: 'in', amount: 700 }),
    ]);
    await reload(driver, READY);
  });

  const todayRow = `${shown(today)},Personal,Out,1000000.00,Food,Cash,,`;

  test('"Export CSV (this book)" writes the book\'s paid entries in book order and counts them', async () => {
    await click(driver, '#tabs [data-view="more"]');
    await press(driver, 'more', 'export-csv');
    const path = join(folder, 'personal.csv');
    await saveDialogAnswer(path);
    assert.equal(await toastSays(driver), 'Exported 15 entries.');
    const rows = [
      '28-02-2025,Personal,Out,0.05,Food,Cash,"Ravi, ""RK""","tea, snacks"',
      "01-03-2025,Personal,In,1234.50,Sales,UPI,,'=SUM(A1:A3)",
      ...Array.from({ length: 12 }, (_, i) => `02-03-2025,Personal,Out,${(1 + i / 100).toFixed(2)},Food,Cash,,`),
      todayRow,
    ];
    const bytes = readFileSync(path);
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    assert.equal(bytes.toString('utf8'), `\uFEFFDate,Book,Type,Amount,Category,Payment mode,Party,Note\r\n${rows.join('\r\n')}\r\n`);
  });

  test('cancelling the Save dialog writes nothing and says nothing', async () => {
    const before = readdirSync(folder);
    await press(driver, 'more', 'export-csv-all');
    await cancelSaveDialog();
    await press(driver, 'more', 'backup');
    await cancelSaveDialog();
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await toastText(driver), '');
    assert.deepEqual(readdirSync(folder), before);
    assert.equal(await storeRead(driver, 'settings', 'lastBackup'), null);
  });

  test('"Export CSV (all books)" holds every entry of every book, expected ones too, by date', async () => {
    await press(driver, 'more', 'export-csv-all');
    const path = join(folder, 'all.csv');
    await saveDialogAnswer(path);
    assert.equal(await toastSays(driver), 'Exported 17 entries.');
    const lines = readFileSync(path, 'utf8').split('\r\n');
    assert.equal(lines.length, 19);
    assert.equal(lines[1], '15-01-2025,Stall,In,7.00,Food,Cash,,');
    assert.equal(lines[2], '28-02-2025,Personal,Out,0.05,Food,Cash,"Ravi, ""RK""","tea, snacks"');
    const expectedRow = '01-04-2025,Personal,Out,1.00,Food,Cash,,';
    assert.deepEqual(lines.slice(16, 18), today < '2025-04-01' ? [todayRow, expectedRow] : [expectedRow, todayRow]);
    assert.equal(lines[18], '');
  });

  test('the Month view\'s CSV holds that month\'s paid entries, the Search view\'s its results oldest first', async () => {
    const [year, month] = await driver.executeScript('const d = new Date(); return [d.getFullYear(), d.getMonth() + 1]');
    await click(driver, '#tabs [data-view="month"]');
    for (let i = (year * 12 + month) - (2025 * 12 + 3); i > 0; i--) await click(driver, '[data-action="month-prev"]');
    await driver.wait(async () => (await text(driver, '#view-month .day-date')) === 'March 2025', 3000);
    await press(driver, 'month', 'month-csv');
    await saveDialogAnswer(join(folder, 'march.csv'));
    assert.equal(await toastSays(driver), 'Exported 13 entries.');
    const march = readFileSync(join(folder, 'march.csv'), 'utf8').split('\r\n');
    assert.deepEqual([march.length, march[1], march[13]], [15, "01-03-2025,Personal,In,1234.50,Sales,UPI,,'=SUM(A1:A3)",
      '02-03-2025,Personal,Out,1.11,Food,Cash,,']);

    await click(driver, '#tabs [data-view="search"]');
    const words = await driver.wait(until.elementLocated(By.css('#search-form [name="q"]')), 3000);
    await words.sendKeys('food 2025');
    await driver.wait(async () => (await text(driver, '#search-out b')) === '13 entries', 3000);
    await press(driver, 'search', 'search-csv');
    await saveDialogAnswer(join(folder, 'search.csv'));
    assert.equal(await toastSays(driver), 'Exported 13 entries.');
    const found = readFileSync(join(folder, 'search.csv'), 'utf8').split('\r\n');
    assert.deepEqual([found.length, found[1], found[2], found[13]], [15,
      '28-02-2025,Personal,Out,0.05,Food,Cash,"Ravi, ""RK""","tea, snacks"', '02-03-2025,Personal,Out,1.00,Food,Cash,,',
      '02-03-2025,Personal,Out,1.11,Food,Cash,,']);
    await words.clear();
  });

  test('the backup banner\'s "Download backup" writes the whole ledger, without the PIN, and the banner goes', async () => {
    await storeWrite(driver, 'settings', [{ key: 'pin', value: { salt: 's', hash: 'h' } }, { key: 'theme', value: 'light' }]);
    await click(driver, '#tabs [data-view="day"]');
    await driver.wait(until.elementLocated(By.css('.banner.backup')), 3000);
    await clearToast(driver);
    await clickText(driver, '.banner.backup button', 'Download backup');
    const path = join(folder, 'backup.json');
    await saveDialogAnswer(path);
    assert.equal(await toastSays(driver), 'Backup saved (17 entries). Keep the file somewhere safe, e.g. Google Drive.');
    await waitGone(driver, '.banner.backup');
    assert.deepEqual(await storeRead(driver, 'settings', 'lastBackup'), { key: 'lastBackup', value: today });

    const saved = readFileSync(path, 'utf8');
    const backup = JSON.parse(saved);
    assert.deepEqual(Object.keys(backup), ['app', 'format', 'exportedAt', 'books', 'entries', 'categories', 'parties', 'settings']);
    assert.deepEqual([backup.app, backup.format, backup.books.length, backup.entries.length, backup.parties.length,
      backup.categories.length], ['korvane-quillfen', 1, 2, 17, 1, 12]);
    assert.deepEqual(backup.settings, { activeBookId: 'book-personal', theme: 'light' });
    assert.ok(saved.startsWith('{\n "app": "korvane-quillfen",\n "format": 1,\n "exportedAt": "'));
    assert.ok(saved.endsWith('\n}'));

    await click(driver, '#tabs [data-view="more"]');
    assert.match(await text(driver, '#view-more .btn-grid + .hint'), new RegExp(`^Last backup: ${shown(today)}\\.`));
  });
});

// ---------------------------------------------------------------------------
// Printing statements

/** What the print area holds: the statement's title, subtitle up to the day, summary and rows. */
const printArea = (driver) => driver.executeScript(`
  const area = document.getElementById('print-area');
  const cells = (row) => [...row.cells].map((cell) => cell.textContent);
  const rows = [...area.querySelectorAll('.st-tab tbody tr')];
  return {
    title: area.querySelector('h1').textContent,
    sub: area.querySelector('.st-sub').textContent.split(' · Printed')[0],
    sums: cells(area.querySelector('.st-sum tbody tr')),
    dates: rows.map((row) => row.cells[0].textContent),
    balances: rows.map((row) => row.cells[5]?.textContent ?? ''),
  };`);

/** Presses a view's print button, cancels the print dialog and gives what the print area then holds. */
async function cancelledPrint(driver, view, action) {
  await press(driver, view, action);
  await cancelPrintDialog();
  return printArea(driver);
}

describe('printing statements through the print dialog', () => {
  let app;
  let driver;
  let profile;
  let documents;
  const today = dayFromToday(0);
  before(async () => {
    profile = makeProfile();
    documents = join(profile.root, 'Documents');
    mkdirSync(documents);
    setUserFolders(profile, { documents });
    app = await startApp(profile, { waitFor: READY });
    driver = app.driver;
    const made = '2025-01-01T00:00:00.000Z';
    await storeWrite(driver, 'books', [{ id: 'book-personal', name: 'Shop & <Co>', opening: 100000, createdAt: made }]);
    await storeWrite(driver, 'parties', [{ id: 'p-ravi', bookId: 'book-personal', name: 'Ravi', createdAt: made },
      { id: 'p-asha', bookId: 'book-personal', name: 'Asha', createdAt: made }]);
    const entry = (id, fields) => ({ id, bookId: 'book-personal', createdAt: made, type: 'out', amount: 100, category: 'Food',
      mode: 'Cash', partyId: null, khata: false, note: '', status: 'paid', ...fields });
    await storeWrite(driver, 'entries', [
      entry('before', { date: '2025-02-10', type: 'in', amount: 50000, category: 'Sales' }),
      entry('first', { date: '2025-03-03', amount: 200050, partyId: 'p-ravi', khata: true, note: '<b>bold</b> & "q"' }),
      entry('second', { date: '2025-03-05', type: 'in', amount: 30000, category: 'Sales', mode: 'UPI' }),
      entry('last', { date: '2025-03-31', note: 'last day' }),
      entry('after', { date: '2025-04-01', type: 'in', amount: 99900 }),
      entry('expected', { date: '2025-03-20', status: 'expected', amount: 777700, partyId: 'p-asha' }),
      entry('ravi-no-khata', { date: '2025-04-02', type: 'in', amount: 2500, partyId: 'p-ravi', category: 'Sales' }),
    ]);
    await reload(driver, READY);
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

  test('a period\'s statement prints to PDF with its title, opening, running balance and notes as text', async () => {
    await click(driver, '#tabs [data-view="more"]');
    await press(driver, 'more', 'statement');
    await driver.wait(() => askOpen(driver), 3000);
    await driver.executeScript(`
      document.getElementById('st-from').value = '2025-03-01';
      document.getElementById('st-to').value = '2025-03-31';`);
    await answer(driver, 'Open');
    await printDialogToFile();
    const pdf = join(documents, 'output.pdf');
    await driver.wait(() => existsSync(pdf) && readFileSync(pdf).includes('%%EOF'), 10000);
    const printed = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    // pdftotext sets apart the glyphs of figures of equal width: "− ₹ 500.50".
    const words = printed.replace(/\s+/g, ' ').replace(/([−₹]) /g, '$1');
    for (const part of [
      'Statement 01-03-2025 to 31-03-2025',
      `Shop & <Co> · 3 entries · Printed ${shown(today)}`,
      'Opening Money in Money out Closing ₹1,500 ₹300 ₹2,001.50 −₹201.50',
      'Date Details Mode In Out Balance',
      '03-03-2025 Food Cash ₹2,000.50 −₹500.50 Ravi · <b>bold</b> & "q"',
      '05-03-2025 Sales UPI ₹300 −₹200.50',
      '31-03-2025 Food Cash ₹1 −₹201.50 last day',
      '3 entries · Made with Quillfen (',
    ]) assert.ok(words.includes(part), `${part}\n--- in ---\n${printed}`);
    // Only the statement prints: nothing of the window around it.
    for (const absent of ['Export & backup', 'Restore from backup', '₹7,777', '₹999']) assert.ok(!words.includes(absent), absent);
    assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /Page size:\s+595(\.\d+)? x 842(\.\d+)? pts \(A4\)/);
    assert.equal(await toastText(driver), '');
  });

  test('cancelling the print dialog shows nothing and leaves the new statement in the print area, also of an empty month', async () => {
    const [year, month] = await driver.executeScript('const d = new Date(); return [d.getFullYear(), d.getMonth() + 1]');
    await click(driver, '#tabs [data-view="month"]');
    for (let i = (year * 12 + month) - (2025 * 12 + 2); i > 0; i--) await click(driver, '[data-action="month-prev"]');
    await driver.wait(async () => (await text(driver, '#view-month .day-date')) === 'February 2025', 3000);
    assert.deepEqual(await cancelledPrint(driver, 'month', 'month-print'), {
      title: 'Statement 01-02-2025 to 28-02-2025',
      sub: 'Shop & <Co> · 1 entry',
      sums: ['₹1,000', '₹500', '₹0', '₹1,500'],
      dates: ['10-02-2025'],
      balances: ['₹1,500'],
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await toastText(driver), '');
    assert.equal(await driver.executeScript("return getComputedStyle(document.getElementById('print-area')).display"), 'none');

    // A month without entries still prints: its opening is its closing.
    await click(driver, '[data-action="month-prev"]');
    await driver.wait(async () => (await text(driver, '#view-month .day-date')) === 'January 2025', 3000);
    assert.deepEqual(await cancelledPrint(driver, 'month', 'month-print'), {
      title: 'Statement 01-01-2025 to 31-01-2025',
      sub: 'Shop & <Co> · 0 entries',
      sums: ['₹1,000', '₹0', '₹0', '₹1,000'],
      dates: ['No entries in this period.'],
      balances: [''],
    });
    assert.match(await text(driver, '#print-area .st-foot'), /^0 entries · Made with Quillfen \(/);
    assert.equal(await toastText(driver), '');
  });

  test('a search\'s statement lists its results oldest first from an opening of 0', async () => {
    await click(driver, '#tabs [data-view="search"]');
    const words = await driver.wait(until.elementLocated(By.css('#search-form [name="q"]')), 3000);
    await words.sendKeys('03-2025');
    await driver.wait(async () => (await text(driver, '#search-out b')) === '3 entries', 3000);
    assert.deepEqual(await cancelledPrint(driver, 'search', 'search-print'), {
      title: 'Search results',
      sub: 'Shop & <Co> · 3 entries',
      sums: ['₹0', '₹300', '₹2,001.50', '−₹1,701.50'],
      dates: ['03-03-2025', '05-03-2025', '31-03-2025'],
      balances: ['−₹2,000.50', '−₹1,700.50', '−₹1,701.50'],
    });
    await words.clear();
  });
  test('a party\'s statement lists its paid entries, kept on its balance or not, from 0; without any it cannot print', async () => {
    await click(driver, '#tabs [data-view="khata"]');
    await click(driver, '.party-row[data-id="p-ravi"] .row-face');
    assert.deepEqual(await cancelledPrint(driver, 'khata', 'party-print'), {
      title: 'Party statement: Ravi',
      sub: 'Shop & <Co> · 2 entries',
      sums: ['₹0', '₹25', '₹2,000.50', '−₹1,975.50'],
      dates: ['03-03-2025', '02-04-2025'],
      balances: ['−₹2,000.50', '−₹1,975.50'],
    });
    await click(driver, '[data-action="party-back"]');
    await click(driver, '.party-row[data-id="p-asha"] .row-face');
    const statement = await driver.wait(until.elementLocated(By.css('#view-khata [data-action="party-print"]')), 3000);
    assert.deepEqual([await statement.getText(), await statement.isEnabled()], ['Statement', false]);
  });
});

describe('a big book just opened', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  let folder;
  const total = 15000;
  before(async () => {
    driver = app.driver;
    folder = mkdtempSync(join(tmpdir(), 'quillfen-big-'));
    const entries = Array.from({ length: total }, (_, i) => ({
      id: `big-${String(i).padStart(5, '0')}`, bookId: 'book-personal', createdAt: '2025-01-01T00:00:00.000Z', type: 'in',
      amount: 100, category: 'Sales', mode: 'Cash', date: `2024-${String(1 + (i % 12)).padStart(2, '0')}-15`, partyId: null,
      khata: false, note: '', status: 'paid',
    }));
    for (let i = 0; i < total; i += 5000) await storeWrite(driver, 'entries', entries.slice(i, i + 5000));
    // The first start after the entries came makes the book's daily sums; the next opens the book from them.
    await reload(driver, READY);
    await driver.wait(async () => (await storeRead(driver, 'daysums', 'book-personal')) !== null, 30000);
  });

  test('exports the whole book even when asked before its full lists are read', async () => {
    await reload(driver, READY);
    // The view is drawn again when the lists arrive, under the pointer; the
    // clicks are made in one step each so that they reach what is shown.
    await driver.executeScript(`document.querySelector('#tabs [data-view="more"]').click();
      document.querySelector('#view-more [data-action="export-csv"]').click();`);
    const path = join(folder, 'big.csv');
    await saveDialogAnswer(path);
    assert.equal(await toastSays(driver), `Exported ${total} entries.`);
    assert.equal(readFileSync(path, 'utf8').split('\r\n').length, total + 2);
  });
});
