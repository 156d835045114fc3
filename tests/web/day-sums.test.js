import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import {
  DAY_SUMS, ENTRY_PACKS, applyRemote, closeDB, delMany, get, getAll, getBookStart, importAll, openDB, put, putMany, rebuildDaySums,
  rebuildEntryPacks, rebuildExpectedPack,
} from '../../web/js/db.js';
import { closePack, emptyPack, isPack, periodOf, recordOf } from '../../web/js/ledger/entry-packs.js';
import { countEntry, daySumsFromEntries, emptyDaySums, isDaySums, openingFromSums } from '../../web/js/ledger/day-sums.js';
import { dayFigures, monthFigures } from '../../web/js/ledger/figures.js';
import { S, byDate, loadBook, readBook, readPackedBook, splitEntries } from '../../web/js/ledger/state.js';
import {
  bookLoaded, dayLoaded, openReadBook, paidCount, bookSums, placeInBook, readBookStart, takeFromBook,
} from '../../web/js/ledger/book-load.js';

const BOOKS = [{ id: 'b1', name: 'Home', opening: 12345, createdAt: '2020-01-01T00:00:00.000Z' },
  { id: 'b2', name: 'Shop', opening: -500, createdAt: '2020-01-02T00:00:00.000Z' }];

/** A small repeatable random source. */
function randomSource(seed) {
  let state = seed;
  const next = () => (state = (state * 48271) % 2147483647) / 2147483647;
  return {
    below: (n) => Math.floor(next() * n),
    chance: (p) => next() < p,
  };
}

/** Some day of 2021 to 2023. */
function someDay(random) {
  const day = new Date(Date.UTC(2021, 0, 1) + random.below(3 * 365) * 86400000);
  return day.toISOString().slice(0, 10);
}

let made = 0;
function someEntry(random, bookId = random.chance(0.7) ? 'b1' : 'b2') {
  made++;
  return {
    id: `e${made}`, bookId, createdAt: new Date(Date.UTC(2021, 0, 1) + made * 1000).toISOString(),
    type: random.chance(0.5) ? 'in' : 'out', amount: 1 + random.below(1e7), category: 'Other', mode: 'Cash',
    date: someDay(random), partyId: null, khata: false, note: '', status: random.chance(0.15) ? 'expected' : 'paid',
  };
}

/** The book's sums as its entries give them. */
async function sumsFromStore(bookId) {
  return daySumsFromEntries(bookId, await getAll('entries', 'bookId', bookId));
}

function freshDatabase() {
  beforeEach(async () => {
    await closeDB();
    await openDB(new IDBFactory());
    await putMany('books', structuredClone(BOOKS));
  });
  afterEach(() => closeDB());
}

describe('the daily sums record', () => {
  test('counting and taking away give the sums of the entries, and the opening of every day', () => {
    const random = randomSource(11);
    const entries = Array.from({ length: 200 }, () => someEntry(random, 'b1'));
    const counted = emptyDaySums('b1');
    for (const entry of entries) countEntry(counted, entry, 1);
    const gone = entries.splice(0, 50);
    for (const entry of gone) countEntry(counted, entry, -1);
    assert.deepEqual(counted, daySumsFromEntries('b1', entries));
    assert.equal(counted.count, entries.filter((e) => e.status !== 'expected').length);
    const paid = splitEntries(entries).entries;
    for (const day of ['2020-12-31', '2021-01-01', '2022-06-15', '2024-01-01']) {
      assert.equal(openingFromSums(counted, BOOKS[0], day), figuresOf(day, paid).opening, day);
    }
  });

  const shapes = [
    ['missing', undefined],
    ['of another book', { ...emptyDaySums('b2') }],
    ['of another version', { ...emptyDaySums('b1'), version: 2 }],
    ['without days', { bookId: 'b1', version: 1, count: 0 }],
    ['with a day that is not a pair of whole numbers', { ...emptyDaySums('b1'), days: { '2021-01-01': [1.5, 0] } }],
    ['with a count below zero', { ...emptyDaySums('b1'), count: -1 }],
  ];
  for (const [name, record] of shapes) {
    test(`a record ${name} is not trusted`, () => assert.equal(isDaySums(record, 'b1'), false));
  }
});

/** What the book's entry packs hold, in the lists' order, or null when they cannot be trusted. */
async function packedEntries(book) {
  const lists = await readPackedBook(book);
  return lists && plain([...lists.entries, ...lists.expected]).sort(byDate);
}

/** Entries as plain records, as the store holds them, however the lists keep them. */
function plain(list) {
  return list.map(recordOf);
}

