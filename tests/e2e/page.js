// Helpers the end-to-end suites share for reaching into the page: running a
// snippet, reading and writing the store directly (only to set up or check
// what the screen cannot show), reloading, and one app per test group.
import { after, before } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { makeProfile, startApp } from './harness.js';

/** Runs an async snippet in the page; its `args` are the extra arguments. */
export const inPage = (driver, source, ...args) => driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const args = Array.from(arguments).slice(0, -1);
  (async () => { ${source} })().then(done, (error) => done({ error: String(error) }));`, ...args);

const OPEN_DB = `await new Promise((ok, fail) => {
    const request = indexedDB.open('quillfen');
    request.onsuccess = () => ok(request.result);
    request.onerror = () => fail(request.error);
  })`;

/** One record of a store by key, or all of them; null when there is none. */
export const storeRead = (driver, store, key) => inPage(driver, `
  const db = ${OPEN_DB};
  const objects = db.transaction(args[0]).objectStore(args[0]);
  const request = args[1] == null ? objects.getAll() : objects.get(args[1]);
  const value = await new Promise((ok) => { request.onsuccess = () => ok(request.result); });
  db.close();
  return value ?? null;`, store, key);

/**
 * Writes records straight into a store, past the program's write path. The
 * daily sums that path keeps with the entries are dropped, as a store
 * written by another program would have none, so they are made afresh.
 */
export const storeWrite = (driver, store, records) => inPage(driver, `
  const db = ${OPEN_DB};
  const derived = args[0] === 'entries' && db.objectStoreNames.contains('daysums');
  const tx = db.transaction(derived ? [args[0], 'daysums'] : args[0], 'readwrite');
  for (const record of args[1]) tx.objectStore(args[0]).put(record);
  if (derived) tx.objectStore('daysums').clear();
  await new Promise((ok) => { tx.oncomplete = ok; });
  db.close();
  return true;`, store, records);

/** Reloads the page and waits until `ready` is drawn again. */
export async function reload(driver, ready) {
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.css(ready)), 10000);
}

/**
 * Starts one app on empty folders for the test group it is called in and
 * ends it after the group. The returned record fills in before the tests run.
 */
export function useApp(options) {
  const app = { profile: null, driver: null, quit: async () => {} };
  before(async () => {
    app.profile = makeProfile();
    Object.assign(app, await startApp(app.profile, options));
  });
  after(async () => {
    await app.quit();
    app.profile?.remove();
  });
  return app;
}
