// A book's entries packed by ten days or so: a second, compact copy of the
// entries store, from which the full lists of a big book are made.
//
// Read record by record, each of a hundred thousand entries comes with its
// own copy of every text and leaves as much again behind for the engine to
// free; the page then holds twice the book's size for a while. A pack holds
// the entries of a few days as columns: the texts of each entry's own (id,
// time, note) joined into one text with the places where each ends, its
// amount in an array of numbers, and every other field as small numbers
// that pick from the pack's table of values. The store's reading then gives
// each repeated value once per pack, a few long texts rather than three per
// entry, and little else to free. The lists then hold the packs as read: an
// entry of a pack is its pack and its row, and reads its fields from the
// columns. The rows are kept in the order of the lists, so that a book read
// from its packs needs no sorting.
//
// A pack holds the days of one month whose date shares its first digit (1
// to 9, 10 to 19, 20 to 29, 30 and 31): small enough that a save, which
// writes its pack again, stays quick.
//
// Beside its periods, a book has one more pack: its expected entries, which
// its first view needs before the rest of the book is read.
//
// The store changes a book's packs in the same transaction as every write of
// its entries. Packs are derived data and never trusted on their own: they
// are used only when, read in one transaction with the entries' count, they
// hold exactly as many entries as the book, and every pack is of the shape
// this version writes. Otherwise the book is read entry by entry and its
// packs are made again.

import { byDate, compareText } from './entry-order.js';

/**
 * @typedef {import('../db.js').Entry} Entry
 */

/**
 * A pack as the store keeps it.
 * @typedef {Object} EntryPack
 * @property {string} bookId
 * @property {string} period                   the first nine characters of the entries' dates, or EXPECTED_PACK
 * @property {number} version                  ENTRY_PACK_VERSION
 * @property {string} texts                   every row's id, createdAt and note, one after another
 * @property {Uint16Array|Uint32Array} ends    where each of those ends in `texts`: three per row
 * @property {Int32Array|Float64Array} amount  a row per entry
 * @property {any[]} values                    every value of the picked fields, once
 * @property {Record<string, Picks>} picks     per field of PICKED, a row per entry: where in `values`
 * @property {Object[]} whole                   entries that do not fit the columns, as stored
 */

/**
 * Each column is of the narrowest kind that holds its numbers: a book's
 * packs are read whole as it opens, and kept.
 * @typedef {Uint8Array|Uint16Array|Uint32Array} Picks
 */

/**
 * A pack as it is changed: a plain array per field of COLUMNS.
 * @typedef {Object} OpenPack
 * @property {string} bookId
 * @property {string} period
 * @property {Record<string, any[]>} columns
 * @property {Object[]} whole
 */

export const ENTRY_PACK_VERSION = 3;

/** The `period` of the pack of a book's expected entries: periods are at most nine characters long. */
export const EXPECTED_PACK = 'expected entries';

/** Every field of an entry that a pack keeps in a column. */
export const COLUMNS = Object.freeze(['id', 'createdAt', 'type', 'amount', 'category', 'mode', 'date', 'partyId',
  'khata', 'note', 'status', 'dueDate']);
const KNOWN = new Set([...COLUMNS, 'bookId', 'updatedAt']);
/** The fields each entry has a text of its own in, in the order `texts` holds them. */
const OWN_TEXTS = Object.freeze(['id', 'createdAt', 'note']);
const TEXTS_PER_ROW = OWN_TEXTS.length;
/** The fields whose values repeat from entry to entry, kept as picks from the pack's values. */
const PICKED = Object.freeze(['type', 'category', 'mode', 'date', 'partyId', 'khata', 'status', 'dueDate']);

/**
 * The period whose pack holds an entry: YYYY-MM-D, the first nine
 * characters of its date. An entry without a date as text goes with the
 * others of its kind into the pack of period "".
 * @param {{date?: unknown}} entry
 */
export function periodOf(entry) {
  return typeof entry.date === 'string' ? entry.date.slice(0, PERIOD_LENGTH) : '';
}

/** How long a period is, as text. */
export const PERIOD_LENGTH = 9;

/**
 * The keys of every pack that holds an entry: its period's, and the expected
 * pack when it is expected.
 * @param {{bookId: string, date?: unknown, status?: unknown}} entry
 * @returns {Array<[string, string]>}
 */
export function packKeysOf(entry) {
  /** @type {Array<[string, string]>} */
  const keys = [[entry.bookId, periodOf(entry)]];
  if (entry.status === 'expected') keys.push([entry.bookId, EXPECTED_PACK]);
  return keys;
}

/** @param {string} bookId @param {string} period @returns {OpenPack} */
export function emptyPack(bookId, period) {
  /** @type {Record<string, any[]>} */
  const columns = {};
  for (const name of COLUMNS) columns[name] = [];
  return { bookId, period, columns, whole: [] };
}