describe('the store keeps each book\'s sums and packs with its entries', () => {
  freshDatabase();

  test('through random adds, edits, moves, deletes, restores and stale records, sums and trusted packs always match the entries', async () => {
    const random = randomSource(7);
    for (const book of BOOKS) await rebuildDaySums(book.id);
    const held = new Map();
    let trusted = 0;
    let trustedExpected = 0;
    for (let step = 0; step < 120; step++) {
      const ids = [...held.keys()];
      const roll = random.below(20);
      if (roll < 9 || ids.length < 5) {
        const fresh = Array.from({ length: 1 + random.below(4) }, () => someEntry(random));
        await putMany('entries', fresh);
        for (const e of fresh) held.set(e.id, e);
      } else if (roll < 15) {
        // Edits change the amount, the type, the day, the status or the
        // book, several in one write, some of them to one entry twice.
        const edited = ids.slice(0, 1 + random.below(3)).flatMap((id) => {
          const e = { ...held.get(id) };
          if (random.chance(0.5)) e.amount = 1 + random.below(1e7);
          if (random.chance(0.3)) e.type = e.type === 'in' ? 'out' : 'in';
          if (random.chance(0.4)) e.date = someDay(random);
          if (random.chance(0.3)) e.status = e.status === 'expected' ? 'paid' : 'expected';
          if (random.chance(0.1)) e.bookId = e.bookId === 'b1' ? 'b2' : 'b1';
          return random.chance(0.2) ? [{ ...e, amount: 1 }, e] : [e];
        });
        await putMany('entries', edited);
        for (const e of edited) held.set(e.id, e);
      } else if (roll < 17) {
        const gone = ids.filter(() => random.chance(0.2)).concat('no-such-entry');
        await delMany('entries', gone);
        for (const id of gone) held.delete(id);
      } else if (roll < 19) {
        const replace = random.chance(0.5);
        const incoming = [...held.values()].filter(() => random.chance(0.6)).map((e) => ({ ...e, amount: e.amount + 1 }));
        incoming.push(someEntry(random));
        await importAll({ entries: incoming }, { replace });
        if (replace) held.clear();
        for (const e of incoming) held.set(e.id, e);
        assert.equal(await get(DAY_SUMS, 'b1'), undefined, 'a restore drops the sums');
        assert.deepEqual(await getAll(ENTRY_PACKS), [], 'and the packs');
      } else {
        // Records of another shape, as a broken or foreign write would leave.
        await put(DAY_SUMS, { bookId: 'b1', version: 1, count: 'many', days: {} });
        await put(ENTRY_PACKS, { ...closePack(emptyPack('b1', '2021-05-1')), id: ['x'] });
      }
      for (const book of BOOKS) {
        const record = await get(DAY_SUMS, book.id);
        if (isDaySums(record, book.id)) {
          assert.deepEqual(record, await sumsFromStore(book.id), `step ${step}, ${book.id}`);
        } else {
          // What opening the book does with a record it cannot trust.
          assert.deepEqual(await rebuildDaySums(book.id), await sumsFromStore(book.id));
        }
        const stored = await getAll('entries', 'bookId', book.id);
        const packed = await packedEntries(book);
        if (packed) trusted++;
        else await rebuildEntryPacks(book.id, new Set(stored.map(periodOf)));
        assert.deepEqual(packed ?? await packedEntries(book), listed(stored), `step ${step}, ${book.id}, packs`);
        let start = await getBookStart(book.id, '2021-01-01');
        if (start.expectedPacked) trustedExpected++;
        else {
          await rebuildExpectedPack(book.id);
          start = await getBookStart(book.id, '2021-01-01');
          assert.ok(start.expectedPacked, `step ${step}, ${book.id}, expected pack made afresh`);
        }
        assert.deepEqual(listed(start.expected), listed(stored.filter((e) => e.status === 'expected')), `step ${step}, ${book.id}, expected`);
      }
    }
    assert.ok(held.size > 20, 'the book did not stay nearly empty');
    assert.ok(trusted > 150 && trustedExpected > 150, 'the packs were mostly kept in step, not made afresh');
  });
});

/**
 * Entries as the lists keep them: without the store's own `updatedAt`.
 * @param {any[]} entries
 */
function unstamped(entries) {
  return entries.map((entry) => {
    const { updatedAt, ...kept } = recordOf(entry);
    return kept;
  });
}

/** Entries as the lists keep them, in the lists' order. @param {any[]} entries */
function listed(entries) {
  return unstamped(entries).sort(byDate);
}

/**
 * A day's figures with the entries in them as the lists keep them.
 * @param {string} day
 * @param {any[]} entries
 * @param {any} [sums]
 */
function figuresOf(day, entries, sums) {
  const figures = dayFigures(day, BOOKS[0], entries, sums);
  return { ...figures, list: unstamped(figures.list) };
}

