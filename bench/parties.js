// Parties view benchmark: a book of 3,000 parties and 100,000 paid entries
// (seven in ten with a party, on its balance), in the real window. Prints,
// each from the click:
//   - the Parties tab chosen from the Day view: the balances of every party,
//     the list in its order, the cards and the rows near the window,
//   - a party's page opened from the top row of the list,
//   - the list scrolled down by one window's height: the rows that come near,
//   - for comparison, the Day view chosen from the Search view, and a frame
//     in which nothing changed (what waiting for a frame costs here),
// each measured twice: to the page laid out (the work itself), and to the
// frame painted (the wait for the next frame included). A scroll draws its
// rows in the scroll event of the next frame, so for it only the painted
// figure says anything.
// The book is written into build/bench-parties-profile on the first run and
// reused after; delete that folder to write it again. Run with bench/run.sh.
import { keptProfile, median, ms, seededApp } from './common.js';

const profile = keptProfile('bench-parties-profile');
const PARTIES = 3000;
const ENTRIES = 100000;
const GOAL = 30;

const SEED = `
  const [partyCount, entryCount, done] = arguments;
  Promise.all([import('/js/db.js'), import('/js/ledger/state.js')]).then(async ([db, { S }]) => {
    if (S.parties.length >= partyCount && S.entries.length >= entryCount) return 0;
    const bookId = 'book-personal';
    const first = ['Ravi', 'Meena', 'Asha', 'Suresh', 'Kiran', 'Farhan', 'Lakshmi', 'Gopal', 'Nisha', 'Arjun'];
    const last = ['Sharma', 'Patel', 'Iyer', 'Khan', 'Das', 'Reddy', 'Gupta', 'Nair', 'Singh', 'Bose'];
    const shops = ['', '', ' Stores', ' Traders', ' Kirana', ' Motors'];
    const parties = [];
    for (let p = 0; p < partyCount; p++) {
      parties.push({ id: 'pb-' + p, bookId, name: first[p % 10] + ' ' + last[Math.floor(p / 10) % 10] + shops[p % 6] + ' ' + p,
        createdAt: new Date(Date.UTC(2020, 0, 1, 0, 0, p)).toISOString() });
    }
    const cats = ['Sales', 'Food', 'Fuel', 'Bills', 'Rent', 'Purchase', 'Other'];
    const start = Date.UTC(2021, 0, 1);
    let state = 7;
    const next = (n) => { state = (state * 16807) % 2147483647; return state % n; };
    const entries = [];
    for (let i = 0; i < entryCount; i++) {
      const withParty = next(10) < 7;
      entries.push({ id: 'pb-e-' + i, bookId, type: next(2) ? 'out' : 'in', amount: 100 + next(500000),
        category: cats[next(7)], mode: 'Cash', date: new Date(start + Math.floor(i * 1800 / entryCount) * 86400000).toISOString().slice(0, 10),
        partyId: withParty ? parties[next(partyCount)].id : null, khata: withParty, note: '', status: 'paid',
        createdAt: new Date(start + i * 1000).toISOString() });
    }
    await db.importAll({ entries, parties });
    return entries.length;
  }).then((count) => done({ count }), (error) => done({ error: String(error) }));`;

// Each figure runs 25 times and keeps the last 20: the first draws run while
// the engine still compiles the view's code.
const MEASURE = `
  const done = arguments[arguments.length - 1];
  Promise.all([import('/js/ledger/state.js'), import('/js/ledger/figures.js'), import('/js/views/parties-rules.js')])
    .then(async ([{ S }, { partyBalances }, { listRows }]) => {
    const tab = (key) => document.querySelector('#tabs [data-view="' + key + '"]');
    const laidOut = (act) => {
      const start = performance.now();
      act();
      void document.body.offsetHeight;
      return performance.now() - start;
    };
    // A task queued from the frame callback runs once that frame is painted.
    const painted = (act) => new Promise((resolve) => {
      const start = performance.now();
      act();
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
    });
    const settle = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 30)));
    const runs = async (act, before) => {
      const work = [];
      const frame = [];
      for (let i = 0; i < 25; i++) {
        await before();
        await settle();
        work.push(laidOut(act));
        await before();
        await settle();
        frame.push(await painted(act));
      }
      return { work: work.slice(5), frame: frame.slice(5) };
    };
    const openList = () => tab('khata').click();
    const list = await runs(openList, () => { S.partyOpen = null; tab('day').click(); });
    const page = await runs(() => document.querySelector('#view-khata .party-face').click(), () => {
      S.partyOpen = null;
      tab('day').click();
      openList();
    });
    const scroll = await runs(() => window.scrollBy(0, innerHeight), () => {
      S.partyOpen = null;
      tab('day').click();
      openList();
      window.scrollTo(0, 4000);
    });
    // For comparison: the Day view of today, a small view, drawn the same way,
    // and a frame in which nothing changed.
    const day = await runs(() => tab('day').click(), () => { tab('search').click(); });
    const idle = await runs(() => {}, () => {});
    // The two figures of the list alone: every balance, and the list's order.
    const alone = (act) => Array.from({ length: 25 }, () => {
      const start = performance.now();
      act();
      return performance.now() - start;
    }).slice(5);
    const balances = partyBalances(S.parties, S.entries);
    const figures = { balances: alone(() => partyBalances(S.parties, S.entries)), order: alone(() => listRows(S.parties, balances)) };
    const rows = document.querySelectorAll('#view-khata .party-row').length;
    openList();
    document.querySelector('#view-khata .party-face').click();
    const pageRows = document.querySelectorAll('#view-khata .entry-row').length;
    done({ list, page, scroll, day, idle, figures, rows, pageRows, parties: S.parties.length, entries: S.entries.length });
  }, (error) => done({ error: String(error) }));`;

const line = (what, { work, frame }) => `${what}: laid out median ${ms(median(work))}, fastest ${ms(Math.min(...work))}, worst ${
  ms(Math.max(...work))}; painted median ${ms(median(frame))}, worst ${ms(Math.max(...frame))} over ${work.length} draws; goal ${GOAL} ms`;

const app = await seededApp(profile, SEED, PARTIES, ENTRIES);
try {
  const { driver } = app;
  const result = await driver.executeAsyncScript(MEASURE);
  if (result.error) throw new Error(result.error);
  console.log(`book: ${result.parties} parties, ${result.entries} paid entries; the list draws ${result.rows} rows, the top party's page ${result.pageRows} entries`);
  console.log(line('Parties tab chosen from the Day view', result.list));
  console.log(`  of which every party's balance: median ${ms(median(result.figures.balances))}; the list's order: median ${
    ms(median(result.figures.order))}`);
  console.log(line('a party\'s page opened from the top row', result.page));
  console.log(line('list scrolled down by a window', result.scroll));
  console.log(line('for comparison, the Day view of today chosen from Search', result.day));
  console.log(line('for comparison, nothing done', result.idle));
} finally {
  await app.quit();
}
