// Day view benchmark: a book of 100,000 paid entries over five years, 500
// expected ones and 300 parties, in the real window. Prints
//   - start-up, from the process's start, for an empty book and for this one:
//     the first Day view drawn, the whole book in the lists, and the peak
//     proportional set size of the process tree,
//   - a Day view redraw (render plus style and layout), and a click on
//     "Previous day" to the painted frame,
//   - Save to the redrawn view, for one new entry typed as a user would.
// The book is seeded once into build/bench-profile and reused; delete that
// folder to seed again. Run with bench/run.sh.
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, startApp, until } from '../tests/e2e/harness.js';
import { firstViewDrawn, keptProfile, median, ms, processStart, treePss, wholeBook } from './common.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PROFILE_ROOT = join(ROOT, 'build', 'bench-profile');
const profile = {
  dataHome: join(PROFILE_ROOT, 'data'),
  configHome: join(PROFILE_ROOT, 'config'),
};
const ENTRIES = 100000;
const EXPECTED = 500;
const PARTIES = 300;
const RUNS = 5;
// Saves wait on the disk, whose latency varies most from one write to the next.
const SAVES = 11;


// Builds the records inside the page (plain data, no network) and writes them
// with the store's own importAll.
const SEED = `
  const [entryCount, expectedCount, partyCount, done] = arguments;
  (async () => {
    const db = await import('/js/db.js');
    const bookId = 'book-personal';
    const cats = ['Sales', 'Groceries', 'Rent', 'Salary', 'Transport', 'Bills', 'Food', 'Other'];
    const modes = ['Cash', 'UPI', 'Card', 'Bank'];
    const pad = (n) => String(n).padStart(2, '0');
    const dayOf = (offset) => {
      const d = new Date(); d.setDate(d.getDate() - offset);
      return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
    };
    let seed = 7;
    const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const created = (i) => new Date(Date.UTC(2021, 0, 1) + i * 1000).toISOString();
    const parties = Array.from({ length: partyCount }, (_, i) => ({
      id: 'party-' + i, bookId, name: 'Party ' + (i + 1), createdAt: created(i) }));
    const entry = (i, status, date) => {
      const type = random() < 0.45 ? 'in' : 'out';
      const party = random() < 0.2 ? parties[Math.floor(random() * partyCount)].id : null;
      return { id: 'bench-' + status + '-' + i, bookId, createdAt: created(i), type,
        amount: 100 + Math.floor(random() * 500000), category: cats[Math.floor(random() * cats.length)],
        mode: modes[Math.floor(random() * modes.length)], date, partyId: party, khata: Boolean(party),
        note: random() < 0.3 ? 'Note ' + i : '', status };
    };
    const days = 5 * 365;
    const entries = [];
    for (let i = 0; i < entryCount; i++) entries.push(entry(i, 'paid', dayOf(Math.floor((i / entryCount) * days))));
    for (let i = 0; i < expectedCount; i++) entries.push(entry(i, 'expected', dayOf(-1 - (i % 90))));
    await db.importAll({ entries, parties });
    return entries.length;
  })().then((count) => done({ count }), (error) => done({ error: String(error) }));`;

async function seedOnce() {
  const marker = join(PROFILE_ROOT, 'seeded');
  if (existsSync(marker)) return;
  mkdirSync(profile.dataHome, { recursive: true });
  mkdirSync(profile.configHome, { recursive: true });
  const app = await startApp(profile);
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    const started = Date.now();
    const result = await app.driver.executeAsyncScript(SEED, ENTRIES, EXPECTED, PARTIES);
    if (result.error) throw new Error(result.error);
    console.log(`seeded ${result.count} entries in ${((Date.now() - started) / 1000).toFixed(1)} s`);
    const { writeFileSync } = await import('node:fs');
    writeFileSync(marker, new Date().toISOString());
  } finally {
    await app.quit();
  }
}

// From the process's start: the page's own start (its time origin, where the
// host's part ends and the page's begins), the first view drawn, and the whole
// book in the lists (the same moment when the book was read whole before drawing);
// and the peak proportional set size of the process tree until a second
// after that.
const MARKS = `
  const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
  return { origin: performance.timeOrigin, firstView: at('quillfen:first-view'), whole: at('quillfen:whole-book') };`;

