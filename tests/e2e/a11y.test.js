// Accessibility of every view and sheet in the real window, checked with
// axe-core inside the page, in both themes, wide and narrow. A serious or
// critical finding fails the test with the screen it was on and the elements
// it names; lesser ones are left to people to weigh.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { By, until } from 'selenium-webdriver';
import { reload, storeWrite, useApp } from './page.js';
import {
  READY, clearToast, click, clickText, dayFromToday, layOutAt, openSheet, sheetOpen, toastText, type,
} from './ui.js';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const BLOCKING = new Set(['serious', 'critical']);

/**
 * Findings let through for now, each with what it waits for. Only these
 * nodes are let through: the same finding anywhere else still fails.
 */
const PENDING = [
  // Row faces and expected cards are named by a fixed label ("Money out
  // ₹450, Food. Edit") that leaves out much of what they show (the detail
  // line, the due label, the party's initial, the count under a sum), so a
  // voice-control user cannot say what they see. Hiding those parts from
  // assistive technology does not help: what counts is what is on screen.
  // Waits for a decision on those names: kept as they are, or dropped so
  // that the content names the face, with hidden words for what icon and
  // colour say.
  { id: 'label-content-name-mismatch', target: /\.(entry|exp|party)-face|data-card="[a-z]+-exp-(in|out)"|aria-label="Money (in|out) / },
];
const pending = (id, target) => PENDING.some((p) => p.id === id && p.target.test(target));

/**
 * Only the look changes with the theme, so in the dark one only the rules
 * that read colours run; the rest see the same document as in the light one.
 */
const COLOUR_RULES = ['color-contrast', 'link-in-text-block'];

/** The theme as the page's own setting applies it, without going to the setting. */
const setTheme = (driver, theme) => driver.executeScript('document.documentElement.dataset.theme = arguments[0]', theme);

/** Both themes' findings on the page as it stands; see findings. */
async function bothThemes(driver, screen, within = null) {
  const found = await findings(driver, `light ${screen}`, { within });
  await setTheme(driver, 'dark');
  found.push(...await findings(driver, `dark ${screen}`, { within, only: COLOUR_RULES }));
  await setTheme(driver, 'light');
  return found;
}

/**
 * Runs axe on the page as it stands, or on the open sheet `within` (the
 * page behind it is inert and was checked on its own), with every rule or
 * `only` those; gives its serious and critical findings as lines.
 */
async function findings(driver, screen, { within = null, only = null } = {}) {
  if (!(await driver.executeScript('return typeof window.axe'))?.includes('object')) await driver.executeScript(AXE);
  // Let the last change paint (transitions of sheets and themes included) before colours are read.
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  await driver.sleep(100);
  const result = await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const [within, only] = arguments;
    axe.run(within ? document.querySelector(within) : document,
      { resultTypes: ['violations'], ...(only && { runOnly: { type: 'rule', values: only } }) })
      .then((r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
        nodes: v.nodes.map((n) => ({ target: n.target.join(' '),
          why: (n.failureSummary ?? '').split('\\n').slice(1).join(' ').trim() })) }))),
        (error) => done({ error: String(error) }));`, within, only);
  assert.ok(Array.isArray(result), `axe did not run on ${screen}: ${result?.error}`);
  return result.filter((v) => BLOCKING.has(v.impact))
    .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !pending(v.id, n.target)) }))
    .filter((v) => v.nodes.length)
    .map((v) => `${screen}: ${v.impact} ${v.id} (${v.help})\n    ${
      v.nodes.slice(0, 6).map((n) => `${n.target} (${n.why})`).join('\n    ')}`);
}

const askOpen = (driver) => driver.executeScript("return document.getElementById('ask-dlg').open");

async function closeAsk(driver) {
  await driver.executeScript("document.getElementById('ask-dlg').querySelector('#ask-actions button:last-child')?.click()");
  await driver.wait(async () => !(await askOpen(driver)), 3000);
}

async function tab(driver, key, ready) {
  await click(driver, `#tabs [data-view="${key}"]`);
  await driver.wait(until.elementLocated(By.css(ready)), 3000);
}

/** Clicks a view's button by its action, brought into the middle of the window first. */
async function press(driver, view, action) {
  await clearToast(driver);
  const css = `#view-${view} [data-action="${action}"]`;
  await driver.executeScript('document.querySelector(arguments[0])?.scrollIntoView({ block: "center" })', css);
  await click(driver, css);
}

async function chooseTheme(driver, label) {
  await tab(driver, 'more', '#view-more .panel');
  const choice = await driver.findElement(By.xpath(`//fieldset[@id='set-theme']//label[normalize-space(.)='${label}']`));
  await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", choice);
  await choice.click();
  await driver.wait(async () => (await driver.executeScript('return document.documentElement.dataset.theme')) === label.toLowerCase(), 3000);
}

