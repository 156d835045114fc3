// A book's entries packed by month: a second, compact copy of the entries
// store, from which the full lists of a big book are made.
//
// Read record by record, each of a hundred thousand entries comes with its
// own copy of every text and leaves as much again behind for the engine to
// free; the page then holds twice the book's size for a while. A pack holds
// one month's entries as columns, one array per field, so the store's
// reading gives each repeated text once per month and little else to free.
//
// Beside its months, a book has one more pack: its expected entries, which
// its first view needs before the rest of the book is read.
//
// The store changes a book's packs in the same transaction as every write of
// its entries. Packs are derived data and never trusted on their own: they
// are used only when, read in one transaction with the entries' count, they
// hold exactly as many entries as the book, and every pack is of the shape
// this version writes. Otherwise the book is read entry by entry and its
// packs are made again.

/**
 * @typedef {import('../db.js').Entry} Entry
 */

/**
 * @typedef {Object} EntryPack
 * @property {string} bookId
 * @property {string} month                    YYYY-MM of the entries' dates
 * @property {number} version                  ENTRY_PACK_VERSION
 * @property {Record<string, any[]>} columns    one array per field of COLUMNS, a row per entry
 * @property {Object[]} whole                   entries with fields this version does not know, as stored
 */

export const ENTRY_PACK_VERSION = 1;

/** The `month` of the pack of a book's expected entries: months are at most seven characters long. */
export const EXPECTED_PACK = 'expected';

/** Every field of an entry that a pack keeps in a column. */
export const COLUMNS = Object.freeze(['id', 'createdAt', 'type', 'amount', 'category', 'mode', 'date', 'partyId',
  'khata', 'note', 'status', 'dueDate']);
const KNOWN = new Set([...COLUMNS, 'bookId', 'updatedAt']);

/**
 * The month whose pack holds an entry; an entry without a proper date goes
 * with the others of its kind into the pack of month "".
 * @param {{date?: unknown}} entry
 */
export function monthOf(entry) {
  return typeof entry.date === 'string' ? entry.date.slice(0, 7) : '';
}

/**
 * The keys of every pack that holds an entry: its month's, and the expected
 * pack when it is expected.
 * @param {{bookId: string, date?: unknown, status?: unknown}} entry
 * @returns {Array<[string, string]>}
 */
export function packKeysOf(entry) {
  /** @type {Array<[string, string]>} */
  const keys = [[entry.bookId, monthOf(entry)]];
  if (entry.status === 'expected') keys.push([entry.bookId, EXPECTED_PACK]);
  return keys;
}

/** @param {string} bookId @param {string} month @returns {EntryPack} */
export function emptyPack(bookId, month) {
  /** @type {Record<string, any[]>} */
  const columns = {};
  for (const name of COLUMNS) columns[name] = [];
  return { bookId, month, version: ENTRY_PACK_VERSION, columns, whole: [] };
}

/** How many entries a pack holds. @param {EntryPack} pack */
export function packSize(pack) {
  return pack.columns.id.length + pack.whole.length;
}

/**
 * Whether a stored record is a pack of `bookId` in the shape this version writes.
 * @param {unknown} record
 * @param {string} bookId
 * @returns {record is EntryPack}
 */
export function isPack(record, bookId) {
  if (!record || typeof record !== 'object') return false;
  const pack = /** @type {Partial<EntryPack>} */ (record);
  if (pack.bookId !== bookId || pack.version !== ENTRY_PACK_VERSION || typeof pack.month !== 'string') return false;
  if (!Array.isArray(pack.whole) || !pack.columns || typeof pack.columns !== 'object') return false;
  const rows = pack.columns.id?.length;
  if (!COLUMNS.every((name) => Array.isArray(pack.columns?.[name]) && pack.columns[name].length === rows)) return false;
  return pack.columns.id.every((id) => typeof id === 'string')
    && pack.whole.every((entry) => entry && typeof entry === 'object' && typeof entry.id === 'string');
}

/**
 * Whether an entry fits the columns: it has every field but `dueDate`, which
 * may be missing, and no field this version does not know.
 * @param {Object} entry
 */
function fitsColumns(entry) {
  for (const field in entry) if (!KNOWN.has(field)) return false;
  for (const name of COLUMNS) {
    if (name === 'dueDate') continue;
    if (!(name in entry)) return false;
  }
  return !('dueDate' in entry) || /** @type {any} */ (entry).dueDate !== undefined;
}

/**
 * Takes the entry with that id out of the pack, if it is there.
 * @param {EntryPack} pack changed in place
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
 * @param {EntryPack} pack changed in place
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
 * @returns {Map<string, EntryPack>} by month
 */
export function packsFromEntries(bookId, entries) {
  /** @type {Map<string, EntryPack>} */
  const packs = new Map();
  for (const entry of entries) {
    const month = monthOf(entry);
    if (!packs.has(month)) packs.set(month, emptyPack(bookId, month));
    putInPack(/** @type {EntryPack} */ (packs.get(month)), entry);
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
 * The entries of a book's packs, each a record of one shape whose repeated
 * texts go through `one`; `updatedAt` is not kept (no view reads it, and the
 * store stamps every write afresh). Entries kept whole come as stored. In no
 * particular order.
 * @param {EntryPack[]} packs
 * @param {string} bookId
 * @param {(value: any) => any} [one] from `textSharer`
 * @returns {Entry[]}
 */
export function entriesFromPacks(packs, bookId, one = textSharer()) {
  /** @type {Entry[]} */
  const entries = [];
  for (const pack of packs) {
    const c = pack.columns;
    for (let row = 0; row < c.id.length; row++) {
      /** @type {Entry} */
      const entry = {
        id: c.id[row], bookId, createdAt: c.createdAt[row], type: one(c.type[row]), amount: c.amount[row],
        category: one(c.category[row]), mode: one(c.mode[row]), date: one(c.date[row]), partyId: one(c.partyId[row]),
        khata: c.khata[row], note: one(c.note[row]), status: one(c.status[row]),
      };
      if (c.dueDate[row] !== undefined) entry.dueDate = c.dueDate[row];
      entries.push(entry);
    }
    for (const entry of pack.whole) entries.push(/** @type {Entry} */ (entry));
  }
  return entries;
}
