import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import {
  DAY_SUMS, STORES, openDB, closeDB, setClock, getAll, get, put, putMany, del, delMany,
  setSetting, importAll, wipeAll, rebuildDaySums, setTracking, getOutbox, clearOutbox, queueEverything,
  applyRemote, dedupe,
} from '../../web/js/db.js';
import { daySumsFromEntries } from '../../web/js/ledger/day-sums.js';

const T1 = '2024-01-01T00:00:01.000Z';
const T2 = '2024-01-01T00:00:02.000Z';
const T3 = '2024-01-01T00:00:03.000Z';

/** A clock that moves on a second at every stamp, from 2024-05-01. */
function tickingClock() {
  let at = Date.UTC(2024, 4, 1);
  return () => new Date((at += 1000));
}

/** How often the change listener was told, since the last reset. */
const heard = { count: 0 };
const listener = () => {
  heard.count++;
};

/** Each group starts from an empty database, untracked, on a ticking clock. */
function freshDatabase() {
  beforeEach(async () => {
    await closeDB();
    await openDB(new IDBFactory());
    setClock(tickingClock());
    setTracking(false, listener);
    heard.count = 0;
  });
  afterEach(async () => {
    setTracking(false, () => {});
    setClock();
    await closeDB();
  });
}

/** Stores records exactly as given, stamps included, without queueing them. */
async function storeAsIs(store, records) {
  await applyRemote(records.map((record) => ({ store, id: record.id, updatedAt: record.updatedAt, data: record })));
}

function entry(id, fields = {}) {
  return {
    id, bookId: 'b1', createdAt: T1, type: 'in', amount: 100, category: 'Sales', mode: 'Cash',
    date: '2024-03-01', partyId: null, khata: false, note: '', status: 'paid', ...fields,
  };
}

const keysOf = (items) => items.map((item) => item.key);