/** Every view and sheet of the unlocked app, each checked as it shows. */
async function everyScreen(driver, where) {
  const found = [];
  const check = async (screen, within) => found.push(...await bothThemes(driver, `${where} ${screen}`, within));

  await tab(driver, 'day', READY);
  await check('Day');
  await openSheet(driver, 'add-out');
  await check('entry sheet', '#entry-dlg');
  await click(driver, '#entry-form [data-close]');
  await driver.wait(async () => !(await sheetOpen(driver)), 3000);
  await driver.executeScript("document.querySelector('#view-day .entry-face').scrollIntoView({ block: 'center' })");
  await click(driver, '#view-day .entry-face');
  await driver.wait(() => sheetOpen(driver), 3000);
  await check('entry sheet of an entry', '#entry-dlg');
  await click(driver, '#entry-form [data-close]');
  await driver.wait(async () => !(await sheetOpen(driver)), 3000);

  await tab(driver, 'month', '#view-month .day-date');
  await check('Month');
  await tab(driver, 'search', '#search-form [name="q"]');
  await driver.findElement(By.css('#search-form [name="q"]')).sendKeys('a');
  await driver.wait(until.elementLocated(By.css('#search-out b')), 3000);
  await check('Search');
  await driver.findElement(By.css('#search-form [name="q"]')).clear();

  await tab(driver, 'khata', '#view-khata .party-row');
  await check('Parties');
  await click(driver, '#view-khata .party-row .row-face');
  await driver.wait(until.elementLocated(By.css('#view-khata [data-action="party-back"]')), 3000);
  await check('a party page');
  await press(driver, 'khata', 'party-delete');
  await driver.wait(() => askOpen(driver), 3000);
  await check('ask sheet', '#ask-dlg');
  await closeAsk(driver);
  await press(driver, 'khata', 'party-back');

  await tab(driver, 'more', '#view-more .panel');
  await check('More');
  await press(driver, 'more', 'book-add');
  await driver.wait(() => askOpen(driver), 3000);
  await check('book sheet', '#ask-dlg');
  await closeAsk(driver);
  await press(driver, 'more', 'cat-add');
  await driver.wait(() => askOpen(driver), 3000);
  await check('category sheet', '#ask-dlg');
  await closeAsk(driver);
  await press(driver, 'more', 'pin-set');
  await driver.wait(() => askOpen(driver), 3000);
  await check('PIN sheet', '#ask-dlg');
  await closeAsk(driver);
  await press(driver, 'more', 'statement');
  await driver.wait(() => askOpen(driver), 3000);
  await check('statement period sheet', '#ask-dlg');
  await closeAsk(driver);
  for (const [action, screen] of [['auth-login', 'account sheet, signing in'], ['auth-register', 'account sheet, a new account']]) {
    await press(driver, 'more', action);
    await driver.wait(async () => driver.executeScript("return document.getElementById('auth-dlg').open"), 3000);
    await check(screen, '#auth-dlg');
    await click(driver, '#auth-dlg .sheet-head [data-close]');
    await driver.wait(async () => driver.executeScript("return !document.getElementById('auth-dlg').open"), 3000);
  }
  await press(driver, 'more', 'open-expected');
  await driver.wait(async () => driver.executeScript("return !document.getElementById('view-expected').hidden"), 3000);
  await check('Expected payments');
  return found;
}

const SIZES = [[1100, 760], [380, 760]];

/** The lock as the page starts behind it, then with a wrong PIN's line; unlocks after. */
async function lockScreens(driver, where) {
  await reload(driver, '#lock:not([hidden])');
  const found = await bothThemes(driver, `${where} lock`);
  await type(driver, 'lock-pin', '1111');
  await click(driver, '#lock-form button[type=submit]');
  await driver.wait(async () => (await driver.executeScript("return document.getElementById('lock-err').textContent")) !== '', 3000);
  found.push(...await bothThemes(driver, `${where} lock after a wrong PIN`));
  await type(driver, 'lock-pin', '2468');
  await click(driver, '#lock-form button[type=submit]');
  await driver.wait(async () => driver.executeScript("return document.getElementById('lock').hidden"), 3000);
  return found;
}

describe('every view and sheet, and the lock', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  before(async () => {
    driver = app.driver;
    const made = '2025-01-01T00:00:00.000Z';
    const today = dayFromToday(0);
    await storeWrite(driver, 'parties', [{ id: 'p-ravi', bookId: 'book-personal', name: 'Ravi Traders', createdAt: made }]);
    const entry = (id, fields) => ({ id, bookId: 'book-personal', createdAt: made, type: 'out', amount: 45000,
      category: 'Food', mode: 'Cash', date: today, partyId: null, khata: false, note: '', status: 'paid', ...fields });
    await storeWrite(driver, 'entries', [
      entry('e-1', { type: 'in', amount: 250000, category: 'Sales', mode: 'UPI', partyId: 'p-ravi', khata: true, note: 'advance' }),
      entry('e-2', { note: 'tea and snacks' }),
      entry('e-3', { date: dayFromToday(-3), amount: 120000, category: 'Rent' }),
      entry('e-4', { date: dayFromToday(5), type: 'in', amount: 80000, status: 'expected', partyId: 'p-ravi' }),
      entry('e-5', { date: dayFromToday(-2), amount: 30000, status: 'expected', partyId: 'p-ravi', category: 'Other' }),
    ]);
    await reload(driver, READY);
    // A PIN, so that every start shows the lock first.
    await click(driver, '#tabs [data-view="more"]');
    await press(driver, 'more', 'pin-set');
    await driver.wait(() => askOpen(driver), 3000);
    await type(driver, 'a-pin', '2468');
    await type(driver, 'a-pin2', '2468');
    await clickText(driver, '#ask-actions button', 'Save PIN');
    await driver.wait(async () => (await toastText(driver)) !== '', 3000);
  });

  for (const [width, height] of SIZES) {
    test(`at ${width} px, light and dark: no serious or critical findings`, async () => {
      await chooseTheme(driver, 'Light');
      await layOutAt(driver, width, height);
      const where = `${width}px`;
      const found = [...await lockScreens(driver, where), ...await everyScreen(driver, where)];
      assert.deepEqual(found, [], found.join('\n'));
    });
  }
});
