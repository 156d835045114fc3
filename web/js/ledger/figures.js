// Every number the screens and printouts show, computed afresh from the open
// book's lists each time something is drawn. Nothing here is stored or cached,
// so a change shows everywhere at once. The functions take the lists they read
// as arguments (no DOM, no store) so they can be tested with plain records.
//
// Books can hold a hundred thousand entries and the Day view asks for an
// opening on every redraw, so the hot paths are plain loops that allocate
// nothing per entry.

import { addMonths, daysInMonth, fmtDate, isoDate, pad } from '../util.js';
import { compareNames } from './names.js';
import { openingFromSums } from './day-sums.js';

/**
 * @typedef {import('../db.js').Book} Book
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Category} Category
 * @typedef {import('../db.js').Party} Party
 * @typedef {import('./state.js').SearchFilter} SearchFilter
 */

/** @typedef {{tin: number, tout: number}} Totals */

/**
 * @typedef {Object} Figures  opening, money in and out, and closing of a day or month
 * @property {Entry[]} list   the paid entries of that day or month, in entry order
 * @property {number} opening
 * @property {number} tin
 * @property {number} tout
 * @property {number} closing
 */

/** @typedef {{name: string, total: number, pct: number, bar: number}} CategoryRow */

/** @typedef {{x: number, y: number, w: number, h: number}} Rect */

/**
 * @typedef {Object} ChartDay  one day of the month chart
 * @property {string} date    YYYY-MM-DD
 * @property {number} day     day of the month, from 1
 * @property {number} in      paise
 * @property {number} out     paise
 * @property {number} n       number of entries
 * @property {number} inH     in-bar height in chart units
 * @property {number} outH    out-bar height in chart units
 * @property {Rect} hit       area that picks the day
 * @property {Rect|null} inBar  null when the bar has no height
 * @property {Rect|null} outBar null when the bar has no height
 */

/**
 * @typedef {Object} MonthChart
 * @property {ChartDay[]} days one per day of the month
 * @property {number} max      chart scale: largest day amount, at least 1
 * @property {number} width    chart width in units
 * @property {number} height   chart height in units
 * @property {number} base     y of the base line
 */

/** @typedef {'overdue'|'today'|'coming'} DueState */

/** @typedef {{state: DueState, label: string, count: number, entries: Entry[]}} DueGroup */

/** @typedef {{count: number, sum: number, due: number}} ExpectedCard */

/** Chart geometry, in chart units. */
export const CHART = Object.freeze({ W: 12, HEIGHT: 120, BASE: 60, HALF: 54, BAR_X: 2, BAR_W: 8, RADIUS: 1.5 });

/** The due groups of the Expected payments view, in the order they are shown. */
export const DUE_GROUPS = Object.freeze([
  Object.freeze({ state: 'overdue', label: 'Overdue' }),
  Object.freeze({ state: 'today', label: 'Due today' }),
  Object.freeze({ state: 'coming', label: 'Coming up' }),
]);


// Shares and bar heights round halves up, which is what Math.round does.
const roundHalfUp = Math.round;

/**
 * The entry's effect on a balance.
 * @param {Entry} e
 * @returns {number} paise, negative for money out
 */
export function signed(e) {
  return e.type === 'in' ? e.amount : -e.amount;
}

/**
 * Balance at the start of a date. Relies on `entries` being in date order:
 * the walk stops at the first entry on or after the date, which a binary
 * search finds first so that the walk itself compares no dates.
 * @param {string} date YYYY-MM-DD (a month key followed by "-01" for a month)
 * @param {Book|null|undefined} book the open book; a missing `opening` is 0
 * @param {Entry[]} entries the book's paid entries, in date order
 * @returns {number}
 */
export function openingFor(date, book, entries) {
  let balance = (book && book.opening) || 0;
  const end = firstFrom(entries, date);
  for (let i = 0; i < end; i++) {
    const e = entries[i];
    balance += e.type === 'in' ? e.amount : -e.amount;
  }
  return balance;
}

/**
 * Money in and money out of a list; anything not "in" counts as out.
 * @param {Entry[]} list
 * @returns {Totals}
 */
export function totals(list) {
  let tin = 0;
  let tout = 0;
  for (let i = 0; i < list.length; i++) {
    const e = list[i];
    if (e.type === 'in') tin += e.amount;
    else tout += e.amount;
  }
  return { tin, tout };
}