describe('queueing local changes', () => {
  freshDatabase();

  test('two edits of one record before a sync leave one item, holding the second version', async () => {
    setTracking(true);
    const book = { id: 'b1', name: 'Shop', opening: 0, createdAt: T1 };
    await put('books', book);
    book.name = 'Shop 2';
    await put('books', book);
    const outbox = await getOutbox();
    assert.deepEqual(outbox, [{
      key: 'books:b1', store: 'books', id: 'b1', updatedAt: book.updatedAt, deleted: false, data: await get('books', 'b1'),
    }]);
    assert.equal(outbox[0].data.name, 'Shop 2');
    assert.equal(heard.count, 2);
  });

  test('a deletion after an edit leaves one deletion item; undoing it leaves a write with a newer stamp', async () => {
    setTracking(true);
    const record = entry('e1');
    await put('entries', record);
    await del('entries', 'e1');
    const [deletion] = await getOutbox();
    assert.deepEqual(deletion, {
      key: 'entries:e1', store: 'entries', id: 'e1', updatedAt: deletion.updatedAt, deleted: true, data: null,
    });
    assert.ok(deletion.updatedAt > record.updatedAt, 'the deletion is stamped when it happens');

    await put('entries', record);
    const [undone, ...rest] = await getOutbox();
    assert.deepEqual(rest, []);
    assert.equal(undone.deleted, false);
    assert.ok(undone.updatedAt > deletion.updatedAt);
    assert.deepEqual(undone.data, await get('entries', 'e1'));
  });

  test('a deletion of a key that has no record is still queued', async () => {
    setTracking(true);
    await delMany('parties', ['nobody']);
    assert.deepEqual(keysOf(await getOutbox()), ['parties:nobody']);
    assert.equal(heard.count, 1);
  });

  const quiet = [
    ['a write while tracking is off', () => put('books', { id: 'b1', name: 'Shop' }), false],
    ['setSetting', () => setSetting('theme', 'dark'), true],
    ['a put to settings', () => put('settings', { key: 'theme', value: 'dark' }), true],
    ['a deletion from settings', () => del('settings', 'account'), true],
    ['a deletion from the outbox', () => delMany('outbox', ['books:b1']), true],
    ['wipeAll', () => wipeAll(), true],
  ];
  for (const [name, write, tracked] of quiet) {
    test(`${name} queues nothing and tells no listener`, async () => {
      setTracking(tracked);
      await write();
      assert.deepEqual(await getOutbox(), []);
      assert.equal(heard.count, 0);
    });
  }

  test('empty putMany and delMany while tracked commit nothing and still tell the listener', async () => {
    setTracking(true);
    await putMany('entries', []);
    await delMany('books', []);
    assert.deepEqual(await getOutbox(), []);
    assert.equal(heard.count, 2);
  });

  test('one write of many records tells the listener once, after its items are stored', async () => {
    const seen = [];
    setTracking(true, () => seen.push(getOutbox()));
    await putMany('entries', [entry('e1'), entry('e2'), entry('e3', { bookId: 'b2' })]);
    assert.equal(seen.length, 1);
    assert.deepEqual(keysOf(await seen[0]), ['entries:e1', 'entries:e2', 'entries:e3']);
  });

  test('switching tracking on without a listener keeps the one set before', async () => {
    setTracking(true);
    setTracking(false);
    await put('books', { id: 'b1' });
    setTracking(true);
    await put('books', { id: 'b2' });
    assert.equal(heard.count, 1);
    assert.deepEqual(keysOf(await getOutbox()), ['books:b2']);
  });

  test('a tracked write that fails leaves neither the change nor an item, and tells nobody', async () => {
    setTracking(true);
    await assert.rejects(putMany('entries', [entry('e1'), { amount: 5 }]), { name: 'DataError' });
    assert.deepEqual(await getAll('entries'), []);
    assert.deepEqual(await getOutbox(), []);
    assert.equal(heard.count, 0);
  });

  test('a listener that throws does not fail the write it hears of', async () => {
    const quietConsole = console.error;
    console.error = () => {};
    try {
      setTracking(true, () => {
        throw new Error('listener broke');
      });
      await put('books', { id: 'b1' });
    } finally {
      console.error = quietConsole;
    }
    assert.deepEqual(keysOf(await getOutbox()), ['books:b1']);
  });

  const restores = [
    {
      name: 'a replace restore queues a deletion for every record it removes, then every restored record',
      replace: true,
      deleted: ['books:b2', 'categories:c1', 'entries:e2'],
      written: ['books:b1', 'books:b3', 'entries:e1'],
    },
    {
      name: 'a merge restore queues every restored record and removes nothing',
      replace: false,
      deleted: [],
      written: ['books:b1', 'books:b3', 'entries:e1'],
    },
  ];
  for (const { name, replace, deleted, written } of restores) {
    test(name, async () => {
      await putMany('books', [{ id: 'b1', name: 'Home' }, { id: 'b2', name: 'Shop' }]);
      await putMany('entries', [entry('e1'), entry('e2')]);
      await put('categories', { id: 'c1', name: 'Pets', kind: 'out' });
      setTracking(true);

      await importAll({
        books: [{ id: 'b1', name: 'Home' }, { id: 'b3', name: 'Farm' }], entries: [entry('e1', { amount: 7 })],
        settings: { theme: 'dark' },
      }, { replace });

      const outbox = await getOutbox();
      assert.deepEqual(keysOf(outbox.filter((item) => item.deleted)), deleted);
      const writes = outbox.filter((item) => !item.deleted);
      assert.deepEqual(keysOf(writes), written);
      for (const item of writes) assert.deepEqual(item.data, await get(item.store, item.id));
      assert.equal(heard.count, 1);
    });
  }
});

