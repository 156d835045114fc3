// Search view benchmark: a book of 100,000 paid entries and 300 parties, in
// the real window. Prints
//   - the first keystroke right after the view opens, before the search
//     texts of the book are built,
//   - a keystroke to redrawn results, for every key of a few searches typed
//     one key at a time, 120 ms apart (from the input event to the results
//     drawn and laid out, the wait for the next frame included),
//   - the results redrawn alone, and the plain search that builds every
//     entry's text afresh, for comparison.
// The book is seeded once into build/bench-search-profile and reused; delete
// that folder to seed again. Run with bench/run.sh.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, startApp, until } from '../tests/e2e/harness.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const FOLDER = join(ROOT, 'build', 'bench-search-profile');
const profile = { dataHome: join(FOLDER, 'data'), configHome: join(FOLDER, 'config') };
const ENTRIES = 100000;
const PARTIES = 300;
// Searches typed key by key: a party, a category with a date, a note word,
// an amount, and a broad one that finds most of the book.
const SEARCHES = ['sharma 12', 'food 03-2025', 'diesel', '1250', 'a'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;
const spread = (values) => `median ${ms(median(values))}, worst ${ms(Math.max(...values))}`;

// Makes the book inside the page and writes it with the store's importAll.
const SEED = `
  const [entryCount, partyCount, done] = arguments;
  import('/js/db.js').then(async (db) => {
    const bookId = 'book-personal';
    const names = ['Sharma', 'Patel', 'Iyer', 'Khan', 'Das', 'Reddy', 'Gupta', 'Nair', 'Singh', 'Bose'];
    const shops = ['Stores', 'Traders', 'Kirana', 'Motors', 'Medicals'];
    const notes = ['', '', 'milk and bread', 'diesel', 'school fees', 'tea stall', 'Weekly market', 'rent advance'];
    const parties = [];
    for (let p = 0; p < partyCount; p++) {
      parties.push({ id: 'sp-' + p, bookId, name: names[p % 10] + ' ' + shops[p % 5] + ' ' + p,
        createdAt: new Date(Date.UTC(2020, 0, 1, 0, 0, p)).toISOString() });
    }
    const cats = ['Sales', 'Food', 'Fuel', 'Bills', 'Rent', 'Salary', 'Purchase', 'Other'];
    const modes = ['Cash', 'UPI', 'Card', 'Bank'];
    const start = Date.UTC(2021, 0, 1);
    const entries = [];
    let state = 11;
    const next = (n) => { state = (state * 16807) % 2147483647; return state % n; };
    for (let i = 0; i < entryCount; i++) {
      const when = new Date(start + Math.floor(i * 1800 / entryCount) * 86400000);
      const withParty = next(5) === 0;
      entries.push({ id: 'search-bench-' + i, bookId, type: next(2) ? 'out' : 'in', amount: 100 + next(2000000),
        category: cats[next(8)], mode: modes[next(4)], date: when.toISOString().slice(0, 10),
        partyId: withParty ? parties[next(partyCount)].id : null, khata: withParty, note: notes[next(8)],
        status: 'paid', createdAt: new Date(start + i * 1000).toISOString() });
    }
    await db.importAll({ entries, parties });
    return entries.length;
  }).then((count) => done({ count }), (error) => done({ error: String(error) }));`;

// The page's input handler runs in the microtask that the event queued and
// asks for the next frame; a frame asked for after it runs after the redraw.
const AFTER_REDRAW = `const afterRedraw = (then) => Promise.resolve().then(() => requestAnimationFrame(() => {
  void document.body.offsetHeight;
  then();
}));`;

// Types the given text one key at a time into the search box, each key as an
// input event, and times each until the results are drawn and laid out.
const TYPE = `
  const [words, done] = arguments;
  const KEY_GAP_MS = 120;
  ${AFTER_REDRAW}
  const box = document.querySelector('#search-form [name=q]');
  const times = [];
  const key = (text) => new Promise((drawn) => {
    box.value = text;
    const start = performance.now();
    box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    afterRedraw(() => drawn(performance.now() - start));
  });
  (async () => {
    box.focus();
    for (let i = 1; i <= words.length; i++) {
      // A quick typist's pace; the page paints the last results meanwhile.
      await new Promise((pause) => setTimeout(pause, KEY_GAP_MS));
      times.push(await key(words.slice(0, i)));
    }
    return times;
  })().then(done, (error) => done({ error: String(error) }));`;

// Opens the view and types its first key at once, while the texts are cold.
const FIRST_KEY = `
  const [done] = arguments;
  ${AFTER_REDRAW}
  document.querySelector('#tabs [data-view="search"]').click();
  const box = document.querySelector('#search-form [name=q]');
  box.value = 'd';
  const start = performance.now();
  box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
  afterRedraw(() => done(performance.now() - start));`;

// The results drawn again alone, and the plain search, for the same words.
const ALONE = `
  const [words, done] = arguments;
  Promise.all([import('/js/views/search.js'), import('/js/ledger/figures.js'), import('/js/ledger/state.js')])
    .then(([{ renderSearchResults }, { searchResults }, { S }]) => {
      S.search.q = words;
      const redraw = [];
      const plain = [];
      for (let i = 0; i < 12; i++) {
        let start = performance.now();
        renderSearchResults();
        void document.body.offsetHeight;
        redraw.push(performance.now() - start);
        start = performance.now();
        searchResults(S.search, S.entries, S.parties);
        plain.push(performance.now() - start);
      }
      done({ redraw: redraw.slice(2), plain: plain.slice(2) });
    });`;

const firstViewDrawn = (driver) => driver.wait(async () => driver.executeScript(
  "return performance.getEntriesByName('quillfen:first-view').length > 0"), 60000);

async function seedOnce() {
  const marker = join(FOLDER, 'seeded');
  if (existsSync(marker)) return;
  mkdirSync(profile.dataHome, { recursive: true });
  mkdirSync(profile.configHome, { recursive: true });
  const app = await startApp(profile);
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    await firstViewDrawn(app.driver);
    const result = await app.driver.executeAsyncScript(SEED, ENTRIES, PARTIES);
    if (result.error) throw new Error(result.error);
    writeFileSync(marker, new Date().toISOString());
  } finally {
    await app.quit();
  }
}