/**
 * The paid entries of one day, in entry order.
 * @param {Entry[]} entries
 * @param {string} day YYYY-MM-DD
 * @returns {Entry[]}
 */
export function dayEntries(entries, day) {
  return entriesFrom(entries, day, (date) => date === day);
}

/**
 * The entries of a month, in entry order: those dated from its first day up
 * to, not including, the first day of the next month. These are the same
 * bounds the openings use, so a stray record dated like 2025-03-00 counts
 * once (in February, and so in March's opening) and every month closes where
 * the next one opens. Both ends are found by binary search.
 * @param {Entry[]} entries in date order
 * @param {string} key YYYY-MM
 * @returns {Entry[]}
 */
export function monthEntries(entries, key) {
  const start = `${key}-01`;
  const next = `${addMonths(key, 1)}-01`;
  // Past December 9999 the next month's year has five digits and sorts first.
  const end = next > start ? firstFrom(entries, next) : entries.length;
  return entries.slice(firstFrom(entries, start), end);
}

/**
 * The run of entries that starts at the first date not before `from` and
 * lasts while `within` holds. The lists are in date order, so a binary search
 * finds the start: a day of a 100,000-entry book costs a few dozen steps
 * rather than a pass over the book.
 * @param {Entry[]} entries in date order
 * @param {string} from
 * @param {(date: string) => boolean} within
 * @returns {Entry[]}
 */
function entriesFrom(entries, from, within) {
  const list = [];
  for (let i = firstFrom(entries, from); i < entries.length && within(dateOf(entries[i])); i++) list.push(entries[i]);
  return list;
}

/**
 * Index of the first entry dated on or after `from`; the length when none is.
 * @param {Entry[]} entries in date order
 * @param {string} from
 * @returns {number}
 */
function firstFrom(entries, from) {
  let low = 0;
  let high = entries.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (dateOf(entries[middle]) < from) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** A record from elsewhere may lack its date; it sorts first, as in the lists. */
function dateOf(e) {
  return typeof e.date === 'string' ? e.date : '';
}

/**
 * Opening, money in, money out and closing of one day.
 * @param {string} day YYYY-MM-DD
 * @param {Book|null|undefined} book
 * @param {Entry[]} entries the book's paid entries, in date order; with
 *   `sums`, at least every paid entry of the day
 * @param {import('./day-sums.js').DaySums|null} [sums] the book's daily sums,
 *   which give the opening when the entries are not all there, and quicker
 * @returns {Figures}
 */
export function dayFigures(day, book, entries, sums) {
  return closeFigures(dayEntries(entries, day), openingAt(day, book, entries, sums));
}

/**
 * Opening, money in, money out and closing of one month.
 * @param {string} key YYYY-MM
 * @param {Book|null|undefined} book
 * @param {Entry[]} entries the book's paid entries, in date order
 * @param {import('./day-sums.js').DaySums|null} [sums] the book's daily sums, which give the opening quicker
 * @returns {Figures}
 */
export function monthFigures(key, book, entries, sums) {
  return closeFigures(monthEntries(entries, key), openingAt(`${key}-01`, book, entries, sums));
}

/**
 * The balance at the start of a date: from the daily sums when there are
 * any, else from the entries before it.
 * @param {string} date YYYY-MM-DD
 * @param {Book|null|undefined} book
 * @param {Entry[]} entries
 * @param {import('./day-sums.js').DaySums|null} [sums]
 */
function openingAt(date, book, entries, sums) {
  return sums ? openingFromSums(sums, book, date) : openingFor(date, book, entries);
}

/** @param {Entry[]} list @param {number} opening @returns {Figures} */
function closeFigures(list, opening) {
  const { tin, tout } = totals(list);
  return { list, opening, tin, tout, closing: opening + tin - tout };
}

/**
 * Balance with every party of the book. Only paid entries kept on the party's
 * balance (`khata`) count: money out to a party raises what it owes the user,
 * money in from it lowers that. Ids that name no party of the book are ignored.
 * @param {Party[]} parties the book's parties
 * @param {Entry[]} entries the book's paid entries
 * @returns {Map<string, number>} party id to balance; positive: "you will get"
 */
export function partyBalances(parties, entries) {
  // One look-up per entry, into a plain array of sums: with 100,000 entries
  // a second map operation per entry costs more than the rest of the pass.
  const slot = new Map();
  for (const p of parties) if (!slot.has(p.id)) slot.set(p.id, slot.size);
  const sums = new Array(slot.size).fill(0);
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (e.khata !== true || e.partyId == null || e.status === 'expected') continue;
    const at = slot.get(e.partyId);
    if (at === undefined) continue;
    sums[at] -= e.type === 'in' ? e.amount : -e.amount;
  }
  const balances = new Map();
  for (const [id, at] of slot) balances.set(id, sums[at]);
  return balances;
}