describe('opening a book in two steps', () => {
  freshDatabase();
  afterEach(() => {
    S.partial = null;
  });

  async function bigBook(random) {
    const entries = Array.from({ length: 300 }, () => someEntry(random, 'b1'));
    const today = entries.find((e) => e.status !== 'expected').date;
    await putMany('entries', entries);
    await rebuildDaySums('b1');
    return today;
  }

  test('the first view draws from the sums with the figures of the whole book, and the whole book follows', async () => {
    const random = randomSource(3);
    const day = await bigBook(random);
    const whole = splitEntries(await getAll('entries', 'bookId', 'b1'));

    openReadBook(await readBookStart(BOOKS[0], day));
    assert.ok(S.partial, 'the rest is still being read');
    assert.deepEqual(figuresOf(day, S.entries, bookSums()), figuresOf(day, whole.entries));
    assert.equal(paidCount(), whole.entries.length);
    assert.deepEqual(plain(S.expected), unstamped(whole.expected), 'from the expected pack');

    await bookLoaded();
    assert.equal(S.partial, null);
    assert.deepEqual(plain(S.entries), unstamped(whole.entries));
  });

  test('entries saved, edited and deleted while the rest loads are in the full lists once, and the figures stay right', async () => {
    const random = randomSource(5);
    const day = await bigBook(random);
    const opened = await readBookStart(BOOKS[0], day);
    // Saved after the first reads and before the full read: that read sees it too.
    const early = { ...someEntry(random, 'b1'), date: day, status: 'paid' };
    await put('entries', early);
    openReadBook(opened);
    placeInBook(early, null);
    const shown = S.entries[0];

    const added = { ...someEntry(random, 'b1'), date: day, status: 'paid' };
    await put('entries', added);
    placeInBook(added, null);
    const edited = { ...shown, amount: shown.amount + 700 };
    await put('entries', edited);
    placeInBook(edited, shown);
    const other = { ...someEntry(random, 'b1'), date: day, status: 'paid' };
    await put('entries', other);
    placeInBook(other, null);
    await delMany('entries', [other.id]);
    takeFromBook(other.id, other);

    const expectedLists = splitEntries(await getAll('entries', 'bookId', 'b1'));
    assert.deepEqual(figuresOf(day, S.entries, bookSums()), figuresOf(day, expectedLists.entries));
    await bookLoaded();
    assert.deepEqual(S.entries.map((e) => e.id), expectedLists.entries.map((e) => e.id));
    for (const once of [early, added]) assert.equal(S.entries.filter((e) => e.id === once.id).length, 1);
    assert.deepEqual(await get(DAY_SUMS, 'b1'), await sumsFromStore('b1'));

    // Once the lists are whole, their own sums follow every change put through.
    bookSums();
    placeInBook({ ...someEntry(random, 'b1'), date: day, status: 'paid' }, null);
    const before = S.entries[5];
    placeInBook({ ...recordOf(before), date: '2020-06-01', amount: before.amount + 1 }, before);
    takeFromBook(added.id, added);
    placeInBook({ ...recordOf(S.entries[9]), status: 'expected' }, S.entries[9]);
    for (const when of [day, '2020-06-01', '2020-06-02', '2030-01-01']) {
      assert.deepEqual(figuresOf(when, S.entries, bookSums()), figuresOf(when, S.entries), when);
    }
    for (const month of ['2020-06', day.slice(0, 7), '2030-01']) {
      assert.deepEqual(monthFigures(month, BOOKS[0], S.entries, bookSums()), monthFigures(month, BOOKS[0], S.entries), month);
    }
  });

  test('another day is read on demand, and a book without sound sums is read whole and gets them', async () => {
    const random = randomSource(9);
    const day = await bigBook(random);
    const whole = splitEntries(await getAll('entries', 'bookId', 'b1'));
    openReadBook(await readBookStart(BOOKS[0], day));
    const other = whole.entries.find((e) => e.date !== day).date;
    assert.equal(dayLoaded(other), false);
    await new Promise((resolve) => setTimeout(resolve, 50));
    if (S.partial) assert.equal(dayLoaded(other), true);
    assert.deepEqual(figuresOf(other, S.entries, bookSums()), figuresOf(other, whole.entries));
    await bookLoaded();

    await put(DAY_SUMS, { bookId: 'b1', version: 1, count: 'many', days: {} });
    const opened = await readBookStart(BOOKS[0], day);
    assert.equal(opened.partial, null, 'drawn from the whole book');
    assert.deepEqual(plain(opened.entries), unstamped(whole.entries));
    openReadBook(opened);
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.deepEqual(await get(DAY_SUMS, 'b1'), await sumsFromStore('b1'));
  });

  test('after a restore the open book is read whole and its sums and packs are made afresh in the background', async () => {
    const random = randomSource(13);
    await bigBook(random);
    const incoming = Array.from({ length: 40 }, () => someEntry(random, 'b1'));
    await importAll({ entries: incoming }, { replace: true });
    assert.equal(await get(DAY_SUMS, 'b1'), undefined);
    S.book = BOOKS[0];
    await loadBook();
    assert.deepEqual(plain(S.entries), unstamped(splitEntries(incoming).entries));
    let packed = null;
    for (let tries = 0; !packed && tries < 100; tries++) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      packed = await readPackedBook(BOOKS[0]);
    }
    assert.deepEqual(await get(DAY_SUMS, 'b1'), daySumsFromEntries('b1', incoming));
    assert.deepEqual(packed && { entries: plain(packed.entries), expected: plain(packed.expected) },
      { entries: plain(S.entries), expected: plain(S.expected) });
  });

  test('after changes merged from another device the open book is read from its packs, as whole as entry by entry', async () => {
    const random = randomSource(19);
    await bigBook(random);
    const [moved, gone] = /** @type {any[]} */ (await getAll('entries', 'bookId', 'b1'));
    const arrived = Array.from({ length: 20 }, () => someEntry(random, 'b1'));
    const at = '2031-01-01T00:00:00.000Z';
    await applyRemote([
      ...arrived.map((entry) => ({ store: 'entries', id: entry.id, updatedAt: at, data: entry })),
      { store: 'entries', id: moved.id, updatedAt: at, data: { ...moved, date: someDay(random), status: 'paid' } },
      { store: 'entries', id: gone.id, updatedAt: at, deleted: true },
    ]);
    S.book = BOOKS[0];
    assert.ok(await readPackedBook(BOOKS[0]), 'the packs are trusted after the merge');
    await loadBook();
    const read = await readBook(BOOKS[0]);
    assert.deepEqual({ entries: plain(S.entries), expected: plain(S.expected) }, { entries: read.entries, expected: read.expected });
    assert.equal(S.entries.length + S.expected.length, 300 + 20 - 1);
  });
});

