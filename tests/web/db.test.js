import 'fake-indexeddb/auto';
import {
  IDBFactory, IDBDatabase, IDBIndex, IDBObjectStore, forceCloseDatabase,
} from 'fake-indexeddb';
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import {
  DB_NAME, DB_VERSION, DAY_SUMS, STORES, SYNCED, DEFAULT_CATS, MODES,
  openDB, closeDB, setClock, stamp, getAll, get, put, putMany, del, delMany,
  getSetting, setSetting, importAll, wipeAll, persist, seedIfEmpty, seedCategories, onReloadNeeded, getAllPaced,
} from '../../web/js/db.js';

const NOW = '2024-05-06T07:08:09.010Z';
const fixedClock = () => new Date(NOW);

/** Every store's records, by store name. */
async function everything() {
  const all = {};
  for (const store of STORES) all[store] = await getAll(store);
  return all;
}

/** Opens `quillfen` at version 1 by hand, as the first schema had it. */
function openVersion1(factory, fill = () => {}) {
  return new Promise((resolve, reject) => {
    const request = factory.open(DB_NAME, 1);
    request.onupgradeneeded = () => {
      const db = request.result;
      db.createObjectStore('books', { keyPath: 'id' });
      db.createObjectStore('entries', { keyPath: 'id' }).createIndex('bookId', 'bookId');
      db.createObjectStore('categories', { keyPath: 'id' });
      db.createObjectStore('parties', { keyPath: 'id' }).createIndex('bookId', 'bookId');
      db.createObjectStore('settings', { keyPath: 'key' });
      fill(request.transaction);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** Each group starts from an empty database of its own. */
function freshDatabase() {
  let factory;
  beforeEach(async () => {
    await closeDB();
    factory = new IDBFactory();
    await openDB(factory);
    setClock(fixedClock);
  });
  afterEach(async () => {
    setClock();
    await closeDB();
  });
  return () => factory;
}

describe('opening', () => {
  /** A connection a test holds open against the upgrade; let go before closing ours. */
  let held = null;
  afterEach(async () => {
    held?.close();
    held = null;
    await closeDB();
  });

  /** Every store's key path and indexes (name, key path, unique, multiEntry). */
  function schemaOf(db) {
    const tx = db.transaction([...db.objectStoreNames]);
    return Object.fromEntries([...db.objectStoreNames].map((name) => {
      const store = tx.objectStore(name);
      const indexes = [...store.indexNames].map((index) => {
        const { keyPath, unique, multiEntry } = store.index(index);
        return [index, keyPath, unique, multiEntry];
      });
      return [name, { keyPath: store.keyPath, indexes }];
    }));
  }
  const SCHEMA = {
    books: { keyPath: 'id', indexes: [] },
    entries: { keyPath: 'id', indexes: [
      ['bookDate', ['bookId', 'date'], false, false],
      ['bookId', 'bookId', false, false],
      ['bookStatus', ['bookId', 'status'], false, false],
    ] },
    categories: { keyPath: 'id', indexes: [] },
    parties: { keyPath: 'id', indexes: [['bookId', 'bookId', false, false]] },
    settings: { keyPath: 'key', indexes: [] },
    outbox: { keyPath: 'key', indexes: [] },
    daysums: { keyPath: 'bookId', indexes: [] },
    entrypacks: { keyPath: ['bookId', 'period'], indexes: [] },
  };

  test('a new database is created at version 4 with eight stores and their indexes', async () => {
    const db = await openDB(new IDBFactory());
    assert.equal(db.version, 4);
    assert.deepEqual([...db.objectStoreNames].sort(), [...STORES].sort());
    assert.deepEqual(schemaOf(db), SCHEMA);
  });

  test('a version-1 database gains the outbox, the sums, the packs and the indexes, and keeps its records as they were', async () => {
    const factory = new IDBFactory();
    const book = { id: 'b1', name: 'Shop', opening: 500, createdAt: '2023-01-01T00:00:00.000Z', colour: 'teal' };
    const entry = { id: 'e1', bookId: 'b1', type: 'in', amount: 100, date: '2023-01-02' };
    const v1 = await openVersion1(factory, (tx) => {
      tx.objectStore('books').put(book);
      tx.objectStore('entries').put(entry);
      tx.objectStore('settings').put({ key: 'currency', value: '$' });
    });
    v1.close();

    const db = await openDB(factory);
    assert.equal(db.version, 4);
    assert.deepEqual(schemaOf(db), SCHEMA, 'the indexes it had are kept, the new ones added');
    assert.deepEqual(await getAll('books'), [book]);
    assert.deepEqual(await getAll('entries', 'bookId', 'b1'), [entry]);
    assert.equal(await getSetting('currency'), '$');
    assert.deepEqual(await getAll('outbox'), []);
  });

  const failures = [
    {
      name: 'another open connection that does not let go blocks the upgrade',
      holder: (factory) => openVersion1(factory),
      expect: { message: 'Close other tabs of Quillfen and try again.' },
    },
    {
      name: 'a database of a newer version fails with the platform error',
      holder: (factory) => new Promise((resolve) => {
        const request = factory.open(DB_NAME, DB_VERSION + 1);
        request.onsuccess = () => {
          request.result.close();
          resolve(null);
        };
      }),
      expect: { name: 'VersionError' },
    },
  ];
  for (const { name, holder, expect } of failures) {
    // A missing failure would otherwise wait forever on the held connection.
    test(`an opening fails and stays failed when ${name}`, { timeout: 10_000 }, async () => {
      const factory = new IDBFactory();
      held = await holder(factory);
      const first = await openDB(factory).catch((error) => error);
      assert.ok(first instanceof Error || first instanceof DOMException, 'the opening fails');
      for (const [field, value] of Object.entries(expect)) assert.equal(first[field], value);
      const later = await get('books', 'b1').catch((error) => error);
      assert.equal(later, first, 'later operations fail the same way');
    });
  }
});

describe('seeding', () => {
  freshDatabase();

  const DEFAULT_IDS = [
    'cat-sales', 'cat-food', 'cat-salary', 'cat-travel', 'cat-fuel', 'cat-purchase',
    'cat-bills', 'cat-rent', 'cat-mobile-internet', 'cat-medical', 'cat-settlement', 'cat-other',
  ];
  const shop = { id: 'b-shop', name: 'Shop', opening: 0, createdAt: '2023-01-01T00:00:00.000Z' };
  const mine = { id: 'c-mine', name: 'Pets', kind: 'out', order: 12 };

  test('the default categories have the fixed ids, names, kinds and orders', () => {
    assert.deepEqual(DEFAULT_CATS.map((c) => c.id), DEFAULT_IDS);
    assert.deepEqual(DEFAULT_CATS.map((c) => c.order), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
    assert.deepEqual(DEFAULT_CATS.map((c) => `${c.name}:${c.kind}`), [
      'Sales:in', 'Food:out', 'Salary:both', 'Travel:out', 'Fuel:out', 'Purchase:out',
      'Bills:out', 'Rent:both', 'Mobile/Internet:out', 'Medical:out', 'Settlement:both', 'Other:both',
    ]);
    assert.deepEqual(MODES, ['Cash', 'UPI', 'Card', 'Bank']);
  });

  const cases = [
    {
      name: 'an empty database gets the Personal book, made active, and the twelve categories',
      before: {},
      books: [{ id: 'book-personal', name: 'Personal', opening: 0, createdAt: NOW, updatedAt: NOW }],
      active: 'book-personal',
      categoryIds: DEFAULT_IDS,
    },
    {
      name: 'books without categories get the twelve categories and nothing else',
      before: { books: [shop] },
      books: [shop],
      active: undefined,
      categoryIds: DEFAULT_IDS,
    },
    {
      name: 'books with categories are left alone',
      before: { books: [shop], categories: [mine] },
      books: [shop],
      active: undefined,
      categoryIds: ['c-mine'],
    },
    {
      name: 'no book but categories: the defaults overwrite their ids and others stay',
      before: { categories: [mine, { id: 'cat-food', name: 'Groceries', kind: 'both', order: 4 }] },
      books: [{ id: 'book-personal', name: 'Personal', opening: 0, createdAt: NOW, updatedAt: NOW }],
      active: 'book-personal',
      categoryIds: [...DEFAULT_IDS, 'c-mine'],
    },
  ];
  for (const { name, before, books, active, categoryIds } of cases) {
    test(name, async () => {
      for (const [store, records] of Object.entries(before)) {
        await putMany(store, records.map((r) => ({ ...r })));
      }
      await seedIfEmpty();
      const stored = await getAll('books');
      assert.deepEqual(stored.map(({ updatedAt, ...rest }) => rest), books.map(({ updatedAt, ...rest }) => rest));
      assert.equal(await getSetting('activeBookId'), active);
      const categories = await getAll('categories');
      assert.deepEqual(categories.map((c) => c.id), [...categoryIds].sort(), 'in key order');
      for (const expected of DEFAULT_CATS) {
        const found = categories.find((c) => c.id === expected.id);
        if (found) assert.deepEqual(found, { ...expected, updatedAt: NOW });
      }
    });
  }

  test('seeding the categories twice leaves exactly twelve', async () => {
    await seedCategories();
    await seedCategories();
    assert.equal((await getAll('categories')).length, 12);
  });
});

describe('reading', () => {
  freshDatabase();

  test('a store gives its records in ascending order of UTF-16 code units', async () => {
    const ids = ['b', 'é', 'B', '10', 'a', '9', '\u{1F600}', '\uFF5E'];
    await putMany('books', ids.map((id) => ({ id })));
    assert.deepEqual((await getAll('books')).map((b) => b.id), ['10', '9', 'B', 'a', 'b', 'é', '\u{1F600}', '\uFF5E']);
  });

  test('a read by bookId gives exactly what the index gives, in key order', async () => {
    const entries = [
      { id: 'e5', bookId: 'b1' },
      { id: 'e1', bookId: 'b1' },
      { id: 'e3', bookId: 'b2' },
      { id: 'e2', bookId: 'b1', extra: { kept: true } },
      { id: 'e4' },
      { id: 'e6', bookId: 1 },
      { id: 'e7', bookId: ['b1'] },
      { id: 'e8', bookId: 'B1' },
    ];
    await putMany('entries', entries);
    const db = await openDB();
    for (const key of ['b1', 'b2', 'nobody', 1, ['b1']]) {
      const index = db.transaction('entries').objectStore('entries').index('bookId').getAll(key);
      const expected = await new Promise((resolve) => { index.onsuccess = () => resolve(index.result); });
      assert.deepEqual(await getAll('entries', 'bookId', key), expected, JSON.stringify(key));
    }
    assert.deepEqual((await getAll('entries', 'bookId', 'b1')).map((e) => e.id), ['e1', 'e2', 'e5']);
  });

  // Books by name and size; ids interleave the books, so a read in the
  // wrong order would show.
  const shares = [
    ['a book of 20 next to one of 2,000 is read through the index', 'entries', { big: 2000, small: 20 }, 'small', 'index'],
    ['a party list of 1 next to one of 20 is read through the index', 'parties', { big: 20, small: 1 }, 'small', 'index'],
    ['a book of 2,000 next to one of 20 is scanned', 'entries', { big: 2000, small: 20 }, 'big', 'scan'],
    ['the only book is scanned without counting', 'entries', { only: 50 }, 'only', 'scan'],
    ['a book that is exactly a fifth of the store is read through the index', 'entries', { a: 6, m: 3, z: 6 }, 'm', 'index'],
    ['a book that is over a fifth of the store is scanned', 'entries', { a: 6, m: 3, z: 5 }, 'm', 'scan'],
    ['a book over 1,000 that is exactly a fifth is read through the index', 'entries', { a: 2000, m: 1001, z: 2004 }, 'm', 'index'],
    ['a book over 1,000 that is over a fifth is scanned', 'entries', { a: 2000, m: 1001, z: 2003 }, 'm', 'scan'],
    ['a book with no records is looked up through the index, not scanned', 'entries', { a: 10, z: 10 }, 'nobody', 'index'],
  ];
  for (const [name, store, books, read, way] of shares) {
    test(`${name}, in one transaction, giving what the index gives`, async () => {
      const records = Object.entries(books).flatMap(([bookId, size]) => (
        Array.from({ length: size }, (_, i) => ({ id: `${String(i).padStart(5, '0')}-${bookId}`, bookId }))));
      await putMany(store, records);
      const db = await openDB();
      const request = db.transaction(store).objectStore(store).index('bookId').getAll(read);
      const expected = await new Promise((resolve) => { request.onsuccess = () => resolve(request.result); });

      const calls = { transaction: 0, indexGetAll: 0, storeGetAll: 0, count: 0 };
      const spied = [
        [IDBDatabase.prototype, 'transaction'], [IDBIndex.prototype, 'getAll', 'indexGetAll'],
        [IDBObjectStore.prototype, 'getAll', 'storeGetAll'], [IDBIndex.prototype, 'count'],
      ].map(([proto, method, name = method]) => {
        const original = proto[method];
        proto[method] = function counted(...args) {
          calls[name]++;
          return original.apply(this, args);
        };
        return () => { proto[method] = original; };
      });
      let result;
      try {
        result = await getAll(store, 'bookId', read);
      } finally {
        for (const restore of spied) restore();
      }
      assert.deepEqual(result, expected);
      assert.equal(calls.transaction, 1, 'one transaction');
      assert.deepEqual([calls.indexGetAll, calls.storeGetAll], way === 'index' ? [1, 0] : [0, 1], way);
      if (Object.keys(books).length === 1) assert.equal(calls.count, 0, 'nothing counted');
    });
  }

  test('a store bigger than one request reads in slices: every record once, in key order', async () => {
    // Two books, the big one scanned; ids interleave them.
    const records = Array.from({ length: 25001 }, (_, i) => ({ id: `e${String(i).padStart(6, '0')}`, bookId: i % 5 ? 'big' : 'small' }));
    await putMany('entries', records);
    const original = IDBObjectStore.prototype.getAll;
    let requests = 0;
    IDBObjectStore.prototype.getAll = function counted(...args) {
      requests++;
      return original.apply(this, args);
    };
    try {
      const whole = await getAll('entries');
      assert.deepEqual(whole.map((e) => e.id), records.map((e) => e.id));
      assert.equal(requests, 3);
      const big = await getAll('entries', 'bookId', 'big');
      assert.deepEqual(big.map((e) => e.id), records.filter((e) => e.bookId === 'big').map((e) => e.id));
    } finally {
      IDBObjectStore.prototype.getAll = original;
    }
  });

  test('a paced read gives a book slice by slice, sees writes made between slices, and stops when told', async () => {
    const records = Array.from({ length: 5001 }, (_, i) => ({ id: `e${String(i).padStart(6, '0')}`, bookId: i % 5 ? 'big' : 'small' }));
    await putMany('entries', records);
    const big = records.filter((e) => e.bookId === 'big').map((e) => e.id);
    /** @param {any[]} slice */
    const ids = (slice) => slice.map((e) => e.id);
    assert.deepEqual(ids(await getAllPaced('entries', 'bookId', 'big', (slice) => slice)), big);

    // Written right after the first slice is read: one record added past
    // it and one ahead of it taken away. The next slices see both.
    /** @type {Promise<unknown>|null} */
    let writes = null;
    const writeOnce = (/** @type {any[]} */ slice) => {
      writes ??= Promise.all([put('entries', { id: 'e999999', bookId: 'big' }), del('entries', big[big.length - 1])]);
      return slice;
    };
    const read = await getAllPaced('entries', 'bookId', 'big', writeOnce);
    await writes;
    assert.deepEqual(ids(read), [...big.slice(0, -1), 'e999999']);

    let asked = 0;
    const stopped = await getAllPaced('entries', 'bookId', 'big', (slice) => slice, () => ++asked < 1);
    assert.ok(stopped.length > 0 && stopped.length < big.length, 'stopped after the first slice');
  });

  test('records lacking createdAt, name, order or date are kept and read back whole', async () => {
    const strays = {
      books: { id: 'b', opening: 5, fromNewerVersion: [1, 2] },
      categories: { id: 'c', kind: 'in' },
      parties: { id: 'p', bookId: 'b' },
      entries: { id: 'e', bookId: 'b', amount: 1 },
    };
    for (const [store, record] of Object.entries(strays)) {
      await put(store, record);
      assert.deepEqual(await get(store, record.id), { ...record, updatedAt: NOW });
    }
  });

  const settings = [
    ['a key with no row gives the fallback', null, ['theme', 'system'], 'system'],
    ['a key with no row and no fallback gives nothing', null, ['theme'], undefined],
    ['a stored null is null, not the fallback', ['account', null], ['account', 'x'], null],
    ['a stored false is false', ['accountBannerOff', false], ['accountBannerOff', true], false],
    ['a stored object comes back equal', ['lastMode', { in: 'UPI', out: 'Card' }], ['lastMode'], { in: 'UPI', out: 'Card' }],
  ];
  for (const [name, stored, [key, fallback], expected] of settings) {
    test(`getSetting: ${name}`, async () => {
      if (stored) await setSetting(...stored);
      assert.deepEqual(await getSetting(key, fallback), expected);
    });
  }
});

describe('writing', () => {
  freshDatabase();

  const stampedOrNot = [
    ['books', { id: 'b1', name: 'Shop', unknown: 'kept' }, true],
    ['entries', { id: 'e1', bookId: 'b1', amount: 5, updatedAt: '2099-01-01T00:00:00.000Z' }, true],
    ['categories', { id: 'c1', name: 'Pets', kind: 'out' }, true],
    ['parties', { id: 'p1', bookId: 'b1', name: 'Ravi' }, true],
    ['settings', { key: 'theme', value: 'dark' }, false],
    ['outbox', { key: 'books:b1', store: 'books', id: 'b1', updatedAt: '2020-01-01T00:00:00.000Z' }, false],
  ];
  for (const [store, record, stamped] of stampedOrNot) {
    test(`a write to ${store} ${stamped ? 'stamps updatedAt, on the caller\'s object too' : 'is stored without a stamp'}`, async () => {
      const mine = structuredClone(record);
      await put(store, mine);
      const expected = stamped ? { ...record, updatedAt: NOW } : record;
      assert.deepEqual(mine, expected);
      assert.deepEqual(await get(store, record.key ?? record.id), expected);
    });
  }

  test('setSetting writes a bare row', async () => {
    await setSetting('currency', '€');
    assert.deepEqual(await getAll('settings'), [{ key: 'currency', value: '€' }]);
  });

  test('every record of one write gets its own fresh stamp', async () => {
    let tick = 0;
    setClock(() => new Date(Date.UTC(2024, 0, 1, 0, 0, 0, tick++)));
    const books = [{ id: 'b1' }, { id: 'b2' }];
    await putMany('books', books);
    assert.deepEqual(books.map((b) => b.updatedAt), ['2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.001Z']);
    assert.equal(stamp().length, 24);
  });

  const emptyLists = [['putMany', putMany], ['delMany', delMany]];
  for (const [name, write] of emptyLists) {
    test(`${name} with an empty list succeeds and changes nothing`, async () => {
      await put('books', { id: 'b1' });
      const before = await everything();
      await write('books', []);
      assert.deepEqual(await everything(), before);
    });
  }

  test('deleting a key that has no record succeeds', async () => {
    await put('books', { id: 'b1' });
    await del('books', 'missing');
    await delMany('books', ['b1', 'also-missing']);
    assert.deepEqual(await getAll('books'), []);
  });

  test('a write that fails leaves nothing of its transaction', async () => {
    await put('books', { id: 'b0', name: 'Old' });
    await assert.rejects(putMany('books', [{ id: 'b0', name: 'New' }, { name: 'no id' }]), { name: 'DataError' });
    assert.deepEqual((await getAll('books')).map((b) => b.name), ['Old']);
  });

  test('writes started one after another apply in that order', async () => {
    await Promise.all([put('books', { id: 'b1' }), del('books', 'b1')]);
    assert.deepEqual(await getAll('books'), []);
    await Promise.all([del('books', 'b2'), put('books', { id: 'b2' })]);
    assert.deepEqual((await getAll('books')).map((b) => b.id), ['b2']);
  });

  test('wipeAll empties every store, settings and outbox included', async () => {
    await seedIfEmpty();
    await putMany('entries', [{ id: 'e1', bookId: 'book-personal' }]);
    await putMany('parties', [{ id: 'p1', bookId: 'book-personal' }]);
    await put('outbox', { key: 'books:x' });
    await wipeAll();
    assert.deepEqual(await everything(), Object.fromEntries(STORES.map((s) => [s, []])));
  });

  test('persist never fails, even without the facility', async () => {
    assert.equal(await persist(), undefined);
  });
});

describe('losing the connection', () => {
  const getFactory = freshDatabase();

  /** Counts the openings of `factory` from now on. */
  function countOpenings(factory) {
    const counter = { opens: 0 };
    const open = factory.open.bind(factory);
    factory.open = (...args) => {
      counter.opens++;
      return open(...args);
    };
    return counter;
  }

  const closings = [
    ['the platform closes it and says so', (db) => forceCloseDatabase(db)],
    // In a browser the close event comes in a later task; meanwhile the
    // connection only refuses new transactions.
    ['it is closed before its close event has arrived', (db) => db.close()],
  ];
  for (const [name, close] of closings) {
    test(`when ${name}, the next operations open it again once and go on`, async () => {
      await put('books', { id: 'b1', name: 'Home' });
      const before = await openDB();
      const counter = countOpenings(getFactory());
      close(before);

      const [books, , entries] = await Promise.all([
        getAll('books'), put('books', { id: 'b2', name: 'Shop' }), getAll('entries', 'bookId', 'b1'),
      ]);
      assert.deepEqual(books.map((b) => b.id), ['b1']);
      assert.deepEqual(entries, []);
      assert.deepEqual((await getAll('books')).map((b) => b.id), ['b1', 'b2']);
      assert.equal(counter.opens, 1, 'one new connection for all of them');
      assert.notEqual(await openDB(), before);
    });
  }

  const changes = [
    ['upgrades the database', (factory) => new Promise((resolve, reject) => {
      const request = factory.open(DB_NAME, DB_VERSION + 1);
      request.onupgradeneeded = () => request.result.createObjectStore('newer');
      request.onsuccess = () => {
        request.result.close();
        resolve();
      };
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error('blocked by this page'));
    })],
    ['deletes the database', (factory) => new Promise((resolve, reject) => {
      const request = factory.deleteDatabase(DB_NAME);
      request.onsuccess = () => resolve();
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error('blocked by this page'));
    })],
  ];
  for (const [name, change] of changes) {
    test(`when another page ${name}, this page lets go, is told to reload and every later operation fails plainly`, { timeout: 10_000 }, async () => {
      const heard = [];
      const stopEarly = onReloadNeeded((error) => heard.push(['early', error]));
      const stopRemoved = onReloadNeeded((error) => heard.push(['removed', error]));
      stopRemoved();
      // A write under way when the other page asks still commits.
      const writing = put('books', { id: 'b1', name: 'Home' });
      await change(getFactory());
      await writing;
      const counter = countOpenings(getFactory());

      const failures = await Promise.all([
        get('books', 'b1'), getAll('entries', 'bookId', 'b1'), put('books', { id: 'b2' }), setSetting('theme', 'dark'), openDB(),
      ].map((operation) => operation.then(() => null, (error) => error)));
      const [first] = failures;
      assert.equal(first?.message, 'Another tab of Quillfen changed the storage. Reload this page to go on.');
      for (const failure of failures) assert.equal(failure, first, 'every operation fails with the same error');
      assert.equal(counter.opens, 0, 'no attempt to open the changed database');

      const late = await new Promise((resolve) => onReloadNeeded(resolve));
      assert.equal(late, first, 'a listener added afterwards is told at once');
      assert.deepEqual(heard, [['early', first]]);
      stopEarly();
    });
  }
});

describe('restoring', () => {
  freshDatabase();

  const OLD = '2020-01-01T00:00:00.000Z';
  const existing = {
    books: [{ id: 'b1', name: 'Home', updatedAt: OLD }, { id: 'b2', name: 'Shop', updatedAt: OLD }],
    entries: [{ id: 'e1', bookId: 'b1', amount: 1, updatedAt: OLD }, { id: 'e2', bookId: 'b2', amount: 2, updatedAt: OLD }],
    categories: [{ id: 'c1', name: 'Pets', kind: 'out', updatedAt: OLD }],
  };
  // No parties and no categories in the file: an absent list counts as empty.
  const file = () => ({
    books: [{ id: 'b2', name: 'Shop renamed', updatedAt: '2099-01-01T00:00:00.000Z' }, { id: 'b3', name: 'Farm' }],
    entries: [{ id: 'e1', bookId: 'b1', amount: 100, fromElsewhere: 'kept' }],
    settings: { currency: '€', lastBackup: null },
  });
  const restored = (record) => ({ ...record, updatedAt: NOW });

  const cases = [
    {
      name: 'a merge replaces records with the same id and keeps the rest',
      replace: false,
      books: [existing.books[0], restored(file().books[0]), restored(file().books[1])],
      entries: [restored(file().entries[0]), existing.entries[1]],
      categories: existing.categories,
    },
    {
      name: 'a replace leaves exactly the file\'s records',
      replace: true,
      books: file().books.map(restored),
      entries: file().entries.map(restored),
      categories: [],
    },
  ];
  for (const { name, replace, books, entries, categories } of cases) {
    test(`${name}, stamped with the restore time, keeping unnamed settings and the outbox`, async () => {
      setClock(() => new Date(OLD));
      for (const [store, records] of Object.entries(existing)) {
        await putMany(store, structuredClone(records));
      }
      await setSetting('theme', 'dark');
      await setSetting('currency', '$');
      await put('outbox', { key: 'books:b1', store: 'books', id: 'b1' });
      setClock(fixedClock);

      await importAll(file(), { replace });

      const all = await everything();
      assert.deepEqual(all.books, books);
      assert.deepEqual(all.entries, entries);
      assert.deepEqual(all.categories, categories);
      assert.deepEqual(all.parties, []);
      assert.deepEqual(all.settings, [
        { key: 'currency', value: '€' }, { key: 'lastBackup', value: null }, { key: 'theme', value: 'dark' },
      ]);
      assert.deepEqual(all.outbox, [{ key: 'books:b1', store: 'books', id: 'b1' }]);
    });
  }

  test('a restore that fails changes nothing', async () => {
    await put('books', { id: 'b1', name: 'Home' });
    const before = await everything();
    const broken = { books: [{ id: 'b2' }], entries: [{ bookId: 'b2' }], settings: { theme: 'dark' } };
    await assert.rejects(importAll(broken, { replace: true }), { name: 'DataError' });
    assert.deepEqual(await everything(), before);
  });

  test('every synced store is a store of the database', () => {
    assert.deepEqual(SYNCED, ['books', 'entries', 'categories', 'parties']);
    assert.ok(SYNCED.every((s) => STORES.includes(s)));
  });
});
