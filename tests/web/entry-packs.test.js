import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  closePack, entriesFromPacks, entryHasId, inBookOrder, isPack, openPack, packsFromEntries, putInPack, recordOf, takeFromPack,
} from '../../web/js/ledger/entry-packs.js';
import { byDate } from '../../web/js/ledger/entry-order.js';
import { entriesLeftBy } from '../../web/js/views/parties-rules.js';
import { renamedEntries } from '../../web/js/views/more-rules.js';

describe('an entry pack', () => {
  const plain = {
    id: 'e1', bookId: 'b1', createdAt: '2021-01-01T00:00:01.000Z', type: 'in', amount: 1250, category: 'Other',
    mode: 'Cash', date: '2021-01-05', partyId: 'p1', khata: true, note: 'tea', status: 'paid',
  };
  const cases = [
    ['a paid entry', { ...plain, status: 'paid' }, false],
    ['an expected entry with its due date', { ...plain, status: 'expected', dueDate: '2021-03-04' }, false],
    ['an entry of an older version, without a status', (({ status, ...rest }) => rest)(plain), true],
    ['an entry with a field this version does not know', { ...plain, colour: 'teal' }, true],
    ['an entry whose due date is undefined', { ...plain, dueDate: undefined }, true],
    ['an entry whose amount is no number', { ...plain, amount: '12' }, true],
    ['an entry whose category is no text', { ...plain, category: { name: 'Other' } }, true],
    ['an entry whose note is no text', { ...plain, note: null }, true],
    ['an entry whose texts are empty or not Latin', { ...plain, id: 'é—1', note: '' }, false],
  ];
  for (const [name, entry, whole] of cases) {
    test(`keeps ${name} as it was${whole ? ', whole' : ''}`, () => {
      const stored = { ...entry, updatedAt: '2022-01-01T00:00:00.000Z' };
      const [open] = packsFromEntries('b1', [stored]).values();
      const pack = structuredClone(closePack(open));
      assert.ok(isPack(pack, 'b1'));
      assert.equal(pack.whole.length, whole ? 1 : 0);
      const [back] = entriesFromPacks([pack]);
      assert.deepEqual(recordOf(back), whole ? stored : entry);
      assert.deepEqual(JSON.parse(JSON.stringify(back)), JSON.parse(JSON.stringify(whole ? stored : entry)));
      assert.ok(entryHasId(back, entry.id));
      for (const other of ['', entry.id.slice(0, -1), `${entry.id}x`]) assert.equal(entryHasId(back, other), false, other);
    });
  }

  test('opened, changed and closed again, it holds the entries as put and taken', () => {
    const other = { ...plain, id: 'e2', category: 'Food', khata: false, partyId: null, amount: -0 };
    const pack = openPack(structuredClone(closePack(packsFromEntries('b1', [plain, other]).get('2021-01-0'))));
    putInPack(pack, { ...plain, amount: 99, note: '' });
    putInPack(pack, { ...plain, id: 'e3', status: 'expected', dueDate: '2021-02-01' });
    takeFromPack(pack, 'e2');
    const back = entriesFromPacks([structuredClone(closePack(pack))]).map(recordOf);
    assert.deepEqual(back, [{ ...plain, amount: 99, note: '' }, { ...plain, id: 'e3', status: 'expected', dueDate: '2021-02-01' }]);
  });

  test('keeps its rows in the order of the lists, and tells whether packs follow on in that order', () => {
    const at = (id, date, createdAt) => ({ ...plain, id, date, createdAt });
    const mixed = [at('b', '2021-01-06', 'T2'), at('c', '2021-01-05', 'T2'), at('a', '2021-01-06', 'T2'),
      at('d', '2021-01-06', 'T1'), at('e', '2021-01-05', 'T10')];
    const first = structuredClone(closePack(packsFromEntries('b1', mixed).get('2021-01-0')));
    assert.deepEqual(entriesFromPacks([first]).map(recordOf), [...mixed].sort(byDate));
    const second = structuredClone(closePack(packsFromEntries('b1', [at('f', '2021-01-10', 'T0')]).get('2021-01-1')));
    assert.equal(inBookOrder([first, second], null), true);
    assert.equal(inBookOrder([second], first), true);
    assert.equal(inBookOrder([first], second), false, 'a pack that sorts before the one read last');
    const whole = structuredClone(closePack(packsFromEntries('b1', [{ ...plain, date: '2021-01-11', note: null }]).get('2021-01-1')));
    assert.equal(inBookOrder([first, whole], null), false, 'an entry kept whole');
  });

  test('keeps amounts, picks and texts that need wider columns as they were', () => {
    const many = Array.from({ length: 300 }, (_, i) => ({
      ...plain, id: `e${i}`, createdAt: `T${String(i).padStart(3, '0')}`, partyId: `p${i}`, note: 'n'.repeat(250),
      amount: [-0, 3e10, 2 ** 31, -(2 ** 31) - 1, 0.5][i % 5] ?? 7,
    }));
    const pack = structuredClone(closePack(packsFromEntries('b1', many).get('2021-01-0')));
    assert.ok(isPack(pack, 'b1'));
    assert.deepEqual(entriesFromPacks([pack]).map(recordOf), many);
    const small = structuredClone(closePack(packsFromEntries('b1', [plain, { ...plain, id: 'e2', amount: -5 }]).get('2021-01-0')));
    assert.ok(isPack(small, 'b1'));
    assert.deepEqual(entriesFromPacks([small]).map(recordOf), [plain, { ...plain, id: 'e2', amount: -5 }]);
  });

  const sound = () => closePack(packsFromEntries('b1', [plain]).get('2021-01-0'));
  const broken = {
    'of another book': { ...sound(), bookId: 'b2' },
    'of another version': { ...sound(), version: 1 },
    'with columns of unequal length': { ...sound(), ends: new Uint32Array([2, 26, 29, 29, 29, 29]) },
    'whose texts end past its text': { ...sound(), ends: new Uint32Array([2, 26, 30]) },
    'whose texts end out of order': { ...sound(), ends: new Uint32Array([26, 2, 29]) },
    'with amounts in a plain list': { ...sound(), amount: [1250] },
    'with a pick beyond its values': { ...sound(), values: ['in'] },
    'with a picked field missing': { ...sound(), picks: { ...sound().picks, mode: undefined } },
    'that is no record': 'pack',
  };
  test('a sound one is trusted', () => assert.equal(isPack(structuredClone(sound()), 'b1'), true));
  for (const [name, record] of Object.entries(broken)) {
    test(`${name} is not trusted`, () => assert.equal(isPack(record, 'b1'), false));
  }
});

describe('an entry read from a pack', () => {
  const stored = [
    { id: 'e1', bookId: 'b1', createdAt: 'T1', type: 'out', amount: 500, category: 'Food', mode: 'Cash', date: '2021-01-05',
      partyId: 'p1', khata: true, note: 'rice', status: 'paid' },
    { id: 'e2', bookId: 'b1', createdAt: 'T2', type: 'in', amount: 70, category: 'Sales', mode: 'UPI', date: '2021-01-06',
      partyId: 'p1', khata: true, note: '', status: 'expected', dueDate: '2021-01-01' },
  ];
  const read = () => entriesFromPacks([structuredClone(closePack(packsFromEntries('b1', stored).get('2021-01-0')))]);

  test('is copied whole where a view copies an entry to change it', () => {
    const [paid, expected] = read();
    assert.deepEqual(entriesLeftBy('p1', [paid], [expected]),
      stored.map((entry) => ({ ...entry, partyId: null, khata: false })));
    assert.deepEqual(renamedEntries(read(), 'Food', 'Groceries'), [{ ...stored[0], category: 'Groceries' }]);
  });
});