/**
 * The two cards of the Parties view.
 * @param {Map<string, number>} balances from `partyBalances`
 * @returns {{get: number, give: number}} both zero or above
 */
export function partyTotals(balances) {
  let get = 0;
  let give = 0;
  for (const b of balances.values()) {
    if (b > 0) get += b;
    else if (b < 0) give -= b;
  }
  return { get, give };
}

/**
 * Parties in list order: larger balance (either way) first, equal ones by name.
 * @param {Party[]} parties
 * @param {Map<string, number>} balances
 * @returns {Party[]} a new list
 */
export function partiesByBalance(parties, balances) {
  const size = (p) => Math.abs(balances.get(p.id) || 0);
  return [...parties].sort((a, b) => size(b) - size(a) || compareNames(a.name, b.name));
}

/**
 * The entry proposed to settle a balance, which brings it to 0 when saved.
 * @param {number} balance
 * @returns {{type: 'in'|'out', amount: number, category: string, khata: boolean}|null} null when settled
 */
export function settlement(balance) {
  if (!balance) return null;
  return { type: balance > 0 ? 'in' : 'out', amount: Math.abs(balance), category: 'Settlement', khata: true };
}

/**
 * Money to get and money to pay over expected entries.
 * @param {Entry[]} list the book's expected entries (or any part of them)
 * @returns {{get: number, pay: number}}
 */
export function expTotals(list) {
  const { tin, tout } = totals(list);
  return { get: tin, pay: tout };
}

/**
 * Where an expected entry stands against today.
 * @param {Entry} e
 * @param {string} [today] YYYY-MM-DD
 * @returns {DueState}
 */
export function dueState(e, today = isoDate()) {
  if (e.date < today) return 'overdue';
  return e.date === today ? 'today' : 'coming';
}

/**
 * The two expected cards: for each type the count, the sum, and how many are
 * due (dated on or before today).
 * @param {Entry[]} list expected entries
 * @param {string} [today] YYYY-MM-DD
 * @returns {{in: ExpectedCard, out: ExpectedCard}}
 */
export function expectedCards(list, today = isoDate()) {
  const cards = { in: { count: 0, sum: 0, due: 0 }, out: { count: 0, sum: 0, due: 0 } };
  for (const e of list) {
    const card = e.type === 'in' ? cards.in : cards.out;
    card.count += 1;
    card.sum += e.amount;
    if (e.date <= today) card.due += 1;
  }
  return cards;
}

/**
 * Expected entries grouped "Overdue", "Due today", "Coming up", each in entry
 * order with its count; groups without entries are left out.
 * @param {Entry[]} list expected entries, in entry order
 * @param {string} [today] YYYY-MM-DD
 * @returns {DueGroup[]}
 */
export function groupExpected(list, today = isoDate()) {
  const byState = { overdue: [], today: [], coming: [] };
  for (const e of list) byState[dueState(e, today)].push(e);
  return DUE_GROUPS.filter((g) => byState[g.state].length).map((g) => ({
    state: g.state,
    label: g.label,
    count: byState[g.state].length,
    entries: byState[g.state],
  }));
}

/**
 * Share of a total in whole percent, halves up; 0 when the total is 0.
 * @param {number} part
 * @param {number} whole
 * @returns {number}
 */
export function percent(part, whole) {
  // Multiplying first keeps exact halves exact (1 of 200 is 0.5, not 0.49999…).
  return whole ? roundHalfUp((part * 100) / whole) : 0;
}

