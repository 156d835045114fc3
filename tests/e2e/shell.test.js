// The page shell in the real window: first start, the open book, tabs, the
// ask sheet, the toast, the keyboard shortcuts, the theme and the layout by
// window width. The tests act through the screen where the shell offers a
// control, and reach into the page's own modules only where no view exists
// yet to trigger the behaviour (a confirmation, a toast, a shortcut's target).
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { inPage, reload, storeRead, storeWrite, useApp } from './page.js';
import { click, layOutAt, waitGone } from './ui.js';

const READY = '#book-select option';

const pickerOptions = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('#book-select option')].map((o) => o.textContent)");
const pickerChoice = (driver) => driver.executeScript(
  "const s = document.getElementById('book-select'); return s.options[s.selectedIndex].textContent");
const shownViews = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('main > section')].filter((s) => !s.hidden).map((s) => s.id)");
const currentTabs = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('#tabs [aria-current=page]')].map((t) => t.textContent.trim())");
const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

async function clickTab(driver, label) {
  const tabs = await driver.findElements(By.css('#tabs .tab'));
  for (const tab of tabs) {
    if ((await tab.getText()).trim() === label) return tab.click();
  }
  throw new Error(`no tab ${label}`);
}

async function chooseNewBook(driver) {
  await driver.findElement(By.css('#book-select')).sendKeys('+');
  await driver.wait(() => askOpen(driver), 3000);
}

async function typeBookName(driver, name) {
  const field = await driver.findElement(By.id('a-name'));
  await field.sendKeys(name);
  return field;
}

const toastText = (driver) => driver.executeScript("return document.getElementById('toast').textContent");

describe('first start', () => {
  const app = useApp({ waitFor: READY });

  test('a first start seeds Personal and the twelve categories and opens on the Day tab', async () => {
    const { driver } = app;
    assert.deepEqual(await pickerOptions(driver), ['Personal', '+ New book…']);
    assert.equal(await pickerChoice(driver), 'Personal');
    assert.deepEqual(await shownViews(driver), ['view-day']);
    assert.deepEqual(await currentTabs(driver), ['Day']);
    const names = (await storeRead(driver, 'categories')).sort((a, b) => a.order - b.order).map((c) => c.name);
    assert.deepEqual(names, ['Sales', 'Food', 'Salary', 'Travel', 'Fuel', 'Purchase', 'Bills', 'Rent',
      'Mobile/Internet', 'Medical', 'Settlement', 'Other']);
    assert.equal(await driver.executeScript("return document.documentElement.classList.contains('desktop-app')"), true);
    assert.equal(await driver.findElement(By.id('install-btn')).isDisplayed(), false);
  });

  test('a stored open book that was deleted gives way to the oldest book, and the setting stays', async () => {
    const { driver } = app;
    await storeWrite(driver, 'books', [
      { id: 'old', name: 'Older', opening: 0, createdAt: '2020-01-01T00:00:00.000Z' },
      { id: 'new', name: 'Newer', opening: 0, createdAt: '2030-01-01T00:00:00.000Z' },
    ]);
    await storeWrite(driver, 'settings', [{ key: 'activeBookId', value: 'gone' }]);
    await reload(driver, READY);
    assert.deepEqual(await pickerOptions(driver), ['Older', 'Personal', 'Newer', '+ New book…']);
    assert.equal(await pickerChoice(driver), 'Older');
    assert.deepEqual(await storeRead(driver, 'settings', 'activeBookId'), { key: 'activeBookId', value: 'gone' });
  });

  test('records lacking their name, creation time, order or date still load and draw', async () => {
    const { driver } = app;
    const today = await driver.executeScript(
      "const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, '0')).join('-')");
    await storeWrite(driver, 'books', [{ id: 'stray', name: null }]);
    await storeWrite(driver, 'categories', [{ id: 'c-stray', kind: 'out' }, { id: 'c-null', name: null, order: null }]);
    await storeWrite(driver, 'parties', [{ id: 'p-stray', bookId: 'stray' }]);
    await storeWrite(driver, 'entries', [
      { id: 'e-stray', bookId: 'stray', type: 'out', amount: 500, date: today, partyId: 'p-stray' },
      { id: 'e-undated', bookId: 'stray', type: 'in', amount: 700 },
    ]);
    await storeWrite(driver, 'settings', [{ key: 'activeBookId', value: 'stray' }]);
    await reload(driver, READY);
    assert.deepEqual(await pickerOptions(driver), ['', 'Older', 'Personal', 'Newer', '+ New book…']);
    assert.equal(await driver.executeScript("return document.getElementById('book-select').value"), 'stray');
    assert.equal(await driver.findElements(By.css('#view-day .entry-row[data-id="e-stray"]')).then((rows) => rows.length), 1);
  });

  test('each tab shows its own view and alone is marked as the current page', async () => {
    const { driver } = app;
    const cases = [['Month', 'view-month'], ['Search', 'view-search'], ['Parties', 'view-khata'],
      ['More', 'view-more'], ['Day', 'view-day']];
    for (const [label, view] of cases) {
      await clickTab(driver, label);
      assert.deepEqual(await shownViews(driver), [view], label);
      assert.deepEqual(await currentTabs(driver), [label], label);
    }
  });
});

