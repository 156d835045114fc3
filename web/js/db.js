// The ledger's local store: the record shapes, the database "quillfen" and
// the operations through which every other module reads and writes it. This
// is the only code that touches IndexedDB.
//
// Every operation is one transaction. A write resolves only once its
// transaction has committed, so nothing is drawn or confirmed that could
// still be lost. Records are stored whole: fields this program never sets
// (from a newer backup or another device) travel along untouched.
//
// Writes to the stores all go through one path, `changeRecords` with
// `change` inside it, which is where queueing changes for the account server
// belongs: the outbox item in the same transaction, the listener after the
// commit. The same path keeps each book's daily sums (ledger/day-sums.js) and
// entry packs (ledger/entry-packs.js) in step with its entries, in the
// transaction that writes them.

import { countEntry, daySumsFromEntries, isDaySums } from './ledger/day-sums.js';
import {
  EXPECTED_PACK, PERIOD_LENGTH, PackedEntry, closePack, emptyPack, entriesFromPacks, isPack, openPack, openSize, packKeysOf,
  packSize, packsFromEntries, putInPack, recordOf, takeFromPack,
} from './ledger/entry-packs.js';
import { isSoundRecord } from './ledger/record-rules.js';

/**
 * One separate ledger, such as "Personal" or a shop.
 * @typedef {Object} Book
 * @property {string} id           "book-personal" for the seeded book, else uid()
 * @property {string} name         1 to 40 characters, trimmed
 * @property {number} [opening]    starting balance in paise, may be negative; missing counts as 0
 * @property {string} createdAt    timestamp; orders the books
 * @property {string} [updatedAt]  set by the store on every write
 */

/**
 * One sum of money in or out, paid or expected.
 * @typedef {Object} Entry
 * @property {string} id
 * @property {string} bookId          never changes
 * @property {string} createdAt       timestamp; orders the entries of one day
 * @property {'in'|'out'} type
 * @property {number} amount          paise, 1 to 10^13
 * @property {string} category        the category's name, not its id
 * @property {string} mode            one of MODES
 * @property {string} date            YYYY-MM-DD: the day it counts, or its due date while expected
 * @property {string|null} partyId
 * @property {boolean} khata          on the party's balance; only ever true with a party
 * @property {string} note            at most 200 characters
 * @property {'paid'|'expected'} [status]  missing counts as "paid"
 * @property {string} [dueDate]       the due date it had before it was marked paid
 * @property {string} [updatedAt]     set by the store on every write
 */

/**
 * A label for entries, shared by all books.
 * @typedef {Object} Category
 * @property {string} id
 * @property {string} name            1 to 30 characters, unique ignoring case
 * @property {'in'|'out'|'both'} kind the entry types it is offered for
 * @property {number} [order]         sort position; missing sorts as 99
 * @property {string} [updatedAt]     set by the store on every write
 */

/**
 * A person or shop of one book with whom money is given and received.
 * @typedef {Object} Party
 * @property {string} id
 * @property {string} bookId
 * @property {string} name            1 to 60 characters, unique in its book ignoring case
 * @property {string} createdAt
 * @property {string} [updatedAt]     set by the store on every write
 */

/**
 * One user setting; never stamped, never sent to the server.
 * @typedef {Object} SettingRow
 * @property {string} key
 * @property {*} value
 */

/**
 * What a restore writes: the record lists and the settings by key.
 * @typedef {Object} RestoreData
 * @property {Book[]} [books]
 * @property {Entry[]} [entries]
 * @property {Category[]} [categories]
 * @property {Party[]} [parties]
 * @property {Object<string, *>} [settings]
 */

/**
 * One change of one record waiting to go to the account server, and the
 * form in which a change goes up. Its key is the store, ":" and the id.
 * @typedef {Object} OutboxItem
 * @property {string} key
 * @property {string} store         one of SYNCED
 * @property {string} id
 * @property {string} updatedAt     a write's new `updatedAt`; a deletion's time
 * @property {boolean} deleted
 * @property {Object|null} data     the whole record as stored; null for a deletion
 */

/**
 * One change as the account server sends it. Other fields are ignored.
 * @typedef {Object} ChangeRecord
 * @property {string} store
 * @property {string} id
 * @property {string} updatedAt
 * @property {boolean} [deleted]
 * @property {Object} [data]        the record's fields, for a write
 */

export const DB_NAME = 'quillfen';
export const DB_VERSION = 4;

/** The store of each book's daily sums, derived from its entries. */
export const DAY_SUMS = 'daysums';

/** The store of each book's entries packed by ten days or so, derived from its entries. */
export const ENTRY_PACKS = 'entrypacks';

/** The stores derived from the entries, changed with them in one transaction. */
const DERIVED = Object.freeze([DAY_SUMS, ENTRY_PACKS]);

/** Every store, in schema order. */
export const STORES = Object.freeze(['books', 'entries', 'categories', 'parties', 'settings', 'outbox', DAY_SUMS,
  ENTRY_PACKS]);

/** The ledger record stores: stamped with `updatedAt` and kept in step with the account server. */
export const SYNCED = Object.freeze(['books', 'entries', 'categories', 'parties']);

/** Payment modes, in the order the screens offer them. */
export const MODES = Object.freeze(['Cash', 'UPI', 'Card', 'Bank']);

/** The field each store keys its records by. */
const KEY_FIELD = Object.freeze({
  books: 'id', entries: 'id', categories: 'id', parties: 'id', settings: 'key', outbox: 'key', [DAY_SUMS]: 'bookId',
  [ENTRY_PACKS]: ['bookId', 'period'],
});

/**
 * The id of a default category. Every device derives the same ids, so two
 * devices that seeded on their own hold the same twelve categories.
 * @param {string} name
 */
function defaultCategoryId(name) {
  return `cat-${name.toLowerCase().replace(/[^a-z]+/g, '-')}`;
}

/** The twelve categories a new ledger starts with, `order` being the position. */
export const DEFAULT_CATS = Object.freeze([
  ['Sales', 'in'], ['Food', 'out'], ['Salary', 'both'], ['Travel', 'out'],
  ['Fuel', 'out'], ['Purchase', 'out'], ['Bills', 'out'], ['Rent', 'both'],
  ['Mobile/Internet', 'out'], ['Medical', 'out'], ['Settlement', 'both'], ['Other', 'both'],
].map(([name, kind], order) => Object.freeze({ id: defaultCategoryId(name), name, kind, order })));

const FIRST_BOOK_ID = 'book-personal';
const BLOCKED_MESSAGE = 'Close other tabs of Quillfen and try again.';

// ---------------------------------------------------------------------------
// Time stamps

let clock = () => new Date();

