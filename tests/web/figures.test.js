import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  signed, openingFor, totals, dayFigures, monthFigures, partyBalances, partyTotals, partiesByBalance,
  settlement, expTotals, dueState, expectedCards, groupExpected, catBreakdown, perDay, activeDays,
  catsFor, searchAmount, searchResults, searchTotals, partyName, bookName, plural,
} from '../../web/js/ledger/figures.js';
import { addDays } from '../../web/js/util.js';

let clock = 0;
/** An entry with just enough fields; createdAt follows the order of making. */
function entry(date, type, amount, more = {}) {
  clock += 1;
  return { id: `e${clock}`, date, type, amount, category: 'Food', mode: 'Cash', note: '', partyId: null,
    khata: false, status: 'paid', createdAt: `2025-01-01T00:00:00.${String(clock).padStart(3, '0')}Z`, ...more };
}

const book = { id: 'b1', name: 'Shop', opening: -1000 };
const ledger = [
  entry('2025-02-28', 'in', 5000),
  entry('2025-03-01', 'out', 300),
  entry('2025-03-01', 'in', 700),
  entry('2025-03-15', 'out', 2000),
  entry('2025-04-02', 'in', 100),
];

test('an opening counts the book opening and every earlier entry, never the day itself', () => {
  const cases = [
    ['2025-01-01', book, -1000],
    ['2025-02-28', book, -1000],
    ['2025-03-01', book, 4000],
    ['2025-03-02', book, 4400],
    ['2025-04-01', book, 2400],
    ['2026-01-01', book, 2500],
    ['2025-03-02', { id: 'b2', name: 'Old' }, 5400],
    ['2025-03-02', { id: 'b3', name: 'Null', opening: null }, 5400],
    ['2025-03-02', null, 5400],
  ];
  for (const [date, b, want] of cases) assert.equal(openingFor(date, b, ledger), want, `${date} ${b?.name}`);
});

test('a day closes where the next day opens, and a month where the next month opens', () => {
  for (const day of ['2025-02-27', '2025-02-28', '2025-03-01', '2025-03-15', '2025-03-31']) {
    assert.equal(dayFigures(day, book, ledger).closing, openingFor(addDays(day, 1), book, ledger), day);
  }
  const march = monthFigures('2025-03', book, ledger);
  assert.deepEqual({ opening: march.opening, tin: march.tin, tout: march.tout, closing: march.closing },
    { opening: 4000, tin: 700, tout: 2300, closing: 2400 });
  assert.equal(march.opening, dayFigures('2025-03-01', book, ledger).opening);
  assert.equal(march.closing, monthFigures('2025-04', book, ledger).opening);
  assert.equal(monthFigures('2025-02', book, ledger).opening, -1000, 'a negative opening carries through');
});

test('totals split money in from everything else, and signed follows the type', () => {
  assert.deepEqual(totals(ledger), { tin: 5800, tout: 2300 });
  assert.deepEqual(totals([]), { tin: 0, tout: 0 });
  assert.deepEqual(ledger.slice(0, 2).map(signed), [5000, -300]);
});

test('an expected entry counts in no balance until it is paid, then from its paid date', () => {
  const shop = { id: 'p1', name: 'Ravi', bookId: 'b1' };
  const due = entry('2025-03-10', 'in', 900, { status: 'expected', partyId: 'p1', khata: true });
  const withExpected = [...ledger.slice(0, 3), due, ...ledger.slice(3)];
  // Expected entries are held apart from the paid ones; even in a mixed list they stay out of these.
  assert.equal(partyBalances([shop], withExpected).get('p1'), 0);
  assert.deepEqual(searchResults({ q: '900', type: '', cat: '', mode: '', party: '', from: '', to: '' }, withExpected, [shop]), []);
  const paid = [...ledger, { ...due, status: 'paid', date: '2025-04-05' }];
  assert.equal(openingFor('2025-04-05', book, paid), 2500);
  assert.equal(openingFor('2025-04-06', book, paid), 3400);
  assert.equal(partyBalances([shop], paid).get('p1'), -900);
});