describe('dropping sent items', () => {
  freshDatabase();

  const cases = [
    ['an item unchanged since it was sent goes', async () => {}, []],
    ['an item replaced by a newer write stays', () => put('books', { id: 'b1', name: 'Newer' }), ['books:b1']],
    ['an item replaced by a deletion stays', () => del('books', 'b1'), ['books:b1']],
    ['an item already gone is no error', () => delMany('outbox', ['books:b1']), []],
  ];
  for (const [name, meanwhile, left] of cases) {
    test(name, async () => {
      setTracking(true);
      await putMany('books', [{ id: 'b1', name: 'Shop' }, { id: 'b2', name: 'Home' }]);
      const sent = await getOutbox();
      await meanwhile();
      await clearOutbox(sent);
      assert.deepEqual(keysOf(await getOutbox()), left);
    });
  }

  test('an item with the same stamp but now a deletion stays', async () => {
    await put('outbox', { key: 'books:b1', store: 'books', id: 'b1', updatedAt: T1, deleted: false, data: { id: 'b1' } });
    const sent = await getOutbox();
    await put('outbox', { key: 'books:b1', store: 'books', id: 'b1', updatedAt: T1, deleted: true, data: null });
    await clearOutbox(sent);
    assert.deepEqual(keysOf(await getOutbox()), ['books:b1']);
  });
});