/** How many entries a stored pack holds. @param {EntryPack} pack */
export function packSize(pack) {
  return pack.ends.length / TEXTS_PER_ROW + pack.whole.length;
}

/** How many entries a pack being changed holds. @param {OpenPack} pack */
export function openSize(pack) {
  return pack.columns.id.length + pack.whole.length;
}

/** A stored pack, to be changed. @param {EntryPack} pack @returns {OpenPack} */
export function openPack(pack) {
  /** @type {Record<string, any[]>} */
  const columns = { id: [], createdAt: [], note: [], amount: listOf(pack.amount, (amount) => amount) };
  let start = 0;
  pack.ends.forEach((end, at) => {
    columns[OWN_TEXTS[at % TEXTS_PER_ROW]].push(pack.texts.slice(start, end));
    start = end;
  });
  for (const name of PICKED) columns[name] = listOf(pack.picks[name], (at) => pack.values[at]);
  return { bookId: pack.bookId, period: pack.period, columns, whole: [...pack.whole] };
}

/**
 * A plain array of `make` of each element of a typed array, by index: going
 * through the array's iterator would leave a record behind for each element.
 * @template T
 * @param {Int32Array|Float64Array|Picks} typed
 * @param {(element: number) => T} make
 * @returns {T[]}
 */
function listOf(typed, make) {
  const list = new Array(typed.length);
  for (let i = 0; i < typed.length; i++) list[i] = make(typed[i]);
  return list;
}

/** A changed pack, to be stored. @param {OpenPack} pack @returns {EntryPack} */
export function closePack(pack) {
  const c = pack.columns;
  const rows = c.id.map((id, row) => ({ id, createdAt: c.createdAt[row], date: c.date[row], row })).sort(byDate)
    .map(({ row }) => row);
  /** @type {Map<unknown, number>} */
  const places = new Map();
  for (const name of PICKED) for (const row of rows) if (!places.has(c[name][row])) places.set(c[name][row], places.size);
  const Pick = places.size <= 0x100 ? Uint8Array : places.size <= 0x10000 ? Uint16Array : Uint32Array;
  /** @type {Record<string, Picks>} */
  const picks = {};
  for (const name of PICKED) picks[name] = Pick.from(rows.map((row) => /** @type {number} */ (places.get(c[name][row]))));
  const ends = new Uint32Array(rows.length * TEXTS_PER_ROW);
  /** @type {string[]} */
  const parts = [];
  let length = 0;
  rows.forEach((row, i) => OWN_TEXTS.forEach((name, k) => {
    parts.push(c[name][row]);
    length += c[name][row].length;
    ends[i * TEXTS_PER_ROW + k] = length;
  }));
  const amounts = rows.map((row) => c.amount[row]);
  return {
    bookId: pack.bookId, period: pack.period, version: ENTRY_PACK_VERSION, texts: parts.join(''),
    ends: length <= 0xffff ? new Uint16Array(ends) : ends,
    amount: amounts.every(isWhole32) ? Int32Array.from(amounts) : Float64Array.from(amounts),
    values: [...places.keys()], picks, whole: pack.whole,
  };
}

/** Whether an amount is kept exactly by an Int32Array (−0 is not). @param {number} amount */
function isWhole32(amount) {
  return Object.is(amount | 0, amount);
}

/**
 * Whether a stored record is a pack of `bookId` in the shape this version
 * writes, every pick within its values.
 * @param {unknown} record
 * @param {string} bookId
 * @returns {record is EntryPack}
 */
export function isPack(record, bookId) {
  if (!record || typeof record !== 'object') return false;
  const pack = /** @type {Partial<EntryPack>} */ (record);
  if (pack.bookId !== bookId || pack.version !== ENTRY_PACK_VERSION || typeof pack.period !== 'string') return false;
  if (typeof pack.texts !== 'string' || !Array.isArray(pack.whole) || !Array.isArray(pack.values)) return false;
  if (!(pack.ends instanceof Uint16Array || pack.ends instanceof Uint32Array) || pack.ends.length % TEXTS_PER_ROW !== 0) return false;
  // Indexed loops: a pass with for…of over a typed array, run once as a book
  // opens, leaves a record behind for every row before the engine optimizes it.
  const { ends } = pack;
  for (let i = 1; i < ends.length; i++) if (ends[i] < ends[i - 1]) return false;
  if ((ends.length ? ends[ends.length - 1] : 0) !== pack.texts.length) return false;
  const rows = pack.ends.length / TEXTS_PER_ROW;
  const values = pack.values.length;
  if (!(pack.amount instanceof Int32Array || pack.amount instanceof Float64Array) || pack.amount.length !== rows) return false;
  if (!pack.picks) return false;
  for (const name of PICKED) {
    const picks = pack.picks[name];
    if (!(picks instanceof Uint8Array || picks instanceof Uint16Array || picks instanceof Uint32Array) || picks.length !== rows) return false;
    for (let row = 0; row < rows; row++) if (picks[row] >= values) return false;
  }
  return pack.whole.every((entry) => entry && typeof entry === 'object' && typeof entry.id === 'string');
}