/**
 * Replaces the clock that stamps records, so tests can fix the time.
 * Without an argument the real clock comes back.
 * @param {() => Date} [now]
 */
export function setClock(now = () => new Date()) {
  clock = now;
}

/**
 * The current time as a record timestamp: ISO 8601 UTC with milliseconds,
 * 24 characters, so text order is time order.
 * @returns {string}
 */
export function stamp() {
  return clock().toISOString();
}

// ---------------------------------------------------------------------------
// Requests and transactions as promises

/**
 * One request as one promise, which lets go of its listeners when it settles.
 * @param {IDBRequest} request
 * @returns {Promise<any>}
 */
function settled(request) {
  return new Promise((resolve, reject) => {
    const unlisten = () => {
      request.removeEventListener('success', success);
      request.removeEventListener('error', error);
    };
    const success = () => {
      resolve(request.result);
      unlisten();
    };
    const error = () => {
      reject(request.error);
      unlisten();
    };
    request.addEventListener('success', success);
    request.addEventListener('error', error);
  });
}

/**
 * Resolves when the transaction has committed; rejects when it fails or is
 * aborted, with the error of the request that failed where there was one.
 * @param {IDBTransaction} tx
 * @returns {Promise<void>}
 */
function committed(tx) {
  return new Promise((resolve, reject) => {
    const unlisten = () => {
      tx.removeEventListener('complete', complete);
      tx.removeEventListener('error', error);
      tx.removeEventListener('abort', abort);
    };
    const complete = () => {
      resolve();
      unlisten();
    };
    const error = (event) => {
      reject(event.target?.error ?? tx.error ?? new DOMException('The transaction failed.', 'AbortError'));
      unlisten();
    };
    const abort = () => {
      reject(tx.error ?? new DOMException('The transaction was aborted.', 'AbortError'));
      unlisten();
    };
    tx.addEventListener('complete', complete);
    tx.addEventListener('error', error);
    tx.addEventListener('abort', abort);
  });
}

// ---------------------------------------------------------------------------
// Opening
//
// The connection is opened once and kept, with two ways out of that:
// - The platform may close it on its own (its storage process ended, the
//   data was cleared). It says so with a "close" event; the next operation
//   then opens the database again, once, and goes on.
// - Another page of the program asks to upgrade or delete the database
//   ("versionchange"). This page lets go at once so as not to block it, and
//   its view of the schema is then out of date: every later operation fails
//   with STALE_MESSAGE and the listeners of onReloadNeeded are told, so the
//   page can ask the user to reload. Reloading on its own would throw away
//   whatever the user is typing.

const STALE_MESSAGE = 'Another tab of Quillfen changed the storage. Reload this page to go on.';

/** @type {IDBFactory | undefined} */
let factoryInUse;
/** @type {Promise<IDBDatabase> | null} */
let opening = null;
/** @type {IDBDatabase | null} */
let connection = null;
/** @type {Error | null} */
let stale = null;
/** @type {Set<(error: Error) => void>} */
const reloadListeners = new Set();

// One step per version, run in order from the stored version, so a database
// of any older version arrives at the current schema with its records as
// they were. Nothing is converted.
const UPGRADES = [
  (db) => {
    db.createObjectStore('books', { keyPath: KEY_FIELD.books });
    db.createObjectStore('entries', { keyPath: KEY_FIELD.entries }).createIndex('bookId', 'bookId');
    db.createObjectStore('categories', { keyPath: KEY_FIELD.categories });
    db.createObjectStore('parties', { keyPath: KEY_FIELD.parties }).createIndex('bookId', 'bookId');
    db.createObjectStore('settings', { keyPath: KEY_FIELD.settings });
  },
  (db) => {
    db.createObjectStore('outbox', { keyPath: KEY_FIELD.outbox });
  },
  // What the first view of a big book needs, without reading the book: its
  // daily sums, one day's entries and the expected ones. The sums start
  // missing, and each book's are made from its entries when it next opens.
  (db, tx) => {
    db.createObjectStore(DAY_SUMS, { keyPath: KEY_FIELD[DAY_SUMS] });
    const entries = tx.objectStore('entries');
    entries.createIndex('bookDate', ['bookId', 'date']);
    entries.createIndex('bookStatus', ['bookId', 'status']);
  },
  // The full lists of a big book, read from a compact copy. The packs start
  // missing, and each book's are made when it next opens.
  (db) => {
    db.createObjectStore(ENTRY_PACKS, { keyPath: KEY_FIELD[ENTRY_PACKS] });
  },
];

/**
 * Opens the database once per page; every later call gets the same outcome,
 * the open database or the same failure. After the platform closed the
 * connection, the next call opens it again; after another page changed the
 * database, every call fails with the same error.
 * @param {IDBFactory} [factory] the platform's, unless a test brings its own
 * @returns {Promise<IDBDatabase>}
 */
export function openDB(factory) {
  if (!opening) {
    factoryInUse = factory ?? factoryInUse ?? globalThis.indexedDB;
    opening = openDatabase(factoryInUse);
  }
  return opening;
}

/**
 * Calls `listener` once another page of the program has changed the
 * database and this page must be reloaded; at once when that has already
 * happened. The listener gets the error that every store operation gives
 * from then on. Returns the function that removes the listener.
 * @param {(error: Error) => void} listener
 * @returns {() => void}
 */
export function onReloadNeeded(listener) {
  reloadListeners.add(listener);
  if (stale) {
    const error = stale;
    queueMicrotask(() => {
      if (reloadListeners.has(listener)) listener(error);
    });
  }
  return () => {
    reloadListeners.delete(listener);
  };
}

/**
 * Closes the database and forgets it, so the next `openDB` opens afresh.
 * The page never needs this; tests use it to start each group from empty.
 */
export async function closeDB() {
  const was = opening;
  opening = null;
  connection = null;
  factoryInUse = undefined;
  stale = null;
  if (!was) return;
  try {
    (await was).close();
  } catch {
    // A failed opening has nothing to close.
  }
}

/** @param {IDBFactory} factory */
function openDatabase(factory) {
  return new Promise((resolve, reject) => {
    let blocked = false;
    /** @type {IDBOpenDBRequest} */
    let request;
    try {
      request = factory.open(DB_NAME, DB_VERSION);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = (event) => {
      for (let version = event.oldVersion; version < DB_VERSION; version++) UPGRADES[version](request.result, request.transaction);
    };
    request.onblocked = () => {
      blocked = true;
      reject(new Error(BLOCKED_MESSAGE));
    };
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      // The blocked failure already stands for this page; a connection that
      // opens late would only block the next attempt in turn.
      if (blocked) {
        db.close();
        return;
      }
      db.onversionchange = () => retire(db);
      db.onclose = () => lose(db);
      connection = db;
      resolve(db);
    };
  });
}

