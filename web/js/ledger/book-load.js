// Opening a book in two steps. A book may hold a hundred thousand entries,
// and reading them all takes about a second on an old laptop, while the Day
// view needs far less: the book's daily sums (for the day's opening), the
// day's entries, the expected entries and the parties. Those are read first,
// in one transaction, and drawn; the full lists follow in the background for
// the views that need them (Month, Search, Parties) and for everything else.
//
// Until the full lists are there, `S.entries` holds the paid entries of the
// days the Day view has shown, and `S.partial` the sums and a journal.
// Every change made meanwhile goes into `S` and the sums at once and into
// the journal; when the full lists arrive the journal is made again on them.
// Each step sets or removes one entry by its id, so making it again on lists
// that already saw that write changes nothing: an entry saved meanwhile
// shows once, never twice, and is never lost.

import { getBookStart, getDayEntries, rebuildDaySums, rebuildExpectedPack } from '../db.js';
import { countEntry, daySumsFromEntries, isDaySums, sameDaySums } from './day-sums.js';
import { placeInto, takeOut } from './lists.js';
import { S, byDate, loadShelf, readBook, readPackedBook, repack, sortParties } from './state.js';

/**
 * @typedef {import('../db.js').Book} Book
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Party} Party
 * @typedef {import('./day-sums.js').DaySums} DaySums
 * @typedef {{entries: Entry[], expected: Entry[]}} Lists
 */

/**
 * The open book while its full lists are being read.
 * @typedef {Object} PartialBook
 * @property {string} bookId
 * @property {DaySums} sums                       its daily sums, with every change made since
 * @property {Set<string>} days                   the days whose paid entries `S.entries` holds whole
 * @property {Set<string>} reading                the days being read
 * @property {Array<(lists: Lists) => void>} journal the changes made since the reads began
 * @property {Promise<void>} whole                settles when the reading of the full lists ends
 * @property {unknown} [failed]                   why they could not be read
 */

/**
 * What is read of a book before its first view is drawn.
 * @typedef {Object} OpenedBook
 * @property {Book|null} book
 * @property {Entry[]} entries     the day's paid entries, or all of them when `partial` is null
 * @property {Entry[]} expected
 * @property {Party[]} parties
 * @property {{sums: DaySums, day: string, expectedPacked: boolean}|null} partial  the sums to draw from while the rest
 *   loads, and whether the expected entries came from their pack
 * @property {boolean} rebuild     the book's daily sums are to be made afresh
 */

/** What the page does when the lists it waited for are there, or could not be read. */
const listeners = {
  /** @type {() => void} */
  arrived: () => {},
  /** @type {(error: unknown) => void} */
  failed: () => {},
};

/**
 * Sets what happens when the full lists or a day's entries have arrived
 * (the shown view is drawn again), and when reading them failed.
 * @param {{arrived: () => void, failed: (error: unknown) => void}} handlers
 */
export function onBookLoad(handlers) {
  Object.assign(listeners, handlers);
}

/**
 * Start-up: reads the books and categories and what the open book's first
 * view needs, and opens that book; the rest of it follows in the background
 * once `drawn` settles. The store answers one request after another, so the
 * start's last small reads (the sync client's settings) would otherwise wait
 * behind the big one, and the first view with them.
 * @param {Promise<unknown>} drawn
 */
export async function openBooks(drawn) {
  await loadShelf();
  openReadBook(await readBookStart(S.book, S.day), drawn);
}

/**
 * Reads what the first view of `book` on `day` needs; with a book whose daily
 * sums cannot be trusted, reads the whole book instead. Changes nothing in `S`.
 * @param {Book|null} book
 * @param {string} day YYYY-MM-DD
 * @returns {Promise<OpenedBook>}
 */
export async function readBookStart(book, day) {
  if (!book) return { book, entries: [], expected: [], parties: [], partial: null, rebuild: false };
  const start = await getBookStart(book.id, day);
  if (!isDaySums(start.sums, book.id)) return { book, ...(await readBook(book)), partial: null, rebuild: true };
  return {
    book,
    entries: start.dayEntries.filter((e) => e.status !== 'expected').sort(byDate),
    expected: start.expected.sort(byDate),
    parties: sortParties(start.parties),
    partial: { sums: start.sums, day, expectedPacked: start.expectedPacked },
    rebuild: false,
  };
}

