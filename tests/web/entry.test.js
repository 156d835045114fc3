import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_AMOUNT, checkEntryInput, cleanName, detailLine, findPartyByName, savedMessage } from '../../web/js/views/entry-rules.js';
import { insertionIndex, placeInto, takeOut } from '../../web/js/ledger/lists.js';
import { backupDue } from '../../web/js/views/day-rules.js';
import { readCategoryName } from '../../web/js/views/categories.js';

const ok = { amountText: '100', category: 'Food', date: '2025-03-14' };

test('saving refuses bad input with the first failing check, in order', () => {
  const cases = [
    [{ amountText: '' }, 'Enter an amount more than 0.', 'amount'],
    [{ amountText: '0' }, 'Enter an amount more than 0.', 'amount'],
    [{ amountText: '-5' }, 'Enter an amount more than 0.', 'amount'],
    [{ amountText: 'abc' }, 'Enter an amount more than 0.', 'amount'],
    [{ amountText: '100000000000.01' }, 'That amount is too large.', 'amount'],
    // Sums beyond exact paise are too large too, not "not a number".
    [{ amountText: '100000000000000' }, 'That amount is too large.', 'amount'],
    [{ amountText: '99999999*99999999' }, 'That amount is too large.', 'amount'],
    [{ amountText: '1/0' }, 'That amount is too large.', 'amount'],
    [{ amountText: '-100000000000000' }, 'Enter an amount more than 0.', 'amount'],
    [{ amountText: '0/0' }, 'Enter an amount more than 0.', 'amount'],
    [{ amountText: '0', category: '' }, 'Enter an amount more than 0.', 'amount'],
    [{ category: '' }, 'Pick a category.', null],
    [{ category: '', date: '' }, 'Pick a category.', null],
    [{ date: '' }, 'Pick a date.', 'date'],
    [{ date: '14-03-2025' }, 'Pick a date.', 'date'],
    [{ date: '2025-3-14' }, 'Pick a date.', 'date'],
    // A two-digit year typed into the date field, and days no calendar has.
    [{ date: '0024-03-09' }, 'Pick a date.', 'date'],
    [{ date: '1899-12-31' }, 'Pick a date.', 'date'],
    [{ date: '2025-02-29' }, 'Pick a date.', 'date'],
  ];
  for (const [change, error, field] of cases) {
    assert.deepEqual(checkEntryInput({ ...ok, ...change }), { error, field }, JSON.stringify(change));
  }
});

test('sums and the largest amount are accepted as whole paise', () => {
  const cases = [
    ['120+45*2', 21000],
    ['100000000000', MAX_AMOUNT],
    ['1,250.50', 125050],
    ['0.01', 1],
  ];
  for (const [amountText, amount] of cases) assert.deepEqual(checkEntryInput({ ...ok, amountText }), { amount }, amountText);
});

test('a party typed in other case and spacing finds the existing party', () => {
  const parties = [{ id: 'p1', name: 'Ramesh Kumar' }, { id: 'p2', name: 'Shop' }];
  const typed = cleanName('  rAMESH    kumar  ', 60);
  assert.equal(typed, 'rAMESH kumar');
  assert.equal(findPartyByName(parties, typed)?.id, 'p1');
  assert.equal(findPartyByName(parties, 'Ramesh'), null);
  assert.equal(cleanName(`${'a'.repeat(59)} b`, 60), 'a'.repeat(59), 'a cut leaves no space at the end');
  // An emoji is one character to the person typing it; a cut never halves it.
  const cut = cleanName(`${'a'.repeat(58)}😀😀`, 59);
  assert.equal(cut, `${'a'.repeat(58)}😀`);
  assert.ok(cut.isWellFormed(), 'no lone surrogate');
});

const entry = (id, date, createdAt, status = 'paid') => ({ id, date, createdAt, status, type: 'out', amount: 100 });

test('a saved entry goes into its place by date, then time of making, after equals', () => {
  const list = [
    entry('a', '2025-01-01', 't1'),
    entry('b', '2025-01-02', 't1'),
    entry('c', '2025-01-02', 't3'),
    entry('d', '2025-01-04', 't0'),
  ];
  const cases = [
    [entry('x', '2024-12-31', 't9'), 0],
    [entry('x', '2025-01-02', 't2'), 2],
    [entry('x', '2025-01-02', 't3'), 3],
    [entry('x', '2025-01-03', 't0'), 3],
    [entry('x', '2025-02-01', 't0'), 4],
  ];
  for (const [e, at] of cases) assert.equal(insertionIndex(list, e), at, `${e.date} ${e.createdAt}`);
});