/**
 * Forgets a connection that closed without being asked to, so the next
 * operation opens a new one.
 * @param {IDBDatabase} db
 */
function lose(db) {
  if (db !== connection) return;
  connection = null;
  opening = null;
}

/**
 * Lets go of the connection for another page's upgrade or deletion, and
 * fails every later operation with one error that says what to do.
 * @param {IDBDatabase} db
 */
function retire(db) {
  db.close();
  if (db !== connection) return;
  connection = null;
  stale = new Error(STALE_MESSAGE);
  stale.name = 'StaleDatabaseError';
  opening = Promise.reject(stale);
  // Nobody may be waiting on it yet; each operation gets the error itself.
  opening.catch(() => {});
  const error = stale;
  for (const listener of reloadListeners) queueMicrotask(() => listener(error));
}

/**
 * Starts one transaction on the open database. A connection can be closed
 * before its "close" event has arrived; creating a transaction then fails
 * with InvalidStateError before anything was read or written, so opening
 * again and starting over is safe. That happens once, no more.
 * @param {string | string[]} scope
 * @param {IDBTransactionMode} mode
 * @param {IDBTransactionOptions} [options]
 * @returns {Promise<IDBTransaction>}
 */
async function begin(scope, mode, options) {
  const db = await openDB();
  try {
    return db.transaction(scope, mode, options);
  } catch (error) {
    if (/** @type {any} */ (error)?.name !== 'InvalidStateError') throw error;
    if (stale) throw stale;
    lose(db);
    return (await openDB()).transaction(scope, mode, options);
  }
}

// ---------------------------------------------------------------------------
// The write path

// Change tracking. While an account is signed in, every write of a ledger
// record also writes its outbox item, and the sync client's listener hears
// of it after the commit. Off when the page starts.

let tracking = false;
/** @type {() => void} */
let onLocalChange = () => {};

/** The write transactions that queue their changes. @type {WeakSet<IDBTransaction>} */
const queued = new WeakSet();

/**
 * Switches change tracking on or off; a given listener becomes the one
 * told after each tracked write, otherwise the one set before stays.
 * @param {boolean} on
 * @param {() => void} [listener]
 */
export function setTracking(on, listener) {
  tracking = Boolean(on);
  if (listener) onLocalChange = listener;
}

/**
 * Tells the listener of a committed change. The change is stored by then,
 * so a listener that fails must not make the write look failed to its
 * caller, who might then make it again.
 */
function tellListener() {
  try {
    onLocalChange();
  } catch (error) {
    console.error(error);
  }
}

// Ledger changes ask the platform to flush to disk before reporting the
// commit: a confirmed entry must survive a power cut.
const STRICT = Object.freeze({ durability: 'strict' });

/**
 * One read-write transaction over `scope` that runs `work` and resolves once
 * it has committed. When `work` fails, the transaction is aborted and
 * nothing of it remains. Gives what `work` gave.
 * @template T
 * @param {string[]} scope
 * @param {(tx: IDBTransaction) => (T | Promise<T>)} work
 * @returns {Promise<T>}
 */
async function runWrite(scope, work) {
  const tx = await begin(scope, 'readwrite', STRICT);
  const commit = committed(tx);
  let result;
  try {
    result = await work(tx);
  } catch (error) {
    commit.catch(() => {});
    try {
      tx.abort();
    } catch {
      // Already finished or aborted by the failed request.
    }
    throw error;
  }
  await commit;
  return result;
}

/**
 * The changes of one write transaction to the entries, for the daily sums:
 * each entry written counts once, each copy it replaced or deleted is taken
 * away once that copy has been read.
 * @typedef {Object} SumsTally
 * @property {Promise<void>[]} reads          the reads of the replaced copies
 * @property {Array<[Entry, 1|-1]>} counted   entries to add (1) and take away (−1)
 */

/** @type {WeakMap<IDBTransaction, SumsTally>} */
const tallies = new WeakMap();

/**
 * The one way records are written to or deleted from the stores. `work`
 * makes every single change with `change(tx, …)`.
 *
 * Change tracking hooks in here and in `change`, nowhere else: while changes
 * are tracked and `stores` holds a store of SYNCED, `outbox` joins the
 * scope, `change` queues each change of a SYNCED store, and after the
 * commit the change listener is called once. Whether a write is tracked is
 * settled when it starts, so a write under way when tracking is switched
 * keeps the rule it began with.
 *
 * A write to the entries brings the daily sums and the entry packs into its
 * scope, and brings those of each book it touched up to date before it
 * commits.
 *
 * `work` may give false to say it changed nothing after all; the listener
 * then hears nothing.
 * @param {string[]} stores
 * @param {(tx: IDBTransaction) => (void | boolean | Promise<void | boolean>)} work
 * @param {{untracked?: boolean}} [options] untracked: never queue, never tell the listener
 */
async function changeRecords(stores, work, { untracked = false } = {}) {
  const tracked = !untracked && tracking && stores.some((store) => SYNCED.includes(store));
  const scope = new Set(stores);
  if (stores.includes('entries')) for (const store of DERIVED) scope.add(store);
  if (tracked) scope.add('outbox');
  const changed = await runWrite([...scope], async (tx) => {
    if (tracked) queued.add(tx);
    if (stores.includes('entries')) tallies.set(tx, { reads: [], counted: [] });
    const result = await work(tx);
    await countTally(tx);
    return result;
  });
  if (tracked && changed !== false) tellListener();
}

/**
 * Notes an entry's write for the daily sums: the copy it replaces is read
 * first (requests on one store run in order), then taken away.
 * @param {IDBTransaction} tx
 * @param {IDBObjectStore} objects the entries
 * @param {IDBValidKey} key
 * @param {Object} [record]
 */
function tallyEntry(tx, objects, key, record) {
  const tally = tallies.get(tx);
  if (!tally) return;
  const read = settled(objects.get(key)).then((old) => {
    if (old) tally.counted.push([old, -1]);
  });
  // When a later change of the same write fails, the transaction aborts and
  // nobody waits for this read any more; its failure is that same failure.
  read.catch(() => {});
  tally.reads.push(read);
  if (record) tally.counted.push([/** @type {Entry} */ (record), 1]);
}

/**
 * Notes an entry's write or deletion for the daily sums when the copy it
 * replaces is already known (undefined when there was none).
 * @param {IDBTransaction} tx
 * @param {Entry | undefined} old
 * @param {Entry} [record]
 */
function tallyKnown(tx, old, record) {
  const tally = tallies.get(tx);
  if (!tally) return;
  if (old) tally.counted.push([old, -1]);
  if (record) tally.counted.push([record, 1]);
}

