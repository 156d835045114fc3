// What the end-to-end suites of the ledger screens share for acting as a
// user: reading what the screen and the toast say, clicking by selector or
// by the words on a button, typing into the entry sheet and saving it.
import { By, until } from 'selenium-webdriver';

export const READY = '#view-day .day-nav';

export const pad = (n) => String(n).padStart(2, '0');
/** Local date `n` days from today, as the page computes it. */
export function dayFromToday(n) {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
export const shown = (iso) => `${iso.slice(8, 10)}-${iso.slice(5, 7)}-${iso.slice(0, 4)}`;

export const text = (driver, css) => driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', css);
export const toastText = (driver) => driver.executeScript(
  "return document.querySelector('#toast .toast-msg')?.textContent ?? ''");
export const sheetOpen = (driver) => driver.executeScript("return document.getElementById('entry-dlg').open");
export const fieldValue = (driver, id) => driver.executeScript('return document.getElementById(arguments[0]).value', id);
export const chosen = (driver, name) => driver.executeScript(
  'return document.querySelector(`#entry-form input[name="${arguments[0]}"]:checked`)?.value ?? null', name);

/** The Day view's cards as label → amount text. */
export const dayCards = (driver) => driver.executeScript(`
  return Object.fromEntries([...document.querySelectorAll('#view-day .day-cards .card')]
    .map((c) => [c.querySelector('.card-label').textContent, c.querySelector('.card-amt').textContent]));`);
export const rowLabels = (driver, view = 'day') => driver.executeScript(
  `return [...document.querySelectorAll('#view-${view} .row-face')].map((b) => b.getAttribute('aria-label'))`);

/**
 * Runs `step` again while the page redraws the elements it found: a view
 * may be drawn again between finding a button and clicking it (the rest of
 * the book arriving redraws the open view).
 */
export async function throughRedraws(step) {
  for (let tries = 1; ; tries++) {
    try {
      return await step();
    } catch (error) {
      if (error?.name !== 'StaleElementReferenceError' || tries === 5) throw error;
    }
  }
}

export const click = (driver, css) => throughRedraws(async () => {
  const element = await driver.wait(until.elementLocated(By.css(css)), 3000);
  await driver.wait(until.elementIsVisible(element), 3000);
  await element.click();
});

/**
 * Waits until nothing in the page matches `css`. The page answers for
 * itself: a search through the driver that meets a row being redrawn fails
 * with a stale element rather than telling.
 */
export const waitGone = (driver, css, ms = 3000) => driver.wait(
  () => driver.executeScript('return document.querySelector(arguments[0]) === null', css), ms);

export const clickText = (driver, css, label) => throughRedraws(async () => {
  for (const element of await driver.findElements(By.css(css))) {
    if ((await element.getText()).trim() === label) return element.click();
  }
  throw new Error(`no ${css} saying ${label}`);
});

export async function openSheet(driver, action) {
  await click(driver, `[data-action="${action}"]`);
  await driver.wait(() => sheetOpen(driver), 3000);
}

export async function type(driver, id, value) {
  const field = await driver.findElement(By.id(id));
  if (await field.getAttribute('value')) await field.clear();
  if (value) await field.sendKeys(value);
}

/** Date fields are set the way the picker sets them. */
export const setDate = (driver, value) => driver.executeScript(`
  const field = document.getElementById('f-date');
  field.value = arguments[0];
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new Event('change', { bubbles: true }));`, value);

export async function chip(driver, name, value) {
  await click(driver, `#entry-form input[name="${name}"][value="${value}"] + span`);
}

export async function clearToast(driver) {
  await driver.executeScript("document.querySelector('#toast .toast-x')?.click()");
}

export async function saveAndWait(driver, again = false) {
  await clearToast(driver);
  await click(driver, again ? '#f-again' : '#f-save');
  if (!again) await driver.wait(async () => !(await sheetOpen(driver)), 3000);
  await driver.wait(async () => (await toastText(driver)) !== '', 3000);
}

/** Opens the entry sheet with a button, types the amount and saves. */
export async function saveNewEntry(driver, action, amount) {
  await openSheet(driver, action);
  await type(driver, 'f-amt', amount);
  await saveAndWait(driver);
}

/**
 * Sizes the window so that the page lays out at `width` × `height` CSS
 * pixels, whatever the window's frame adds. The frame is measured on the
 * window as it stands, never in the middle of a resize.
 */
export async function layOutAt(driver, width, height = 900) {
  const window = driver.manage().window();
  const rect = await window.getRect();
  const [innerWidth, innerHeight] = await driver.executeScript('return [innerWidth, innerHeight]');
  await window.setRect({ width: rect.width + width - innerWidth, height: rect.height + height - innerHeight });
  await driver.wait(async () => (await driver.executeScript('return innerWidth')) === width, 3000);
}
