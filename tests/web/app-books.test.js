import 'fake-indexeddb/auto';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openingFieldText, readBookForm } from '../../web/js/views/books.js';

test('the book sheet reads a trimmed name of at most 40 characters and a starting balance', () => {
  const cases = [
    [['  Shop  ', ''], { name: 'Shop', opening: 0 }],
    [['Shop', '   '], { name: 'Shop', opening: 0 }],
    [['Shop', '\u22122,500'], { name: 'Shop', opening: -250000 }],
    [['Shop', ' \u2212 2,500 '], { name: 'Shop', opening: -250000 }],
    // Only a leading minus sign is read as "-"; one inside a sum leaves no amount.
    [['Shop', '1000\u2212200'], { error: 'Starting balance is not a number.' }],
    [['Shop', '-12.5'], { name: 'Shop', opening: -1250 }],
    [['Shop', '₹ 1,000+500'], { name: 'Shop', opening: 150000 }],
    [['x'.repeat(45), '1'], { name: 'x'.repeat(40), opening: 100 }],
    [['   ', '100'], { error: 'A book needs a name.' }],
    [['Shop', 'abc'], { error: 'Starting balance is not a number.' }],
    // Sums beyond exact paise are refused, not kept as "₹∞" or a rounded figure.
    [['Shop', '9'.repeat(400)], { error: 'Starting balance is not a number.' }],
    [['Shop', '99999999999999*99999999'], { error: 'Starting balance is not a number.' }],
    [[`${'x'.repeat(39)}😀😀`, ''], { name: `${'x'.repeat(39)}😀`, opening: 0 }],
  ];
  for (const [[name, opening], expected] of cases) {
    assert.deepEqual(readBookForm(name, opening), expected, `${name} / ${opening}`);
  }
});

test('editing shows the starting balance as plain units, and nothing for 0', () => {
  const cases = [[{ opening: -250000 }, '-2500'], [{ opening: 12050 }, '120.5'], [{ opening: 0 }, ''], [{}, '']];
  for (const [book, text] of cases) assert.equal(openingFieldText(book), text);
});