/**
 * Brings the daily sums of every book the transaction's entry writes touched
 * up to date. A book without a sound record is left without one, so that it
 * is made afresh from the entries rather than trusted.
 * @param {IDBTransaction} tx
 */
async function countTally(tx) {
  const tally = tallies.get(tx);
  if (!tally) return;
  await Promise.all(tally.reads);
  /** @type {Map<string, Array<[Entry, 1|-1]>>} */
  const byBook = new Map();
  for (const item of tally.counted) {
    const bookId = item[0].bookId;
    if (!byBook.has(bookId)) byBook.set(bookId, []);
    byBook.get(bookId).push(item);
  }
  const sums = tx.objectStore(DAY_SUMS);
  for (const [bookId, counted] of byBook) {
    if (typeof bookId !== 'string') continue;
    const record = await settled(sums.get(bookId));
    if (!isDaySums(record, bookId)) {
      if (record !== undefined) sums.delete(bookId);
      continue;
    }
    for (const [entry, sign] of counted) countEntry(record, entry, sign);
    if (isDaySums(record, bookId)) sums.put(record);
    else sums.delete(bookId);
  }
  await packTally(tx, tally.counted);
}

/**
 * Brings the entry packs of the periods the transaction's entry writes
 * touched up to date: each entry written or deleted is taken out of the
 * packs of every copy of it the writes replaced, and its copy as stored now,
 * read after the writes, put into its period's pack and, when expected, the
 * book's expected pack. A book without packs gets one for each period
 * written to; its packs then hold fewer entries than the book, so they are
 * not used until they are made afresh. A pack of another shape is deleted
 * for the same end.
 * @param {IDBTransaction} tx
 * @param {Array<[Entry, 1|-1]>} counted
 */
async function packTally(tx, counted) {
  const packs = tx.objectStore(ENTRY_PACKS);
  const entries = tx.objectStore('entries');
  /** @type {Map<string, Entry[]>} every copy of each entry the writes touched, by id */
  const copies = new Map();
  for (const [entry] of counted) {
    if (!copies.has(entry.id)) copies.set(entry.id, []);
    /** @type {Entry[]} */ (copies.get(entry.id)).push(entry);
  }
  /** @type {Map<string, {key: [string, string], pack: import('./ledger/entry-packs.js').OpenPack | null, read?: Promise<void>}>} */
  const touched = new Map();
  /** @param {Entry | undefined} entry */
  const slotsOf = (entry) => {
    if (!entry || typeof entry.bookId !== 'string') return [];
    return packKeysOf(entry).map((key) => {
      const name = JSON.stringify(key);
      let slot = touched.get(name);
      if (!slot) {
        const made = { key, pack: /** @type {import('./ledger/entry-packs.js').OpenPack | null} */ (null) };
        touched.set(name, slot = made);
        made.read = settled(packs.get(key)).then((record) => {
          made.pack = record === undefined ? emptyPack(...key) : isPack(record, key[0]) ? openPack(record) : null;
        });
      }
      return slot;
    });
  };
  /** @param {Entry | undefined} entry */
  const packsOf = (entry) => slotsOf(entry).map((slot) => slot.pack).filter((pack) => pack != null);
  // The copy stored now was written by one of these writes, so its packs are
  // among theirs, and everything is read at once.
  for (const seen of copies.values()) for (const copy of seen) slotsOf(copy);
  const stored = await Promise.all([...copies.keys()].map((id) => settled(entries.get(id))));
  for (const entry of stored) slotsOf(entry);
  await Promise.all([...touched.values()].map((slot) => slot.read));
  [...copies].forEach(([id, seen], i) => {
    for (const copy of seen) for (const pack of packsOf(copy)) takeFromPack(pack, id);
    const now = /** @type {Entry | undefined} */ (stored[i]);
    for (const pack of packsOf(now)) putInPack(pack, /** @type {Entry} */ (now));
  });
  for (const { key, pack } of touched.values()) storePack(packs, key, pack);
}

/**
 * Stores a changed pack, or deletes it when it holds no entry or could not
 * be trusted (`pack` null).
 * @param {IDBObjectStore} packs
 * @param {[string, string]} key
 * @param {import('./ledger/entry-packs.js').OpenPack | null | undefined} pack
 */
function storePack(packs, key, pack) {
  if (pack && openSize(pack) > 0) packs.put(closePack(pack));
  else packs.delete(key);
}

/**
 * Writes `record` under `key`, or deletes `key` when no record is given.
 * Records of SYNCED stores get a fresh `updatedAt`, on the caller's object
 * too so that it matches what is stored.
 *
 * Change tracking writes the outbox item for this change right here, in the
 * same transaction, so a change and its item commit together or not at all.
 * @param {IDBTransaction} tx
 * @param {string} store
 * @param {IDBValidKey} key
 * @param {Object} [record]
 * @returns {IDBRequest} the write's own request
 */
function change(tx, store, key, record) {
  // An entry of the lists read from a pack holds its fields in the pack: the
  // store would clone the pack and the row rather than the entry.
  if (store === 'entries' && record instanceof PackedEntry) record = recordOf(record);
  const objects = tx.objectStore(store);
  if (store === 'entries') tallyEntry(tx, objects, key, record);
  const synced = SYNCED.includes(store);
  if (record === undefined) {
    const request = objects.delete(key);
    if (synced && queued.has(tx)) queue(tx, store, key, null, stamp());
    return request;
  }
  if (synced) record.updatedAt = stamp();
  const request = objects.put(record);
  if (synced && queued.has(tx)) queue(tx, store, key, record, record.updatedAt);
  return request;
}

/**
 * Writes the outbox item of one change: a write carries the whole record as
 * stored, a deletion carries null. The item's key names the record, so a
 * later change of it replaces the earlier item and the outbox holds at most
 * one item per record.
 * @param {IDBTransaction} tx
 * @param {string} store
 * @param {IDBValidKey} id
 * @param {Object | null} record
 * @param {string} updatedAt
 */
function queue(tx, store, id, record, updatedAt) {
  /** @type {OutboxItem} */
  const item = { key: outboxKey(store, id), store, id: /** @type {string} */ (id), updatedAt, deleted: record === null, data: record };
  tx.objectStore('outbox').put(item);
}

/**
 * @param {string} store
 * @param {IDBValidKey} id
 */
function outboxKey(store, id) {
  return `${store}:${id}`;
}

// ---------------------------------------------------------------------------
// Reading