await seedOnce();
const app = await startApp(profile);
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 120000 });
  await driver.manage().window().setRect({ width: 1100, height: 900 });
  await firstViewDrawn(driver);
  const first = await driver.executeAsyncScript(FIRST_KEY);
  await driver.wait(until.elementLocated(By.css('#search-out .search-sum')), 5000);
  // Let the view build the book's texts between frames, as it does while the user reads.
  await driver.sleep(3000);
  const keys = [];
  for (const words of SEARCHES) {
    const times = await driver.executeAsyncScript(TYPE, words);
    if (times.error) throw new Error(times.error);
    keys.push([words, times]);
  }
  const alone = await driver.executeAsyncScript(ALONE, 'food 03-2025');
  const all = keys.flatMap(([, times]) => times);
  console.log(`book: ${ENTRIES} paid entries over five years, ${PARTIES} parties`);
  console.log(`first keystroke after opening Search, texts not built yet: ${ms(first)}`);
  for (const [words, times] of keys) {
    console.log(`keystroke to redrawn results, typing "${words}": ${spread(times)} (${times.map((t) => t.toFixed(0)).join(', ')})`);
  }
  console.log(`keystroke to redrawn results, all ${all.length} keys: ${spread(all)}; goal 50 ms`);
  console.log(`results redrawn alone for "food 03-2025": ${spread(alone.redraw)}`);
  console.log(`plain search building every text afresh, same words: ${spread(alone.plain)}`);
} finally {
  await app.quit();
}
