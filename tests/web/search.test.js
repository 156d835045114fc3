// The Search view's results: the cached search texts must find exactly what a
// plain pass finds, and must follow an edited entry and a renamed party. Also
// the rules of the form: its category choices, which filters it can show, and
// reading it back.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { partyNameMap, searchResults, totals } from '../../web/js/ledger/figures.js';
import { emptySearch } from '../../web/js/ledger/state.js';
import { entryText, findEntries, narrows, searchWithTotals, warmTexts } from '../../web/js/ledger/search-text.js';
import {
  anyFilterSet, categoryNames, filterFrom, searchChoices, showableFilter,
} from '../../web/js/views/search-rules.js';

let clock = 0;
function entry(id, date, type, amount, more = {}) {
  clock += 1;
  return { id, bookId: 'b1', date, type, amount, category: 'Food', mode: 'Cash', note: '', partyId: null,
    khata: false, status: 'paid', createdAt: `2025-01-01T00:00:${String(clock).padStart(2, '0')}.000Z`, ...more };
}

/** A small book in entry order, with a party, a missing one and odd records. */
function book() {
  const parties = [{ id: 'p1', bookId: 'b1', name: 'Ramesh Traders' }, { id: 'p2', bookId: 'b1', name: 'Lata' }];
  const entries = [
    entry('old', '2024-03-10', 'out', 500, { note: 'Tea' }),
    entry('rent', '2025-02-28', 'out', 1500, { category: 'Rent', mode: 'Bank', partyId: 'p1', khata: true }),
    entry('food', '2025-03-01', 'out', 125050, { note: 'Weekly MARKET', mode: 'UPI' }),
    entry('sale', '2025-03-01', 'in', 7, { category: 'Sales', partyId: 'p2', note: 'tea stall' }),
    entry('gone', '2025-03-15', 'in', 20000, { category: 'Sales', partyId: 'p9', note: 'old ramesh' }),
    // Records from a backup may lack their note, mode and party fields.
    { id: 'bare', bookId: 'b1', date: '2025-04-02', type: 'out', amount: 99900, category: 'Food', status: 'paid',
      createdAt: '2025-01-02T00:00:00.000Z' },
  ];
  return { entries, parties };
}

const ids = (list) => list.map((e) => e.id);

