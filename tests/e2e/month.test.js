// The Month view in the real window, used as a user uses it: choose the
// Month tab, move between months, switch the category side, click a day's
// column, a category bar or a day, and read what the screen says. The store
// is written directly only to set up a book whose months are known.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { screenshot } from './harness.js';
import { reload, storeWrite, useApp } from './page.js';
import {
  READY, clearToast, click, clickText, dayCards, dayFromToday, layOutAt, shown, text, toastText,
} from './ui.js';
import { addMonths, daysInMonth, fmtMonth, weekday } from '../../web/js/util.js';

const BOOK = 'book-personal';
const THIS_MONTH = dayFromToday(0).slice(0, 7);
let made = 0;

/** A record of the first book; later ones are made later. */
function record(id, date, type, amount, category, status = 'paid') {
  made += 1;
  const stamp = new Date(Date.UTC(2025, 0, 1, 0, 0, made)).toISOString();
  return { id, bookId: BOOK, date, type, amount, category, mode: 'Cash', note: '', partyId: null, khata: false,
    status, createdAt: stamp, updatedAt: stamp };
}

const TEA = 'Tea <i>&</i> snacks';
const lastDay = (key) => `${key}-${String(daysInMonth(key)).padStart(2, '0')}`;

/** Puts the records into the store and starts the page again on them, 1100 px wide. */
async function openBook(driver, records) {
  await layOutAt(driver, 1100);
  await storeWrite(driver, 'entries', records);
  await reload(driver, READY);
}

/** Opens the Month tab and moves from the month it shows to `key`, one arrow at a time. */
async function showMonth(driver, from, key) {
  await click(driver, '#tabs [data-view="month"]');
  const steps = (Number(key.slice(0, 4)) - Number(from.slice(0, 4))) * 12 + Number(key.slice(5)) - Number(from.slice(5));
  for (let i = 0; i < Math.abs(steps); i++) await click(driver, `[data-action="${steps < 0 ? 'month-prev' : 'month-next'}"]`);
  assert.equal(await text(driver, '#view-month h2'), fmtMonth(key));
}

const squash = (s) => s.replace(/\s+/g, ' ').trim();

/** The cards in their order, each as the text it shows: label, amount and any small line. */
const monthCards = async (driver) => (await driver.executeScript(
  "return [...document.querySelectorAll('#view-month [aria-label=\"Month totals\"] .card')].map((c) => c.textContent)")).map(squash);

/** The day list's rows as the text each one shows. */
const dayRows = async (driver) => (await driver.executeScript(
  "return [...document.querySelectorAll('#view-month [data-action=\"goto-day\"]')].map((b) => b.textContent)")).map(squash);

/** The category bars as [name, sum, percent, width of the fill as a share of its track]. */
const categoryBars = (driver) => driver.executeScript(`
  return [...document.querySelectorAll('#view-month [data-action="cat-search"]')].map((b) => {
    const fill = b.querySelector('.cat-fill');
    return [b.dataset.cat, b.querySelector('.cat-sum').firstChild.textContent.trim(), b.querySelector('small').textContent,
      fill.style.width];
  });`);

const pressed = (driver) => driver.executeScript(`
  const group = document.querySelector('#view-month [role="group"][aria-label="Show"]');
  return [...group.querySelectorAll('button')].map((b) => b.textContent + ':' + b.getAttribute('aria-pressed'));`);

/** What the chart draws: its frame, the base line, the columns and the bars. */
const chartParts = (driver) => driver.executeScript(`
  const svg = document.querySelector('#view-month .chart svg');
  const line = svg.querySelector('line');
  const attrs = (element, names) => names.map((name) => element.getAttribute(name));
  return {
    svg: attrs(svg, ['viewBox', 'preserveAspectRatio', 'aria-hidden']),
    line: attrs(line, ['x1', 'y1', 'x2', 'y2']),
    columns: [...svg.querySelectorAll('[data-day]')].map((c) => [c.dataset.day, ...attrs(c, ['x', 'y', 'width', 'height']).map(Number)]),
    bars: [...svg.querySelectorAll('.bar-in, .bar-out')].map((b) => [b.getAttribute('class'), ...attrs(b, ['x', 'y', 'width', 'height', 'rx']).map(Number)]),
    legend: [...document.querySelector('#view-month .legend').children].map((c) => c.textContent.replace(/\\s+/g, ' ').trim()),
    width: svg.getBoundingClientRect().width,
    panel: svg.closest('.panel').clientWidth,
  };`);