test('party balances count only khata entries of parties of the book', () => {
  const ravi = { id: 'p1', name: 'Ravi' };
  const asha = { id: 'p2', name: 'asha' };
  const meena = { id: 'p3', name: 'Meena' };
  const list = [
    entry('2025-03-01', 'out', 500, { partyId: 'p1', khata: true }),
    entry('2025-03-02', 'in', 200, { partyId: 'p1', khata: true }),
    entry('2025-03-02', 'in', 300, { partyId: 'p2', khata: true }),
    entry('2025-03-03', 'out', 999, { partyId: 'p2', khata: false }),
    entry('2025-03-03', 'out', 999, { partyId: 'gone', khata: true }),
    entry('2025-03-04', 'out', 999, { partyId: null, khata: true }),
  ];
  const balances = partyBalances([ravi, asha, meena], list);
  assert.deepEqual([...balances], [['p1', 300], ['p2', -300], ['p3', 0]]);
  assert.deepEqual(partyTotals(balances), { get: 300, give: 300 });
  assert.deepEqual(partiesByBalance([meena, ravi, asha], balances).map((p) => p.name), ['asha', 'Ravi', 'Meena']);
  assert.equal(partyName('p2', [ravi, asha]), 'asha', 'a non-khata entry still names its party');
  assert.deepEqual(settlement(300), { type: 'in', amount: 300, category: 'Settlement', khata: true });
  assert.deepEqual(settlement(-300), { type: 'out', amount: 300, category: 'Settlement', khata: true });
  assert.equal(settlement(0), null);
});

test('expected entries are due by date against today and grouped in due order', () => {
  const today = '2025-03-10';
  const list = [
    entry('2025-03-01', 'in', 100, { status: 'expected' }),
    entry('2025-03-10', 'out', 200, { status: 'expected' }),
    entry('2025-03-10', 'in', 300, { status: 'expected' }),
    entry('2025-04-01', 'in', 400, { status: 'expected' }),
  ];
  assert.deepEqual(list.map((e) => dueState(e, today)), ['overdue', 'today', 'today', 'coming']);
  assert.deepEqual(expTotals(list), { get: 800, pay: 200 });
  assert.deepEqual(expectedCards(list, today), { in: { count: 3, sum: 800, due: 2 }, out: { count: 1, sum: 200, due: 1 } });
  assert.deepEqual(groupExpected(list, today).map((g) => [g.label, g.count, g.entries.map((e) => e.amount)]),
    [['Overdue', 1, [100]], ['Due today', 2, [200, 300]], ['Coming up', 1, [400]]]);
  assert.deepEqual(groupExpected(list.slice(3), today).map((g) => g.label), ['Coming up']);
});

test('category rows: largest first, ties in order of first use, shares rounded halves up', () => {
  const cases = [
    {
      name: 'ties keep the category used earliest first',
      list: [entry('2025-03-01', 'out', 100, { category: 'Rent' }), entry('2025-03-02', 'out', 100, { category: 'Food' }),
        entry('2025-03-03', 'out', 200, { category: 'Travel' }), entry('2025-03-03', 'in', 900, { category: 'Sales' })],
      type: 'out',
      want: [['Travel', 200, 50, 50], ['Rent', 100, 25, 25], ['Food', 100, 25, 25]],
    },
    {
      name: 'a share below half a percent shows 0 with a 1 percent bar; exactly a half rounds up',
      list: [entry('2025-03-01', 'in', 995, { category: 'Sales' }), entry('2025-03-01', 'in', 4, { category: 'Tips' }),
        entry('2025-03-02', 'in', 1, { category: 'Gone' })],
      type: 'in',
      want: [['Sales', 995, 100, 100], ['Tips', 4, 0, 1], ['Gone', 1, 0, 1]],
    },
    {
      name: 'half of a percent rounds up',
      list: [entry('2025-03-01', 'out', 199, { category: 'Rent' }), entry('2025-03-01', 'out', 1, { category: 'Tea' })],
      type: 'out',
      want: [['Rent', 199, 100, 100], ['Tea', 1, 1, 1]],
    },
    { name: 'no entries, no rows', list: [], type: 'in', want: [] },
  ];
  for (const c of cases) {
    assert.deepEqual(catBreakdown(c.list, c.type).map((r) => [r.name, r.total, r.pct, r.bar]), c.want, c.name);
  }
});

test('the month chart scales the busiest day to 54 units and places the bars', () => {
  const list = [
    entry('2025-04-01', 'in', 1000),
    entry('2025-04-01', 'out', 250),
    entry('2025-04-03', 'out', 500),
    entry('2025-04-30', 'in', 10),
    entry('2025-05-01', 'in', 99999),
  ];
  const chart = perDay('2025-04', list);
  assert.equal(chart.days.length, 30);
  assert.deepEqual([chart.max, chart.width, chart.height, chart.base], [1000, 360, 120, 60]);
  const [first, , third] = chart.days;
  assert.deepEqual([first.in, first.out, first.n, first.inH, first.outH], [1000, 250, 2, 54, 14]);
  assert.deepEqual(first.inBar, { x: 2, y: 6, w: 8, h: 54 });
  assert.deepEqual(first.outBar, { x: 2, y: 60, w: 8, h: 14 });
  assert.deepEqual(third.hit, { x: 24, y: 0, w: 12, h: 120 });
  assert.equal(third.inBar, null, 'a bar of no height is not drawn');
  assert.equal(chart.days[29].inH, 1, '10 of 1000 is 0.54 units, rounded to 1');
  assert.deepEqual(activeDays(chart).map((d) => d.date), ['2025-04-30', '2025-04-03', '2025-04-01']);

  const empty = perDay('2024-02', list);
  assert.equal(empty.days.length, 29);
  assert.equal(empty.max, 1);
  assert.ok(empty.days.every((d) => !d.inBar && !d.outBar));
  assert.deepEqual(activeDays(empty), []);
});

