import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import {
  ENTRY_PACKS, closeDB, delMany, get, getAll, importAll, openDB, put, putMany, rebuildDaySums, rebuildEntryPacks,
} from '../../web/js/db.js';
import { emptyPack, entriesFromPacks, isPack, monthOf, packsFromEntries } from '../../web/js/ledger/entry-packs.js';
import { S, byDate, readPackedBook, splitEntries } from '../../web/js/ledger/state.js';
import { bookLoaded, openReadBook, readBookStart } from '../../web/js/ledger/book-load.js';

const BOOKS = [{ id: 'b1', name: 'Home', opening: 0, createdAt: '2020-01-01T00:00:00.000Z' },
  { id: 'b2', name: 'Shop', opening: 0, createdAt: '2020-01-02T00:00:00.000Z' }];

/** A small repeatable random source. */
function randomSource(seed) {
  let state = seed;
  const next = () => (state = (state * 48271) % 2147483647) / 2147483647;
  return { below: (n) => Math.floor(next() * n), chance: (p) => next() < p };
}

let made = 0;
function someEntry(random, bookId = random.chance(0.7) ? 'b1' : 'b2') {
  made++;
  const day = new Date(Date.UTC(2021, 0, 1) + random.below(2 * 365) * 86400000).toISOString().slice(0, 10);
  const entry = {
    id: `e${made}`, bookId, createdAt: new Date(Date.UTC(2021, 0, 1) + made * 1000).toISOString(),
    type: random.chance(0.5) ? 'in' : 'out', amount: 1 + random.below(1e7), category: 'Other', mode: 'Cash',
    date: day, partyId: random.chance(0.3) ? 'p1' : null, khata: random.chance(0.3), note: random.chance(0.5) ? '' : `n${made}`,
    status: random.chance(0.15) ? 'expected' : 'paid',
  };
  if (entry.status === 'expected') entry.dueDate = day;
  return entry;
}

/** Entries as the lists keep them: without the store's own `updatedAt`, in the lists' order. */
function listed(entries) {
  return entries.map(({ updatedAt, ...kept }) => kept).sort(byDate);
}

/** What the book's packs hold, or null when they cannot be trusted. */
async function packed(bookId) {
  const lists = await readPackedBook(BOOKS.find((b) => b.id === bookId));
  return lists && [...lists.entries, ...lists.expected].sort(byDate);
}

async function storedEntries(bookId) {
  return getAll('entries', 'bookId', bookId);
}

async function repack(bookId) {
  await rebuildEntryPacks(bookId, new Set((await storedEntries(bookId)).map(monthOf)));
}

function freshDatabase() {
  beforeEach(async () => {
    await closeDB();
    await openDB(new IDBFactory());
    await putMany('books', structuredClone(BOOKS));
  });
  afterEach(() => closeDB());
}

describe('an entry pack', () => {
  const plain = someEntry(randomSource(1), 'b1');
  const cases = [
    ['a paid entry', { ...plain, status: 'paid' }, false],
    ['an expected entry with its due date', { ...plain, status: 'expected', dueDate: '2021-03-04' }, false],
    ['an entry of an older version, without a status', (({ status, ...rest }) => rest)(plain), true],
    ['an entry with a field this version does not know', { ...plain, colour: 'teal' }, true],
    ['an entry whose due date is undefined', { ...plain, dueDate: undefined }, true],
  ];
  for (const [name, entry, whole] of cases) {
    test(`keeps ${name} as it was${whole ? ', whole' : ''}`, () => {
      const stored = { ...entry, updatedAt: '2022-01-01T00:00:00.000Z' };
      const [pack] = packsFromEntries('b1', [stored]).values();
      assert.ok(isPack(structuredClone(pack), 'b1'));
      assert.equal(pack.whole.length, whole ? 1 : 0);
      const [back] = entriesFromPacks([structuredClone(pack)], 'b1');
      assert.deepEqual(back, whole ? stored : entry);
    });
  }

  const broken = {
    'of another book': { ...emptyPack('b2', '2021-01') },
    'of another version': { ...emptyPack('b1', '2021-01'), version: 0 },
    'with columns of unequal length': { ...emptyPack('b1', '2021-01'), columns: { ...emptyPack('b1', '').columns, id: ['e1'] } },
    'with a column missing': { ...emptyPack('b1', '2021-01'), columns: { id: [] } },
    'that is no record': 'pack',
  };
  for (const [name, record] of Object.entries(broken)) {
    test(`${name} is not trusted`, () => assert.equal(isPack(record, 'b1'), false));
  }
});