/**
 * Totals by category name for one type, largest first. Equal totals keep the
 * order in which the names first appear, so with a month's entries in date
 * order the category used earliest comes first. Names come from the entries,
 * so a deleted category still has its row.
 * @param {Entry[]} list
 * @param {'in'|'out'} type
 * @returns {CategoryRow[]} `pct` share of the type's total; `bar` the drawn width, at least 1
 */
export function catBreakdown(list, type) {
  const byName = new Map();
  let whole = 0;
  for (const e of list) {
    if ((e.type === 'in' ? 'in' : 'out') !== type) continue;
    whole += e.amount;
    byName.set(e.category, (byName.get(e.category) || 0) + e.amount);
  }
  // Array.prototype.sort is stable, so ties stay in order of first appearance.
  const rows = [...byName].sort((a, b) => b[1] - a[1]);
  return rows.map(([name, total]) => {
    const pct = percent(total, whole);
    return { name: name ?? '', total, pct, bar: Math.max(1, pct) };
  });
}

/**
 * Day number of a date inside a month of `nDays` days, or 0 when the day part
 * is not a day of that month (day 00, or 31 in a 30-day month).
 * @param {string} date
 * @param {number} nDays
 * @returns {number}
 */
function dayOfMonth(date, nDays) {
  const text = date.slice(-2);
  if (!/^\d\d$/.test(text)) return 0;
  const day = Number(text);
  return day >= 1 && day <= nDays ? day : 0;
}

/**
 * The month chart: one record per day of the month with money in, money out,
 * the count of entries, the bar heights and the drawing geometry. An entry
 * whose day is not a day of its month is left out of the chart; it still
 * counts in the totals of the month its date sorts into (`monthEntries`).
 * @param {string} key YYYY-MM
 * @param {Entry[]} entries paid entries (the book's, or already the month's)
 * @returns {MonthChart}
 */
export function perDay(key, entries) {
  const nDays = daysInMonth(key) || 0;
  const days = [];
  for (let i = 0; i < nDays; i++) {
    days.push({ date: `${key}-${pad(i + 1)}`, day: i + 1, in: 0, out: 0, n: 0, inH: 0, outH: 0, hit: null, inBar: null, outBar: null });
  }
  const prefix = `${key}-`;
  for (const e of entries) {
    if (typeof e.date !== 'string' || !e.date.startsWith(prefix) || e.date.length !== prefix.length + 2) continue;
    const day = dayOfMonth(e.date, nDays);
    if (!day) continue;
    const d = days[day - 1];
    if (e.type === 'in') d.in += e.amount;
    else d.out += e.amount;
    d.n += 1;
  }
  let max = 1;
  for (const d of days) max = Math.max(max, d.in, d.out);
  const { W, HEIGHT, BASE, HALF, BAR_X, BAR_W } = CHART;
  days.forEach((d, i) => {
    d.inH = roundHalfUp((d.in * HALF) / max);
    d.outH = roundHalfUp((d.out * HALF) / max);
    const x = i * W;
    d.hit = { x, y: 0, w: W, h: HEIGHT };
    d.inBar = d.inH > 0 ? { x: x + BAR_X, y: BASE - d.inH, w: BAR_W, h: d.inH } : null;
    d.outBar = d.outH > 0 ? { x: x + BAR_X, y: BASE, w: BAR_W, h: d.outH } : null;
  });
  return { days, max, width: nDays * W, height: HEIGHT, base: BASE };
}

/**
 * The day list below the month chart: days with entries, latest first.
 * @param {MonthChart} chart
 * @returns {ChartDay[]}
 */
export function activeDays(chart) {
  return chart.days.filter((d) => d.n > 0).reverse();
}

/**
 * Categories offered for a type in the entry sheet, most used first; equal
 * counts keep category order.
 * @param {'in'|'out'} type
 * @param {Category[]} categories every category, in category order
 * @param {Entry[]} entries the book's paid entries
 * @returns {Category[]}
 */
export function catsFor(type, categories, entries) {
  const uses = new Map();
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    if (e.type === type) uses.set(e.category, (uses.get(e.category) || 0) + 1);
  }
  return categories
    .filter((c) => c.kind === type || c.kind === 'both')
    .sort((a, b) => (uses.get(b.name) || 0) - (uses.get(a.name) || 0));
}

/**
 * Amount as the plain number of currency units people type when searching:
 * no grouping, no trailing zeros, no point when whole (1250, 1250.5, 0.07).
 * @param {number} paise
 * @returns {string}
 */