test('a date whose day is not in its month stays out of the chart but in the month totals', () => {
  const list = [
    entry('2025-04-00', 'in', 700),
    entry('2025-04-02', 'in', 100),
    entry('2025-04-31', 'out', 300),
    entry('2025-04-9x', 'out', 300),
  ];
  const chart = perDay('2025-04', list);
  assert.equal(chart.days.length, 30);
  assert.ok(chart.days.every((d) => Number.isFinite(d.inH) && Number.isFinite(d.outH)));
  assert.deepEqual(activeDays(chart).map((d) => [d.date, d.in, d.n]), [['2025-04-02', 100, 1]]);
  assert.equal(chart.max, 100);
  // Day 00 sorts before the 1st, so it belongs to the month before.
  const month = monthFigures('2025-04', { opening: 0 }, list);
  assert.deepEqual([month.tin, month.tout], [100, 600]);
});

test('a month runs from its first day to the next month\'s first day, so every record counts once', () => {
  // Records from another device or a backup may carry days that no calendar has.
  const odd = [
    ['2025-01-31', 'in', 100], ['2025-02-00', 'out', 50], ['2025-02-01', 'in', 200], ['2025-02-29', 'out', 30],
    ['2025-02-31', 'in', 7], ['2025-03-00', 'in', 1000], ['2025-03-01', 'out', 10], ['2025-03-32', 'in', 3],
    ['2025-04-00', 'out', 400], ['2025-05-15', 'in', 5],
  ].map(([date, type, amount]) => entry(date, type, amount));
  const shop = { id: 'b1', name: 'Shop', opening: 1000 };
  const months = [
    // key, opening, money in, money out, closing, dates counted
    ['2024-12', 1000, 0, 0, 1000, []],
    ['2025-01', 1000, 100, 50, 1050, ['2025-01-31', '2025-02-00']],
    ['2025-02', 1050, 1207, 30, 2227, ['2025-02-01', '2025-02-29', '2025-02-31', '2025-03-00']],
    ['2025-03', 2227, 3, 410, 1820, ['2025-03-01', '2025-03-32', '2025-04-00']],
    ['2025-04', 1820, 0, 0, 1820, []],
    ['2025-05', 1820, 5, 0, 1825, ['2025-05-15']],
    ['2025-06', 1825, 0, 0, 1825, []],
  ];
  let counted = 0;
  months.forEach(([key, opening, tin, tout, closing, dates], i) => {
    const m = monthFigures(key, shop, odd);
    assert.deepEqual([m.opening, m.tin, m.tout, m.closing, m.list.map((e) => e.date)], [opening, tin, tout, closing, dates], key);
    if (i + 1 < months.length) assert.equal(m.closing, monthFigures(months[i + 1][0], shop, odd).opening, `${key} closes where the next opens`);
    counted += m.list.length;
    const chart = perDay(key, m.list);
    assert.ok(chart.days.every((d) => Number.isFinite(d.inH) && Number.isFinite(d.outH) && d.inH <= 54 && d.outH <= 54), key);
    assert.ok(activeDays(chart).every((d) => dates.includes(d.date)), `${key}: only real days of the month are charted`);
  });
  assert.equal(counted, odd.length, 'no record is counted twice or lost');
  assert.deepEqual(activeDays(perDay('2025-02', monthFigures('2025-02', shop, odd).list)).map((d) => d.date), ['2025-02-01']);
});

test('the last month a date can name still holds its entries', () => {
  const list = [entry('9999-11-30', 'in', 1), entry('9999-12-01', 'in', 20), entry('9999-12-31', 'out', 300)];
  const december = monthFigures('9999-12', { opening: 0 }, list);
  assert.deepEqual([december.opening, december.tin, december.tout], [1, 20, 300]);
  assert.deepEqual(monthFigures('9999-11', { opening: 0 }, list).list.map((e) => e.date), ['9999-11-30']);
});