/**
 * Makes a book read by `readBookStart` the open one, and reads the rest of
 * it in the background, from when `after` settles.
 * @param {OpenedBook} opened
 * @param {Promise<unknown>} [after]
 */
export function openReadBook(opened, after = Promise.resolve()) {
  const { book, entries, expected, parties } = opened;
  // The sums kept of the book open before would hold on to all its entries.
  counted = { entries: null, revision: -1, sums: null };
  /** @type {PartialBook|null} */
  let partial = null;
  if (book && opened.partial) {
    /** @type {(value?: unknown) => void} */
    let settle = () => {};
    const whole = new Promise((resolve) => {
      settle = resolve;
    });
    partial = { bookId: book.id, sums: opened.partial.sums, days: new Set([opened.partial.day]), reading: new Set(), journal: [], whole };
    Object.assign(S, { book, entries, expected, parties, partial });
    const { expectedPacked } = opened.partial;
    after.then(() => readRest(partial, book, expectedPacked)).finally(settle);
    return;
  }
  Object.assign(S, { book, entries, expected, parties, partial });
  if (book && opened.rebuild) {
    rebuildDaySums(book.id)
      .then(() => repack(book.id, { entries, expected }))
      .catch(logFailure);
  }
}

/** @param {unknown} error */
function logFailure(error) {
  console.error(error);
}

/**
 * Reads the whole book and puts its lists into `S`, with the changes made
 * meanwhile; does nothing when another book was opened or the lists were
 * read whole meanwhile.
 * @param {PartialBook} partial
 * @param {Book} book
 * @param {boolean} expectedPacked whether the first view's expected entries came from their pack
 */
async function readRest(partial, book, expectedPacked) {
  let lists;
  let packed = true;
  try {
    lists = await readPackedBook(book);
    // Without sound packs the book is read entry by entry. The journal
    // replays every change made meanwhile, so that read need not be one
    // moment of the store and can go at a pace that lets the engine free
    // each slice's leftovers.
    if (!lists && S.partial === partial) {
      packed = false;
      lists = await readBook(book, { paced: true, going: () => S.partial === partial });
    }
  } catch (error) {
    partial.failed = error;
    if (S.partial === partial) listeners.failed(error);
    return;
  }
  if (S.partial !== partial) return;
  for (const step of partial.journal) step(lists);
  Object.assign(S, { entries: lists.entries, expected: lists.expected, partial: null });
  // The stored sums drew the first view. Should the entries tell otherwise,
  // the record is made afresh; the views now draw from the lists' own.
  const sums = daySumsFromEntries(book.id, lists.entries);
  counted = { entries: lists.entries, revision, sums };
  if (!sameDaySums(sums, partial.sums)) rebuildDaySums(book.id).catch(logFailure);
  if (!packed) repack(book.id, lists).catch(logFailure);
  else if (!expectedPacked) rebuildExpectedPack(book.id).catch(logFailure);
  // The start-up benchmark reads this: when the whole book is there.
  performance.mark('quillfen:whole-book');
  listeners.arrived();
}

/**
 * Resolves once the open book's full lists are in `S` (at once when they
 * are); rejects when they could not be read.
 */
export async function bookLoaded() {
  while (S.partial) {
    const partial = S.partial;
    await partial.whole;
    if (partial.failed) throw partial.failed;
  }
}

// Counts the changes made to the open book's lists in place, so that a
// figure kept from those lists knows when it is out of date: a list read
// afresh is a new array, every other change goes through the functions below.
let revision = 0;

/** A number that changes whenever an entry is put into or taken out of the open book's lists. */
export function listsRevision() {
  return revision;
}

/** How many paid entries the open book holds. */
export function paidCount() {
  return S.partial ? S.partial.sums.count : S.entries.length;
}

