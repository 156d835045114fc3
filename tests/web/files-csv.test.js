import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cell, entriesToCSV } from '../../web/js/files/csv.js';

const BOM = '\uFEFF';
const HEADER = 'Date,Book,Type,Amount,Category,Payment mode,Party,Note';

const names = {
  bookName: (id) => ({ b1: 'Shop', b2: '=Evil book' })[id] ?? '',
  partyName: (id) => ({ p1: 'Ravi, the "tailor"' })[id] ?? '',
};

function entry(fields) {
  return {
    id: 'e', bookId: 'b1', createdAt: '2025-03-05T10:00:00.000Z', type: 'out', amount: 100,
    category: 'Food', mode: 'Cash', date: '2025-03-05', partyId: null, khata: false, note: '', ...fields,
  };
}

/** The data rows of a CSV text, each split at its commas (for rows without quoted commas). */
function rows(text) {
  return text.slice(1).split('\r\n').slice(1, -1);
}

describe('CSV cells', () => {
  test('text cells are guarded against formulas, then quoted when they hold a quote, a comma or a line break', () => {
    const cases = [
      ['=SUM(A1:A3)', "'=SUM(A1:A3)"],
      ['+91 98', "'+91 98"],
      ['-5 for tea', "'-5 for tea"],
      ['@home', "'@home"],
      ['\tindented', "'\tindented"],
      ['\rreturn first', `"'\rreturn first"`],
      ['a=b+c-d@e', 'a=b+c-d@e'],
      ['tab\tinside', 'tab\tinside'],
      ['tea, snacks', '"tea, snacks"'],
      ['say "hi"', '"say ""hi"""'],
      ['two\nlines', '"two\nlines"'],
      ['+1, and "more"', `"'+1, and ""more"""`],
      ['', ''],
      [null, ''],
      [undefined, ''],
      ['खाता ₹', 'खाता ₹'],
    ];
    for (const [value, expected] of cases) assert.equal(cell(value), expected, JSON.stringify(value));
  });
});

describe('the CSV file', () => {
  test('one entry is the byte-order mark, the header, its row, each ending in CR LF', () => {
    const text = entriesToCSV([entry({ amount: 123450, partyId: 'p1', note: 'new shirt', mode: 'UPI' })], names);
    assert.equal(text, `${BOM}${HEADER}\r\n05-03-2025,Shop,Out,1234.50,Food,UPI,"Ravi, the ""tailor""",new shirt\r\n`);
  });

  test('no entries still give the header row', () => {
    assert.equal(entriesToCSV([], names), `${BOM}${HEADER}\r\n`);
  });

  test('amounts are plain units with two decimals, never grouped, guarded or quoted', () => {
    const amounts = [[123450, '1234.50'], [5, '0.05'], [100000000, '1000000.00'], [1e13, '100000000000.00']];
    const text = entriesToCSV(amounts.map(([amount]) => entry({ amount })), names);
    assert.deepEqual(rows(text).map((row) => row.split(',')[3]), amounts.map(([, cellText]) => cellText));
  });

  test('absent mode, party and note are empty cells, and every row keeps eight cells', () => {
    const bare = entry({ type: 'in', mode: undefined, note: undefined, partyId: undefined });
    delete bare.mode;
    const text = entriesToCSV([bare, entry({ partyId: 'gone', bookId: 'no-such-book', note: null })], names);
    assert.deepEqual(rows(text), ['05-03-2025,Shop,In,1.00,Food,,,', '05-03-2025,,Out,1.00,Food,Cash,,']);
  });

  test('a book name that starts like a formula is guarded in the Book column', () => {
    const [row] = rows(entriesToCSV([entry({ bookId: 'b2', note: '=HYPERLINK("x")' })], names));
    assert.equal(row, `05-03-2025,'=Evil book,Out,1.00,Food,Cash,,"'=HYPERLINK(""x"")"`);
  });

  test('rows keep the order of the list, and any type but "in" is written Out', () => {
    const list = [entry({ date: '2025-03-07', type: 'in' }), entry({ date: '2025-03-01', type: 'weird' })];
    assert.deepEqual(rows(entriesToCSV(list, names)).map((row) => row.split(',').slice(0, 3).join(',')),
      ['07-03-2025,Shop,In', '01-03-2025,Shop,Out']);
  });
});
