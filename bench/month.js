// Month view benchmark: a book of 100,000 paid entries spread over the five
// years up to today (about 1,650 a month) and 600 expected ones, in the real
// window. Prints, each from the call to the page laid out:
//   - the previous month shown by its button: every part of the view new,
//   - the category side switched: the category panel new,
//   - the Month tab chosen again on the same month: nothing new to write.
// The book is written into build/bench-month-profile on the first run and
// reused after; delete that folder to write it again. Run with bench/run.sh.
import { keptProfile, median, ms, seededApp } from './common.js';

const profile = keptProfile('bench-month-profile');
const ENTRIES = 100000;
const EXPECTED = 600;
const GOAL = 30;

// Day by day backwards from today, the same number of entries each day, so
// that every month holds about the same. Written with the store's importAll,
// unless the book already holds them from an earlier run.
const SEED = `
  const [paidCount, expectedCount, done] = arguments;
  Promise.all([import('/js/db.js'), import('/js/ledger/state.js')]).then(async ([db, { S }]) => {
    if (S.entries.length >= paidCount) return 0;
    const cats = ['Sales', 'Groceries', 'Rent', 'Fuel', 'Wages', 'Tea', 'Repairs', 'Bills', 'Stock', 'Other'];
    const days = 5 * 365;
    const local = (d) => [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-');
    const dateOf = (back) => { const d = new Date(); d.setDate(d.getDate() - back); return local(d); };
    const record = (i, date, status) => ({
      id: 'mb-' + status + '-' + i, bookId: 'book-personal', date, status,
      type: i % 7 < 3 ? 'in' : 'out', amount: 500 + ((i * 7919) % 250000), category: cats[(i * 31) % cats.length],
      mode: 'Cash', note: '', partyId: null, khata: false,
      createdAt: new Date(Date.UTC(2021, 0, 1) + i * 1000).toISOString() });
    const entries = [];
    for (let i = 0; i < paidCount; i++) entries.push(record(i, dateOf(days - 1 - Math.floor((i * days) / paidCount)), 'paid'));
    for (let i = 0; i < expectedCount; i++) entries.push(record(i, dateOf(60 - (i % 120)), 'expected'));
    await db.importAll({ entries });
    return entries.length;
  }).then((count) => done({ count }), (error) => done({ error: String(error) }));`;

// Each figure runs 30 times and keeps the last 25: the first draws run while
// the engine still compiles the view's code.
const MEASURE = `
  const done = arguments[arguments.length - 1];
  Promise.all([import('/js/ui/shell.js'), import('/js/ledger/state.js')]).then(([{ show }, { S }]) => {
    const timed = (act) => {
      const start = performance.now();
      act();
      void document.body.offsetHeight;
      return performance.now() - start;
    };
    const press = (css) => () => document.querySelector(css).click();
    const runs = (act, before = () => {}) => Array.from({ length: 30 }, () => { before(); return timed(act); }).slice(5);
    const month = S.month;
    const tab = runs(() => show('month'), () => { S.month = month; });
    const previous = runs(press('[data-action="month-prev"]'));
    S.month = month;
    show('month');
    const side = runs(() => document.querySelector('[data-action="month-tab"][aria-pressed="false"]').click());
    const chart = document.querySelectorAll('#view-month .chart [data-day]').length;
    const rows = document.querySelectorAll('#view-month [data-action="goto-day"]').length;
    done({ tab, previous, side, chart, rows, entries: S.entries.length });
  }, (error) => done({ error: String(error) }));`;

// The fastest draw says what the view costs; the median and the worst also
// say how busy the machine was.
const line = (what, values) => `${what}: median ${ms(median(values))}, fastest ${ms(Math.min(...values))}, `
  + `worst ${ms(Math.max(...values))} over ${values.length} draws; goal ${GOAL} ms`;

const app = await seededApp(profile, SEED, ENTRIES, EXPECTED);
try {
  const { driver } = app;
  const result = await driver.executeAsyncScript(MEASURE);
  if (result.error) throw new Error(result.error);
  console.log(`book: ${result.entries} paid entries over five years, ${EXPECTED} expected; this month draws ${result.chart} day columns and ${result.rows} day rows, an earlier one a row for every day`);
  console.log(line('previous month shown by its button', result.previous));
  console.log(line('category side switched', result.side));
  console.log(line('Month tab chosen again, same month', result.tab));
} finally {
  await app.quit();
}
