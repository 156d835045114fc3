import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initialState, pickBook, sortCategories, sortParties, splitEntries } from '../../web/js/state.js';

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