/** Starts the window once and waits until the open book's daily sums and entry packs are in the store. */
async function derivedMade(startProfile) {
  const app = await startApp(startProfile);
  try {
    await firstViewDrawn(app.driver);
    await app.driver.manage().setTimeouts({ script: 600000 });
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const [db, { S, readPackedBook }, { isDaySums }] = await Promise.all([
          import('/js/db.js'), import('/js/ledger/state.js'), import('/js/ledger/day-sums.js')]);
        const made = async () => isDaySums(await db.get('daysums', S.book.id), S.book.id) && (await readPackedBook(S.book)) !== null
          && (await db.getBookStart(S.book.id, S.day)).expectedPacked;
        while (!(await made())) await new Promise((next) => setTimeout(next, 500));
      })().then(() => done(true), (error) => done(String(error)));`);
  } finally {
    await app.quit();
  }
}

async function startFigures(startProfile) {
  const app = await startApp(startProfile);
  let peak = 0;
  const sample = () => {
    const pid = app.appPid();
    if (pid) peak = Math.max(peak, treePss(pid));
  };
  const sampler = setInterval(sample, 50);
  try {
    await firstViewDrawn(app.driver);
    const started = processStart(app.appPid());
    await wholeBook(app.driver);
    const marks = await app.driver.executeScript(MARKS);
    for (let i = 0; i < 10; i++) {
      sample();
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const since = (mark) => marks.origin + mark - started;
    return { page: since(0), firstView: since(marks.firstView), whole: since(marks.whole ?? marks.firstView), pss: peak };
  } finally {
    clearInterval(sampler);
    await app.quit();
  }
}

// Two figures: the same day drawn again (what a change elsewhere costs), and
// the neighbouring days in turn (what the day arrows cost: every row new).
const REDRAW = `
  const done = arguments[arguments.length - 1];
  Promise.all([import('/js/ui/shell.js'), import('/js/ledger/state.js'), import('/js/util.js')])
    .then(([{ render }, { S }, { addDays }]) => {
      const draw = () => {
        const start = performance.now();
        render();
        void document.body.offsetHeight;
        return performance.now() - start;
      };
      const today = S.day;
      const same = [];
      const other = [];
      // The first few draw while the engine still compiles the view's code.
      for (let i = 0; i < 25; i++) same.push(draw());
      for (let i = 0; i < 25; i++) {
        S.day = addDays(today, -1 - (i % 2));
        other.push(draw());
      }
      S.day = today;
      render();
      // A click on "Previous day" to the end of the frame that shows the day
      // (a task queued from the frame callback runs once it is painted), and
      // "Next day" back, between measurements.
      const arrow = (action) => document.querySelector('#view-day [data-action="' + action + '"]');
      const painted = () => new Promise((resolve) => {
        const start = performance.now();
        arrow('day-prev').click();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      });
      const settle = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 30)));
      (async () => {
        const previous = [];
        for (let i = 0; i < 25; i++) {
          await settle();
          previous.push(await painted());
          arrow('day-next').click();
        }
        S.day = today;
        render();
        done({ same: same.slice(5), other: other.slice(5), previous: previous.slice(5) });
      })();
    });`;

// Times from the Save click until the new entry's row is in the list, with
// the store's commit in between, as the user sees it.
const SAVE = `
  const done = arguments[arguments.length - 1];
  const list = () => document.querySelectorAll('#view-day .entry-row[data-id]').length;
  const before = list();
  const observer = new MutationObserver(() => {
    if (list() > before) {
      observer.disconnect();
      void document.body.offsetHeight;
      done(performance.now() - start);
    }
  });
  observer.observe(document.getElementById('view-day'), { childList: true, subtree: true });
  const start = performance.now();
  document.getElementById('f-save').click();`;

// Entries the Save measurements of earlier runs added; removed so that every
// run measures the same book.
const TIDY = `
  const done = arguments[arguments.length - 1];
  import('/js/db.js').then(async (db) => {
    const added = (await db.getAll('entries')).filter((e) => !e.id.startsWith('bench-')).map((e) => e.id);
    await db.delMany('entries', added);
    done(added.length);
  });`;

async function redrawAndSave() {
  const app = await startApp(profile);
  const { driver } = app;
  try {
    await firstViewDrawn(driver);
    if (await driver.executeAsyncScript(TIDY)) {
      await driver.navigate().refresh();
      await firstViewDrawn(driver);
    }
    await wholeBook(driver);
    const redraws = await driver.executeAsyncScript(REDRAW);
    const saves = [];
    for (let i = 0; i < SAVES; i++) {
      await driver.findElement(By.css('[data-action="add-in"]')).click();
      const amount = await driver.wait(until.elementLocated(By.id('f-amt')), 5000);
      await driver.wait(until.elementIsVisible(amount), 5000);
      await amount.sendKeys(String(100 + i));
      saves.push(await driver.executeAsyncScript(SAVE));
      await driver.wait(async () => !(await driver.executeScript(
        "return document.getElementById('entry-dlg').open")), 5000);
    }
    return { redraws, saves };
  } finally {
    await app.quit();
  }
}

await seedOnce();
// A book without daily sums or entry packs (after seeding, a restore or an
// older version) is read whole and gets them in the background; the runs
// measure the starts after that.
await derivedMade(profile);
const empty = keptProfile('bench-empty-profile');
const starts = { empty: [], big: [] };
for (let i = 0; i < RUNS; i++) {
  starts.empty.push(await startFigures(empty));
  starts.big.push(await startFigures(profile));
}
const { redraws, saves } = await redrawAndSave();
const startLine = (what, runs, goal) => {
  const first = runs.map((r) => r.firstView);
  return `${what}: first Day view ${ms(median(first))} median (runs: ${first.map(ms).join(', ')})${goal}; the page's own start ${
    ms(median(runs.map((r) => r.page)))}; whole book in the lists ${
    ms(median(runs.map((r) => r.whole)))}; peak PSS of the process tree ${median(runs.map((r) => r.pss)).toFixed(0)} MB`;
};
console.log(`book: ${ENTRIES} paid entries over five years, ${EXPECTED} expected, ${PARTIES} parties`);
console.log('from the process\'s start:');
console.log(startLine('  empty book', starts.empty, ''));
console.log(startLine(`  ${ENTRIES} entries`, starts.big, '; goal 600 ms'));
console.log(`  the book adds ${(median(starts.big.map((r) => r.pss)) - median(starts.empty.map((r) => r.pss))).toFixed(0)} MB; goal 40 MB`);
console.log(`Day view redrawn, same day: median ${ms(median(redraws.same))}, worst ${ms(Math.max(...redraws.same))}; goal 16 ms`);
console.log(`Day view drawn for the day before: median ${ms(median(redraws.other))}, worst ${ms(Math.max(...redraws.other))}; goal 16 ms`);
console.log(`"Previous day" clicked to the frame painted: median ${ms(median(redraws.previous))}, worst ${ms(Math.max(...redraws.previous))}; goal 33 ms at the worst`);
console.log(`Save to redrawn view: median ${ms(median(saves))}, fastest ${ms(Math.min(...saves))}, slowest ${ms(Math.max(...saves))} over ${saves.length} saves; goal 100 ms`);
