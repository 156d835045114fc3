// The one app state `S` that every view draws from, the orders its lists are
// kept in, and the two loads that fill it from the store. No DOM here, so the
// orders and the loads can be tested without a page.

import { ensureDaySums, getAll, getAllPaced, getSetting, readEntryPacks, rebuildEntryPacks } from '../db.js';
import { isoDate } from '../util.js';
import { entriesFromPacks, entryHasId, inBookOrder, isPack, packSize, periodOf, textSharer } from './entry-packs.js';
import { byDate, compareText } from './entry-order.js';
import { compareNames } from './names.js';

export { byDate };

/**
 * @typedef {import('./entry-packs.js').EntryPack} EntryPack
 * @typedef {import('../db.js').Book} Book
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Category} Category
 * @typedef {import('../db.js').Party} Party
 */

/**
 * @typedef {Object} SearchFilter
 * @property {string} q
 * @property {string} type
 * @property {string} cat
 * @property {string} mode
 * @property {string} party
 * @property {string} from
 * @property {string} to
 */

/**
 * The user's settings that start-up reads; each may be missing from the store.
 * @typedef {Object} Settings
 * @property {string} currency             the currency prefix
 * @property {string} theme                'system', 'light' or 'dark'
 * @property {{salt: string, hash: string}} [pin] the app PIN's salt and the SHA-256 of salt and PIN, when one is set
 * @property {string} [lastBackup]         YYYY-MM-DD of the last backup
 * @property {string} [backupSnooze]       YYYY-MM-DD until which the backup reminder sleeps
 * @property {{in: string, out: string}} [lastMode] payment mode last used per type
 * @property {boolean} [accountBannerOff]  the account banner was dismissed
 */

/**
 * @typedef {Object} AppState
 * @property {Book[]} books         every book, oldest first
 * @property {Book|null} book       the open book
 * @property {Entry[]} entries      the open book's paid entries, by date then createdAt
 * @property {Entry[]} expected     the open book's expected entries, same order
 * @property {Category[]} categories every category, by order then name
 * @property {Party[]} parties      the open book's parties, by name
 * @property {Settings} settings    currency, theme and the other keys read at start
 * @property {string} view          key of the view shown
 * @property {string} day           YYYY-MM-DD shown by the Day view
 * @property {string} month         YYYY-MM shown by the Month view
 * @property {'in'|'out'} monthTab  side of the Month view's category breakdown
 * @property {SearchFilter} search  the Search view's filters
 * @property {string|null} partyOpen id of the party whose page shows, or null
 * @property {Entry|null} editing   the entry the entry sheet edits, or null
 * @property {{in: string, out: string}} lastMode payment mode preselected per type
 * @property {import('./book-load.js').PartialBook|null} partial while the open
 *   book's full lists are still being read: what the Day view draws from meanwhile
 */

/** The program's version, shown in the More view and compared by the update check. */
export const APP_VERSION = '1.1.1';

/** The setting keys that start-up reads into `S.settings`, in reading order. */
export const STARTUP_SETTINGS = ['currency', 'theme', 'pin', 'lastBackup', 'backupSnooze', 'lastMode', 'accountBannerOff'];

/** The search form's seven filters, all off. */
export function emptySearch() {
  return { q: '', type: '', cat: '', mode: '', party: '', from: '', to: '' };
}

/**
 * A fresh app state as the page starts with it.
 * @param {Date} [now]
 * @returns {AppState}
 */
export function initialState(now = new Date()) {
  const day = isoDate(now);
  return {
    books: [],
    book: null,
    entries: [],
    expected: [],
    categories: [],
    parties: [],
    settings: { currency: '₹', theme: 'system' },
    view: 'day',
    day,
    month: day.slice(0, 7),
    monthTab: 'out',
    search: emptySearch(),
    partyOpen: null,
    editing: null,
    lastMode: { in: 'Cash', out: 'Cash' },
    partial: null,
  };
}

/** @type {AppState} */
export const S = initialState();