test('placing an entry replaces its old copy and moves it between the paid and expected lists', () => {
  const lists = {
    entries: [entry('a', '2025-01-01', 't1'), entry('b', '2025-01-05', 't1')],
    expected: [entry('c', '2025-01-03', 't1', 'expected')],
  };
  placeInto(lists, { ...lists.expected[0], status: 'paid', date: '2025-01-04' });
  placeInto(lists, { ...lists.entries[0], date: '2025-01-09' });
  placeInto(lists, entry('n', '2025-01-02', 't2', 'expected'));
  assert.deepEqual(lists.entries.map((e) => `${e.id}${e.date.slice(-2)}`), ['c04', 'b05', 'a09']);
  assert.deepEqual(lists.expected.map((e) => e.id), ['n']);
});

test('the old copy is taken out where it stood, or wherever it is when it has moved meanwhile', () => {
  const make = () => ({
    entries: [entry('a', '2025-01-01', 't1'), entry('b', '2025-01-02', 't1'), entry('c', '2025-01-02', 't1')],
    expected: [entry('d', '2025-01-03', 't1', 'expected')],
  });
  const cases = [
    ['the copy the lists hold', (l) => l.entries[2], ['a', 'b', 'c9']],
    ['a copy whose date changed meanwhile', (l) => ({ ...l.entries[2], date: '2024-12-01' }), ['a', 'b', 'c9']],
    ['no copy known', () => undefined, ['a', 'b', 'c9']],
  ];
  for (const [name, previous, want] of cases) {
    const lists = make();
    placeInto(lists, { ...lists.entries[2], id: 'c', date: '2025-01-09' }, previous(lists));
    assert.deepEqual(lists.entries.map((e) => e.id + (e.date === '2025-01-09' ? '9' : '')), want, name);
  }
  const lists = make();
  takeOut(lists, 'd', lists.expected[0]);
  takeOut(lists, 'b', { ...lists.entries[1] });
  assert.deepEqual([lists.entries.map((e) => e.id), lists.expected], [['a', 'c'], []]);
});

test('the save toast says what was saved, the day only when it is not today', () => {
  const today = '2025-03-14';
  const cases = [
    [{ type: 'in', amount: 21000, category: 'Sales', date: today, status: 'paid' }, false, 'Saved: +₹210 · Sales'],
    [{ type: 'out', amount: 5050, category: 'Food', date: '2025-03-10', status: 'paid' }, true, 'Updated: −₹50.50 · Food · 10-03-2025'],
    [{ type: 'in', amount: 100000, category: 'Sales', date: '2025-03-21', status: 'expected' }, false,
      'Expected: to get ₹1,000 · due 21-03-2025. Not in your balance yet.'],
  ];
  for (const [e, editing, text] of cases) assert.equal(savedMessage(e, editing, today), text);
});

test('the backup banner asks from 15 paid entries until a snooze or a backup within 14 days', () => {
  const today = '2025-03-15';
  const base = { signedIn: false, paidCount: 15, today };
  const cases = [
    [{}, true],
    [{ paidCount: 14 }, false],
    [{ signedIn: true }, false],
    [{ backupSnooze: '2025-03-16' }, false],
    [{ backupSnooze: '2025-03-15' }, true],
    [{ lastBackup: '2025-03-01' }, false],
    [{ lastBackup: '2025-02-28' }, true],
  ];
  for (const [change, due] of cases) assert.equal(backupDue({ ...base, ...change }), due, JSON.stringify(change));
});

test('a new category needs a name not used by another category in any case', () => {
  const categories = [{ id: 'cat-food', name: 'Food' }];
  const cases = [
    ['   ', { error: 'A category needs a name.' }],
    ['  fOOD ', { error: '"Food" already exists.' }],
    ['  Tea   and  snacks ', { name: 'Tea and snacks' }],
    ['x'.repeat(40), { name: 'x'.repeat(30) }],
  ];
  for (const [typed, result] of cases) assert.deepEqual(readCategoryName(typed, categories), result, typed);
});

test('a row detail line leaves out empty parts and is a no-break space when all are empty', () => {
  const cases = [
    [['14-03-2025', 'UPI', 'Ravi', 'lunch'], '14-03-2025 · UPI · Ravi · lunch'],
    [['', 'Cash', undefined, ''], 'Cash'],
    [['', null, undefined, ''], '\u00a0'],
  ];
  for (const [parts, want] of cases) assert.equal(detailLine(parts), want);
});