describe('ask sheet, toast and shortcuts', () => {
  const app = useApp({ waitFor: READY });

  test('Enter in a field of the ask sheet chooses the main action', async () => {
    const { driver } = app;
    await chooseNewBook(driver);
    await typeBookName(driver, 'Shop' + Key.ENTER);
    await driver.wait(async () => (await pickerChoice(driver)) === 'Shop', 3000);
    assert.equal(await askOpen(driver), false);
    assert.deepEqual(await pickerOptions(driver), ['Personal', 'Shop', '+ New book…']);
    assert.equal(await pickerChoice(driver), 'Shop');
    assert.match(await toastText(driver), /^Book "Shop" created and opened\./);
  });

  test('Escape and a click beside the sheet dismiss it with nothing made', async () => {
    const { driver } = app;
    await chooseNewBook(driver);
    await typeBookName(driver, 'Escaped');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.wait(async () => !(await askOpen(driver)), 3000);

    await chooseNewBook(driver);
    await typeBookName(driver, 'Beside');
    await driver.actions().move({ x: 4, y: 200 }).click().perform();
    await driver.wait(async () => !(await askOpen(driver)), 3000);
    assert.deepEqual(await pickerOptions(driver), ['Personal', 'Shop', '+ New book…']);
  });

  test('a confirmation confirms on Enter right away and counts Escape as Cancel', async () => {
    const { driver } = app;
    const start = () => driver.executeScript(`
      window.answer = 'pending';
      import('/js/ui/sheets.js').then((m) => m.confirmAsk('Delete it?', 'It goes.')).then((yes) => { window.answer = yes; });`);
    const answer = async () => {
      await driver.wait(async () => (await driver.executeScript('return window.answer')) !== 'pending', 3000);
      return driver.executeScript('return window.answer');
    };
    await start();
    await driver.wait(() => askOpen(driver), 3000);
    assert.equal(await driver.executeScript('return document.activeElement.textContent'), 'Delete');
    await driver.actions().sendKeys(Key.ENTER).perform();
    assert.equal(await answer(), true);
    await start();
    await driver.wait(() => askOpen(driver), 3000);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.equal(await answer(), false);
  });

  test('a second toast replaces the first together with its Undo', async () => {
    const { driver } = app;
    await driver.executeScript(`
      window.undone = 0;
      import('/js/ui/toast.js').then((m) => {
        m.toast('Deleted one', { action: 'Undo', onAction: () => { window.undone += 1; } });
        window.shown = true;
      });`);
    await driver.wait(() => driver.executeScript('return window.shown === true'), 3000);
    const undo = await driver.findElement(By.xpath("//div[@id='toast']//button[.='Undo']"));
    assert.equal(await undo.isDisplayed(), true);
    await driver.executeScript("import('/js/ui/toast.js').then((m) => { m.toast('Saved'); window.second = true; })");
    await driver.wait(() => driver.executeScript('return window.second === true'), 3000);
    assert.equal(await toastText(driver), 'Saved×');
    assert.equal((await driver.findElements(By.xpath("//div[@id='toast']//button[.='Undo']"))).length, 0);
    assert.equal(await driver.executeScript('return window.undone'), 0);
    await driver.findElement(By.css('#toast [aria-label="Dismiss"]')).click();
    assert.equal(await driver.findElement(By.id('toast')).isDisplayed(), false);
  });

  test('"+" and "-" open the entry sheet, also from the day picker, but not while typing in a field', async () => {
    const { driver } = app;
    const entrySheet = () => driver.executeScript(
      "const d = document.getElementById('entry-dlg'); return d.open ? document.getElementById('entry-title').textContent : null");
    const opens = (title) => driver.wait(async () => (await entrySheet()) === title, 3000, `sheet ${title}`);
    const closeSheet = async () => {
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await driver.wait(async () => (await entrySheet()) === null, 3000);
    };
    // A text field in a view, as the search box is.
    await driver.executeScript(`const field = document.createElement('input');
      field.id = 'probe'; document.getElementById('view-day').append(field);`);
    await driver.findElement(By.id('probe')).sendKeys('12+3-1');
    assert.equal(await driver.findElement(By.id('probe')).getAttribute('value'), '12+3-1');
    assert.equal(await entrySheet(), null);

    await driver.executeScript('document.activeElement.blur()');
    await driver.actions().sendKeys('+').perform();
    await opens('Money in');
    await closeSheet();
    await driver.actions().sendKeys('-').perform();
    await opens('Money out');
    await closeSheet();
    await driver.executeScript("document.getElementById('day-input').focus()");
    await driver.actions().sendKeys('=').perform();
    await opens('Money in');
    await closeSheet();
  });

  test('a book named like markup shows as that text in the book picker', async () => {
    const { driver } = app;
    const name = '<img src=x onerror=alert(1)>';
    await chooseNewBook(driver);
    await typeBookName(driver, name + Key.ENTER);
    await driver.wait(async () => (await pickerChoice(driver)) === name, 3000);
    assert.equal(await driver.executeScript("return document.querySelectorAll('img[src=x]').length"), 0);
  });
});