/** @param {Book[]} books */
export function sortBooks(books) {
  return books.sort((a, b) => compareText(a.createdAt, b.createdAt));
}

/** @param {Category[]} categories */
export function sortCategories(categories) {
  const position = (c) => (typeof c.order === 'number' ? c.order : 99);
  return categories.sort((a, b) => position(a) - position(b) || compareNames(a.name, b.name));
}

/** @param {Party[]} parties */
export function sortParties(parties) {
  return parties.sort((a, b) => compareNames(a.name, b.name));
}

/**
 * Splits a book's entries into paid and expected lists, each in date order.
 * A missing status counts as paid.
 * @param {Entry[]} all
 * @returns {{entries: Entry[], expected: Entry[]}}
 */
export function splitEntries(all) {
  const sorted = [...all].sort(byDate);
  return {
    entries: sorted.filter((e) => e.status !== 'expected'),
    expected: sorted.filter((e) => e.status === 'expected'),
  };
}

/**
 * The book that opens: the one `activeId` names, else the oldest.
 * @param {Book[]} books in book order
 * @param {string|null|undefined} activeId
 * @returns {Book|null}
 */
export function pickBook(books, activeId) {
  return books.find((b) => b.id === activeId) ?? books[0] ?? null;
}

/** The entry with that id, paid or expected, or null. */
export function findEntry(id) {
  return S.entries.find((e) => entryHasId(e, id)) ?? S.expected.find((e) => entryHasId(e, id)) ?? null;
}

/** Reloads books, the open book and categories, then the open book's lists. */
export async function loadAll() {
  await loadShelf();
  await loadBook();
}

/** Reloads the books, the open book and the categories, not the book's lists. */
export async function loadShelf() {
  S.books = sortBooks(await getAll('books'));
  S.book = pickBook(S.books, await getSetting('activeBookId', null));
  S.categories = sortCategories(await getAll('categories'));
}

/**
 * @typedef {Object} BookLists  one book's lists as `S` holds them
 * @property {Entry[]} entries
 * @property {Entry[]} expected
 * @property {Party[]} parties
 */

/**
 * Reads one book's entries, expected entries and parties, in their orders.
 * With `paced`, the entries are read in slices with pauses between them,
 * which holds far less memory on the way but is no one moment of the store
 * (see `getAllPaced`); `going` ends such a read early.
 * @param {Book|null} book
 * @param {{paced?: boolean, going?: () => boolean}} [how]
 * @returns {Promise<BookLists>}
 */
export async function readBook(book, { paced = false, going } = {}) {
  if (!book) return { entries: [], expected: [], parties: [] };
  const keep = entryKeeper();
  const read = paced
    ? getAllPaced('entries', 'bookId', book.id, keep, going)
    : getAll('entries', 'bookId', book.id).then(keep);
  const { entries, expected } = splitEntries(/** @type {Entry[]} */ (await read));
  const parties = sortParties(await getAll('parties', 'bookId', book.id));
  return { entries, expected, parties };
}

/**
 * One book's lists made from its entry packs, or null when the packs cannot
 * be trusted: one of another shape, or not exactly as many entries in them
 * as in the book.
 * @param {Book} book
 * @returns {Promise<BookLists|null>}
 */
export async function readPackedBook(book) {
  // Split as they come: a list of the whole book beside the two would be
  // one more array of a hundred thousand at the peak of the read.
  /** @type {Entry[]} */
  const entries = [];
  /** @type {Entry[]} */
  const expected = [];
  let sound = true;
  let inOrder = true;
  /** @type {EntryPack|null} */
  let last = null;
  let size = 0;
  const one = textSharer();
  const count = await readEntryPacks(book.id, (packs) => {
    sound &&= packs.every((pack) => isPack(pack, book.id));
    if (!sound) return;
    const slice = /** @type {EntryPack[]} */ (packs);
    inOrder &&= inBookOrder(slice, last);
    last = slice[slice.length - 1] ?? last;
    for (const pack of slice) size += packSize(pack);
    for (const entry of entriesFromPacks(slice, one)) (entry.status === 'expected' ? expected : entries).push(entry);
  });
  if (!sound || size !== count) return null;
  if (!inOrder) {
    entries.sort(byDate);
    expected.sort(byDate);
  }
  const parties = sortParties(await getAll('parties', 'bookId', book.id));
  return { entries, expected, parties };
}

