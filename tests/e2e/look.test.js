// What the user sees of the ledger screens in the real window, at 1100 and at
// 380 px wide: where the entry sheet says why it refused, the toast over an
// open sheet, focus rings (on the day heading, and gone from a row once the
// focus moves on), amounts that never break apart, and the edges the dark
// theme needs. Colours are read from the X screen itself, so what lingers
// there after a repaint counts as much as what the page draws.
import { before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { By, Key } from 'selenium-webdriver';
import { screenshot as takeScreenshot } from './harness.js';
import { grabScreen } from './x-screen.js';
import { reload, storeWrite, useApp } from './page.js';
import {
  READY, chip, clearToast, click, clickText, dayFromToday, layOutAt, openSheet, rowLabels, setDate, sheetOpen,
  text, toastText, type,
} from './ui.js';

// ---------- The X screen ----------

const FOREST = [0x07, 0x3f, 0x38];
const FOREST_DIMMED = [5, 39, 35]; // under the sheet's backdrop, #031412 at 55 %
const GOLD = [0xd4, 0x9b, 0x32];
const same = (a, b, tolerance = 0) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const isGold = (rgb) => same(rgb, GOLD, 40);

/** The whole screen once it has settled: it follows the page a little later. */
async function settledScreen(driver) {
  let screen = null;
  for (let tries = 0; tries < 12; tries += 1) {
    await driver.sleep(150);
    const next = await grabScreen();
    if (screen?.data.equals(next.data)) break;
    screen = next;
  }
  return screen;
}

/**
 * The screen as the user sees it, addressed in page (viewport) pixels. The
 * page starts with the header: the first long run of its colour on the
 * screen (the window's small icon in the title bar has that colour too), or
 * of that colour under the dimmed backdrop of an open sheet.
 */
async function look(driver) {
  const screen = await settledScreen(driver);
  const header = (x, y) => same(screen.at(x, y), FOREST, 1) || same(screen.at(x, y), FOREST_DIMMED, 2);
  for (let y = 0; y < screen.height; y += 1) {
    for (let x = 0; x < screen.width - 300; x += 1) {
      if (header(x, y) && [100, 200, 300].every((d) => header(x + d, y))) {
        return { at: (px, py) => screen.at(x + px, y + py) };
      }
    }
  }
  return assert.fail('the header is on the screen');
}

function luminance([r, g, b]) {
  const lin = (v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// ---------- The window and the page ----------

const box = (driver, css) => driver.executeScript(
  'const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? r.toJSON() : null', css);

/** Whether a click at the centre of the element `css` names lands on it: nothing covers it. */
const onTop = (driver, css) => driver.executeScript(`
  const element = document.querySelector(arguments[0]);
  const r = element.getBoundingClientRect();
  return element.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));`, css);

const inside = (inner, outer) => inner.left >= outer.left && inner.right <= outer.right
  && inner.top >= outer.top && inner.bottom <= outer.bottom;
const viewport = (driver) => driver.executeScript('return { left: 0, top: 0, right: innerWidth, bottom: innerHeight }');

/** The entry rows of the day, each as its face's box. */
const faceBoxes = (driver) => driver.executeScript(
  "return [...document.querySelectorAll('#view-day .entry-face')].map((face) => face.getBoundingClientRect().toJSON())");

async function chooseAppearance(driver, label) {
  await clickText(driver, '#tabs .tab', 'More');
  await driver.findElement(By.xpath(`//fieldset[@id='set-theme']//label[normalize-space(.)='${label}']`)).click();
  await clickText(driver, '#tabs .tab', 'Day');
}

const SIZES = [[1100, 760], [380, 760]];

/** One app for the test group, its book holding `entries` from the start. */
function useLedger(entries = []) {
  const app = useApp({ waitFor: READY });
  before(async () => {
    if (entries.length === 0) return;
    await storeWrite(app.driver, 'entries', entries);
    await reload(app.driver, READY);
  });
  return app;
}

/** Saves a screenshot for people to look at, once the last change is drawn. */
async function screenshot(driver, name) {
  await driver.executeAsyncScript('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  await driver.sleep(300);
  return takeScreenshot(driver, name);
}

function paidEntries(n, date, amount = (i) => 1000 * (i + 1)) {
  return Array.from({ length: n }, (_, i) => ({
    id: `look${String(i).padStart(2, '0')}`, bookId: 'book-personal', type: i % 3 ? 'out' : 'in', amount: amount(i),
    category: i % 3 ? 'Food' : 'Sales', mode: 'Cash', date, partyId: null, khata: false, note: '', status: 'paid',
    createdAt: `2025-01-01T00:00:${String(i).padStart(2, '0')}.000Z`, updatedAt: '2025-01-01T00:00:00.000Z',
  }));
}

// ---------- The entry sheet ----------

describe('the entry sheet says why it refused where the user looks', () => {
  const app = useLedger();
  let driver;
  before(() => { driver = app.driver; });

  /** The error line is on screen, inside the sheet and not covered or scrolled away. */
  async function assertErrorSeen(message, where) {
    assert.equal(await text(driver, '#f-err'), message, where);
    assert.equal(await driver.findElement(By.id('f-err')).getAttribute('role'), 'alert');
    const line = await box(driver, '#f-err');
    assert.ok(line.height > 0, `${where}: the line takes room`);
    assert.ok(inside(line, await viewport(driver)), `${where}: in the window`);
    assert.ok(inside(line, await box(driver, '#entry-dlg')), `${where}: in the sheet`);
    assert.ok(await onTop(driver, '#f-err'), `${where}: not covered or scrolled away`);
  }

  test('"That amount is too large." and "Pick a date." show without scrolling, wide and narrow', async () => {
    for (const [width, height] of SIZES) {
      await layOutAt(driver, width, height);
      await openSheet(driver, 'add-out');
      await type(driver, 'f-amt', '100000000000.01');
      await click(driver, '#f-save');
      await assertErrorSeen('That amount is too large.', `${width} px`);

      await type(driver, 'f-amt', '40');
      const date = await driver.findElement(By.id('f-date'));
      // The user scrolls down to the date field and empties it.
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', date);
      await date.click();
      await driver.actions().sendKeys(Key.BACK_SPACE).perform();
      assert.equal(await date.getAttribute('value'), '');
      await click(driver, '#f-save');
      await assertErrorSeen('Pick a date.', `${width} px`);
      assert.equal(await driver.executeScript('return document.activeElement.id'), 'f-date');
      if (width === 380) await screenshot(driver, 'look-sheet-error-narrow');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await driver.wait(async () => !(await sheetOpen(driver)), 3000);
    }
  });

  test('an emptied date field shows no pale date, only what the user types', async () => {
    await layOutAt(driver, 1100, 760);
    await openSheet(driver, 'add-out');
    const date = await driver.findElement(By.id('f-date'));
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', date);
    /** Pixels inside the field that stand out from its background. */
    const ink = async () => {
      await driver.findElement(By.id('f-note')).click();
      let field = await box(driver, '#f-date');
      for (let last = null; JSON.stringify(last) !== JSON.stringify(field); await driver.sleep(100)) {
        last = field;
        field = await box(driver, '#f-date');
      }
      const screen = await look(driver);
      const background = screen.at(field.left + 5, field.top + 5);
      let count = 0;
      for (let y = field.top + 6; y < field.bottom - 6; y += 1) {
        for (let x = field.left + 6; x < field.right - 6; x += 1) if (contrast(screen.at(x, y), background) > 1.4) count += 1;
      }
      return count;
    };
    const full = await ink();
    assert.ok(full > 100, `a date is drawn (${full})`);

    await date.click();
    for (let part = 0; part < 3; part += 1) await driver.actions().sendKeys(Key.BACK_SPACE, Key.TAB).perform();
    assert.equal(await date.getAttribute('value'), '');
    const emptied = await ink();
    assert.ok(emptied < full * 0.35, `only the separators are left (${emptied} of ${full})`);

    await setDate(driver, dayFromToday(-2));
    assert.ok(await ink() > full * 0.8, 'a date picked again shows in full');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});

// ---------- The toast over an open sheet ----------

describe('the toast shows above an open sheet and can be used there', () => {
  const app = useLedger();
  let driver;
  before(() => { driver = app.driver; });

  test('"Save & add another" shows its "Saved" in the sheet, clear of the sheet\'s buttons', async () => {
    for (const [width, height] of SIZES) {
      await layOutAt(driver, width, height);
      await openSheet(driver, 'add-out');
      await type(driver, 'f-amt', '60');
      await chip(driver, 'cat', 'Food');
      await clearToast(driver);
      await click(driver, '#f-again');
      await driver.wait(async () => (await toastText(driver)) !== '', 3000);
      assert.equal(await toastText(driver), 'Saved: −₹60 · Food');
      assert.equal(await sheetOpen(driver), true);
      const shown = await box(driver, '#toast');
      assert.ok(inside(shown, await viewport(driver)), `${width} px: in the window`);
      assert.ok(inside(shown, await box(driver, '#entry-dlg')), `${width} px: in the sheet`);
      assert.ok(await onTop(driver, '#toast'), `${width} px: on top`);
      for (const button of ['#f-save', '#f-again', '#entry-dlg .sheet-head [data-close]']) {
        assert.ok(await onTop(driver, button), `${width} px: ${button} uncovered`);
      }
      if (width === 380) await screenshot(driver, 'look-toast-over-sheet-narrow');
      await driver.findElement(By.css('#toast .toast-x')).click();
      assert.equal(await driver.findElement(By.id('toast')).isDisplayed(), false);
      assert.equal(await sheetOpen(driver), true, 'dismissing the toast leaves the sheet open');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await driver.wait(async () => !(await sheetOpen(driver)), 3000);
    }
  });

  test('a sheet opened while Undo is offered leaves the toast on top, and Undo works from there', async () => {
    // The first row must be in the window at 380 × 760: the account banner,
    // closed here as a user may, would push it under the tab bar.
    await click(driver, '#view-day [data-action="acct-banner-off"]');
    await layOutAt(driver, 380, 760);
    const before = (await rowLabels(driver)).length;
    await click(driver, '#view-day .entry-face');
    await driver.wait(() => sheetOpen(driver), 3000);
    await click(driver, '#f-delete');
    await driver.wait(async () => (await toastText(driver)).startsWith('Deleted'), 3000);
    assert.equal((await rowLabels(driver)).length, before - 1);

    await openSheet(driver, 'add-in');
    assert.ok(await onTop(driver, '#toast'));
    await clickText(driver, '#toast button', 'Undo');
    await driver.wait(async () => (await rowLabels(driver)).length === before, 3000);
    assert.equal(await sheetOpen(driver), true);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});

// ---------- Focus rings ----------

describe('the focus ring is seen where the focus is, and only there', () => {
  const app = useLedger(paidEntries(30, dayFromToday(0)));
  let driver;
  before(() => { driver = app.driver; });

  /**
   * How much of the band 2 to 5 px above and below a box shows the focus
   * colour, 0 to 1: the share of its columns with a pixel of that colour.
   */
  const ringShare = (screen, r, edges = ['top', 'bottom']) => {
    let gold = 0;
    let all = 0;
    for (let x = r.left + 16; x < r.right - 16; x += 2) {
      for (const side of edges) {
        const band = side === 'top' ? [2, 3, 4, 5].map((d) => r.top - d) : [2, 3, 4, 5].map((d) => r.bottom + d);
        all += 1;
        if (band.some((y) => isGold(screen.at(x, y)))) gold += 1;
      }
    }
    return gold / all;
  };

  test('the day heading shows the ring while the hidden day picker over it has the focus', async () => {
    await layOutAt(driver, 1100, 760);
    await driver.executeScript('scrollTo(0, 0)');
    await click(driver, '[data-action="day-prev"]');
    const heading = await box(driver, '.day-head');
    assert.ok(ringShare(await look(driver), heading) < 0.05, 'no ring while the focus is on "Previous day"');
    await driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await driver.executeScript('return document.activeElement.id'), 'day-input');
    assert.ok(ringShare(await look(driver), heading) > 0.8, 'the heading shows the ring');
    await click(driver, '[data-action="day-today"]');
  });

  test('rows far down the list lose their ring with the focus and are never hidden under the header or the tab bar', async () => {
    for (const [width, height] of SIZES) {
      await layOutAt(driver, width, height);
      await driver.executeScript('scrollTo(0, 0)');
      // From "Next day", Tab goes through the cards and the big buttons to the rows.
      await click(driver, '[data-action="day-prev"]');
      await click(driver, '[data-action="day-next"]');
      const clear = await driver.executeScript(`return {
        top: document.getElementById('app-header').getBoundingClientRect().bottom,
        bottom: innerWidth < 900 ? document.getElementById('tabs').getBoundingClientRect().top : innerHeight }`);
      const focusedRow = () => driver.executeScript(`const face = document.activeElement;
        const rows = [...document.querySelectorAll('#view-day .entry-face')];
        return { index: rows.indexOf(face), box: face.getBoundingClientRect().toJSON() };`);
      const seenWhole = async (keys) => {
        const { index, box: face } = await focusedRow();
        assert.ok(face.top >= clear.top && face.bottom <= clear.bottom,
          `${width} px, ${keys}: row ${index + 1} at ${face.top}–${face.bottom}, clear between ${clear.top} and ${clear.bottom}`);
        return index;
      };
      for (let presses = 0; (await focusedRow()).index < 0; presses += 1) {
        assert.ok(presses < 10, 'Tab reaches the first row');
        await driver.actions().sendKeys(Key.TAB).perform();
      }
      assert.equal(await seenWhole('Tab'), 0);
      // At a person's pace: stale paint shows when the screen keeps up with each key.
      for (let i = 1; i < 22; i += 1) {
        await driver.actions().sendKeys(Key.TAB).perform();
        await driver.sleep(100);
        assert.equal(await seenWhole('Tab'), i);
      }
      for (let i = 20; i >= 12; i -= 1) {
        await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
        await driver.sleep(100);
        assert.equal(await seenWhole('Shift+Tab'), i);
      }
      const screen = await look(driver);
      const faces = await faceBoxes(driver);
      const onScreen = (r) => r.top > clear.top + 6 && r.bottom < clear.bottom - 6;
      assert.ok(ringShare(screen, faces[12]) > 0.8, `${width} px: the focused row shows its ring`);
      // The row under the focused one shares its band with that row's ring.
      for (let row = 13; row < 22; row += 1) {
        const edges = row === 13 ? ['bottom'] : ['top', 'bottom'];
        if (onScreen(faces[row])) assert.ok(ringShare(screen, faces[row], edges) < 0.05, `${width} px: row ${row + 1} kept a ring`);
      }
    }
  });
});

// ---------- Amounts ----------

describe('amounts keep their sign and digits together', () => {
  const app = useLedger();
  let driver;
  before(() => { driver = app.driver; });

  /** Each card amount of the Day view: its text, its lines, and whether it all shows. */
  const cardAmounts = () => driver.executeScript(`
    return [...document.querySelectorAll('#view-day .card-amt')].map((amount) => {
      const range = document.createRange();
      range.selectNodeContents(amount);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      return { text: amount.textContent, lines, fits: amount.scrollWidth <= amount.clientWidth };
    });`);

  test('at 380 px a closing of −₹12,34,567.50 and one of −₹2,00,00,00,00,000 each stay on one line', async () => {
    await layOutAt(driver, 380, 760);
    const today = dayFromToday(0);
    await storeWrite(driver, 'entries', paidEntries(1, today, () => 123456750).map((e) => ({ ...e, type: 'out' })));
    await reload(driver, READY);
    const amounts = await cardAmounts();
    const closing = amounts.find((a) => a.text === '−₹12,34,567.50');
    assert.ok(closing, JSON.stringify(amounts));
    assert.ok(amounts.every((a) => a.lines === 1), JSON.stringify(amounts));
    assert.ok(amounts.every((a) => a.fits), `every amount shows whole: ${JSON.stringify(amounts)}`);
    await screenshot(driver, 'look-day-cards-narrow');

    await storeWrite(driver, 'entries', paidEntries(2, today, () => 10_000_000_000_000).map((e) => ({ ...e, type: 'out' })));
    await reload(driver, READY);
    const largest = await cardAmounts();
    assert.ok(largest.some((a) => a.text === '−₹2,00,00,00,00,000'), JSON.stringify(largest));
    assert.ok(largest.every((a) => a.lines === 1), JSON.stringify(largest));
    assert.equal(await driver.executeScript('return document.documentElement.scrollWidth > innerWidth'), false,
      'nothing sticks out sideways');
  });
});

describe('a toast keeps an amount on one line', () => {
  const app = useLedger([123456750, 1234567850, 12345678950].map((amount, i) => ({
    ...paidEntries(1, dayFromToday(3))[0], id: `due${i}`, type: 'out', category: 'Rent', amount, status: 'expected',
  })));
  let driver;
  before(() => { driver = app.driver; });

  /** Each line the amount in the toast's message is drawn on. */
  const amountLines = (amount) => driver.executeScript(`
    const node = document.querySelector('#toast .toast-msg').firstChild;
    const start = node.data.indexOf(arguments[0]);
    if (start < 0) return [];
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, start + arguments[0].length);
    return [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))];`, amount);

  test('"Marked paid today: −₹1,23,45,678.50 · Rent" at 380 px wraps before the amount, never inside it', async () => {
    await layOutAt(driver, 380, 760);
    await click(driver, '[data-card="day-exp-out"]');
    for (const amount of ['−₹12,34,567.50', '−₹1,23,45,678.50', '−₹12,34,56,789.50']) {
      await clearToast(driver);
      await driver.sleep(600); // a second Mark paid right after the first is ignored
      await clickText(driver, '#view-expected button', 'Mark paid');
      await driver.wait(async () => (await toastText(driver)).startsWith('Marked paid'), 3000);
      assert.ok((await toastText(driver)).includes(amount), await toastText(driver));
      assert.equal((await amountLines(amount)).length, 1, `${amount} in "${await toastText(driver)}"`);
    }
  });
});

describe('the font list starts at the first family the machine has, from the second start on', () => {
  const app = useApp({ waitFor: READY });

  const fontOf = (driver) => driver.executeScript(`
    const sample = document.querySelector('.brand-name');
    return { list: getComputedStyle(document.documentElement).getPropertyValue('--font').trim(),
      width: sample.getBoundingClientRect().width, learnt: localStorage.getItem('quillfen.fontSkip') };`);

  test('the shortened list draws the same text as the whole one', async () => {
    const { driver } = app;
    const first = await fontOf(driver);
    await driver.wait(async () => (await fontOf(driver)).learnt !== null, 10000);
    await reload(driver, READY);
    const second = await fontOf(driver);
    const skip = Number(second.learnt);
    const whole = first.list.split(',').map((family) => family.trim());
    assert.equal(second.list.split(',').map((family) => family.trim()).join(), whole.slice(skip).join());
    assert.ok(skip >= 0 && skip < whole.length, `learnt ${skip} of ${whole.join()}`);
    assert.equal(second.width, first.width, 'the brand name drawn in another font');
  });
});

// ---------- Dark theme ----------

describe('the dark theme gives the toast and the chosen segment an edge', () => {
  const app = useLedger(paidEntries(30, dayFromToday(0)));
  let driver;
  before(async () => {
    driver = app.driver;
    await layOutAt(driver, 1100, 760);
    await chooseAppearance(driver, 'Dark');
  });

  /** The strongest contrast between `outside` and a pixel of the edge band, with the pixels read. */
  const edge = (screen, points, outside) => {
    const seen = points.map(([x, y]) => screen.at(x, y));
    const ratio = Math.max(...seen.map((rgb) => contrast(rgb, screen.at(...outside))));
    return { ratio, seen: `${seen.map(String).join(' | ')} against ${screen.at(...outside)}` };
  };

  test('the toast over the rows stands out from them by at least 3:1', async () => {
    await openSheet(driver, 'add-out');
    await type(driver, 'f-amt', '15');
    await click(driver, '#f-save');
    await driver.wait(async () => (await toastText(driver)) !== '' && !(await sheetOpen(driver)), 3000);
    const shown = await box(driver, '#toast');
    const middle = shown.x + shown.width / 2;
    assert.ok(await driver.executeScript('return document.elementFromPoint(arguments[0], arguments[1]).closest(".entry-row") !== null',
      middle, shown.top - 10), 'a row lies right above the toast');
    const screen = await look(driver);
    assert.notEqual(await toastText(driver), '', 'the toast still shows');
    const band = [-1, 0, 1, 2].map((d) => [middle, shown.top + d]);
    const { ratio, seen } = edge(screen, band, [middle, shown.top - 10]);
    assert.ok(ratio >= 3, `top edge against what lies above it: ${seen}`);
    await clearToast(driver);
  });

  test('the chosen "Paid now" stands out from its track by at least 3:1', async () => {
    await openSheet(driver, 'add-out');
    // On a busy machine the sheet may still be sliding in when the screen is read.
    await driver.wait(() => driver.executeScript('return document.getAnimations().every((a) => a.playState !== "running")'), 3000);
    const paid = await box(driver, '#entry-form input[name=status][value=paid] + span');
    const middle = paid.y + paid.height / 2;
    const screen = await look(driver);
    const band = [-1, 0, 1, 2].map((d) => [paid.left + d, middle]);
    const { ratio, seen } = edge(screen, band, [paid.left - 3, middle]);
    assert.ok(ratio >= 3, `left edge against the track: ${seen}`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});

// ---------- Screenshots to look at ----------

describe('screenshots of the Day view, the sheet with an error and Expected payments', () => {
  const app = useLedger([
    ...paidEntries(6, dayFromToday(0)),
    ...paidEntries(3, dayFromToday(4), (i) => 250000 * (i + 1)).map((e) => ({ ...e, id: `exp${e.id}`, status: 'expected' })),
  ]);
  let driver;
  before(() => { driver = app.driver; });

  test('both themes, wide and narrow, with nothing sticking out sideways', async () => {
    for (const theme of ['light', 'dark']) {
      await driver.executeScript('document.documentElement.dataset.theme = arguments[0]', theme);
      for (const [width, height] of SIZES) {
        const name = `${theme}-${width}`;
        await layOutAt(driver, width, height);
        await driver.executeScript('scrollTo(0, 0)');
        await screenshot(driver, `look-day-${name}`);
        await openSheet(driver, 'add-out');
        await type(driver, 'f-amt', '100000000000.01');
        await click(driver, '#f-save');
        await screenshot(driver, `look-sheet-error-${name}`);
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await driver.wait(async () => !(await sheetOpen(driver)), 3000);
        await click(driver, '[data-card="day-exp-in"]');
        await screenshot(driver, `look-expected-${name}`);
        assert.equal(await driver.executeScript('return document.documentElement.scrollWidth > innerWidth'), false, name);
        await click(driver, '[data-action="back-day"]');
      }
    }
  });
});