describe('entry rows slide open', () => {
  const app = useApp({ waitFor: READY });
  before(async () => {
    // Two rows drawn the way the entry lists draw them, with stand-in actions.
    await inPage(app.driver, `
      const { ACTIONS } = await import('/js/ui/shell.js');
      window.ran = [];
      ACTIONS.edit = (control) => window.ran.push('edit ' + control.dataset.id);
      ACTIONS.delete = (control) => window.ran.push('delete ' + control.dataset.id);
      document.getElementById('view-day').innerHTML = ['a', 'b'].map((id) => \`
        <ul class="rows"><li class="entry-row" data-id="\${id}">
          <button class="row-face entry-face" data-action="edit" data-id="\${id}">Food \${id}</button>
          <button class="entry-del" data-action="delete" data-id="\${id}" tabindex="-1">Delete</button>
        </li></ul>\`).join('');`);
  });

  const face = (driver, id) => driver.findElement(By.css(`.entry-row[data-id="${id}"] .entry-face`));
  const openRows = (driver) => driver.executeScript(
    "return [...document.querySelectorAll('.entry-row.open')].map((r) => r.dataset.id)");
  const ran = (driver) => driver.executeScript('return window.ran.splice(0)');

  /** Presses on a row's face and moves through the given offsets from there. */
  async function drag(driver, id, ...steps) {
    const box = await (await face(driver, id)).getRect();
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + box.height / 2);
    let gesture = driver.actions().move({ origin: 'viewport', x, y }).press();
    for (const [dx, dy] of steps) gesture = gesture.move({ origin: 'viewport', x: x + dx, y: y + dy });
    await gesture.release().perform();
  }

  test('a row dragged far enough left opens, and the click that ends the swipe edits nothing', async () => {
    const { driver } = app;
    await drag(driver, 'a', [-25, 0], [-56, 0]);
    assert.deepEqual(await openRows(driver), []);
    await drag(driver, 'a', [-30, 0], [-57, 0]);
    assert.deepEqual(await openRows(driver), ['a']);
    assert.deepEqual(await ran(driver), []);
    assert.equal(await driver.findElement(By.css('.entry-row[data-id="a"] .entry-del')).getAttribute('tabindex'), '0');
    await driver.sleep(400);
    await driver.findElement(By.css('.entry-row[data-id="a"] .entry-del')).click();
    assert.deepEqual(await ran(driver), ['delete a']);
  });

  test('opening a second row closes the first, and a press outside closes every row', async () => {
    const { driver } = app;
    await drag(driver, 'b', [-40, 0], [-90, 0]);
    assert.deepEqual(await openRows(driver), ['b']);
    await drag(driver, 'a', [-40, 0], [-90, 0]);
    assert.deepEqual(await openRows(driver), ['a']);
    const main = await driver.findElement(By.id('main')).getRect();
    await driver.actions().move({ origin: 'viewport', x: Math.round(main.x + 4), y: Math.round(main.y + 4) }).click().perform();
    assert.deepEqual(await openRows(driver), []);
  });

  test('a downward drag scrolls and never opens a row; a plain click edits', async () => {
    const { driver } = app;
    await drag(driver, 'b', [-4, 13], [-60, 20], [-90, 20]);
    assert.deepEqual(await openRows(driver), []);
    await driver.sleep(400);
    await ran(driver);
    await face(driver, 'b').then((button) => button.click());
    assert.deepEqual(await ran(driver), ['edit b']);
  });
});