// Every field an entry of this version has; `updatedAt` is the store's own.
const ENTRY_FIELDS = new Set(['id', 'bookId', 'createdAt', 'type', 'amount', 'category', 'mode', 'date', 'partyId', 'khata',
  'note', 'status', 'dueDate', 'updatedAt']);

/**
 * How entries read from the store are kept in the lists. The store gives
 * every record it reads its own copy of each text, so a big book would
 * otherwise hold 100,000 copies of its id, of "paid", of "Cash" and of every
 * date; and `updatedAt`, a text of its own on every entry, is read by no
 * view (the store stamps every write afresh). Each entry is kept as a new
 * record of one shape with shared texts and without `updatedAt`. Its own
 * texts (id, time, note) are copied too, all of a slice together: left
 * where the store's reading put them, each would pin a block of memory that
 * is otherwise full of the dropped copies. A record with a field this
 * version does not know is kept whole, so that writing it back loses nothing.
 * @returns {(records: any[]) => Entry[]}
 */
export function entryKeeper() {
  const one = textSharer();
  return (records) => {
    /** @type {string[]} */
    const own = [];
    for (const record of records) own.push(textOr(record.id), textOr(record.createdAt), textOr(record.note));
    /** @type {string[]} */
    const copies = JSON.parse(JSON.stringify(own));
    return records.map((record, i) => {
      for (const field in record) if (!ENTRY_FIELDS.has(field)) return record;
      const id = typeof record.id === 'string' ? copies[3 * i] : record.id;
      const bookId = one(record.bookId);
      const createdAt = typeof record.createdAt === 'string' ? copies[3 * i + 1] : record.createdAt;
      const type = one(record.type);
      const amount = record.amount;
      const category = one(record.category);
      const mode = one(record.mode);
      const date = one(record.date);
      const partyId = one(record.partyId);
      const khata = record.khata;
      const note = one(typeof record.note === 'string' ? copies[3 * i + 2] : record.note);
      // One literal per shape, so that every field sits inside the record
      // itself rather than in a second block added for the last one.
      /** @type {Entry} */
      const entry = 'status' in record
        ? { id, bookId, createdAt, type, amount, category, mode, date, partyId, khata, note, status: one(record.status) }
        : { id, bookId, createdAt, type, amount, category, mode, date, partyId, khata, note };
      if ('dueDate' in record) entry.dueDate = record.dueDate;
      return entry;
    });
  };
}

/** @param {unknown} value */
function textOr(value) {
  return typeof value === 'string' ? value : '';
}

/**
 * Reloads the open book's entries, expected entries and parties. The lists
 * read are whole, so a read of them still under way is no longer waited for.
 * Every change merged from another device reloads the book, so it is read
 * from its packs when they can be trusted, as at start, and entry by entry
 * only when not (after a restore, say).
 */
export async function loadBook() {
  const { book } = S;
  const packed = book && (await readPackedBook(book));
  const lists = packed ?? (await readBook(book));
  Object.assign(S, lists, { partial: null });
  if (!book) return;
  // A restore drops the daily sums and the packs; the next start should not
  // have to read the whole book again to draw its first view, nor the next
  // reload to read it entry by entry.
  ensureDaySums(book.id)
    .then(() => (packed ? undefined : repack(book.id, lists)))
    .catch((error) => console.error(error));
}

/**
 * Makes a book's entry packs afresh for the periods its lists fall in.
 * @param {string} bookId
 * @param {{entries: Entry[], expected: Entry[]}} lists
 */
export function repack(bookId, lists) {
  const periods = new Set();
  for (const entry of lists.entries) periods.add(periodOf(entry));
  for (const entry of lists.expected) periods.add(periodOf(entry));
  return rebuildEntryPacks(bookId, periods);
}
