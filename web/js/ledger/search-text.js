// Search that keeps up with typing. Every keystroke looks through every paid
// entry of the book, and building each entry's lower-cased text afresh (its
// amount and date formatted, the whole joined and lower-cased) costs hundreds
// of milliseconds in a book of 100,000 entries. The text of an entry changes
// only when the entry does or when its party gets a new name, so it is kept:
//
// - per entry object, in a WeakMap. An edit stores a new object in the lists
//   (entries are never changed in place), so an edited entry misses the cache
//   by itself, and entries that leave the lists take their text with them;
// - together with the party name it was built with. A renamed party is the
//   same record with another name, so a text built with the old name no
//   longer matches and is built again.
//
// The filters and the order of the results stay those of `searchResults`:
// the cached pass runs it without the words, then keeps the entries whose
// text holds every word, so both give the same results. While the user types
// on, that first step is kept too, and a key that only lengthens the words
// looks through the last results rather than the whole book.

import { partyNameMap, searchResults, searchText, searchWords, totals } from './figures.js';

/**
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Party} Party
 * @typedef {import('./state.js').SearchFilter} SearchFilter
 */

/** @type {WeakMap<Entry, {party: string, text: string}>} */
const texts = new WeakMap();

/**
 * An entry's lower-cased search text, built once and kept until the entry
 * or its party's name changes.
 * @param {Entry} e
 * @param {Map<string, string>} names from `partyNameMap`
 * @returns {string}
 */
export function entryText(e, names) {
  const party = (e.partyId != null && names.get(e.partyId)) || '';
  const kept = texts.get(e);
  if (kept && kept.party === party) return kept.text;
  const text = searchText(e, names);
  texts.set(e, { party, text });
  return text;
}

/**
 * While the user types, only the words change. So the entries that pass the
 * other six filters, their texts and their amounts, all in the same order,
 * are kept from one keystroke to the next, for as long as the book's list
 * holds the very same entry objects, those filters stay and no party has
 * another name. A save, a delete or a reload changes the list and they are
 * made again (the texts mostly from the cache above).
 * @type {Narrowed|null}
 */
let narrowed = null;

/**
 * @typedef {Object} Narrowed
 * @property {Entry[]} entries          the book's list it was made from
 * @property {string} filters           the other six filters
 * @property {Entry[]} found            the entries passing them, latest first
 * @property {Float64Array|null} amountIn  money in of each found entry, 0 for money out;
 *   null when an amount is not a number, and the totals are added up the plain way
 * @property {Float64Array|null} amountOut money out of each, 0 for money in
 * @property {Map<string, string>} names the party names the texts were made with
 * @property {string[]|null} texts       the found entries' texts, once words are typed
 */

/** @param {SearchFilter} filter */
const otherFilters = (filter) => [filter.type, filter.cat, filter.mode, filter.party, filter.from, filter.to].join('\n');

/** @param {Map<string, string>} a @param {Map<string, string>} b */
function sameNames(a, b) {
  if (a.size !== b.size) return false;
  for (const [id, name] of a) if (b.get(id) !== name) return false;
  return true;
}