describe('cached search texts', () => {
  test('find the same entries in the same order as a plain pass', () => {
    const { entries, parties } = book();
    const cases = [
      [{}, ['bare', 'gone', 'sale', 'food', 'rent', 'old']],
      [{ q: '   ' }, ['bare', 'gone', 'sale', 'food', 'rent', 'old']],
      [{ q: 'food 03-2025' }, ['food']],
      [{ q: '03-2025 food' }, ['food']],
      [{ q: 'FOOD  03-2025 ' }, ['food']],
      [{ q: 'market' }, ['food']],
      [{ q: 'tea' }, ['sale', 'old']],
      [{ q: 'Tea Stall' }, ['sale']],
      // Amounts are plain units: 5 is inside 15 and 1250.5 (and every date
      // of 2025), 0.07 stays 0.07; 15 is also the day of 15-03-2025.
      [{ q: '5' }, ['bare', 'gone', 'sale', 'food', 'rent', 'old']],
      [{ q: '.5' }, ['food']],
      [{ q: '15' }, ['gone', 'rent']],
      [{ q: '1250.5' }, ['food']],
      [{ q: '1250.50' }, []],
      [{ q: '0.07' }, ['sale']],
      [{ q: '999' }, ['bare']],
      // A party name counts; an id of no party gives no name.
      [{ q: 'ramesh' }, ['gone', 'rent']],
      [{ q: 'traders' }, ['rent']],
      [{ q: 'lata sales' }, ['sale']],
      [{ q: 'upi' }, ['food']],
      [{ q: 'undefined' }, []],
      [{ q: 'null' }, []],
      [{ q: 'zzz' }, []],
      [{ q: '5', type: 'in' }, ['gone', 'sale']],
      [{ q: 'tea', cat: 'Sales' }, ['sale']],
      [{ q: '0', mode: 'Bank' }, ['rent']],
      [{ q: 'ramesh', party: 'p1' }, ['rent']],
      [{ q: '2025', from: '2025-03-01', to: '2025-03-31' }, ['gone', 'sale', 'food']],
      [{ q: 'food', from: '2025-04-01' }, ['bare']],
      [{ from: '2025-04-01', to: '2025-03-01' }, []],
    ];
    for (const [set, want] of cases) {
      const filter = { ...emptySearch(), ...set };
      const plain = searchResults(filter, entries, parties);
      assert.deepEqual(ids(plain), want, `plain ${JSON.stringify(set)}`);
      // Twice: once building the texts, once from the cache.
      assert.deepEqual(ids(findEntries(filter, entries, parties)), want, `cached ${JSON.stringify(set)}`);
      const again = searchWithTotals(filter, entries, parties);
      assert.deepEqual(ids(again.results), want, `cached again ${JSON.stringify(set)}`);
      assert.deepEqual({ tin: again.tin, tout: again.tout }, totals(plain), `totals ${JSON.stringify(set)}`);
    }
  });

  test('typing key by key, then taking keys back, finds at every key what a plain pass finds', () => {
    const { entries, parties } = book();
    for (const typed of ['ramesh tr', '03-2025 food', 'tea stall 0.0', 'a 1']) {
      const keys = [...typed].map((_, i) => typed.slice(0, i + 1));
      for (const q of [...keys, ...keys.reverse()]) {
        const filter = { ...emptySearch(), q };
        assert.deepEqual(ids(findEntries(filter, entries, parties)), ids(searchResults(filter, entries, parties)), `"${q}"`);
      }
    }
  });

  test('a filter, an entry or a party changed between two keys starts the search afresh', () => {
    const { entries, parties } = book();
    const find = (set, list = entries, people = parties) => ids(findEntries({ ...emptySearch(), ...set }, list, people));
    assert.deepEqual(find({ q: 'tea' }), ['sale', 'old']);
    assert.deepEqual(find({ q: 'tea', type: 'out' }), ['old']);
    assert.deepEqual(find({ q: 'tea c', type: 'out' }), ['old']);
    assert.deepEqual(find({ q: 'rent' }), ['rent']);
    const added = [...entries, entry('new', '2025-05-01', 'out', 100, { note: 'rent deposit' })];
    assert.deepEqual(find({ q: 'rent' }, added), ['new', 'rent']);
    assert.deepEqual(find({ q: 'lata' }, added), ['sale']);
    assert.deepEqual(find({ q: 'lata' }, added, [parties[0], { ...parties[1], name: 'Lata Devi' }]), ['sale']);
    assert.deepEqual(find({ q: 'lata' }, added, [parties[0], { ...parties[1], name: 'Meena' }]), []);
  });

  test('later words narrow the earlier results only when each earlier word lies inside one of them', () => {
    const cases = [
      [['fo'], ['food'], true],
      [['food'], ['food', '03'], true],
      [['food', '03'], ['03-2025', 'food'], true],
      [['food'], ['foo'], false],
      [['food', '03'], ['food'], false],
      [['tea'], ['stall'], false],
      [[], ['tea'], true],
    ];
    for (const [before, now, want] of cases) assert.equal(narrows(before, now), want, `${before} → ${now}`);
  });

  test('totals of records whose amount is not a number add up as a plain pass adds them', () => {
    const { entries, parties } = book();
    for (const odd of [undefined, '250', null]) {
      const list = [...entries, entry('odd', '2025-05-01', 'in', odd, { note: 'odd one' })];
      for (const q of ['', 'odd', 'tea']) {
        const filter = { ...emptySearch(), q };
        const got = searchWithTotals(filter, list, parties);
        const plain = searchResults(filter, list, parties);
        assert.deepEqual(ids(got.results), ids(plain), `${odd} "${q}"`);
        assert.deepEqual({ tin: got.tin, tout: got.tout }, totals(plain), `${odd} "${q}"`);
      }
    }
  });

  test('expected entries are never found', () => {
    const { entries, parties } = book();
    const list = [...entries, entry('due', '2025-03-20', 'in', 4200, { status: 'expected', note: 'market' })];
    assert.deepEqual(ids(findEntries({ ...emptySearch(), q: 'market' }, list, parties)), ['food']);
    assert.deepEqual(ids(findEntries({ ...emptySearch(), q: '42' }, list, parties)), []);
  });

  test('an edited entry, a new object, is found by its new text and not its old', () => {
    const { entries, parties } = book();
    const filter = (q) => ({ ...emptySearch(), q });
    assert.deepEqual(ids(findEntries(filter('market'), entries, parties)), ['food']);
    const at = entries.findIndex((e) => e.id === 'food');
    entries[at] = { ...entries[at], note: 'Diwali sweets', amount: 30000 };
    for (const [q, want] of [['market', []], ['diwali', ['food']], ['300', ['food']], ['1250.5', []]]) {
      assert.deepEqual(ids(findEntries(filter(q), entries, parties)), want, q);
      assert.deepEqual(ids(findEntries(filter(q), entries, parties)), ids(searchResults(filter(q), entries, parties)), q);
    }
  });

  test('a renamed party is found by its new name, whether renamed in place or as a new record', () => {
    const { entries, parties } = book();
    const filter = (q) => ({ ...emptySearch(), q });
    assert.deepEqual(ids(findEntries(filter('traders'), entries, parties)), ['rent']);
    parties[0].name = 'Suresh Stores';
    assert.deepEqual(ids(findEntries(filter('traders'), entries, parties)), []);
    assert.deepEqual(ids(findEntries(filter('suresh'), entries, parties)), ['rent']);
    const renamed = [{ ...parties[0], name: 'Mehta & Sons' }, parties[1]];
    assert.deepEqual(ids(findEntries(filter('suresh'), entries, renamed)), []);
    assert.deepEqual(ids(findEntries(filter('mehta &'), entries, renamed)), ['rent']);
    // A party that went away leaves its entries without a name.
    assert.deepEqual(ids(findEntries(filter('mehta'), entries, [parties[1]])), []);
  });

  test('a text is built once per entry: a change made in place goes unseen', () => {
    // This is why an edit must store a new entry object.
    const { entries, parties } = book();
    const names = partyNameMap(parties);
    const food = entries.find((e) => e.id === 'food');
    const first = entryText(food, names);
    food.note = 'changed in place';
    assert.equal(entryText(food, names), first);
  });

  test('warming builds the texts of every entry ahead of the first keystroke', () => {
    const { entries, parties } = book();
    const queue = [];
    warmTexts(entries, parties, () => emptySearch(), (next) => queue.push(next));
    while (queue.length) queue.shift()();
    // Changed in place after warming: the kept text shows that it was built.
    for (const e of entries) e.note = 'afterwards';
    assert.deepEqual(ids(findEntries({ ...emptySearch(), q: 'afterwards' }, entries, parties)), []);
    assert.equal(ids(findEntries({ ...emptySearch(), q: 'tea' }, entries, parties)).length, 2);
  });
});