// Reading the records of one book. Measured in WebKitGTK with 110,000
// entries in three books, per record: a read through the `bookId` index
// costs about 60 µs, a read in a scan of the whole store about 14 µs,
// counting through the index about 3 µs and a key read from the store about
// 10 µs. So a read by a text key
// 1. scans when no other key has records (the one-book case), without
//    counting anything;
// 2. counts the key's records through the index;
// 3. reads through the index when the store holds at least STORE_PER_RECORD
//    times as many records, that is when the book is at most a fifth of the
//    store, and scans otherwise. A small book finds that out by reading at
//    most that many keys of the store; a larger one counts the other keys
//    through the index, which costs far less than the scan it may save.
// Measured: a book of 20 next to one of 100,000 is read in 7 ms instead of
// 1.5 s, one of 10,000 in 0.85 s instead of 1.3 s; the book of 100,000 pays
// its count, about a sixth of its scan.
//
// Both ways give the same records in the same order: an index gives the
// records of one key in primary key order, and for a text key "the indexed
// field is exactly that text" is what the index matches. Other keys always
// go through the index, whose matching rules a plain comparison would not
// reproduce.
const STORE_PER_RECORD = 5;
const SMALL_BOOK = 1000;

/**
 * Whether the records under `key` are at most a fifth of the store, so that
 * reading them through the index is the faster way.
 * @param {IDBObjectStore} objects
 * @param {IDBIndex} index
 * @param {string} key
 * @returns {Promise<boolean>}
 */
async function isSmallShare(objects, index, key) {
  const below = IDBKeyRange.upperBound(key, true);
  const above = IDBKeyRange.lowerBound(key, true);
  const firstOthers = await Promise.all([settled(index.getAllKeys(below, 1)), settled(index.getAllKeys(above, 1))]);
  if (firstOthers.every((keys) => keys.length === 0)) return false;
  const mine = await settled(index.count(key));
  // Nothing to read costs nothing through the index. (A limit of 0 would
  // also mean "no limit" to getAllKeys.)
  if (mine === 0) return true;
  const enough = mine * STORE_PER_RECORD;
  if (mine <= SMALL_BOOK) return (await settled(objects.getAllKeys(null, enough))).length >= enough;
  const [lower, upper] = await Promise.all([settled(index.count(below)), settled(index.count(above))]);
  return mine + lower + upper >= enough;
}

/**
 * @param {IDBObjectStore} objects
 * @param {string} index
 * @param {IDBValidKey} key
 * @returns {Promise<Object[]>}
 */
async function readByIndex(objects, index, key) {
  const source = objects.index(index);
  const field = source.keyPath;
  // Every request runs in this one transaction, which stays open from one
  // to the next as long as nothing else is awaited in between.
  if (typeof key !== 'string' || typeof field !== 'string' || (await isSmallShare(objects, source, key))) {
    return settled(source.getAll(key));
  }
  return scan(objects, (record) => record[field] === key);
}

// A scan asks for this many records at a time. One request for a whole
// store of 100,000 entries has the store's process build the entire answer
// at once: about 150 MB that it holds until the page has taken it. In slices
// that is a tenth, for the same time.
const SCAN_SLICE = 10000;

/**
 * The records of the whole store that `keep` accepts, in key order, read in
 * slices by key within the caller's one transaction.
 * @param {IDBObjectStore} objects
 * @param {(record: any) => boolean} [keep]
 * @returns {Promise<Object[]>}
 */
async function scan(objects, keep) {
  const field = /** @type {string} */ (objects.keyPath);
  /** @type {Object[]} */
  const kept = [];
  /** @type {IDBKeyRange|null} */
  let after = null;
  for (;;) {
    const slice = await settled(objects.getAll(after, SCAN_SLICE));
    if (!keep && after === null && slice.length < SCAN_SLICE) return slice;
    for (const record of slice) if (!keep || keep(record)) kept.push(record);
    if (slice.length < SCAN_SLICE) return kept;
    after = IDBKeyRange.lowerBound(slice[slice.length - 1][field], true);
  }
}

// A paced read asks for this many records at a time.
const PACED_SLICE = 2000;

/**
 * The records of `store` whose indexed field `index` equals `key`, in key
 * order and as `keep` makes each slice, read a slice at a time, each slice in a
 * transaction of its own with a pause between them; `going()` returning false
 * stops it early (the answer is then incomplete and is meant to be thrown
 * away).
 *
 * Within one transaction the page goes from one request's callback straight
 * into the next and the engine collects no garbage until the last: reading
 * 100,000 entries that way held everything the reads had made, over 100 MB,
 * at one moment. With a pause between slices it holds a few slices' worth.
 * The price is that the answer is no one moment of the store: a write made
 * between two slices may or may not be in it, so the caller replays the
 * writes it made since the read began.
 * @param {string} store
 * @param {string} index
 * @param {string} key
 * @param {(records: any[]) => any[]} keep
 * @param {() => boolean} [going]
 * @returns {Promise<any[]>}
 */