describe('queueing everything', () => {
  freshDatabase();

  test('every record goes into the outbox whole, in store and key order, without a listener', async () => {
    await storeAsIs('books', [{ id: 'b2', name: 'Shop', updatedAt: T1, extra: { kept: true } }]);
    await put('books', { id: 'b1', name: 'Home' });
    await storeAsIs('parties', [{ id: 'p1', bookId: 'b1', name: 'Ravi', updatedAt: T2 }]);
    await storeAsIs('categories', [{ id: 'c1', name: 'Pets', kind: 'out', updatedAt: T1 }]);
    await storeAsIs('entries', [entry('e1', { updatedAt: T3 })]);
    await put('outbox', { key: 'books:b2', store: 'books', id: 'b2', updatedAt: T3, deleted: true, data: null });

    await queueEverything();

    const outbox = await getOutbox();
    assert.deepEqual(keysOf(outbox), ['books:b1', 'books:b2', 'categories:c1', 'entries:e1', 'parties:p1']);
    for (const item of outbox) {
      const record = await get(item.store, item.id);
      assert.deepEqual(item, {
        key: item.key, store: item.store, id: record.id, updatedAt: record.updatedAt, deleted: false, data: record,
      });
    }
    assert.equal(heard.count, 0);
  });

  test('a record without a stamp is stamped now and written back with it', async () => {
    // A record from before stamps existed, written straight into the store.
    const db = await openDB();
    await new Promise((resolve, reject) => {
      const tx = db.transaction('categories', 'readwrite');
      tx.objectStore('categories').put({ id: 'c1', name: 'Old', kind: 'out' });
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    await queueEverything();
    const stored = await get('categories', 'c1');
    assert.match(stored.updatedAt, /^2024-05-01T00:00:\d\d\.000Z$/);
    assert.deepEqual((await getOutbox())[0].data, stored);
  });
});

describe('merging server changes', () => {
  freshDatabase();

  const LOCAL = { id: 'b1', name: 'Local', opening: 0, updatedAt: T2 };
  const REMOTE = (updatedAt, fields = {}) => ({
    store: 'books', id: 'b1', updatedAt, data: { name: 'Remote', opening: 0, ...fields },
  });
  const pending = (updatedAt, deleted) => ({
    key: 'books:b1', store: 'books', id: 'b1', updatedAt, deleted, data: deleted ? null : { ...LOCAL, updatedAt },
  });

  const cases = [
    { name: 'an older remote write is skipped', change: REMOTE(T1), stored: LOCAL, count: 0 },
    { name: 'a remote write as old as the record is applied', change: REMOTE(T2), stored: { id: 'b1', name: 'Remote', opening: 0, updatedAt: T2 }, count: 1 },
    { name: 'a newer remote write is applied', change: REMOTE(T3), stored: { id: 'b1', name: 'Remote', opening: 0, updatedAt: T3 }, count: 1 },
    {
      name: 'a remote write older than a pending write is skipped, even when newer than the record',
      outbox: pending(T3, false), change: REMOTE('2024-01-01T00:00:02.500Z'), stored: LOCAL, count: 0,
    },
    {
      name: 'a remote deletion older than a pending write is skipped',
      outbox: pending(T3, false), change: { store: 'books', id: 'b1', updatedAt: T1, deleted: true }, stored: LOCAL, count: 0,
    },
    {
      name: 'a remote write older than a pending deletion does not bring the record back',
      local: null, outbox: pending(T3, true), change: REMOTE(T2), stored: undefined, count: 0,
    },
    {
      name: 'a remote write as old as a pending item is applied',
      outbox: pending(T3, false), change: REMOTE(T3), stored: { id: 'b1', name: 'Remote', opening: 0, updatedAt: T3 }, count: 1,
    },
    {
      name: 'a remote deletion removes a newer record that has no pending item',
      change: { store: 'books', id: 'b1', updatedAt: T1, deleted: true }, stored: undefined, count: 1,
    },
    {
      name: 'a remote deletion of a record that is not here changes nothing and is not counted',
      local: null, change: { store: 'books', id: 'b1', updatedAt: T3, deleted: true }, stored: undefined, count: 0,
    },
    {
      name: 'data carrying another id and stamp is stored under the change\'s id and stamp',
      change: { store: 'books', id: 'b1', updatedAt: T3, data: { id: 'b9', updatedAt: '2099-01-01T00:00:00.000Z', name: 'Remote', more: [1] } },
      stored: { id: 'b1', name: 'Remote', more: [1], updatedAt: T3 }, count: 1,
    },
  ];
  for (const { name, local = LOCAL, outbox, change, stored, count } of cases) {
    test(name, async () => {
      if (local) await storeAsIs('books', [local]);
      if (outbox) await put('outbox', outbox);
      setTracking(true);
      assert.equal(await applyRemote([change]), count);
      assert.deepEqual(await get('books', 'b1'), stored);
      assert.equal(await get('books', 'b9'), undefined);
      assert.deepEqual(await getOutbox(), outbox ? [outbox] : [], 'the outbox is left as it was');
      assert.equal(heard.count, 0, 'merging is not a local change');
    });
  }

  test('a local edit started before a merge is seen by it, so an older remote change cannot undo it', async () => {
    await storeAsIs('books', [LOCAL]);
    setTracking(true);
    const editing = put('books', { ...LOCAL, name: 'Edited' });
    const merging = applyRemote([REMOTE('2024-04-01T00:00:00.000Z')]);
    await editing;
    assert.equal(await merging, 0);
    assert.equal((await get('books', 'b1')).name, 'Edited');
  });

  test('a record named twice in one reply is judged against the first change', async () => {
    const count = await applyRemote([REMOTE(T3, { name: 'Third' }), REMOTE(T2, { name: 'Second' }), REMOTE(T3, { name: 'Again' })]);
    assert.equal(count, 2);
    assert.equal((await get('books', 'b1')).name, 'Again');
  });

  const skipped = [
    ['a store outside the four', { store: 'settings', id: 'theme', updatedAt: T3, data: { key: 'theme', value: 'dark' } }, 'settings', 'theme'],
    ['the outbox', { store: 'outbox', id: 'books:b1', updatedAt: T3, data: { key: 'books:b1' } }, 'outbox', 'books:b1'],
    ['the daily sums', { store: DAY_SUMS, id: 'b1', updatedAt: T3, data: { bookId: 'b1' } }, DAY_SUMS, 'b1'],
    ['a store of no name here', { store: 'accounts', id: 'x', updatedAt: T3, data: {} }],
    ['an id that is not text', { store: 'books', id: 7, updatedAt: T3, data: { name: 'Seven' } }, 'books', 7],
    ['a stamp that is not text', { store: 'books', id: 'b2', data: { name: 'Undated' } }, 'books', 'b2'],
    ['no data', { store: 'books', id: 'b2', updatedAt: T3 }, 'books', 'b2'],
    ['data that is null', { store: 'books', id: 'b2', updatedAt: T3, data: null }, 'books', 'b2'],
    ['data that is text', { store: 'books', id: 'b2', updatedAt: T3, data: 'Shop' }, 'books', 'b2'],
    ['data that is a list', { store: 'books', id: 'b2', updatedAt: T3, data: [{ name: 'Shop' }] }, 'books', 'b2'],
    ['a book whose opening is text', { store: 'books', id: 'b2', updatedAt: T3, data: { name: 'Shop', opening: '500' } }, 'books', 'b2'],
    ['a book whose opening is past exact whole numbers', { store: 'books', id: 'b2', updatedAt: T3, data: { name: 'Shop', opening: 2 ** 60 } }, 'books', 'b2'],
    ['a party whose name is a number', { store: 'parties', id: 'p1', updatedAt: T3, data: { bookId: 'b1', name: 42 } }, 'parties', 'p1'],
    ['a party whose name is a list', { store: 'parties', id: 'p1', updatedAt: T3, data: { bookId: 'b1', name: ['Ravi'] } }, 'parties', 'p1'],
    ['an entry whose amount is past exact whole numbers', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { amount: 2 ** 60 }) }, 'entries', 'e9'],
    ['an entry whose amount is text', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { amount: '500' }) }, 'entries', 'e9'],
    ['an entry whose amount is a fraction', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { amount: 1.5 }) }, 'entries', 'e9'],
    ['an entry without an amount', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { amount: undefined }) }, 'entries', 'e9'],
    ['an entry of another type', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { type: 'transfer' }) }, 'entries', 'e9'],
    ['an entry without a date', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { date: undefined }) }, 'entries', 'e9'],
    ['an entry with a date of another shape', { store: 'entries', id: 'e9', updatedAt: T3, data: entry('e9', { date: '1-3-2024' }) }, 'entries', 'e9'],
  ];
  for (const [name, change, store, id] of skipped) {
    test(`a change for ${name} is skipped, and the rest of the reply is merged`, async () => {
      const good = { store: 'categories', id: 'c1', updatedAt: T3, data: { name: 'Pets', kind: 'out' } };
      assert.equal(await applyRemote([change, good]), 1);
      if (store) assert.equal(await get(store, id), undefined);
      assert.deepEqual(await getAll('categories'), [{ id: 'c1', name: 'Pets', kind: 'out', updatedAt: T3 }]);
    });
  }

  const accepted = [
    ['a book without an opening', { name: 'Shop' }],
    ['a book whose opening is null', { name: 'Shop', opening: null }],
    ['a book with a negative opening and fields unknown here', { name: 'Shop', opening: -500, colour: 'red' }],
    ['a book without a name', { opening: 0 }],
    ['a party without a name', { bookId: 'b1' }, 'parties'],
    ['a party of a book that is not here', { bookId: 'b404', name: 'Ravi' }, 'parties'],
    ['an entry without a book, a party or a status', { type: 'out', amount: 5, date: '2024-03-01' }, 'entries'],
    ['an entry of a negative amount', { type: 'out', amount: -5, date: '2024-03-01', status: 'paid' }, 'entries'],
    ['a category of no known kind', { name: 'Pets', kind: 'sometimes', order: 'last' }, 'categories'],
  ];
  for (const [name, data, store = 'books'] of accepted) {
    test(`${name} is stored as it comes`, async () => {
      assert.equal(await applyRemote([{ store, id: 'x2', updatedAt: T3, data }]), 1);
      assert.deepEqual(await get(store, 'x2'), { ...data, id: 'x2', updatedAt: T3 });
    });
  }

  test('a reply whose transaction fails stores none of its changes', async () => {
    await storeAsIs('books', [LOCAL]);
    const before = {};
    for (const store of STORES) before[store] = await getAll(store);
    // A value the store cannot keep makes the whole transaction fail.
    const broken = { store: 'books', id: 'b3', updatedAt: T3, data: { name: 'Bad', keep: () => 1 } };
    await assert.rejects(applyRemote([REMOTE(T3), { store: 'entries', id: 'e1', updatedAt: T3, data: entry('e1') }, broken]));
    for (const store of STORES) assert.deepEqual(await getAll(store), before[store], store);
  });
});