describe('the search form', () => {
  test('categories are offered once each, deleted ones while entries carry them, capitals first', () => {
    const categories = [{ id: 'c1', name: 'food', kind: 'out' }, { id: 'c2', name: 'Rent', kind: 'out' },
      { id: 'c3', name: 'Sales', kind: 'in' }];
    const entries = [entry('a', '2025-03-01', 'out', 1, { category: 'Zoo' }), entry('b', '2025-03-01', 'out', 1, { category: 'Rent' }),
      entry('c', '2025-03-01', 'out', 1, { category: 'apples' }), entry('d', '2025-03-01', 'out', 1, { category: undefined }),
      entry('e', '2025-03-01', 'out', 1, { category: '' })];
    assert.deepEqual(categoryNames(categories, entries), ['Rent', 'Sales', 'Zoo', 'apples', 'food']);
    const choices = searchChoices(categories, entries, [{ id: 'p1', name: 'Lata' }]);
    assert.deepEqual(choices.cat.map((c) => c.label), ['All', 'Rent', 'Sales', 'Zoo', 'apples', 'food']);
    assert.deepEqual(choices.type, [{ value: '', label: 'In and out' }, { value: 'in', label: 'Money in' },
      { value: 'out', label: 'Money out' }]);
    assert.deepEqual(choices.mode.map((c) => c.value), ['', 'Cash', 'UPI', 'Card', 'Bank']);
    assert.deepEqual(choices.party, [{ value: '', label: 'All' }, { value: 'p1', label: 'Lata' }]);
  });

  test('a drop-down value the form cannot show stops filtering; the others stay', () => {
    const choices = searchChoices([{ id: 'c1', name: 'Food', kind: 'out' }], [], [{ id: 'p1', name: 'Lata' }]);
    const cases = [
      [{ party: 'p-deleted', q: 'tea', from: '2025-01-01' }, { party: '', q: 'tea', from: '2025-01-01' }],
      [{ party: 'p1', cat: 'Gone', mode: 'Cheque', type: 'both' }, { party: 'p1' }],
      [{ type: 'in', cat: 'Food', mode: 'UPI' }, { type: 'in', cat: 'Food', mode: 'UPI' }],
    ];
    for (const [set, want] of cases) {
      assert.deepEqual(showableFilter({ ...emptySearch(), ...set }, choices), { ...emptySearch(), ...want });
    }
  });

  test('reading the form gives the seven fields, empty text for a control without a value', () => {
    const values = { q: ' tea ', type: 'in', cat: undefined, mode: null, party: 'p1', from: '', to: '2025-03-31' };
    assert.deepEqual(filterFrom((name) => values[name]),
      { q: ' tea ', type: 'in', cat: '', mode: '', party: 'p1', from: '', to: '2025-03-31' });
  });

  test('"Clear filters" shows for any set field, even a text of only spaces', () => {
    assert.equal(anyFilterSet(emptySearch()), false);
    for (const field of Object.keys(emptySearch())) {
      assert.equal(anyFilterSet({ ...emptySearch(), [field]: field === 'q' ? '  ' : 'x' }), true, field);
    }
  });
});