describe('the store keeps each book\'s packs with its entries', () => {
  freshDatabase();

  test('through random adds, edits, moves, deletes, restores and foreign packs, trusted packs always hold the book', async () => {
    const random = randomSource(11);
    const held = new Map();
    let trusted = 0;
    for (let step = 0; step < 120; step++) {
      const ids = [...held.keys()];
      const roll = random.below(20);
      if (roll < 9 || ids.length < 5) {
        const fresh = Array.from({ length: 1 + random.below(4) }, () => someEntry(random));
        await putMany('entries', fresh);
        for (const e of fresh) held.set(e.id, e);
      } else if (roll < 15) {
        // Several edits in one write, some to the same entry twice, some to another month or book.
        const edited = ids.slice(0, 1 + random.below(3)).flatMap((id) => {
          const e = { ...held.get(id) };
          if (random.chance(0.5)) e.amount = 1 + random.below(1e7);
          if (random.chance(0.4)) e.date = someEntry(random).date;
          if (random.chance(0.2)) e.bookId = e.bookId === 'b1' ? 'b2' : 'b1';
          if (random.chance(0.2)) e.note = `edited ${step}`;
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
        await importAll({ entries: incoming }, { replace });
        if (replace) held.clear();
        for (const e of incoming) held.set(e.id, e);
        assert.deepEqual(await getAll(ENTRY_PACKS), [], 'a restore drops the packs');
      } else {
        await put(ENTRY_PACKS, { ...emptyPack('b1', '2021-05'), columns: { id: ['x'] } });
      }
      for (const book of BOOKS) {
        const fromPacks = await packed(book.id);
        const whole = listed(await storedEntries(book.id));
        if (fromPacks) {
          trusted++;
          assert.deepEqual(fromPacks, whole, `step ${step}, ${book.id}`);
        } else {
          // What the next opening of the book does with packs it cannot trust.
          await repack(book.id);
          assert.deepEqual(await packed(book.id), whole, `step ${step}, ${book.id}, made afresh`);
        }
      }
    }
    assert.ok(held.size > 20, 'the book did not stay nearly empty');
    assert.ok(trusted > 150, 'the packs were mostly kept in step, not made afresh');
  });

  test('a write between the months of a rebuild is in the packs it makes', async () => {
    const random = randomSource(17);
    const entries = Array.from({ length: 200 }, () => someEntry(random, 'b1'));
    await putMany('entries', entries);
    const months = [...new Set(entries.map(monthOf))].sort();
    const rebuilt = rebuildEntryPacks('b1', months);
    // Moves the newest entry from the last month to the first while the
    // rebuild goes month by month, and adds one to a month it has done.
    const last = entries.filter((e) => monthOf(e) === months.at(-1))[0];
    await put('entries', { ...last, date: `${months[0]}-15` });
    await new Promise((resolve) => setTimeout(resolve, 5));
    await put('entries', { ...someEntry(random, 'b1'), date: `${months[1]}-02` });
    await rebuilt;
    assert.deepEqual(await packed('b1'), listed(await storedEntries('b1')));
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
    assert.equal(await packed('b1'), null);
    const day = entries[0].date;
    const whole = splitEntries(await storedEntries('b1'));

    openReadBook(await readBookStart(BOOKS[0], day));
    await bookLoaded();
    assert.deepEqual(S.entries, listed(whole.entries));
    for (let tries = 0; tries < 50 && !(await packed('b1')); tries++) await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(await packed('b1'), listed(await storedEntries('b1')), 'the packs were made');

    openReadBook(await readBookStart(BOOKS[0], day));
    await bookLoaded();
    assert.deepEqual(S.entries, listed(whole.entries));
    assert.deepEqual(S.expected, listed(whole.expected));
    assert.deepEqual(await get(ENTRY_PACKS, ['b1', monthOf(entries[0])]).then((p) => isPack(p, 'b1')), true);
  });
});