describe('making a book\'s packs afresh', () => {
  freshDatabase();

  test('a write between the periods of a rebuild is in the packs it makes', async () => {
    const random = randomSource(17);
    const entries = Array.from({ length: 200 }, () => someEntry(random, 'b1'));
    await putMany('entries', entries);
    const periods = [...new Set(entries.map(periodOf))].sort();
    const dayIn = (period) => entries.find((e) => periodOf(e) === period).date;
    const rebuilt = rebuildEntryPacks('b1', periods);
    // Moves an entry from the last period to the first while the rebuild
    // goes period by period, and adds one to a period it has done.
    const last = entries.find((e) => periodOf(e) === periods.at(-1));
    await put('entries', { ...last, date: dayIn(periods[0]) });
    await new Promise((resolve) => setTimeout(resolve, 5));
    await put('entries', { ...someEntry(random, 'b1'), date: dayIn(periods[1]) });
    await rebuilt;
    assert.deepEqual(await packedEntries(BOOKS[0]), listed(await getAll('entries', 'bookId', 'b1')));
  });
});

describe('a book opened with packs', () => {
  freshDatabase();
  afterEach(() => {
    S.partial = null;
  });

  test('gets its full lists from them; without them, reads the entries and makes them for the next time', async () => {
    const random = randomSource(23);
    const entries = Array.from({ length: 300 }, () => someEntry(random, 'b1'));
    await putMany('entries', entries);
    await rebuildDaySums('b1');
    // The book's packs are made as its entries are written; those of a store
    // from before them are not, so they go, as an older version left them.
    await importAll({ entries }, { replace: false });
    await rebuildDaySums('b1');
    assert.equal(await packedEntries(BOOKS[0]), null);
    const day = entries[0].date;
    const whole = splitEntries(await getAll('entries', 'bookId', 'b1'));

    openReadBook(await readBookStart(BOOKS[0], day));
    await bookLoaded();
    assert.deepEqual(plain(S.entries), listed(whole.entries));
    for (let tries = 0; tries < 50 && !(await packedEntries(BOOKS[0])); tries++) await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(await packedEntries(BOOKS[0]), listed(await getAll('entries', 'bookId', 'b1')), 'the packs were made');

    openReadBook(await readBookStart(BOOKS[0], day));
    await bookLoaded();
    assert.deepEqual(plain(S.entries), listed(whole.entries));
    assert.deepEqual(plain(S.expected), listed(whole.expected));
    assert.deepEqual(await get(ENTRY_PACKS, ['b1', periodOf(entries[0])]).then((p) => isPack(p, 'b1')), true);

    // An entry of the lists read from the packs is written back whole.
    const [first] = S.entries;
    await put('entries', first);
    assert.deepEqual(unstamped([await get('entries', first.id)]), [recordOf(first)]);
  });
});