/**
 * Whether an entry fits the columns: it has every field but `dueDate`, which
 * may be missing, no field this version does not know, texts for its id,
 * time and note, a number for its amount, and texts, true or false or
 * nothing in the picked fields.
 * @param {Object} entry
 */
function fitsColumns(entry) {
  for (const field in entry) if (!KNOWN.has(field)) return false;
  const fields = /** @type {any} */ (entry);
  if (typeof fields.amount !== 'number' || !OWN_TEXTS.every((name) => typeof fields[name] === 'string')) return false;
  if (!PICKED.every((name) => isPickable(fields[name]))) return false;
  for (const name of COLUMNS) {
    if (name === 'dueDate') continue;
    if (!(name in entry)) return false;
  }
  return !('dueDate' in entry) || /** @type {any} */ (entry).dueDate !== undefined;
}

/** Whether a value can go into a pack's values: one Map key per value, the same back. @param {unknown} value */
function isPickable(value) {
  return value == null || typeof value === 'string' || typeof value === 'boolean';
}

/**
 * Takes the entry with that id out of the pack, if it is there.
 * @param {OpenPack} pack changed in place
 * @param {string} id
 */
export function takeFromPack(pack, id) {
  const row = pack.columns.id.indexOf(id);
  if (row >= 0) {
    for (const name of COLUMNS) pack.columns[name].splice(row, 1);
    return;
  }
  const at = pack.whole.findIndex((entry) => /** @type {any} */ (entry).id === id);
  if (at >= 0) pack.whole.splice(at, 1);
}

/**
 * Puts an entry into the pack, in place of any entry of the same id.
 * @param {OpenPack} pack changed in place
 * @param {Entry} entry
 */
export function putInPack(pack, entry) {
  takeFromPack(pack, entry.id);
  if (!fitsColumns(entry)) {
    pack.whole.push(entry);
    return;
  }
  for (const name of COLUMNS) pack.columns[name].push(/** @type {any} */ (entry)[name]);
}

/**
 * One book's packs, made from its entries.
 * @param {string} bookId
 * @param {Iterable<Entry>} entries
 * @returns {Map<string, OpenPack>} by period
 */
export function packsFromEntries(bookId, entries) {
  /** @type {Map<string, OpenPack>} */
  const packs = new Map();
  for (const entry of entries) {
    const period = periodOf(entry);
    if (!packs.has(period)) packs.set(period, emptyPack(bookId, period));
    putInPack(/** @type {OpenPack} */ (packs.get(period)), entry);
  }
  return packs;
}

/**
 * A function that gives, for each text, the first equal text it was given,
 * so that a text repeated across many records is held once.
 * @returns {(value: any) => any} other values come back as they are
 */
export function textSharer() {
  /** @type {Map<string, string>} */
  const shared = new Map();
  return (value) => {
    if (typeof value !== 'string') return value;
    const kept = shared.get(value);
    if (kept !== undefined) return kept;
    shared.set(value, value);
    return value;
  };
}

/**
 * An entry of a pack as read, whose fields are read from the pack's columns
 * when asked for. A book's lists hold a hundred thousand of these, each two
 * slots rather than a record of thirteen fields and three texts of its own;
 * the pack's columns, held once, are smaller than the texts alone.
 *
 * Its fields are getters, so a copy of one made by spreading it or by the
 * store has none of them but its pack and row: `recordOf` gives the plain
 * record to copy or write.
 */
export class PackedEntry {
  /** @param {EntryPack} pack its `values` already shared @param {number} row */
  constructor(pack, row) {
    // Set here, not declared as fields of the class: the engine then sizes
    // each object for these two alone, half of what it gives otherwise.
    /** The pack whose columns hold this entry. */
    this.pack = pack;
    /** Which of the pack's rows it is. */
    this.row = row;
  }

  /** @param {number} k 0 for id, 1 for createdAt, 2 for note */
  text(k) {
    const { texts, ends } = this.pack;
    const at = TEXTS_PER_ROW * this.row + k;
    return texts.slice(at ? ends[at - 1] : 0, ends[at]);
  }

  get id() { return this.text(0); }
  get createdAt() { return this.text(1); }
  get note() { return this.text(2); }
  get bookId() { return this.pack.bookId; }
  get amount() { return this.pack.amount[this.row]; }
  get type() { return this.pack.values[this.pack.picks.type[this.row]]; }
  get category() { return this.pack.values[this.pack.picks.category[this.row]]; }
  get mode() { return this.pack.values[this.pack.picks.mode[this.row]]; }
  get date() { return this.pack.values[this.pack.picks.date[this.row]]; }
  get partyId() { return this.pack.values[this.pack.picks.partyId[this.row]]; }
  get khata() { return this.pack.values[this.pack.picks.khata[this.row]]; }
  get status() { return this.pack.values[this.pack.picks.status[this.row]]; }
  get dueDate() { return this.pack.values[this.pack.picks.dueDate[this.row]]; }

