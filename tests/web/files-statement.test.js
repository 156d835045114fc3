import { describe, test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setCurrency } from '../../web/js/util.js';
import {
  periodEntries, periodTitle, statementHTML, statementSubtitle,
} from '../../web/js/files/statement.js';

const TODAY = '2025-03-20';
const parties = { p1: 'Ravi <Tailor> & Sons' };
const partyName = (id) => parties[id] ?? '';

function entry(fields) {
  return {
    id: 'e', bookId: 'b1', createdAt: '2025-03-05T10:00:00.000Z', type: 'out', amount: 100, category: 'Food',
    mode: 'Cash', date: '2025-03-05', partyId: null, khata: false, note: '', ...fields,
  };
}

function statement(entries, opening = 0, fields = {}) {
  return statementHTML({
    title: 'Statement 01-03-2025 to 31-03-2025', subtitle: statementSubtitle('Shop', entries.length),
    entries, opening, bookName: 'Shop', partyName, ...fields,
  }, TODAY).text;
}

/** The text of each cell of each row of the table of class `table`, markup left in. */
function table(text, table) {
  const body = text.split(`<table class="${table}">`)[1].split('<tbody>')[1].split('</tbody>')[0];
  return body.split('</tr>').slice(0, -1).map((row) => [...row.matchAll(/<td[^>]*>([\s\S]*?)<\/td>/g)].map((m) => m[1]));
}

describe('the statement document', () => {
  afterEach(() => setCurrency('₹'));

  test('rows carry the running balance from the opening, and the summary closes where the last row does', () => {
    const text = statement([
      entry({ date: '2025-03-01', type: 'in', amount: 50000, category: 'Sales', mode: 'UPI' }),
      entry({ date: '2025-03-02', amount: 20000 }),
      entry({ date: '2025-03-03', amount: 200050 }),
    ], 100000);
    assert.deepEqual(table(text, 'st-sum'), [['₹1,000', '₹500', '₹2,200.50', '−₹700.50']]);
    assert.deepEqual(table(text, 'st-tab').map(([date, , mode, moneyIn, moneyOut, balance]) => [date, mode, moneyIn, moneyOut, balance]), [
      ['01-03-2025', 'UPI', '₹500', '', '₹1,500'],
      ['02-03-2025', 'Cash', '', '₹200', '₹1,300'],
      ['03-03-2025', 'Cash', '', '₹2,000.50', '−₹700.50'],
    ]);
    assert.match(text, /<th class="n">In<\/th><th class="n">Out<\/th><th class="n">Balance<\/th>/);
    assert.match(text, /<td class="n">−₹700.50<\/td><\/tr>/);
  });

  test('an empty period prints the opening as closing, one row saying so, and 0 entries', () => {
    const text = statement([], -2500);
    assert.deepEqual(table(text, 'st-sum'), [['−₹25', '₹0', '₹0', '−₹25']]);
    assert.deepEqual(table(text, 'st-tab'), [['No entries in this period.']]);
    assert.match(text, /<td colspan="6">No entries in this period\.<\/td>/);
    assert.match(text, /<p class="st-sub">Shop · 0 entries · Printed 20-03-2025<\/p>/);
    assert.match(text, /<p class="st-foot">0 entries · Made with Quillfen \([^)]+\)<\/p>/);
  });

  test('one entry is counted as 1 entry in the subtitle and the footer', () => {
    const text = statement([entry({})]);
    assert.match(text, /Shop · 1 entry · Printed/);
    assert.match(text, /<p class="st-foot">1 entry · /);
  });

  test('the head, heading and amounts follow the book, the title and the currency prefix', () => {
    setCurrency('AED ');
    const text = statement([entry({ amount: 12345 })], 0, { title: 'Search results', bookName: 'Home' });
    assert.match(text, /<div class="st-head"><div><b>Quillfen<\/b> <span>by Korvane<\/span><\/div><div>Home<\/div><\/div>/);
    assert.match(text, /<h1>Search results<\/h1>/);
    assert.deepEqual(table(text, 'st-sum'), [['AED 0', 'AED 0', 'AED 123.45', '−AED 123.45']]);
  });

  test('details hold the category, then party and note in small text, whichever there are', () => {
    const cases = [
      [{ partyId: 'p1', note: 'shirt' }, 'Food<br><small>Ravi &lt;Tailor&gt; &amp; Sons · shirt</small>'],
      [{ note: 'just a note' }, 'Food<br><small>just a note</small>'],
      [{ partyId: 'p1' }, 'Food<br><small>Ravi &lt;Tailor&gt; &amp; Sons</small>'],
      [{ partyId: 'gone', note: '' }, 'Food'],
      [{}, 'Food'],
    ];
    for (const [fields, details] of cases) assert.equal(table(statement([entry(fields)]), 'st-tab')[0][1], details);
  });

  test('text from records prints as text, never as markup', () => {
    const text = statement([entry({ category: '<i>Food</i>', mode: '"UPI"', note: '<script>alert(1)</script> & co' })], 0, {
      bookName: '<b>Shop</b>', title: 'Party statement: <img src=x>', subtitle: 'A & B',
    });
    for (const raw of ['<i>', '<script>', '<b>Shop', '<img', '"UPI"', 'A & B']) assert.ok(!text.includes(raw), raw);
    for (const escaped of ['&lt;i&gt;Food&lt;/i&gt;', '&lt;script&gt;alert(1)&lt;/script&gt; &amp; co', '&lt;b&gt;Shop&lt;/b&gt;',
      'Party statement: &lt;img src=x&gt;', '&quot;UPI&quot;', 'A &amp; B']) {
      assert.ok(text.includes(escaped), escaped);
    }
  });
});

describe('statement periods', () => {
  test('a period holds the paid entries from its first to its last day, both included, in book order', () => {
    const book = ['2025-02-28', '2025-03-01', '2025-03-15', '2025-03-31', '2025-04-01'].map((date, i) => entry({ id: `e${i}`, date }));
    assert.deepEqual(periodEntries(book, '2025-03-01', '2025-03-31').map((e) => e.id), ['e1', 'e2', 'e3']);
    assert.deepEqual(periodEntries(book, '2025-03-15', '2025-03-15').map((e) => e.id), ['e2']);
    assert.deepEqual(periodEntries([...book, { ...entry({}), id: 'x', date: undefined }], '0000-01-01', '9999-12-31').length, 5);
  });

  test('its title and subtitle read as the user sees them', () => {
    assert.equal(periodTitle('2024-02-01', '2024-02-29'), 'Statement 01-02-2024 to 29-02-2024');
    assert.equal(statementSubtitle('Shop', 12), 'Shop · 12 entries');
  });
});
