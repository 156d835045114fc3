import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import {
  closePack, emptyPack, entriesFromPacks, isPack, openPack, packsFromEntries, putInPack, takeFromPack,
} from '../../web/js/ledger/entry-packs.js';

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
  ];
  for (const [name, entry, whole] of cases) {
    test(`keeps ${name} as it was${whole ? ', whole' : ''}`, () => {
      const stored = { ...entry, updatedAt: '2022-01-01T00:00:00.000Z' };
      const [open] = packsFromEntries('b1', [stored]).values();
      const pack = structuredClone(closePack(open));
      assert.ok(isPack(pack, 'b1'));
      assert.equal(pack.whole.length, whole ? 1 : 0);
      const [back] = entriesFromPacks([pack], 'b1');
      assert.deepEqual(back, whole ? stored : entry);
    });
  }

  test('opened, changed and closed again, it holds the entries as put and taken', () => {
    const other = { ...plain, id: 'e2', category: 'Food', khata: false, partyId: null, amount: -0 };
    const pack = openPack(structuredClone(closePack(packsFromEntries('b1', [plain, other]).get('2021-01-0'))));
    putInPack(pack, { ...plain, amount: 99, note: '' });
    putInPack(pack, { ...plain, id: 'e3', status: 'expected', dueDate: '2021-02-01' });
    takeFromPack(pack, 'e2');
    const back = entriesFromPacks([structuredClone(closePack(pack))], 'b1');
    assert.deepEqual(back, [{ ...plain, amount: 99, note: '' }, { ...plain, id: 'e3', status: 'expected', dueDate: '2021-02-01' }]);
  });

  const sound = () => closePack(packsFromEntries('b1', [plain]).get('2021-01-0'));
  const broken = {
    'of another book': { ...sound(), bookId: 'b2' },
    'of another version': { ...sound(), version: 1 },
    'with columns of unequal length': { ...sound(), id: ['e1', 'e2'] },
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