export function searchAmount(paise) {
  const value = Number(paise) || 0;
  const a = Math.abs(value);
  const units = Math.floor(a / 100);
  const cents = a % 100;
  let text = String(units);
  if (cents) text += cents % 10 ? `.${pad(cents)}` : `.${cents / 10}`;
  return value < 0 ? `-${text}` : text;
}

/**
 * The text a search looks through: category, note, mode, party name, amount
 * and display date, lower-cased. Absent fields are empty text.
 * @param {Entry} e
 * @param {Map<string, string>} names party id to name
 * @returns {string}
 */
export function searchText(e, names) {
  const party = (e.partyId != null && names.get(e.partyId)) || '';
  // Built on every keystroke for every entry, so one template and one lower-casing.
  return `${e.category ?? ''} ${e.note ?? ''} ${e.mode ?? ''} ${party} ${searchAmount(e.amount)} ${fmtDate(e.date)}`.toLowerCase();
}

/**
 * The words of a search, lower-cased; none for blank text.
 * @param {string} [q]
 * @returns {string[]}
 */
export function searchWords(q) {
  const text = String(q ?? '').trim().toLowerCase();
  return text ? text.split(/\s+/) : [];
}

/**
 * Paid entries that pass every filter that is not empty, latest first.
 * Every word must occur somewhere in the entry's text, in any order.
 * @param {SearchFilter} filter
 * @param {Entry[]} entries the book's paid entries, in entry order
 * @param {Party[]} parties the book's parties, for the party names
 * @returns {Entry[]}
 */
export function searchResults(filter, entries, parties) {
  const { type, cat, mode, party, from, to } = filter;
  const words = searchWords(filter.q);
  const names = words.length ? partyNameMap(parties) : null;
  const found = [];
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i];
    if (e.status === 'expected') continue;
    if (type && e.type !== type) continue;
    if (cat && e.category !== cat) continue;
    if (mode && e.mode !== mode) continue;
    if (party && e.partyId !== party) continue;
    if (from && !(e.date >= from)) continue;
    if (to && !(e.date <= to)) continue;
    if (names) {
      if (!hasEveryWord(searchText(e, names), words)) continue;
    }
    found.push(e);
  }
  return found;
}

/**
 * Totals of all search results, and their net.
 * @param {Entry[]} results
 * @returns {{tin: number, tout: number, net: number}}
 */
export function searchTotals(results) {
  const { tin, tout } = totals(results);
  return { tin, tout, net: tin - tout };
}

/** @param {string} text @param {string[]} words @returns {boolean} */
function hasEveryWord(text, words) {
  for (let i = 0; i < words.length; i++) if (!text.includes(words[i])) return false;
  return true;
}

/**
 * The book's party names by id, made once per pass so that no entry looks
 * through the party list.
 * @param {Party[]} parties
 * @returns {Map<string, string>}
 */
export function partyNameMap(parties) {
  const names = new Map();
  for (const p of parties) names.set(p.id, p.name ?? '');
  return names;
}

/**
 * Name of a party of the book; empty text for no id or an id of no party.
 * @param {string|null|undefined} id
 * @param {Party[]} parties the book's parties
 * @returns {string}
 */
export function partyName(id, parties) {
  if (!id) return '';
  return namesOf(parties).get(id) || '';
}

// A row of a list names its party, and a book may have thousands of them:
// each list of parties gets its map of names once, made again when a party
// joins the list. (A rename makes a new list.)
/** @type {WeakMap<Party[], {count: number, names: Map<string, string>}>} */
const namesByList = new WeakMap();

/** @param {Party[]} parties */
function namesOf(parties) {
  let known = namesByList.get(parties);
  if (!known || known.count !== parties.length) {
    known = { count: parties.length, names: partyNameMap(parties) };
    namesByList.set(parties, known);
  }
  return known.names;
}

/**
 * @param {string|null|undefined} id
 * @param {Book[]} books
 * @returns {string} empty text when no book has that id
 */
export function bookName(id, books) {
  if (!id) return '';
  const b = books.find((x) => x.id === id);
  return (b && b.name) || '';
}

/**
 * "1 entry", "0 entries", "2 entries".
 * @param {number} n
 * @param {string} one
 * @param {string} many
 * @returns {string}
 */
export function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}
