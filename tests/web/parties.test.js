import { test } from 'node:test';
import assert from 'node:assert/strict';
import { partyBalances } from '../../web/js/ledger/figures.js';
import {
  ANOTHER_PARTY, addTarget, balanceLabel, balanceWord, deleteText, entriesLeftBy, listRows, partyLists, renameTarget,
  rowWindow,
} from '../../web/js/views/parties-rules.js';

let clock = 0;
function entry(date, type, amount, extra = {}) {
  clock += 1;
  return { id: `e${clock}`, bookId: 'b1', date, type, amount, category: 'Other', mode: 'Cash', note: '', partyId: null,
    khata: false, status: 'paid', createdAt: `2025-01-01T00:00:00.${String(clock).padStart(3, '0')}Z`, ...extra };
}

const party = (id, name) => ({ id, bookId: 'b1', name, createdAt: '2025-01-01T00:00:00.000Z' });

test('the list orders parties by the size of their balance either way, ties and settled ones by name', () => {
  const parties = [party('z', 'zeenat'), party('a', 'Anil'), party('m', 'Mohan'), party('b', 'bala'), party('s', 'Suresh'),
    party('k', 'Kiran')];
  const paid = [
    // Gave 500, got 200 back: 300 to get.
    entry('2025-03-01', 'out', 500, { partyId: 'k', khata: true }),
    entry('2025-03-02', 'in', 200, { partyId: 'k', khata: true }),
    // +400 and −400 tie, so name order decides, ignoring case.
    entry('2025-03-02', 'out', 400, { partyId: 'z', khata: true }),
    entry('2025-03-02', 'in', 400, { partyId: 'b', khata: true }),
    // Off the khata, or still expected: no balance, so settled.
    entry('2025-03-03', 'out', 9000, { partyId: 'm', khata: false }),
    // The largest balance, a debt of the user.
    entry('2025-03-04', 'in', 750, { partyId: 's', khata: true }),
  ];
  const rows = listRows(parties, partyBalances(parties, paid));
  assert.deepEqual(rows.map((r) => [r.party.name, r.balance]),
    [['Suresh', -750], ['bala', -400], ['zeenat', 400], ['Kiran', 300], ['Anil', 0], ['Mohan', 0]]);
  assert.deepEqual(rows.map((r) => balanceWord(r.balance).word),
    ['you will give', 'you will give', 'you will get', 'you will get', 'Settled', 'Settled']);
  assert.deepEqual(rows.map((r) => balanceLabel(r.party.name, r.balance)),
    ['You will pay Suresh', 'You will pay bala', 'zeenat will pay you', 'Kiran will pay you', 'All settled', 'All settled']);
});

test('a party page lists all its paid entries newest first, khata or not, and its expected ones in order', () => {
  const a = entry('2025-03-01', 'out', 100, { partyId: 'p', khata: true });
  const b = entry('2025-03-05', 'in', 50, { partyId: 'p', khata: false });
  const c = entry('2025-03-05', 'out', 70, { partyId: 'p', khata: true });
  const other = entry('2025-03-06', 'out', 1, { partyId: 'q', khata: true });
  const due1 = entry('2025-04-01', 'in', 10, { partyId: 'p', status: 'expected' });
  const due2 = entry('2025-04-02', 'in', 20, { partyId: 'p', status: 'expected' });
  const lists = partyLists('p', [a, b, c, other], [due1, entry('2025-04-01', 'in', 5, { partyId: 'q' }), due2]);
  assert.deepEqual(lists.paid.map((e) => e.id), [c.id, b.id, a.id]);
  assert.deepEqual(lists.expected.map((e) => e.id), [due1.id, due2.id]);
  assert.equal(partyBalances([party('p', 'P')], [a, b, c]).get('p'), 170, 'the unticked entry leaves the balance');
});

test('adding a name: blank does nothing, a name the book has in any case or spacing opens it, else a new name', () => {
  const parties = [party('p1', 'Corner Shop'), party('p2', 'Ravi')];
  const cases = [
    ['', null],
    ['   \t ', null],
    ['corner   shop ', { party: parties[0] }],
    ['  RAVI', { party: parties[1] }],
    ['  Ravi   Kumar ', { name: 'Ravi Kumar' }],
    ['x'.repeat(70), { name: 'x'.repeat(60) }],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(addTarget(parties, typed), expected, JSON.stringify(typed));
});

test('renaming refuses another party\'s name in any case and allows the party\'s own in another case', () => {
  const parties = [party('p1', 'Corner Shop'), party('p2', 'Ravi')];
  const cases = [
    ['', null],
    ['  ', null],
    ['ravi', { error: ANOTHER_PARTY }],
    [' RAVI ', { error: ANOTHER_PARTY }],
    ['CORNER  shop', { name: 'CORNER shop' }],
    ['Ravi Stores', { name: 'Ravi Stores' }],
  ];
  for (const [typed, expected] of cases) assert.deepEqual(renameTarget(parties, 'p1', typed), expected, typed);
  assert.equal(ANOTHER_PARTY, 'Another party has that name.');
});

test('deleting counts the paid and expected entries and leaves them without party and off the khata', () => {
  assert.equal(deleteText(0), 'This party has no entries.');
  assert.equal(deleteText(1), 'Their 1 entry stays in your ledger without a party name.');
  assert.equal(deleteText(3), 'Their 3 entries stay in your ledger without a party name.');
  const paid = [entry('2025-03-01', 'out', 100, { partyId: 'p', khata: true, note: 'kept' }),
    entry('2025-03-02', 'out', 100, { partyId: 'q', khata: true })];
  const expected = [entry('2025-04-01', 'in', 10, { partyId: 'p', khata: true, status: 'expected' })];
  const left = entriesLeftBy('p', paid, expected);
  assert.deepEqual(left.map((e) => [e.id, e.partyId, e.khata, e.note ?? '', e.status]),
    [[paid[0].id, null, false, 'kept', 'paid'], [expected[0].id, null, false, '', 'expected']]);
  assert.equal(paid[0].partyId, 'p', 'the lists of the app state are not changed before the write');
});

test('a long list draws the rows within a window height of what shows', () => {
  const at = (top, count = 3000) => rowWindow({ top, height: 800, pitch: 68, count, spare: 800 });
  // At the top of the page the list starts 300 px down: rows that begin within
  // 1,300 px of its top; the 20th begins at 1,292 px.
  assert.deepEqual(at(300), { first: 0, end: 20 });
  // Scrolled 68,000 px into the list: a window's height above and below.
  assert.deepEqual(at(-68000), { first: 988, end: 1024 });
  // Past the end, or a short list: never beyond the last row.
  assert.deepEqual(at(-300000), { first: 3000, end: 3000 });
  assert.deepEqual(at(-1000, 10), { first: 2, end: 10 });
  assert.deepEqual(at(0, 0), { first: 0, end: 0 });
});