describe('the daily sums after a merge', () => {
  freshDatabase();

  /** The sums of each book as its stored entries give them. */
  async function expectSumsMatchEntries(bookIds) {
    for (const bookId of bookIds) {
      const stored = await get(DAY_SUMS, bookId);
      assert.deepEqual(stored, daySumsFromEntries(bookId, await getAll('entries', 'bookId', bookId)), bookId);
    }
  }

  test('remote writes and deletions keep every book\'s sums exactly those of its entries', async () => {
    await putMany('entries', [
      entry('e1', { amount: 100 }), entry('e2', { amount: 250, type: 'out' }), entry('e3', { status: 'expected', amount: 70 }),
      entry('e4', { amount: 40, date: '2024-03-02' }), entry('e5', { bookId: 'b2', amount: 900 }), entry('e6', { amount: 5 }),
    ]);
    await rebuildDaySums('b1');
    await rebuildDaySums('b2');
    const later = '2099-01-01T00:00:00.000Z';
    const write = (id, fields, updatedAt = later) => ({ store: 'entries', id, updatedAt, data: entry(id, fields) });

    const count = await applyRemote([
      write('e1', { amount: 130, date: '2024-03-05' }), // amount and day change
      write('e2', { type: 'in', amount: 250 }), // out becomes in
      write('e3', { status: 'paid', amount: 70, date: '2024-03-09' }), // expected becomes paid
      write('e4', { bookId: 'b2', amount: 40, date: '2024-03-02' }), // moves to the other book
      { store: 'entries', id: 'e5', updatedAt: later, deleted: true },
      write('e7', { amount: 11, date: '2024-04-01' }), // new
      write('e8', { amount: 12, status: 'expected' }), // new, counts nowhere
      write('e6', { amount: 9999 }, '2000-01-01T00:00:00.000Z'), // older: skipped
      write('e9', { amount: 'lots' }), // unsound: skipped
      { store: 'entries', id: 'e7', updatedAt: later, deleted: true }, // the new one goes again
      write('e7', { amount: 13, date: '2024-04-02' }), // and comes back
    ]);
    assert.equal(count, 9);
    await expectSumsMatchEntries(['b1', 'b2']);
    assert.deepEqual((await get(DAY_SUMS, 'b1')).days, {
      '2024-03-01': [255, 0], '2024-03-05': [130, 0], '2024-03-09': [70, 0], '2024-04-02': [13, 0],
    });
  });

  test('a book whose sums are not made yet is left without them, to be made from its entries', async () => {
    await putMany('entries', [entry('e1')]);
    await rebuildDaySums('b1');
    await applyRemote([{ store: 'entries', id: 'e2', updatedAt: T3, data: entry('e2', { bookId: 'b2' }) }]);
    assert.equal(await get(DAY_SUMS, 'b2'), undefined);
    await expectSumsMatchEntries(['b1']);
  });

  test('a long random reply leaves the sums of both books exact', async () => {
    let state = 7;
    const below = (n) => (state = (state * 48271) % 2147483647) % n;
    const ids = Array.from({ length: 30 }, (_, i) => `e${i}`);
    await putMany('entries', ids.slice(0, 20).map((id) => entry(id, { amount: 1 + below(1000) })));
    await rebuildDaySums('b1');
    await rebuildDaySums('b2');
    const changes = Array.from({ length: 300 }, (_, i) => {
      const id = ids[below(ids.length)];
      const updatedAt = new Date(Date.UTC(2030, 0, 1) + below(1000) * 1000).toISOString();
      if (below(5) === 0) return { store: 'entries', id, updatedAt, deleted: true };
      return {
        store: 'entries', id, updatedAt,
        data: entry(id, {
          bookId: below(2) ? 'b1' : 'b2', type: below(2) ? 'in' : 'out', amount: 1 + below(100000),
          date: `2024-0${1 + below(9)}-1${below(10)}`, status: below(4) ? 'paid' : 'expected', note: `${i}`,
        }),
      };
    });
    await applyRemote(changes);
    await expectSumsMatchEntries(['b1', 'b2']);
  });
});