describe('one month of a book, at 1100 px', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  let shownMonth = THIS_MONTH;
  const month = addMonths(THIS_MONTH, -1);
  const before2 = addMonths(THIS_MONTH, -2);
  const go = async (key) => {
    await showMonth(driver, shownMonth, key);
    shownMonth = key;
  };

  before(async () => {
    driver = app.driver;
    await openBook(driver, [
      record('b-10', `${before2}-10`, 'in', 500000, 'Sales'),
      record('m-01-out', `${month}-01`, 'out', 99600, 'Rent'),
      record('m-01-in', `${month}-01`, 'in', 30000, 'Sales'),
      record('m-05', `${month}-05`, 'in', 1080000, 'Sales'),
      // A hundredth of the busiest day: far too little for a bar.
      record('m-06', `${month}-06`, 'in', 100, 'Tips'),
      // 0.4 % of the month's money out, under a name that looks like markup.
      record('m-last', lastDay(month), 'out', 400, TEA),
      // From another device: day 00 sorts before the 1st, so it counts in the month before.
      record('stray', `${THIS_MONTH}-00`, 'in', 5000, 'Sales'),
      record('x-due', `${month}-20`, 'in', 70000, 'Sales', 'expected'),
      record('x-next', `${THIS_MONTH}-01`, 'out', 25000, 'Rent', 'expected'),
    ]);
    await go(month);
  });

  test('a month shows its navigation, its cards with the payments due in it, its panels and its days', async () => {
    const labels = await driver.executeScript(
      "return ['month-prev', 'month-next'].map((a) => document.querySelector('[data-action=\"' + a + '\"]').getAttribute('aria-label'))");
    assert.deepEqual(labels, ['Previous month', 'Next month']);
    assert.equal(await driver.executeScript('return document.activeElement.dataset.action'), 'month-prev',
      'the focus stays on the button that moved the month');
    assert.deepEqual(await monthCards(driver), ['Opening ₹5,000', 'Money in ₹11,151', 'Money out ₹1,000', 'Closing ₹15,151',
      'Expected in ₹700 1 item due this month', 'Expected out ₹0 0 items due this month']);
    const titles = await driver.executeScript(
      "return [...document.querySelectorAll('#view-month .panel-title')].map((t) => t.textContent)");
    assert.deepEqual(titles, ['Every day this month', 'By category', 'Days']);
    const date = (day) => `${month}-${day}`;
    assert.deepEqual(await dayRows(driver), [
      `${shown(lastDay(month))} ${weekday(lastDay(month))} · 1 entry −₹4`,
      `${shown(date('06'))} ${weekday(date('06'))} · 1 entry +₹1`,
      `${shown(date('05'))} ${weekday(date('05'))} · 1 entry +₹10,800`,
      `${shown(date('01'))} ${weekday(date('01'))} · 2 entries +₹300 −₹996`,
    ]);
    assert.deepEqual(await driver.executeScript(
      "return [...document.querySelectorAll('#view-month [data-action=\"goto-day\"] b')].map((b) => b.textContent)"),
    [lastDay(month), date('06'), date('05'), date('01')].map(shown), 'the dates are bold');
  });

  test('the chart has one column a day over the whole width, bars on one scale, and its legend', async () => {
    const n = daysInMonth(month);
    const chart = await chartParts(driver);
    assert.deepEqual(chart.svg, [`0 0 ${n * 12} 120`, 'none', 'true']);
    assert.deepEqual(chart.line, ['0', '60', String(n * 12), '60']);
    assert.equal(chart.columns.length, n);
    chart.columns.forEach(([day, x, y, w, h], i) => {
      assert.deepEqual([day, x, y, w, h], [`${month}-${String(i + 1).padStart(2, '0')}`, i * 12, 0, 12, 120]);
    });
    // Day 5 is the busiest: 54 units. Day 1: 300 of 10,800 is 1.5 units, rounded up; 996 is 4.98.
    assert.deepEqual(chart.bars, [
      ['bar-in', 2, 58, 8, 2, 1.5],
      ['bar-out', 2, 60, 8, 5, 1.5],
      ['bar-in', 50, 6, 8, 54, 1.5],
    ]);
    assert.deepEqual(chart.legend, ['1', 'In Out', String(n)]);
    assert.ok(Math.abs(chart.width - chart.panel + 32) <= 1, `the drawing spans the panel (${chart.width} of ${chart.panel})`);
    const tip = await driver.executeScript(`return document.querySelector('#view-month [data-day="${month}-01"] title').textContent`);
    assert.equal(tip, `${shown(`${month}-01`)}: in ₹300, out ₹996`);
  });

  test('a day too small for a bar has none, yet a click on its column opens that day', async () => {
    const tiny = `${month}-06`;
    const chart = await chartParts(driver);
    assert.equal(chart.bars.filter(([, x]) => x === 5 * 12 + 2).length, 0);
    await click(driver, `#view-month .chart [data-day="${tiny}"]`);
    assert.equal(await text(driver, '.day-date'), shown(tiny));
    assert.equal((await dayCards(driver))['Money in'], '₹1');
    await click(driver, '#tabs [data-view="month"]');
    assert.equal(await text(driver, '#view-month h2'), fmtMonth(month), 'coming back shows the same month');
  });

  test('a 0.4 % share shows 0% with a 1 % fill, and the chosen side stays from month to month', async () => {
    assert.deepEqual(await pressed(driver), ['Out:true', 'In:false']);
    assert.deepEqual(await categoryBars(driver), [['Rent', '₹996', '100%', '100%'], [TEA, '₹4', '0%', '1%']]);
    assert.deepEqual(await driver.executeScript(`return [...document.querySelectorAll('#view-month .cat-name')]
      .map((name) => [name.textContent, name.children.length])`), [['Rent', 0], [TEA, 0]], 'a name is shown as it was typed');
    await clickText(driver, '#view-month [data-action="month-tab"]', 'In');
    assert.deepEqual(await pressed(driver), ['Out:false', 'In:true']);
    assert.equal(await driver.executeScript('return document.activeElement.dataset.tab'), 'in', 'the focus stays on the switch');
    assert.deepEqual(await categoryBars(driver), [['Sales', '₹11,150', '100%', '100%'], ['Tips', '₹1', '0%', '1%']]);
    await go(THIS_MONTH);
    assert.deepEqual(await pressed(driver), ['Out:false', 'In:true']);
    assert.equal(await text(driver, '#view-month .month-cats p'), 'No money in this month.');
    await click(driver, '#tabs [data-view="day"]');
    await click(driver, '#tabs [data-view="month"]');
    assert.equal(await text(driver, '#view-month h2'), fmtMonth(THIS_MONTH));
    assert.deepEqual(await pressed(driver), ['Out:false', 'In:true']);
    await go(month);
    assert.deepEqual((await categoryBars(driver)).map(([name]) => name), ['Sales', 'Tips']);
  });

  test('a category bar opens the Search view on that side, category and month, with the other filters emptied', async () => {
    // Filters left from an earlier search.
    await click(driver, '#tabs [data-view="search"]');
    await driver.findElement(By.css('#search-form [name="q"]')).sendKeys('rent');
    await driver.findElement(By.css('#search-form [name="mode"] option[value="UPI"]')).click();
    await go(month);
    await clickText(driver, '#view-month [data-action="month-tab"]', 'In');
    await click(driver, '#view-month [data-action="cat-search"][data-cat="Sales"]');
    const shownView = await driver.executeScript(`return [
      [...document.querySelectorAll('main > .view')].filter((v) => !v.hidden).map((v) => v.id),
      document.querySelector('#tabs [aria-current="page"]')?.dataset.view]`);
    assert.deepEqual(shownView, [['view-search'], 'search']);
    const form = await driver.executeScript(
      "return Object.fromEntries(new FormData(document.getElementById('search-form')))");
    assert.deepEqual(form, { q: '', type: 'in', cat: 'Sales', mode: '', party: '', from: `${month}-01`, to: lastDay(month) });
    shownMonth = month;
  });

  test('an empty month draws zeros and both empty texts, and its CSV has nothing to export', async () => {
    await go(THIS_MONTH);
    await clickText(driver, '#view-month [data-action="month-tab"]', 'Out');
    assert.deepEqual(await monthCards(driver), ['Opening ₹15,151', 'Money in ₹0', 'Money out ₹0', 'Closing ₹15,151',
      'Expected in ₹0 0 items due this month', 'Expected out ₹250 1 item due this month']);
    assert.equal(await text(driver, '#view-month .month-cats p'), 'No money out this month.');
    assert.equal(await text(driver, '#view-month .month-days p'), 'No entries this month.');
    const chart = await chartParts(driver);
    assert.deepEqual([chart.bars.length, chart.columns.length], [0, daysInMonth(THIS_MONTH)]);
    assert.deepEqual(await dayRows(driver), []);
    await clearToast(driver);
    await clickText(driver, '#view-month .month-days button', 'CSV');
    await driver.wait(async () => (await toastText(driver)) !== '', 3000);
    assert.equal(await toastText(driver), 'Nothing to export.');
    await clearToast(driver);
    await click(driver, '[data-card="month-exp-in"]');
    assert.equal(await text(driver, '#view-expected h2'), 'Expected payments');
    assert.equal(await text(driver, '#view-expected .exp-sum .card-amt'), '₹700', 'the card opens every expected payment of the book');
  });

  test('a day of the list opens the Day view on that day', async () => {
    await go(month);
    await click(driver, `#view-month [data-action="goto-day"][data-day="${month}-05"]`);
    assert.equal(await text(driver, '.day-date'), shown(`${month}-05`));
    assert.equal((await dayCards(driver))['Money in'], '₹10,800');
    await click(driver, '#tabs [data-view="month"]');
  });

  test('at 380 px the month fits the window, in both themes', async () => {
    for (const width of [1100, 380]) {
      await layOutAt(driver, width);
      for (const theme of ['light', 'dark']) {
        await driver.executeScript('document.documentElement.dataset.theme = arguments[0]; scrollTo(0, 0)', theme);
        await driver.sleep(200);
        await screenshot(driver, `month-${width}-${theme}`);
        await driver.executeScript("document.querySelector('#view-month .month-cats').scrollIntoView()");
        await driver.sleep(100);
        await screenshot(driver, `month-${width}-${theme}-lower`);
      }
    }
    const fits = await driver.executeScript(`return [document.documentElement.scrollWidth <= innerWidth,
      document.querySelector('#view-month .chart svg').getBoundingClientRect().right <= innerWidth]`);
    assert.deepEqual(fits, [true, true], 'nothing sticks out sideways at 380 px');
    const chart = await chartParts(driver);
    assert.ok(Math.abs(chart.width - chart.panel + 32) <= 1, `the drawing spans the narrow panel (${chart.width} of ${chart.panel})`);
    await driver.executeScript('scrollTo(0, 0)');
    await click(driver, `#view-month .chart [data-day="${month}-05"]`);
    assert.equal(await text(driver, '.day-date'), shown(`${month}-05`), 'a column is wide enough to hit at 380 px');
    await driver.executeScript("document.documentElement.removeAttribute('data-theme')");
  });
});