describe('storage that cannot be opened', () => {
  const app = useApp({ waitFor: READY });

  test('a store of a newer version shows the two-line storage message and nothing else', async () => {
    const { driver } = app;
    // A newer copy of the program moved the store to a version this one does
    // not know; the next start cannot open it.
    await inPage(driver, `
      await (await import('/js/db.js')).closeDB();
      const newer = await new Promise((ok, fail) => {
        const request = indexedDB.open('quillfen', 99);
        request.onsuccess = () => ok(request.result);
        request.onerror = () => fail(request.error);
      });
      newer.close();`);
    await driver.navigate().refresh();
    await driver.wait(until.elementLocated(By.css('main .fatal')), 10000);
    const lines = await driver.executeScript(
      "return [...document.querySelectorAll('main .fatal p')].map((p) => p.textContent.trim())");
    assert.equal(lines.length, 2);
    assert.equal(lines[0], 'Quillfen cannot open its storage.');
    assert.match(lines[1], /\. Private browsing windows may block it\.$/);
    assert.doesNotMatch(lines[1], /\.\. /);
    assert.deepEqual(await pickerOptions(driver), []);
    assert.deepEqual(await shownViews(driver), []);
  });
});

describe('look', () => {
  const app = useApp({ waitFor: READY });

  const theme = (driver) => driver.executeScript("return document.documentElement.getAttribute('data-theme')");

  async function chooseAppearance(driver, label) {
    await clickTab(driver, 'More');
    await driver.findElement(By.xpath(`//fieldset[@id='set-theme']//label[normalize-space(.)='${label}']`)).click();
  }

  test('the document theme follows the Appearance setting, also after a restart', async () => {
    const { driver } = app;
    assert.equal(await theme(driver), null);
    await chooseAppearance(driver, 'Dark');
    assert.equal(await theme(driver), 'dark');
    // The choice is written in the background; reload once it is stored.
    await driver.wait(() => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      import('/js/db.js').then((db) => db.getSetting('theme')).then((value) => done(value === 'dark'));`), 5000);
    await reload(driver, READY);
    assert.equal(await theme(driver), 'dark');
    await chooseAppearance(driver, 'Light');
    assert.equal(await theme(driver), 'light');
    await chooseAppearance(driver, 'System');
    assert.equal(await theme(driver), null);
  });

  const tabBar = (driver) => driver.executeScript(`
    const box = document.getElementById('tabs').getBoundingClientRect();
    const header = document.getElementById('app-header').getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, bottom: box.bottom,
      headerBottom: header.bottom, innerWidth, innerHeight };`);

  test('at 899 px the tab bar runs along the bottom, from 900 px it is a column at the left', async () => {
    const { driver } = app;
    // A view short enough for no scroll bar: the web view takes the bar's
    // width off the width that the layout switches on. The account banner
    // would make the Day view taller, so it is closed first, as a user may.
    await click(driver, '#tabs [data-view="day"]');
    await click(driver, '#view-day [data-action="acct-banner-off"]');
    await waitGone(driver, '#view-day .banner.acct');
    await layOutAt(driver, 899, 700);
    const bottom = await tabBar(driver);
    assert.equal(bottom.bottom, bottom.innerHeight);
    assert.equal(bottom.width, bottom.innerWidth);
    await layOutAt(driver, 900, 700);
    const column = await tabBar(driver);
    assert.deepEqual([column.left, column.width, column.top], [0, 104, column.headerBottom]);
    assert.equal(column.bottom, column.innerHeight);
  });

  test('the book picker is a field of touch size and every tab at least 44 px high', async () => {
    const { driver } = app;
    for (const width of [899, 900]) {
      await layOutAt(driver, width, 700);
      const heights = await driver.executeScript(`return {
        picker: document.getElementById('book-select').getBoundingClientRect().height,
        tabs: [...document.querySelectorAll('#tabs .tab')].map((tab) => tab.getBoundingClientRect().height) }`);
      assert.equal(heights.picker, 48, `picker at ${width}`);
      assert.ok(heights.tabs.every((height) => height >= 44), `tabs at ${width}: ${heights.tabs}`);
    }
  });
});
