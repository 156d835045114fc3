import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { emptyPack, entriesFromPacks, isPack, packsFromEntries } from '../../web/js/ledger/entry-packs.js';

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