  /** Whether this entry's id is `id`, without making a text of its own. @param {string} id */
  hasId(id) {
    const { texts, ends } = this.pack;
    const at = TEXTS_PER_ROW * this.row;
    const start = at ? ends[at - 1] : 0;
    return ends[at] - start === id.length && texts.startsWith(id, start);
  }

  toJSON() {
    return recordOf(this);
  }
}

/**
 * The entry as a plain record, to copy or to write: the same entry when it is one.
 * @param {Entry} entry
 * @returns {Entry}
 */
export function recordOf(entry) {
  if (!(entry instanceof PackedEntry)) return entry;
  /** @type {Entry} */
  const record = {
    id: entry.id, bookId: entry.bookId, createdAt: entry.createdAt, type: entry.type, amount: entry.amount,
    category: entry.category, mode: entry.mode, date: entry.date, partyId: entry.partyId, khata: entry.khata,
    note: entry.note, status: entry.status,
  };
  const due = entry.dueDate;
  if (due !== undefined) record.dueDate = due;
  return record;
}

/**
 * Whether the entry's id is `id`; an entry of a pack answers without making
 * a text of its id, so that looking through a big book leaves nothing behind.
 * @param {Entry} entry
 * @param {string} id
 */
export function entryHasId(entry, id) {
  return entry instanceof PackedEntry ? entry.hasId(id) : entry.id === id;
}

/**
 * The entries of a book's packs, whose repeated texts go through `one`.
 * Each pack's rows come in its order, then the entries it keeps whole, as
 * stored. `updatedAt` is not kept (no view reads it, and the store stamps
 * every write afresh).
 * @param {EntryPack[]} packs the packs' `values` are shared in place
 * @param {(value: any) => any} [one] from `textSharer`
 * @returns {Entry[]}
 */
export function entriesFromPacks(packs, one = textSharer()) {
  /** @type {Entry[]} */
  const entries = [];
  for (const pack of packs) {
    pack.values = pack.values.map(one);
    pack.bookId = one(pack.bookId);
    for (let row = 0; row < pack.amount.length; row++) entries.push(/** @type {Entry} */ (/** @type {unknown} */ (new PackedEntry(pack, row))));
    for (const entry of pack.whole) entries.push(/** @type {Entry} */ (entry));
  }
  return entries;
}

/**
 * Whether the rows of these packs, one pack after another and following the
 * last row of `before`, are in the order of the lists, with no entry kept
 * whole; then the entries made from them need no sorting. Compares the
 * packs' texts where they lie, so that no entry's own texts are made for it.
 * @param {EntryPack[]} packs
 * @param {EntryPack|null} before
 */
export function inBookOrder(packs, before) {
  let previous = before;
  let previousRow = before ? before.amount.length - 1 : -1;
  for (const pack of packs) {
    if (pack.whole.length) return false;
    for (let row = 0; row < pack.amount.length; row++) {
      if (typeof pack.values[pack.picks.date[row]] !== 'string') return false;
      if (previous && previousRow >= 0 && compareRows(previous, previousRow, pack, row) > 0) return false;
      previous = pack;
      previousRow = row;
    }
  }
  return true;
}

/**
 * Two rows in the order of the lists: by date, then time, then id.
 * @param {EntryPack} a @param {number} i @param {EntryPack} b @param {number} j
 */
function compareRows(a, i, b, j) {
  return compareText(a.values[a.picks.date[i]], b.values[b.picks.date[j]])
    || compareOwnText(a, TEXTS_PER_ROW * i + 1, b, TEXTS_PER_ROW * j + 1)
    || compareOwnText(a, TEXTS_PER_ROW * i, b, TEXTS_PER_ROW * j);
}

/**
 * Two of the packs' own texts compared as `<` compares texts, unit by unit.
 * @param {EntryPack} a @param {number} k its k-th text
 * @param {EntryPack} b @param {number} m its m-th text
 */
function compareOwnText(a, k, b, m) {
  const aStart = k ? a.ends[k - 1] : 0;
  const bStart = m ? b.ends[m - 1] : 0;
  const aLength = a.ends[k] - aStart;
  const bLength = b.ends[m] - bStart;
  for (let i = 0; i < Math.min(aLength, bLength); i++) {
    const difference = a.texts.charCodeAt(aStart + i) - b.texts.charCodeAt(bStart + i);
    if (difference) return difference;
  }
  return aLength - bLength;
}
