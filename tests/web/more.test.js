import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { bookDeleteText, kindLabel, renamedEntries, shownTheme, wipeText } from '../../web/js/views/more-rules.js';
import { readCategoryName } from '../../web/js/views/categories.js';

const entry = (id, bookId, category, status = 'paid') => ({
  id, bookId, category, status, type: 'out', amount: 100, date: '2025-03-14', createdAt: '2025-03-14T10:00:00.000Z',
  mode: 'Cash', partyId: null, khata: false, note: '', extra: { kept: true },
});

test('a category rename rewrites exactly the entries carrying the old name, in every book, expected ones too', () => {
  const entries = [
    entry('a', 'book-personal', 'Food'),
    entry('b', 'shop', 'Food', 'expected'),
    entry('c', 'shop', 'food'),
    entry('d', 'shop', 'Food '),
    entry('e', 'book-personal', 'Travel'),
  ];
  const before = structuredClone(entries);
  const changed = renamedEntries(entries, 'Food', 'Meals');
  assert.deepEqual(changed.map((e) => [e.id, e.bookId, e.status, e.category]),
    [['a', 'book-personal', 'paid', 'Meals'], ['b', 'shop', 'expected', 'Meals']]);
  // Every other field travels along, and the lists in memory stay as they were until stored.
  assert.deepEqual(changed[1], { ...before[1], category: 'Meals' });
  assert.deepEqual(entries, before);
});

test('a rename of letter case only still rewrites; no change, or a category without a name, rewrites nothing', () => {
  const entries = [entry('a', 'b1', 'Food'), { ...entry('x', 'b1', ''), category: undefined }];
  const cases = [
    ['Food', 'FOOD', ['a']],
    ['Food', 'Food', []],
    [undefined, 'Meals', []],
    ['', 'Meals', []],
  ];
  for (const [from, to, ids] of cases) {
    assert.deepEqual(renamedEntries(entries, from, to).map((e) => e.id), ids, `${from} → ${to}`);
  }
});

test('an edited category may keep its own name in other case but not take another one\'s', () => {
  const categories = [{ id: 'cat-food', name: 'Food', kind: 'out' }, { id: 'cat-rent', name: 'Rent', kind: 'both' }];
  const cases = [
    ['FOOD', 'cat-food', { name: 'FOOD' }],
    [' rent ', 'cat-food', { error: '"Rent" already exists.' }],
    ['Meals  and   tea', 'cat-food', { name: 'Meals and tea' }],
    ['\t\n ', 'cat-food', { error: 'A category needs a name.' }],
    ['Food', null, { error: '"Food" already exists.' }],
  ];
  for (const [typed, ownId, result] of cases) {
    assert.deepEqual(readCategoryName(typed, categories, ownId), result, `${typed} as ${ownId}`);
  }
});

test('the delete questions count the entries and say what to do first', () => {
  assert.equal(bookDeleteText(1),
    'This deletes the book and its 1 entry from this device. Download a backup first if you may need them.');
  assert.equal(bookDeleteText(0),
    'This deletes the book and its 0 entries from this device. Download a backup first if you may need them.');
  assert.equal(wipeText(false), 'Every book, entry, party and setting on this device is removed. This cannot be undone.'
    + ' Download a backup first if you may need it.');
  assert.match(wipeText(true), /undone\. You will be signed out; your online copy stays in your account \(use Delete account to remove it\)\.$/);
});

test('chips name the kind, and a theme that is not light or dark shows as System', () => {
  assert.deepEqual(['both', 'in', 'out'].map(kindLabel), ['in/out', 'in', 'out']);
  assert.deepEqual(['dark', 'light', 'system', undefined, 'sepia'].map(shownTheme), ['dark', 'light', 'system', 'system', 'system']);
});
