import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entryKeeper, initialState, pickBook, sortCategories, sortParties, splitEntries } from '../../web/js/ledger/state.js';

test('the app state starts on the Day view of today with the stated defaults', () => {
  const state = initialState(new Date(2025, 2, 9, 23, 30));
  assert.equal(state.day, '2025-03-09');
  assert.equal(state.month, '2025-03');
  assert.equal(state.view, 'day');
  assert.equal(state.monthTab, 'out');
  assert.deepEqual(state.settings, { currency: '₹', theme: 'system' });
  assert.deepEqual(state.lastMode, { in: 'Cash', out: 'Cash' });
  assert.deepEqual(state.search, { q: '', type: '', cat: '', mode: '', party: '', from: '', to: '' });
  assert.equal(state.partyOpen, null);
  assert.equal(state.editing, null);
});

test('the open book is the one the setting names, else the oldest', () => {
  const books = [{ id: 'a' }, { id: 'b' }];
  const cases = [['b', 'b'], ['gone', 'a'], [undefined, 'a'], [null, 'a']];
  for (const [active, expected] of cases) assert.equal(pickBook(books, active).id, expected, String(active));
  assert.equal(pickBook([], 'a'), null);
});

test('categories sort by order, a missing order counting as 99, then by name', () => {
  const names = sortCategories([
    { name: 'Zeta' }, { name: 'Beta', order: 2 }, { name: 'alpha', order: 2 }, { name: 'Gamma', order: 100 },
    { name: 'Delta', order: 0 }, { name: 'Eta' },
  ]).map((c) => c.name);
  assert.deepEqual(names, ['Delta', 'alpha', 'Beta', 'Eta', 'Zeta', 'Gamma']);
});

test('parties sort by name in the locale order, ignoring letter case', () => {
  const names = sortParties([{ name: 'ramesh' }, { name: 'Anil' }, { name: 'Shop 10' }, { name: 'Shop 2' }])
    .map((p) => p.name);
  assert.deepEqual(names, ['Anil', 'ramesh', 'Shop 2', 'Shop 10']);
});

test('entries split into paid and expected, each by date then creation time', () => {
  const { entries, expected } = splitEntries([
    { id: 'late', date: '2025-03-02', createdAt: '2025-03-01T09:00:00.000Z' },
    { id: 'exp', date: '2025-03-01', createdAt: '2025-03-01T08:00:00.000Z', status: 'expected' },
    { id: 'second', date: '2025-03-01', createdAt: '2025-03-01T10:00:00.000Z', status: 'paid' },
    { id: 'first', date: '2025-03-01', createdAt: '2025-03-01T07:00:00.000Z' },
  ]);
  assert.deepEqual(entries.map((e) => e.id), ['first', 'second', 'late']);
  assert.deepEqual(expected.map((e) => e.id), ['exp']);
});

test('loading opens the book the setting names, else the oldest, with only that book\'s lists', async () => {
  const db = await import('../../web/js/db.js');
  const { S, loadAll } = await import('../../web/js/ledger/state.js');
  try {
    await db.seedIfEmpty();
    await db.putMany('books', [
      { id: 'old', name: 'Shop', opening: 0, createdAt: '2020-01-01T00:00:00.000Z' },
      { id: 'new', name: 'Home', opening: 0, createdAt: '2030-01-01T00:00:00.000Z' },
    ]);
    await db.putMany('entries', [
      { id: 'e1', bookId: 'old', type: 'in', amount: 100, date: '2025-01-02', createdAt: '2025-01-02T00:00:00.000Z' },
      { id: 'e2', bookId: 'old', type: 'out', amount: 100, date: '2025-01-09', createdAt: '2025-01-01T00:00:00.000Z', status: 'expected' },
      { id: 'e3', bookId: 'new', type: 'in', amount: 100, date: '2025-01-01', createdAt: '2025-01-01T00:00:00.000Z' },
    ]);
    await db.putMany('parties', [
      { id: 'p1', bookId: 'old', name: 'ravi' }, { id: 'p2', bookId: 'old', name: 'Anu' }, { id: 'p3', bookId: 'new', name: 'Zed' },
    ]);
    const cases = [['new', 'new', ['e3'], [], ['Zed']], ['gone', 'old', ['e1'], ['e2'], ['Anu', 'ravi']]];
    for (const [active, open, paid, expected, parties] of cases) {
      await db.setSetting('activeBookId', active);
      await loadAll();
      assert.deepEqual(S.books.map((b) => b.id), ['old', 'book-personal', 'new']);
      assert.equal(S.book.id, open, active);
      assert.deepEqual(S.entries.map((e) => e.id), paid, active);
      assert.deepEqual(S.expected.map((e) => e.id), expected, active);
      assert.deepEqual(S.parties.map((p) => p.name), parties, active);
      assert.equal(S.categories.length, 12);
    }
    assert.equal(await db.getSetting('activeBookId'), 'gone');
  } finally {
    await db.closeDB();
    await new Promise((done) => { indexedDB.deleteDatabase('quillfen').onsuccess = done; });
  }
});

test('entries read from the store are kept with every field but the store stamp, unknown shapes whole', () => {
  const base = { id: 'e1', bookId: 'b1', createdAt: '2025-03-09T10:00:00.000Z', type: 'in', amount: 150, category: 'Sales',
    mode: 'Cash', date: '2025-03-09', partyId: 'p1', khata: true, note: 'first' };
  const stamp = { updatedAt: '2025-03-10T00:00:00.000Z' };
  const cases = [
    ['paid', { ...base, status: 'paid', ...stamp }, { ...base, status: 'paid' }],
    ['no status, from an older version', { ...base, ...stamp }, { ...base }],
    ['paid after being expected', { ...base, status: 'paid', dueDate: '2025-03-01', ...stamp }, { ...base, status: 'paid', dueDate: '2025-03-01' }],
    ['a note that is not text', { ...base, note: null, ...stamp }, { ...base, note: null }],
    ['a field this version does not know', { ...base, tag: 'x', ...stamp }, { ...base, tag: 'x', ...stamp }],
  ];
  const keep = entryKeeper();
  const kept = keep(cases.map(([, record]) => structuredClone(record)));
  cases.forEach(([name, , expected], i) => assert.deepEqual(kept[i], expected, name));
});