/** @param {Entry[]} a @param {Entry[]} b */
function sameEntries(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The amounts of the found entries side by side, in and out apart, so that
 * the totals of any part of them add up without visiting the entries.
 * @param {Entry[]} found
 */
function amountsOf(found) {
  const amountIn = new Float64Array(found.length);
  const amountOut = new Float64Array(found.length);
  for (let i = 0; i < found.length; i++) {
    const e = found[i];
    if (typeof e.amount !== 'number') return { amountIn: null, amountOut: null };
    if (e.type === 'in') amountIn[i] = e.amount;
    else amountOut[i] = e.amount;
  }
  return { amountIn, amountOut };
}

/**
 * The entries that pass every filter but the words, with their texts when
 * asked for, kept or made again.
 * @param {SearchFilter} filter
 * @param {Entry[]} entries
 * @param {Party[]} parties
 * @param {boolean} withTexts
 * @returns {Narrowed}
 */
function narrow(filter, entries, parties, withTexts) {
  const filters = otherFilters(filter);
  if (!narrowed || narrowed.filters !== filters || !sameEntries(narrowed.entries, entries)) {
    const found = searchResults({ ...filter, q: '' }, entries, parties);
    narrowed = { entries: entries.slice(), filters, found, ...amountsOf(found), names: new Map(), texts: null };
  }
  if (withTexts) {
    const names = partyNameMap(parties);
    if (!narrowed.texts || !sameNames(narrowed.names, names)) {
      narrowed.names = names;
      narrowed.texts = narrowed.found.map((e) => entryText(e, names));
    }
  }
  return narrowed;
}

/**
 * The same results as `searchResults`, latest first, with the entries' texts
 * taken from the cache, and the same totals as `totals` of them.
 * @param {SearchFilter} filter
 * @param {Entry[]} entries the book's paid entries, in entry order
 * @param {Party[]} parties the book's parties
 * @returns {{results: Entry[], tin: number, tout: number}}
 */
export function searchWithTotals(filter, entries, parties) {
  const words = searchWords(filter.q);
  const kept = narrow(filter, entries, parties, words.length > 0);
  const { found, texts, amountIn, amountOut } = kept;
  /** @type {number[]|null} */
  let picked = null;
  if (words.length) {
    // Typing on at the end of a word finds a part of what the last words found.
    const within = lastFind && lastFind.texts === texts && narrows(lastFind.words, words) ? lastFind.picked : null;
    picked = [];
    const count = within ? within.length : texts.length;
    for (let k = 0; k < count; k++) {
      const i = within ? within[k] : k;
      const text = texts[i];
      let every = true;
      for (let w = 0; w < words.length && every; w++) every = text.includes(words[w]);
      if (every) picked.push(i);
    }
    lastFind = { texts, words, picked };
  }
  const results = picked ? picked.map((i) => found[i]) : found.slice();
  if (!amountIn) return { results, ...totals(results) };
  let tin = 0;
  let tout = 0;
  if (picked) {
    for (let k = 0; k < picked.length; k++) {
      tin += amountIn[picked[k]];
      tout += amountOut[picked[k]];
    }
  } else {
    for (let i = 0; i < found.length; i++) {
      tin += amountIn[i];
      tout += amountOut[i];
    }
  }
  return { results, tin, tout };
}

/**
 * The same results as `searchResults`, latest first, with the entries' texts
 * taken from the cache.
 * @param {SearchFilter} filter
 * @param {Entry[]} entries the book's paid entries, in entry order
 * @param {Party[]} parties the book's parties
 * @returns {Entry[]}
 */
export function findEntries(filter, entries, parties) {
  return searchWithTotals(filter, entries, parties).results;
}

/**
 * The last words searched and where their results stand in the kept texts.
 * @type {{texts: string[], words: string[], picked: number[]}|null}
 */
let lastFind = null;

/**
 * Whether every text holding all of `now` also holds all of `before`: each
 * earlier word lies inside one of the words now.
 * @param {string[]} before
 * @param {string[]} now
 */
export function narrows(before, now) {
  return before.every((old) => now.some((word) => word.includes(old)));
}

/**
 * Builds the texts of a book's entries ahead of the first keystroke, a slice
 * at a time so that the page stays responsive, then narrows the list by the
 * filters set by then. A later call (another book, a redraw) supersedes an
 * unfinished one.
 * @param {Entry[]} entries
 * @param {Party[]} parties
 * @param {() => SearchFilter} filterNow the filters when the texts are built
 * @param {(next: () => void) => void} [later] how to wait between slices
 */
export function warmTexts(entries, parties, filterNow, later = (next) => setTimeout(next, 0)) {
  const run = ++warming;
  const names = partyNameMap(parties);
  let i = entries.length - 1;
  const slice = () => {
    if (run !== warming) return;
    for (const end = Math.max(-1, i - WARM_SLICE); i > end; i--) entryText(entries[i], names);
    if (i >= 0) later(slice);
    else later(() => run === warming && narrow(filterNow(), entries, parties, true));
  };
  later(slice);
}

// About 10 ms of work each in this WebKit.
const WARM_SLICE = 4000;
let warming = 0;