describe('February of a leap year', () => {
  const app = useApp({ waitFor: READY });
  let driver;
  // The leap February nearest to now, so that few clicks reach it.
  const year = Number(THIS_MONTH.slice(0, 4));
  const leap = [year, year + 1, year - 1, year + 2, year - 2, year + 3, year - 3].find((y) => daysInMonth(`${y}-02`) === 29);
  const february = `${leap}-02`;

  before(async () => {
    driver = app.driver;
    await openBook(driver, [record('f-01', `${february}-01`, 'out', 100, 'Tea'), record('f-29', `${february}-29`, 'in', 2900, 'Sales')]);
  });

  test('has 29 columns, its legend ends in 29, and the 29th is drawn, listed and the last day of its search', async () => {
    await showMonth(driver, THIS_MONTH, february);
    const chart = await chartParts(driver);
    assert.deepEqual(chart.svg, ['0 0 348 120', 'none', 'true']);
    assert.deepEqual(chart.line, ['0', '60', '348', '60']);
    assert.equal(chart.columns.length, 29);
    assert.deepEqual(chart.columns.at(-1), [`${february}-29`, 336, 0, 12, 120]);
    assert.equal(chart.legend.at(-1), '29');
    assert.deepEqual(chart.bars.find(([kind]) => kind === 'bar-in'), ['bar-in', 338, 6, 8, 54, 1.5]);
    assert.deepEqual((await dayRows(driver))[0], `${shown(`${february}-29`)} ${weekday(`${february}-29`)} · 1 entry +₹29`);
    await click(driver, '#view-month [data-action="cat-search"][data-cat="Tea"]');
    const period = await driver.executeScript(
      "return ['from', 'to'].map((name) => document.querySelector('#search-form [name=\"' + name + '\"]').value)");
    assert.deepEqual(period, [`${february}-01`, `${february}-29`]);
    await click(driver, '#tabs [data-view="month"]');
    await click(driver, `#view-month .chart [data-day="${february}-29"]`);
    assert.equal(await text(driver, '.day-date'), shown(`${february}-29`));
  });
});