export async function getAllPaced(store, index, key, keep, going = () => true) {
  const first = (await begin(store, 'readonly')).objectStore(store);
  const source = first.index(index);
  const field = /** @type {string} */ (source.keyPath);
  if (await isSmallShare(first, source, key)) return keep(await settled(source.getAll(key)));
  const keyPath = /** @type {string} */ (first.keyPath);
  /** @type {any[]} */
  const kept = [];
  /** @type {IDBKeyRange|null} */
  let after = null;
  for (let objects = first; ; objects = (await begin(store, 'readonly')).objectStore(store)) {
    /** @type {any[]} */
    const slice = await settled(objects.getAll(after, PACED_SLICE));
    for (const record of keep(slice.filter((record) => record[field] === key))) kept.push(record);
    if (slice.length < PACED_SLICE || !going()) return kept;
    after = IDBKeyRange.lowerBound(slice[slice.length - 1][keyPath], true);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

/**
 * Every record of `store` in ascending key order; with an index, only those
 * whose indexed field equals `key`, still in key order.
 * @param {string} store
 * @param {string} [index]
 * @param {IDBValidKey} [key]
 * @returns {Promise<Object[]>}
 */
export async function getAll(store, index, key) {
  const objects = (await begin(store, 'readonly')).objectStore(store);
  if (index === undefined) return scan(objects);
  return readByIndex(objects, index, key);
}

/**
 * The record of `store` under `key`, or undefined.
 * @param {string} store
 * @param {IDBValidKey} key
 */
export async function get(store, key) {
  return settled((await begin(store, 'readonly')).objectStore(store).get(key));
}

/** @param {string} store */
async function count(store) {
  return settled((await begin(store, 'readonly')).objectStore(store).count());
}

/**
 * The value of a setting, or `fallback` when no row has that key. A stored
 * null stays null.
 * @param {string} key
 * @param {*} [fallback]
 */
export async function getSetting(key, fallback) {
  const row = await get('settings', key);
  return row === undefined ? fallback : row.value;
}

/**
 * The entries of one book dated `day`, paid and expected, in key order.
 * @param {string} bookId
 * @param {string} day YYYY-MM-DD
 * @returns {Promise<Entry[]>}
 */
export async function getDayEntries(bookId, day) {
  const objects = (await begin('entries', 'readonly')).objectStore('entries');
  return settled(objects.index('bookDate').getAll(IDBKeyRange.only([bookId, day])));
}

/**
 * What the first view of a book needs, read in one transaction so that the
 * parts agree: its daily sums record (anything, or undefined), its entries
 * dated `day`, paid and expected, its expected entries and its parties, each
 * list in key order but the expected entries, which come in no order.
 *
 * The expected entries come from the book's expected pack when it holds
 * exactly as many entries as the book has expected ones, as read through the
 * index by book and status; else (`expectedPacked` false) from that index,
 * which looks up each entry on its own and takes far longer.
 * @param {string} bookId
 * @param {string} day YYYY-MM-DD
 * @returns {Promise<{sums: unknown, dayEntries: Entry[], expected: Entry[], expectedPacked: boolean, parties: Party[]}>}
 */
export async function getBookStart(bookId, day) {
  const tx = await begin(['entries', 'parties', DAY_SUMS, ENTRY_PACKS], 'readonly');
  const entries = tx.objectStore('entries');
  const readExpected = async () => {
    const [pack, count] = await Promise.all([
      settled(tx.objectStore(ENTRY_PACKS).get([bookId, EXPECTED_PACK])),
      settled(entries.index('bookStatus').count(expectedOf(bookId))),
    ]);
    if (count === 0) return { expected: [], expectedPacked: pack === undefined };
    if (isPack(pack, bookId) && packSize(pack) === count) return { expected: entriesFromPacks([pack]), expectedPacked: true };
    return { expected: await settled(entries.index('bookStatus').getAll(expectedOf(bookId))), expectedPacked: false };
  };
  const [sums, dayEntries, { expected, expectedPacked }, parties] = await Promise.all([
    settled(tx.objectStore(DAY_SUMS).get(bookId)),
    settled(entries.index('bookDate').getAll(IDBKeyRange.only([bookId, day]))),
    readExpected(),
    readByIndex(tx.objectStore('parties'), 'bookId', bookId),
  ]);
  return { sums, dayEntries, expected, expectedPacked, parties: /** @type {Party[]} */ (parties) };
}

/**
 * Makes a book's daily sums afresh from its entries, read in the same
 * transaction, so no write can fall between the reading and the writing.
 * @param {string} bookId
 * @returns {Promise<import('./ledger/day-sums.js').DaySums>}
 */
export async function rebuildDaySums(bookId) {
  let sums;
  await runWrite(['entries', DAY_SUMS], async (tx) => {
    const entries = await readByIndex(tx.objectStore('entries'), 'bookId', bookId);
    sums = daySumsFromEntries(bookId, /** @type {Entry[]} */ (entries));
    tx.objectStore(DAY_SUMS).put(sums);
  });
  return sums;
}

/**
 * Makes a book's daily sums afresh when its record is missing or cannot be
 * trusted (after a restore, say); a sound record is left as it is.
 * @param {string} bookId
 */
export async function ensureDaySums(bookId) {
  if (!isDaySums(await get(DAY_SUMS, bookId), bookId)) await rebuildDaySums(bookId);
}

/**
 * Reads a book's period packs, in date order, a few at a time, each few
 * handed to `take` as it comes; resolves to how many entries the book holds,
 * counted in the same transaction so that the two can be compared.
 * @param {string} bookId
 * @param {(packs: unknown[]) => void} take
 * @returns {Promise<number>}
 */
export async function readEntryPacks(bookId, take) {
  const tx = await begin([ENTRY_PACKS, 'entries'], 'readonly');
  const counting = settled(tx.objectStore('entries').index('bookId').count(bookId));
  const store = tx.objectStore(ENTRY_PACKS);
  // The store's process builds each answer whole before handing it over, so
  // a whole book in one would double its size there; and each few packs
  // taken at once leave only their own columns behind to free. Eight at a
  // time (about 80 days) kept both processes' peaks 3 to 5 MB lower than 24
  // did, for about 60 ms more on a 100,000-entry book.
  for (let range = packRange(bookId); ;) {
    const slice = await settled(store.getAll(range, PACK_SLICE));
    take(slice.filter((pack) => pack.period !== EXPECTED_PACK));
    if (slice.length < PACK_SLICE) break;
    range = IDBKeyRange.bound([bookId, slice[slice.length - 1].period], [bookId, []], true);
  }
  return counting;
}

const PACK_SLICE = 8;

/** Every pack key of one book: [bookId] sorts before them, [bookId, []] after. @param {string} bookId */
function packRange(bookId) {
  return IDBKeyRange.bound([bookId], [bookId, []]);
}

/**
 * Makes a book's entry packs afresh: each period's in a transaction of its
 * own, from the entries read in that same transaction, with a pause between
 * periods; packs of periods not named go first, and the expected pack is
 * made last. A write between two periods keeps the packs already made in
 * step, and one to a period not yet made is overwritten when it is made.
 * @param {string} bookId
 * @param {Iterable<string>} periods every period the book's entries fall in
 */
export async function rebuildEntryPacks(bookId, periods) {
  const wanted = new Set(periods);
  await runWrite([ENTRY_PACKS], async (tx) => {
    const packs = tx.objectStore(ENTRY_PACKS);
    const keys = /** @type {IDBValidKey[][]} */ (await settled(packs.getAllKeys(packRange(bookId))));
    for (const key of keys) if (key[1] !== EXPECTED_PACK && !wanted.has(/** @type {string} */ (key[1]))) packs.delete(key);
  });
  for (const period of wanted) {
    await runWrite(['entries', ENTRY_PACKS], async (tx) => {
      const entries = tx.objectStore('entries');
      // Dates of the period begin with it; an entry whose date is shorter
      // than a period, or no text, is found only by reading the book.
      const found = period.length === PERIOD_LENGTH
        ? await settled(entries.index('bookDate').getAll(IDBKeyRange.bound([bookId, period], [bookId, `${period}\uffff`])))
        : await readByIndex(entries, 'bookId', bookId);
      const pack = packsFromEntries(bookId, /** @type {Entry[]} */ (found)).get(period);
      storePack(tx.objectStore(ENTRY_PACKS), [bookId, period], pack);
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  await rebuildExpectedPack(bookId);
}

/**
 * Makes a book's expected pack afresh from its expected entries, read in the
 * same transaction.
 * @param {string} bookId
 */
export async function rebuildExpectedPack(bookId) {
  await runWrite(['entries', ENTRY_PACKS], async (tx) => {
    const expected = await settled(tx.objectStore('entries').index('bookStatus').getAll(expectedOf(bookId)));
    const pack = emptyPack(bookId, EXPECTED_PACK);
    for (const entry of expected) putInPack(pack, entry);
    storePack(tx.objectStore(ENTRY_PACKS), [bookId, EXPECTED_PACK], pack);
  });
}

/** The key range of a book's expected entries in the index by book and status. @param {string} bookId */
function expectedOf(bookId) {
  return IDBKeyRange.only([bookId, 'expected']);
}

// ---------------------------------------------------------------------------
// Writing

/**
 * Inserts or replaces one record.
 * @param {string} store
 * @param {Object} value
 */
export function put(store, value) {
  return putMany(store, [value]);
}

/**
 * Inserts or replaces each record, in list order, in one transaction.
 * @param {string} store
 * @param {Object[]} values
 */
export function putMany(store, values) {
  const field = KEY_FIELD[store];
  return changeRecords([store], (tx) => {
    for (const value of values) change(tx, store, value?.[field], value);
  });
}

/**
 * Deletes one key; a key with no record is no error.
 * @param {string} store
 * @param {IDBValidKey} key
 */
export function del(store, key) {
  return delMany(store, [key]);
}

/**
 * Deletes each key in one transaction; keys with no record are no error.
 * @param {string} store
 * @param {readonly IDBValidKey[]} keys
 */
export function delMany(store, keys) {
  return changeRecords([store], (tx) => {
    for (const key of keys) change(tx, store, key);
  });
}

/**
 * Writes one setting row. Settings carry no stamp.
 * @param {string} key
 * @param {*} value
 */
export function setSetting(key, value) {
  return changeRecords(['settings'], (tx) => {
    change(tx, 'settings', key, { key, value });
  });
}

/**
 * Writes restore data in one transaction over every store. A merge replaces
 * the records that share an id with incoming ones and keeps the rest; with
 * `replace`, the record stores hold exactly the incoming records afterwards.
 * Every restored record is stamped with the restore time. Settings the data
 * does not name stay, and the outbox is not emptied. Every book's daily sums
 * and entry packs go, to be made afresh from its entries.
 *
 * A replace deletes the records that are not coming back one by one rather
 * than emptying the store, so each removal is a change like any other:
 * while tracked, every removal and then every restored record is queued,
 * and the listener is told once.
 *
 * A large restore takes many seconds; `onWritten`, when given, is called as
 * each incoming record's write succeeds, with its store, how many of that
 * store's records are written so far and how many there are, so a screen can
 * show how far it has come. Nothing is committed before the last one.
 * @param {RestoreData} data
 * @param {{replace?: boolean, onWritten?: (store: string, written: number, total: number) => void}} [options]
 */
export function importAll(data, { replace = false, onWritten } = {}) {
  return changeRecords([...STORES], async (tx) => {
    // Counting a whole backup entry by entry would cost a read of each; the
    // sums are made afresh from the restored entries instead.
    tallies.delete(tx);
    for (const store of DERIVED) tx.objectStore(store).clear();
    for (const store of SYNCED) {
      const incoming = data[store] ?? [];
      if (replace) {
        const staying = new Set(incoming.map((record) => record.id));
        const keys = await settled(tx.objectStore(store).getAllKeys());
        for (const key of keys) if (!staying.has(key)) change(tx, store, key);
      }
      let written = 0;
      const counted = () => onWritten(store, ++written, incoming.length);
      for (const record of incoming) {
        const request = change(tx, store, record.id, record);
        if (onWritten) request.addEventListener('success', counted);
      }
    }
    for (const [key, value] of Object.entries(data.settings ?? {})) change(tx, 'settings', key, { key, value });
  });
}

/**
 * Empties every store, settings and outbox included. Wiping is not a change
 * to send anywhere, so it bypasses the change path on purpose.
 */
export function wipeAll() {
  return runWrite([...STORES], (tx) => {
    for (const store of STORES) tx.objectStore(store).clear();
  });
}

/**
 * Asks the platform to keep the database under storage pressure. Every
 * failure, and a platform without the facility, is ignored.
 */
export async function persist() {
  try {
    const storage = globalThis.navigator?.storage;
    if (typeof storage?.persist !== 'function') return;
    if (typeof storage.persisted === 'function' && (await storage.persisted())) return;
    await storage.persist();
  } catch {
    // Keeping the data is a wish, not a requirement.
  }
}

// ---------------------------------------------------------------------------
// The outbox and merging the account's changes
//
// The newer change wins, compared by `updatedAt` as text; a local change
// still waiting in the outbox wins over an older one from the server, and a
// deletion is a change like any other.

/**
 * Whether timestamp `a` is newer than `b`: only when both are there and `a`
 * sorts after `b`. Equal ones are not newer.
 * @param {unknown} a
 * @param {unknown} b
 */
function isNewer(a, b) {
  return typeof a === 'string' && typeof b === 'string' && a > b;
}

/** @param {unknown} value @returns {value is Record<string, any>} */
function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Every change waiting to go to the server, in ascending key order.
 * @returns {Promise<OutboxItem[]>}
 */
export function getOutbox() {
  return /** @type {Promise<OutboxItem[]>} */ (getAll('outbox'));
}

/**
 * Drops the items the server has taken, in one transaction. An item that
 * was replaced by a newer change of its record while the request was on its
 * way differs from the one sent, stays and goes with the next request.
 * @param {OutboxItem[]} sent
 */
export function clearOutbox(sent) {
  return changeRecords(['outbox'], async (tx) => {
    const outbox = tx.objectStore('outbox');
    await Promise.all(sent.map(async (item) => {
      if (typeof item?.key !== 'string') return;
      const now = await settled(outbox.get(item.key));
      if (now && now.updatedAt === item.updatedAt && now.deleted === item.deleted) change(tx, 'outbox', item.key);
    }));
  });
}

/**
 * Puts every ledger record of the device into the outbox, in one
 * transaction, so that a sign-in sends the whole ledger up. A record
 * without a time stamp gets one now. Tracking need not be on, and no
 * listener is told.
 */
export function queueEverything() {
  return runWrite([...SYNCED, 'outbox'], async (tx) => {
    for (const store of SYNCED) {
      const objects = tx.objectStore(store);
      const records = await scan(objects);
      for (const record of records) {
        if (typeof record.updatedAt !== 'string') {
          record.updatedAt = stamp();
          objects.put(record);
        }
        queue(tx, store, record.id, record, record.updatedAt);
      }
    }
  });
}

/**
 * Merges the server's changes, in the order given, in one transaction; gives
 * how many records it wrote or deleted. A change is skipped when it is
 * malformed (a store outside SYNCED, an id or time stamp that is not text, a
 * write whose data is not a sound record), when a pending outbox item of its
 * record is newer, or, for a write, when the record here is newer. A
 * deletion removes the record here whatever its own time stamp, unless a
 * newer pending item keeps it. The records are stored as they come: not
 * stamped anew, not queued, no listener told, and the outbox is left as it
 * is, so a pending item that lost still goes up next time. Entry writes keep
 * the daily sums in step within the same transaction.
 * @param {ChangeRecord[]} changes
 * @returns {Promise<number>}
 */
export async function applyRemote(changes) {
  const usable = (Array.isArray(changes) ? changes : []).filter((c) => isPlainObject(c)
    && SYNCED.includes(c.store) && typeof c.id === 'string' && typeof c.updatedAt === 'string');
  let count = 0;
  await changeRecords([...SYNCED, 'outbox'], async (tx) => {
    // Every record the reply names and its pending item, read at once; from
    // then on `current` follows this transaction's own writes, so a record
    // named twice in one reply is judged against the first change.
    /** @type {Map<string, Object | undefined>} */
    const current = new Map();
    /** @type {Map<string, OutboxItem | undefined>} */
    const pending = new Map();
    const outbox = tx.objectStore('outbox');
    const reads = [];
    for (const { store, id } of usable) {
      const key = outboxKey(store, id);
      if (current.has(key)) continue;
      current.set(key, undefined);
      reads.push(settled(tx.objectStore(store).get(id)).then((record) => current.set(key, record)));
      reads.push(settled(outbox.get(key)).then((item) => pending.set(key, item)));
    }
    await Promise.all(reads);

    for (const c of usable) {
      const key = outboxKey(c.store, c.id);
      if (isNewer(pending.get(key)?.updatedAt, c.updatedAt)) continue;
      const here = current.get(key);
      const objects = tx.objectStore(c.store);
      const entries = c.store === 'entries';
      if (c.deleted === true) {
        if (here === undefined) continue;
        objects.delete(c.id);
        if (entries) tallyKnown(tx, /** @type {Entry} */ (here));
        current.set(key, undefined);
        count++;
        continue;
      }
      if (!isSoundRecord(c.store, c.data)) continue;
      if (here !== undefined && isNewer(/** @type {any} */ (here).updatedAt, c.updatedAt)) continue;
      const record = { ...c.data, id: c.id, updatedAt: c.updatedAt };
      objects.put(record);
      if (entries) tallyKnown(tx, /** @type {Entry} */ (here), /** @type {Entry} */ (record));
      current.set(key, record);
      count++;
    }
  }, { untracked: true });
  return count;
}

/**
 * Removes the duplicates that merging two devices' ledgers leaves: repeated
 * categories and empty repeated books. Each removal is a local change like
 * any other, so it is queued and reaches the other devices. The test and
 * the deletion share one transaction, so a book that gains an entry or a
 * category renamed meanwhile is judged as it is then.
 */
export async function dedupe() {
  await changeRecords(['categories'], async (tx) => {
    const categories = await settled(tx.objectStore('categories').getAll());
    const duplicates = duplicateCategories(categories);
    if (duplicates.length === 0) return false;
    for (const id of duplicates) change(tx, 'categories', id);
    return true;
  });
  await changeRecords(['books', 'entries', 'parties'], async (tx) => {
    const books = /** @type {Book[]} */ (await settled(tx.objectStore('books').getAll()));
    const groups = [...groupByName(books).values()].filter((group) => group.length > 1);
    if (groups.length === 0) return false;
    const byEntry = tx.objectStore('entries').index('bookId');
    const byParty = tx.objectStore('parties').index('bookId');
    /** @type {Set<string>} */
    const used = new Set();
    await Promise.all(groups.flat().map(async ({ id }) => {
      const [entry, party] = await Promise.all([settled(byEntry.getKey(id)), settled(byParty.getKey(id))]);
      if (entry !== undefined || party !== undefined) used.add(id);
    }));
    const dropped = groups.flatMap((group) => droppedBooks(group, used));
    if (dropped.length === 0 || dropped.length >= books.length) return false;
    for (const id of dropped) change(tx, 'books', id);
    return true;
  });
}

/**
 * The key under which names count as the same: trimmed, in lower case. A
 * record without a text name has none and is never anybody's duplicate.
 * @param {unknown} name
 */
function nameKey(name) {
  return typeof name === 'string' ? name.trim().toLowerCase() : undefined;
}

/**
 * The ids of the categories whose name an earlier one (by id) already has.
 * @param {Category[]} categories in ascending id order
 * @returns {string[]}
 */
function duplicateCategories(categories) {
  const seen = new Set();
  const duplicates = [];
  for (const category of categories) {
    const key = nameKey(category.name);
    if (key === undefined) continue;
    if (seen.has(key)) duplicates.push(category.id);
    else seen.add(key);
  }
  return duplicates;
}

/**
 * The books grouped by name key, each group in key order.
 * @param {Book[]} books in key order
 * @returns {Map<string, Book[]>}
 */
function groupByName(books) {
  /** @type {Map<string, Book[]>} */
  const groups = new Map();
  for (const book of books) {
    const key = nameKey(book.name);
    if (key === undefined) continue;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(book);
  }
  return groups;
}

/**
 * The books of one group of namesakes that go: all but the one that stays
 * (the first used one, else the seeded book, else the first), and of those
 * only the unused ones without a starting balance.
 * @param {Book[]} group
 * @param {Set<string>} used
 * @returns {string[]}
 */
function droppedBooks(group, used) {
  const keeper = group.find((book) => used.has(book.id))
    ?? group.find((book) => book.id === FIRST_BOOK_ID)
    ?? group[0];
  return group
    .filter((book) => book !== keeper && !used.has(book.id) && (book.opening === 0 || book.opening == null))
    .map((book) => book.id);
}

// ---------------------------------------------------------------------------
// Seeding

/** Writes the twelve default categories, overwriting any that carry their ids. */
export function seedCategories() {
  return putMany('categories', DEFAULT_CATS.map((category) => ({ ...category })));
}

/**
 * Gives a new or wiped database its first book, makes it the open book and
 * adds the default categories; a database with books but no categories gets
 * the categories again.
 */
export async function seedIfEmpty() {
  if ((await count('books')) > 0) {
    if ((await count('categories')) === 0) await seedCategories();
    return;
  }
  await put('books', { id: FIRST_BOOK_ID, name: 'Personal', opening: 0, createdAt: stamp() });
  await setSetting('activeBookId', FIRST_BOOK_ID);
  await seedCategories();
}