// The open book's daily sums once its full lists are there: made from the
// lists when first asked for, then kept in step with each change put
// through the functions below, so that a day's opening needs no pass over a
// hundred thousand entries.
/** @type {{entries: Entry[]|null, revision: number, sums: DaySums|null}} */
let counted = { entries: null, revision: -1, sums: null };

/** Whether `counted` holds the sums of the open book's full lists as they are. */
function countedInStep() {
  return !S.partial && counted.entries === S.entries && counted.revision === revision
    && counted.sums?.bookId === S.book?.id;
}

/**
 * The open book's daily sums: those read from the store while its full lists
 * load, else those of its lists.
 * @returns {DaySums|null}
 */
export function bookSums() {
  if (S.partial) return S.partial.sums;
  if (!S.book) return null;
  if (!countedInStep()) counted = { entries: S.entries, revision, sums: daySumsFromEntries(S.book.id, S.entries) };
  return counted.sums;
}

/**
 * Counts a change of the lists into the sums kept of them, when they were in
 * step before it.
 * @param {boolean} inStep
 * @param {Entry[]} taken the copies the change took out
 * @param {Entry|null} entry the copy it put in
 */
function recount(inStep, taken, entry) {
  if (!inStep || !counted.sums) return;
  countChange(counted.sums, taken, entry);
  counted.revision = revision;
}

/**
 * Whether `S.entries` holds every paid entry of `day`. When it does not, the
 * day's entries are read and the view drawn again once they are there.
 * @param {string} day YYYY-MM-DD
 */
export function dayLoaded(day) {
  const partial = S.partial;
  if (!partial || partial.days.has(day)) return true;
  if (!partial.reading.has(day)) {
    partial.reading.add(day);
    readDay(partial, day);
  }
  return false;
}

/**
 * @param {PartialBook} partial
 * @param {string} day
 */
async function readDay(partial, day) {
  // The changes made after the read began are made again on top of it, as
  // the read may not have seen them.
  const from = partial.journal.length;
  let list;
  try {
    list = await getDayEntries(partial.bookId, day);
  } catch (error) {
    if (S.partial === partial) listeners.failed(error);
    return;
  }
  if (S.partial !== partial) return;
  revision++;
  for (const entry of list) if (entry.status !== 'expected') placeInto(S, entry, undefined);
  for (const step of partial.journal.slice(from)) step(S);
  partial.days.add(day);
  partial.reading.delete(day);
  listeners.arrived();
}

/**
 * Takes the copies an entry's change replaced out of the sums, and counts the entry.
 * @param {DaySums} sums changed in place
 * @param {Entry[]} gone the copies replaced
 * @param {Entry|null} entry
 */
function countChange(sums, gone, entry) {
  for (const old of gone) countEntry(sums, old, -1);
  if (entry) countEntry(sums, entry, 1);
}

/**
 * The copies a change replaced while the lists are partial: those found in
 * them, else the one the caller knew of, whose day may not have been read.
 * @param {Entry[]} taken
 * @param {Entry|null|undefined} known
 */
function replacedCopies(taken, known) {
  return taken.length ? taken : known ? [known] : [];
}

/**
 * Puts a saved entry of the open book into its list, in its place.
 * @param {Entry} entry
 * @param {Entry|null} [previous] the copy the lists held (null: a new entry; absent: unknown)
 */
export function placeInBook(entry, previous) {
  const inStep = countedInStep();
  revision++;
  const taken = placeInto(S, entry, previous);
  recount(inStep, taken, entry);
  const partial = S.partial;
  if (!partial) return;
  countChange(partial.sums, replacedCopies(taken, previous), entry);
  partial.journal.push((lists) => placeInto(lists, entry, undefined));
}

/**
 * Takes a deleted entry of the open book out of its list.
 * @param {string} id
 * @param {Entry} [near] the copy the lists are thought to hold
 */
export function takeFromBook(id, near) {
  const inStep = countedInStep();
  revision++;
  const taken = takeOut(S, id, near);
  recount(inStep, taken, null);
  const partial = S.partial;
  if (!partial) return;
  countChange(partial.sums, replacedCopies(taken, near), null);
  partial.journal.push((lists) => {
    takeOut(lists, id);
  });
}