test('categories offered for a type come most used first, ties in category order', () => {
  const categories = [
    { name: 'Salary', kind: 'in', order: 0 },
    { name: 'Food', kind: 'out', order: 1 },
    { name: 'Rent', kind: 'out', order: 2 },
    { name: 'Other', kind: 'both', order: 3 },
    { name: 'Travel', kind: 'out', order: 4 },
  ];
  const list = [
    entry('2025-03-01', 'out', 1, { category: 'Travel' }),
    entry('2025-03-02', 'out', 1, { category: 'Travel' }),
    entry('2025-03-02', 'out', 1, { category: 'Other' }),
    entry('2025-03-03', 'in', 1, { category: 'Food' }),
    entry('2025-03-03', 'in', 1, { category: 'Food' }),
    entry('2025-03-03', 'in', 1, { category: 'Food' }),
  ];
  assert.deepEqual(catsFor('out', categories, list).map((c) => c.name), ['Travel', 'Other', 'Food', 'Rent']);
  assert.deepEqual(catsFor('in', categories, list).map((c) => c.name), ['Salary', 'Other']);
  assert.deepEqual(categories.map((c) => c.name), ['Salary', 'Food', 'Rent', 'Other', 'Travel'], 'the list is left as it was');
});

test('search amounts are plain units without trailing zeros', () => {
  const cases = [[125000, '1250'], [125050, '1250.5'], [7, '0.07'], [10, '0.1'], [0, '0'], [-1250, '-12.5']];
  for (const [paise, want] of cases) assert.equal(searchAmount(paise), want);
});

test('search words match anywhere in the entry text, in any order and any case', () => {
  const parties = [{ id: 'p1', name: 'Ravi Traders' }];
  const food = entry('2025-03-04', 'out', 125050, { category: 'Food', note: 'Lunch', mode: 'UPI' });
  const foodApril = entry('2025-04-04', 'out', 1500, { category: 'Food' });
  const other = entry('2025-03-09', 'in', 500, { category: 'Sales', note: 'food stall', partyId: 'p1' });
  const bare = { id: 'x', date: '2025-03-20', type: 'in', amount: 15, category: 'Misc', createdAt: 'z' };
  const list = [food, foodApril, other, bare];
  const filter = { q: '', type: '', cat: '', mode: '', party: '', from: '', to: '' };
  const cases = [
    ['food 03-2025', [other, food]],
    ['  03-2025\tFOOD ', [other, food]],
    ['5', [bare, other, foodApril, food]],
    ['1250.5', [food]],
    ['ravi', [other]],
    ['upi lunch', [food]],
    ['nothing', []],
    ['', [bare, other, foodApril, food]],
  ];
  for (const [q, want] of cases) assert.deepEqual(searchResults({ ...filter, q }, list, parties), want, `"${q}"`);
});

test('search filters each narrow the results and all must pass', () => {
  const list = [
    entry('2025-03-01', 'in', 100, { category: 'Sales', mode: 'Cash', partyId: 'p1' }),
    entry('2025-03-05', 'out', 200, { category: 'Food', mode: 'UPI' }),
    entry('2025-03-09', 'out', 300, { category: 'Food', mode: 'Cash', partyId: 'p1' }),
  ];
  const none = { q: '', type: '', cat: '', mode: '', party: '', from: '', to: '' };
  const cases = [
    [{ type: 'out' }, [300, 200]],
    [{ cat: 'Food' }, [300, 200]],
    [{ cat: 'food' }, []],
    [{ mode: 'Cash' }, [300, 100]],
    [{ party: 'p1' }, [300, 100]],
    [{ from: '2025-03-05' }, [300, 200]],
    [{ to: '2025-03-05' }, [200, 100]],
    [{ type: 'out', mode: 'Cash', party: 'p1', from: '2025-03-09', to: '2025-03-09' }, [300]],
  ];
  for (const [f, want] of cases) {
    assert.deepEqual(searchResults({ ...none, ...f }, list, []).map((e) => e.amount), want, JSON.stringify(f));
  }
  assert.deepEqual(searchTotals(searchResults({ ...none, cat: 'Food' }, list, [])), { tin: 0, tout: 500, net: -500 });
});

test('names of parties and books are empty text when the id names nothing', () => {
  const parties = [{ id: 'p1', name: 'Ravi' }];
  const books = [{ id: 'b1', name: 'Personal' }];
  assert.deepEqual([partyName('p1', parties), partyName('p9', parties), partyName(null, parties), partyName('', parties)],
    ['Ravi', '', '', '']);
  assert.deepEqual([bookName('b1', books), bookName('b9', books), bookName(undefined, books)], ['Personal', '', '']);
});

test('plural uses the single word only for exactly one', () => {
  const cases = [[0, '0 entries'], [1, '1 entry'], [2, '2 entries']];
  for (const [n, want] of cases) assert.equal(plural(n, 'entry', 'entries'), want);
});
