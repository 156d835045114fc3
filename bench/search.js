// Search view benchmark: a book of 100,000 paid entries and 300 parties, in
// the real window. Prints
//   - the first keystroke right after the view opens, before the search
//     texts of the book are built,
//   - a keystroke to redrawn results (the summary and the rows a window
//     shows), for every key of a few searches typed one key at a time
//     (from the moment the key was due to the results drawn and laid out,
//     the wait for the next frame included), and how long the last key's
//     rows, up to 300, took to be all in,
//   - the search alone over the whole book with the kept texts, and the
//     plain search that builds every entry's text afresh, for comparison,
//   - the Search tab chosen from the Day view, with the broad search "a"
//     kept: to its first frame painted and to every row in; and the Day tab
//     chosen from it, to its frame painted.
// The book is seeded once into build/bench-search-profile and reused; delete
// that folder to seed again. Run with bench/run.sh.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, startApp, until } from '../tests/e2e/harness.js';
import { firstViewDrawn, median, ms, wholeBook } from './common.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const FOLDER = join(ROOT, 'build', 'bench-search-profile');
const profile = { dataHome: join(FOLDER, 'data'), configHome: join(FOLDER, 'config') };
const ENTRIES = 100000;
const PARTIES = 300;
// Searches typed key by key: a party, a category with a date, a note word,
// an amount, and a broad one that finds most of the book.
const SEARCHES = ['sharma 12', 'food 03-2025', 'diesel', '1250', 'a'];
const ROUNDS = 3;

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
// input event 120 ms after the last key's results were drawn, and times each
// from the moment it was due until its results are drawn and laid out. Rows
// still coming in from the key before may hold a key up; that counts. Then
// times how long the last key's rows took to be all in.
const TYPE = `
  const [words, done] = arguments;
  const KEY_GAP_MS = 120;
  ${AFTER_REDRAW}
  const box = document.querySelector('#search-form [name=q]');
  const list = document.querySelector('#search-out .search-rows');
  const times = [];
  const key = (text, due) => new Promise((drawn) => {
    box.value = text;
    box.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
    afterRedraw(() => drawn(performance.now() - due));
  });
  const allIn = (since) => new Promise((filled) => {
    const look = () => (list.hasAttribute('aria-busy') ? requestAnimationFrame(look) : filled(performance.now() - since));
    look();
  });
  (async () => {
    box.focus();
    let due = 0;
    for (let i = 1; i <= words.length; i++) {
      due = performance.now() + KEY_GAP_MS;
      await new Promise((pause) => setTimeout(pause, KEY_GAP_MS));
      times.push(await key(words.slice(0, i), due));
    }
    return { times, filled: await allIn(due) };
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

// The search alone for the same words, with the kept texts (after other
// words, so that it looks through the whole book) and building every text
// afresh as a plain pass does.
const ALONE = `
  const [words, done] = arguments;
  Promise.all([import('/js/ledger/search-text.js'), import('/js/ledger/figures.js'), import('/js/ledger/state.js')])
    .then(([{ findEntries }, { searchResults }, { S }]) => {
      const filter = { ...S.search, q: words };
      const cached = [];
      const plain = [];
      for (let i = 0; i < 12; i++) {
        findEntries({ ...filter, q: 'zz' }, S.entries, S.parties);
        let start = performance.now();
        findEntries(filter, S.entries, S.parties);
        cached.push(performance.now() - start);
        start = performance.now();
        searchResults(filter, S.entries, S.parties);
        plain.push(performance.now() - start);
      }
      done({ cached: cached.slice(2), plain: plain.slice(2) });
    });`;

// Switches between the Day and Search tabs, 12 times each way, and keeps the
// last 10: each to the frame painted (a task queued from the frame callback
// runs once that frame is painted), and the Search view's rows to all in.
const SWITCH = `
  const [done] = arguments;
  const tab = (key) => document.querySelector('#tabs [data-view="' + key + '"]');
  const painted = (start) => new Promise((resolve) =>
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0)));
  const allIn = (start) => new Promise((resolve) => {
    const look = () => (document.querySelector('#search-out [aria-busy]') ? requestAnimationFrame(look) : resolve(performance.now() - start));
    look();
  });
  const settle = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
  (async () => {
    const search = [];
    const filled = [];
    const day = [];
    for (let i = 0; i < 12; i++) {
      await settle();
      let start = performance.now();
      tab('search').click();
      search.push(await painted(start));
      filled.push(await allIn(start));
      await settle();
      start = performance.now();
      tab('day').click();
      day.push(await painted(start));
    }
    done({ search: search.slice(2), filled: filled.slice(2), day: day.slice(2) });
  })();`;

const seeded = join(FOLDER, 'seeded');
mkdirSync(profile.dataHome, { recursive: true });
mkdirSync(profile.configHome, { recursive: true });
const app = await startApp(profile);
try {
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  await driver.manage().window().setRect({ width: 1100, height: 900 });
  await firstViewDrawn(driver);
  if (!existsSync(seeded)) {
    const result = await driver.executeAsyncScript(SEED, ENTRIES, PARTIES);
    if (result.error) throw new Error(result.error);
    writeFileSync(seeded, new Date().toISOString());
    // A fresh page, so that it opens the book as a user's start would.
    await driver.navigate().refresh();
    await firstViewDrawn(driver);
  }
  // Search waits for the book's full lists, which a big book reads after its first view.
  await wholeBook(driver);
  const first = await driver.executeAsyncScript(FIRST_KEY);
  await driver.wait(until.elementLocated(By.css('#search-out .search-sum')), 5000);
  // Let the view build the book's texts between frames, as it does while the user reads.
  await driver.sleep(3000);
  // Each search is typed ROUNDS times over; on a busy machine the fastest of
  // the rounds for each key comes nearest to what the key itself costs.
  const typed = SEARCHES.map((words) => ({ words, rounds: [], filled: [] }));
  for (let round = 0; round < ROUNDS; round++) {
    for (const search of typed) {
      const result = await driver.executeAsyncScript(TYPE, search.words);
      if (result.error) throw new Error(result.error);
      search.rounds.push(result.times);
      search.filled.push(result.filled);
    }
  }
  const alone = await driver.executeAsyncScript(ALONE, 'food 03-2025');
  const switched = await driver.executeAsyncScript(SWITCH);
  const fastest = (search) => search.rounds[0].map((_, key) => Math.min(...search.rounds.map((times) => times[key])));
  console.log(`book: ${ENTRIES} paid entries over five years, ${PARTIES} parties`);
  console.log(`first keystroke after opening Search, texts not built yet: ${ms(first)}`);
  for (const search of typed) {
    console.log(`keystroke to redrawn results, typing "${search.words}": ${spread(search.rounds.flat())}; fastest of ${
      ROUNDS} per key: ${fastest(search).map((t) => t.toFixed(0)).join(', ')} ms; every row in after the last key: median ${
      ms(median(search.filled))}`);
  }
  const all = typed.flatMap((search) => search.rounds.flat());
  const best = typed.flatMap(fastest);
  console.log(`keystroke to redrawn results, all ${all.length} keys: ${spread(all)}; fastest of ${ROUNDS} per key: ${
    spread(best)}; goal 50 ms`);
  console.log(`search alone for "food 03-2025" over the whole book, kept texts: ${spread(alone.cached)}`);
  console.log(`the same, building every text afresh: ${spread(alone.plain)}`);
  console.log(`Search tab chosen from the Day view, "a" kept: first frame painted ${spread(switched.search)}; every row in ${
    spread(switched.filled)}`);
  console.log(`Day tab chosen from it: frame painted ${spread(switched.day)}`);
} finally {
  await app.quit();
}
