// The page shell in the real window: first start, the open book, tabs, the
// ask sheet, the toast, the keyboard shortcuts, the theme and the layout by
// window width. The tests act through the screen where the shell offers a
// control, and reach into the page's own modules only where no view exists
// yet to trigger the behaviour (a confirmation, a toast, a shortcut's target).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key, until } from 'selenium-webdriver';
import { makeProfile, startApp } from './harness.js';

const READY = '#book-select option';

/** Runs an async snippet in the page; `done(value)` answers. */
const inPage = (driver, source, ...args) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const args = Array.from(arguments).slice(0, -1);
  (async () => { ${source} })().then(done, (error) => done({ error: String(error) }));`, ...args);

const storeRead = (driver, store, key) => inPage(driver, `
  const db = await new Promise((ok, fail) => {
    const request = indexedDB.open('quillfen');
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
  const objects = db.transaction(args[0]).objectStore(args[0]);
  const request = args[1] == null ? objects.getAll() : objects.get(args[1]);
  const value = await new Promise((ok) => { request.onsuccess = () => ok(request.result); });
  db.close();
  return value ?? null;`, store, key);

const storeWrite = (driver, store, records) => inPage(driver, `
  const db = await new Promise((ok, fail) => {
    const request = indexedDB.open('quillfen');
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  });
  const tx = db.transaction(args[0], 'readwrite');
  for (const record of args[1]) tx.objectStore(args[0]).put(record);
  await new Promise((ok) => { tx.oncomplete = ok; });
  db.close();
  return true;`, store, records);

async function reload(driver) {
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.css(READY)), 10000);
}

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
  let profile;
  let app;
  before(async () => {
    profile = makeProfile();
    app = await startApp(profile, { waitFor: READY });
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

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
    await reload(driver);
    assert.deepEqual(await pickerOptions(driver), ['Older', 'Personal', 'Newer', '+ New book…']);
    assert.equal(await pickerChoice(driver), 'Older');
    assert.deepEqual(await storeRead(driver, 'settings', 'activeBookId'), { key: 'activeBookId', value: 'gone' });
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
  let profile;
  let app;
  before(async () => {
    profile = makeProfile();
    app = await startApp(profile, { waitFor: READY });
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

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
      import('/js/sheets.js').then((m) => m.confirmAsk('Delete it?', 'It goes.')).then((yes) => { window.answer = yes; });`);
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
      import('/js/toast.js').then((m) => {
        m.toast('Deleted one', { action: 'Undo', onAction: () => { window.undone += 1; } });
        window.shown = true;
      });`);
    await driver.wait(() => driver.executeScript('return window.shown === true'), 3000);
    const undo = await driver.findElement(By.xpath("//div[@id='toast']//button[.='Undo']"));
    assert.equal(await undo.isDisplayed(), true);
    await driver.executeScript("import('/js/toast.js').then((m) => { m.toast('Saved'); window.second = true; })");
    await driver.wait(() => driver.executeScript('return window.second === true'), 3000);
    assert.equal(await toastText(driver), 'Saved×');
    assert.equal((await driver.findElements(By.xpath("//div[@id='toast']//button[.='Undo']"))).length, 0);
    assert.equal(await driver.executeScript('return window.undone'), 0);
    await driver.findElement(By.css('#toast [aria-label="Dismiss"]')).click();
    assert.equal(await driver.findElement(By.id('toast')).isDisplayed(), false);
  });

  test('"+" and "-" add money only when the focus is not in a field', async () => {
    const { driver } = app;
    // Stand-ins for the adding actions record what the keys asked for.
    await inPage(driver, `
      const { ACTIONS } = await import('/js/shell.js');
      window.asked = [];
      ACTIONS['add-in'] = () => window.asked.push('in');
      ACTIONS['add-out'] = () => window.asked.push('out');
      const field = document.createElement('input');
      field.id = 'probe';
      document.getElementById('view-day').append(field);`);
    await driver.findElement(By.id('probe')).sendKeys('12+3-1');
    assert.equal(await driver.findElement(By.id('probe')).getAttribute('value'), '12+3-1');
    assert.deepEqual(await driver.executeScript('return window.asked'), []);
    await driver.executeScript('document.activeElement.blur()');
    await driver.actions().sendKeys('+').sendKeys('-').perform();
    assert.deepEqual(await driver.executeScript('return window.asked'), ['in', 'out']);
  });

  test('a book named like markup shows as that text in the book picker', async () => {
    const { driver } = app;
    const name = '<img src=x onerror=alert(1)>';
    await chooseNewBook(driver);
    await typeBookName(driver, name + Key.ENTER);
    await driver.wait(async () => (await pickerChoice(driver)) === name, 3000);
    assert.equal(await driver.executeScript("return document.querySelectorAll('img').length"), 0);
  });
});

describe('look', () => {
  let profile;
  let app;
  before(async () => {
    profile = makeProfile();
    app = await startApp(profile, { waitFor: READY });
  });
  after(async () => {
    await app?.quit();
    profile?.remove();
  });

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
    await reload(driver);
    assert.equal(await theme(driver), 'dark');
    await chooseAppearance(driver, 'Light');
    assert.equal(await theme(driver), 'light');
    await chooseAppearance(driver, 'System');
    assert.equal(await theme(driver), null);
  });

  async function setInnerWidth(driver, width) {
    const rect = await driver.manage().window().getRect();
    const inner = await driver.executeScript('return window.innerWidth');
    await driver.manage().window().setRect({ width: rect.width + (width - inner), height: 700 });
    await driver.wait(async () => (await driver.executeScript('return window.innerWidth')) === width, 3000);
  }

  const tabBar = (driver) => driver.executeScript(`
    const box = document.getElementById('tabs').getBoundingClientRect();
    const header = document.getElementById('app-header').getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, bottom: box.bottom,
      headerBottom: header.bottom, innerWidth, innerHeight };`);

  test('at 899 px the tab bar runs along the bottom, from 900 px it is a column at the left', async () => {
    const { driver } = app;
    await setInnerWidth(driver, 899);
    const bottom = await tabBar(driver);
    assert.equal(bottom.bottom, bottom.innerHeight);
    assert.equal(bottom.width, bottom.innerWidth);
    await setInnerWidth(driver, 900);
    const column = await tabBar(driver);
    assert.deepEqual([column.left, column.width, column.top], [0, 104, column.headerBottom]);
    assert.equal(column.bottom, column.innerHeight);
  });
});