describe('cleaning up after a merge', () => {
  freshDatabase();

  test('categories named alike ignoring case and spaces keep the one with the smallest id; entries keep their names', async () => {
    await storeAsIs('categories', [
      { id: 'cat-food', name: 'Food', kind: 'out', order: 1, updatedAt: T1 },
      { id: '9f0c', name: ' food ', kind: 'out', order: 12, updatedAt: T1 },
      { id: 'zz', name: 'FOOD', kind: 'both', updatedAt: T1 },
      { id: 'cat-other', name: 'Other', kind: 'both', updatedAt: T1 },
      { id: 'n1', kind: 'out', updatedAt: T1 },
      { id: 'n2', kind: 'out', updatedAt: T1 },
    ]);
    await putMany('entries', [entry('e1', { category: 'food' }), entry('e2', { category: 'FOOD' })]);
    setTracking(true);
    await dedupe();
    assert.deepEqual((await getAll('categories')).map((c) => c.id), ['9f0c', 'cat-other', 'n1', 'n2']);
    assert.deepEqual((await getAll('entries')).map((e) => e.category), ['food', 'FOOD']);
    const outbox = await getOutbox();
    assert.deepEqual(outbox, ['cat-food', 'zz'].map((id, i) => ({
      key: `categories:${id}`, store: 'categories', id, updatedAt: outbox[i].updatedAt, deleted: true, data: null,
    })));
    assert.equal(heard.count, 1, 'one deletion, one listener call');
  });

  const shop = (id, fields = {}) => ({ id, name: 'Shop', opening: 0, createdAt: T1, updatedAt: T1, ...fields });
  const books = [
    {
      name: 'two books named Shop, neither used: the first in key order stays',
      books: [shop('b2'), shop('b1', { name: ' shop ' }), { id: 'b3', name: 'Home', createdAt: T1, updatedAt: T1 }],
      remaining: ['b1', 'b3'],
    },
    {
      name: 'two books named Shop, the later one with entries: the empty one goes',
      books: [shop('b1'), shop('b2')], entries: [entry('e1', { bookId: 'b2', status: 'expected' })], remaining: ['b2'],
    },
    {
      name: 'the seeded book stays among unused namesakes even when not first',
      books: [shop('a1', { name: 'Personal' }), shop('book-personal', { name: 'Personal' }), shop('c1', { name: 'personal' })],
      remaining: ['book-personal'],
    },
    {
      name: 'books with entries, parties or a starting balance are never removed',
      books: [shop('b1'), shop('b2'), shop('b3', { opening: -100 }), shop('b4'), shop('b5', { opening: null })],
      entries: [entry('e1', { bookId: 'b1' }), entry('e2', { bookId: 'b2' })],
      parties: [{ id: 'p1', bookId: 'b4', name: 'Ravi', createdAt: T1 }],
      remaining: ['b1', 'b2', 'b3', 'b4'],
    },
    {
      name: 'books without a name are nobody\'s namesakes',
      books: [shop('b1', { name: undefined }), shop('b2', { name: undefined }), shop('b3')],
      remaining: ['b1', 'b2', 'b3'],
    },
    { name: 'the only book stays', books: [shop('b1')], remaining: ['b1'] },
  ];
  for (const { name, books: stored, entries = [], parties = [], remaining } of books) {
    test(`books: ${name}`, async () => {
      await storeAsIs('books', stored);
      await putMany('entries', entries);
      await putMany('parties', parties);
      setTracking(true);
      await dedupe();
      assert.deepEqual((await getAll('books')).map((b) => b.id), remaining);
      const removed = stored.map((b) => b.id).filter((id) => !remaining.includes(id)).sort();
      const outbox = await getOutbox();
      assert.deepEqual(keysOf(outbox), removed.map((id) => `books:${id}`));
      assert.ok(outbox.every((item) => item.deleted));
      assert.equal(heard.count, removed.length ? 1 : 0, 'the listener hears only of a removal');
    });
  }

  test('with nothing to remove, nothing is queued and no listener is told', async () => {
    await storeAsIs('categories', [{ id: 'c1', name: 'Food', updatedAt: T1 }, { id: 'c2', name: 'Rent', updatedAt: T1 }]);
    await storeAsIs('books', [shop('b1'), shop('b2', { name: 'Home' })]);
    setTracking(true);
    await dedupe();
    assert.deepEqual(await getOutbox(), []);
    assert.equal(heard.count, 0);
  });
});
