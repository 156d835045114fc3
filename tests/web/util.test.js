import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';

import {
  CURRENCIES, pad, isoDate, parseISO, addDays, addMonths, fmtDate, fmtMonth, weekday, daysInMonth,
  setCurrency, getCurrency, fmtAmt, plainAmt, parseAmount, isExpression, esc, uid, sha256, isDesktopHost,
  MIN_DATE, MAX_DATE, isLedgerDate, cutText,
} from '../../web/js/util.js';

const NAN = Number.NaN;

/** Runs fn with the process in another time zone, then puts the old one back. */
function inZone(zone, fn) {
  const before = process.env.TZ;
  process.env.TZ = zone;
  try {
    fn();
  } finally {
    if (before === undefined) delete process.env.TZ;
    else process.env.TZ = before;
  }
}

test('amounts display with sign, prefix and Indian digit grouping', () => {
  const cases = [
    [10000000, false, '₹', '₹1,00,000'],
    [123456789, false, '₹', '₹12,34,567.89'],
    [12345, true, '₹', '+₹123.45'],
    [-50, false, '₹', '−₹0.50'],
    [0, true, '₹', '₹0'],
    [10000000, false, 'AED ', 'AED 1,00,000'],
    [100, false, '₹', '₹1'],
    [1, false, '₹', '₹0.01'],
    [-1, true, '₹', '−₹0.01'],
    [-250000, true, 'Rs ', '−Rs 2,500'],
    [100000, false, '$', '$1,000'],
    [123456700, false, '₹', '₹12,34,567'],
    [1e13, false, '₹', '₹1,00,00,00,00,000'],
    [1e13 - 1, false, '₹', '₹99,99,99,99,999.99'],
  ];
  try {
    for (const [paise, sign, prefix, expected] of cases) {
      setCurrency(prefix);
      assert.equal(fmtAmt(paise, sign), expected, `${paise} sign=${sign} prefix=${prefix}`);
    }
  } finally {
    setCurrency('₹');
  }
});

test('the currency prefix starts as rupee and empty input restores it', () => {
  assert.equal(getCurrency(), '₹');
  const cases = [['$', '$'], ['', '₹'], ['SAR ', 'SAR '], [undefined, '₹'], [null, '₹']];
  for (const [input, expected] of cases) {
    setCurrency(input);
    assert.equal(getCurrency(), expected, `setCurrency(${JSON.stringify(input)})`);
  }
});

test('currency choices end letter prefixes in one space and name their prefix in the label', () => {
  assert.deepEqual(CURRENCIES.map((c) => c.prefix), ['₹', '$', '€', '£', 'AED ', 'SAR ', 'Rs ']);
  for (const { prefix, label } of CURRENCIES) {
    const isLetters = /^[A-Za-z]/.test(prefix);
    assert.equal(prefix.endsWith(' '), isLetters, prefix);
    assert.ok(label.endsWith(`(${prefix.trim()})`), label);
  }
});

test('plain amounts have two decimals, a point, no grouping and a hyphen for negatives', () => {
  const cases = [
    [123450, '1234.50'],
    [-1250, '-12.50'],
    [0, '0.00'],
    [5, '0.05'],
    [-5, '-0.05'],
    [1e13, '100000000000.00'],
    [100000001, '1000000.01'],
  ];
  for (const [paise, expected] of cases) assert.equal(plainAmt(paise), expected, String(paise));
});

test('typed amounts and quick sums parse to whole paise, anything else to NaN', () => {
  const cases = [
    ['1,250.50', 125050],
    ['₹ 300', 30000],
    ['120+45*2', 21000],
    ['(100-20)/4', 2000],
    ['2x3', 600],
    ['2X3', 600],
    ['2×3', 600],
    ['9÷3', 300],
    ['10/3', 333],
    ['12.', 1200],
    ['.5', 50],
    ['007', 700],
    ['-5', -500],
    ['--5', 500],
    ['2*-3', -600],
    ['-(2+3)', -500],
    ['10-2-3', 500],
    ['8/4/2', 100],
    ['0.1+0.2', 30],
    ['1.005', 100],
    ['0', 0],
    ['0.025', 3],
    ['-0.025', -2],
    ['1 000', 100000],
    ['1\u00a0000', 100000],
    ['1\u202f000', 100000],
    ['1\u0085000', 100000],
    [' 120 +\t45 ', 16500],
    ['$5', 500],
    ['€5', 500],
    ['£5', 500],
    ['', NAN],
    [undefined, NAN],
    [null, NAN],
    ['abc', NAN],
    ['5/0', NAN],
    ['0/0', NAN],
    ['5+', NAN],
    ['+5', NAN],
    ['(5', NAN],
    ['5)', NAN],
    ['()', NAN],
    ['1.2.3', NAN],
    ['12..5', NAN],
    ['.', NAN],
    ['Rs 100', NAN],
    ['AED 100', NAN],
    ['1e3', NAN],
    ['5%', NAN],
    ['2**3', NAN],
  ];
  for (const [typed, expected] of cases) {
    assert.equal(parseAmount(typed), expected, JSON.stringify(typed));
  }
});

test('parsed amounts never come out as negative zero', () => {
  for (const typed of ['-0', '-0.001', '--0-0']) assert.ok(Object.is(parseAmount(typed), 0), typed);
});

test('an amount that is not an exact whole number of paise is NaN, never Infinity', () => {
  const cases = [
    // 2^53 - 1 paise is the last amount a double holds exactly.
    ['90071992547409.91', Number.MAX_SAFE_INTEGER],
    ['-90071992547409.91', -Number.MAX_SAFE_INTEGER],
    ['90071992547409.92', NAN],
    ['-90071992547409.92', NAN],
    ['99999999999999999999', NAN],
    // Finite as typed, Infinity once turned into paise.
    [`1${'0'.repeat(307)}`, NAN],
    [`-1${'0'.repeat(307)}`, NAN],
    [`${'9'.repeat(200)}*${'9'.repeat(200)}`, NAN],
    ['100000000000*100000', NAN],
    ['1/3', 33],
  ];
  for (const [typed, expected] of cases) {
    assert.equal(parseAmount(typed), expected, typed.length > 40 ? `${typed.slice(0, 20)}… (${typed.length})` : typed);
  }
});

test('pathological nesting gives NaN instead of overflowing the stack', () => {
  const depth = 100000;
  assert.equal(parseAmount(`${'('.repeat(depth)}5${')'.repeat(depth)}`), NAN);
  assert.equal(parseAmount(`${'('.repeat(depth)}5`), NAN);
  // A long run of minus signs is valid negation, however long.
  assert.equal(parseAmount(`${'-'.repeat(depth)}5`), 500);
  assert.equal(parseAmount(`${'-'.repeat(depth + 1)}5`), -500);
  // Nesting that a person could type still works.
  assert.equal(parseAmount(`${'('.repeat(50)}5${')'.repeat(50)}`), 500);
});

test('a quick sum is told apart from a single number', () => {
  const cases = [
    ['120+45', true],
    ['3 x 4', true],
    ['3X4', true],
    ['3×4', true],
    ['8÷2', true],
    ['10/3', true],
    ['2*(3+1)', true],
    ['5-1', true],
    ['1,250', false],
    ['-5', false],
    ['12+', false],
    ['12', false],
    ['', false],
    [undefined, false],
    ['x4', false],
  ];
  for (const [typed, expected] of cases) assert.equal(isExpression(typed), expected, JSON.stringify(typed));
});

test('calendar arithmetic rolls over months and years', () => {
  const dayCases = [
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-12-31', 1, '2025-01-01'],
    ['2025-03-01', -1, '2025-02-28'],
    ['2025-01-01', -1, '2024-12-31'],
    ['2025-01-31', 30, '2025-03-02'],
    ['2025-06-15', 0, '2025-06-15'],
    ['2024-01-01', 366, '2025-01-01'],
  ];
  for (const [date, n, expected] of dayCases) assert.equal(addDays(date, n), expected, `${date} ${n}`);

  const monthCases = [
    ['2025-01', -1, '2024-12'],
    ['2024-12', 1, '2025-01'],
    ['2025-03', 0, '2025-03'],
    ['2025-03', 12, '2026-03'],
    ['2025-03', -15, '2023-12'],
  ];
  for (const [key, n, expected] of monthCases) assert.equal(addMonths(key, n), expected, `${key} ${n}`);

  const lengthCases = [['2024-02', 29], ['2023-02', 28], ['2000-02', 29], ['1900-02', 28], ['2025-04', 30], ['2025-12', 31]];
  for (const [key, expected] of lengthCases) assert.equal(daysInMonth(key), expected, key);

  const rolled = parseISO('2024-02-30');
  assert.deepEqual([rolled.getFullYear(), rolled.getMonth(), rolled.getDate(), rolled.getHours()], [2024, 2, 1, 0]);
});

test('dates are local dates, also near midnight and across daylight-saving changes', () => {
  // 03:00 UTC on 1 January is still New Year's Eve in California.
  inZone('America/Los_Angeles', () => assert.equal(isoDate(new Date(Date.UTC(2025, 0, 1, 3))), '2024-12-31'));
  // 20:00 UTC on 31 December is already New Year's Day in India.
  inZone('Asia/Kolkata', () => assert.equal(isoDate(new Date(Date.UTC(2024, 11, 31, 20))), '2025-01-01'));
  inZone('America/New_York', () => {
    assert.equal(addDays('2025-03-08', 1), '2025-03-09');
    assert.equal(addDays('2025-03-09', 1), '2025-03-10');
    assert.equal(addDays('2025-11-03', -1), '2025-11-02');
  });
  // Brazil once started summer time at midnight, so 4 November 2018 had no 00:00.
  inZone('America/Sao_Paulo', () => {
    assert.equal(isoDate(parseISO('2018-11-04')), '2018-11-04');
    assert.equal(addDays('2018-11-03', 1), '2018-11-04');
    assert.equal(addDays('2018-11-04', 1), '2018-11-05');
    assert.equal(addDays('2018-11-05', -1), '2018-11-04');
  });
  assert.equal(isoDate(), isoDate(new Date()));
  assert.equal(pad(7), '07');
  assert.equal(pad(12), '12');
});

test('years below 1000 stay the years they are, written with four digits', () => {
  // The Gregorian calendar repeats every 400 years, so 0025-03-03 is a
  // Monday like 2025-03-03; 1925-03-03 was a Tuesday.
  const cases = [
    ['isoDate(parseISO)', () => isoDate(parseISO('0024-03-09')), '0024-03-09'],
    ['parseISO year', () => parseISO('0024-03-09').getFullYear(), 24],
    ['isoDate of year 999', () => isoDate(parseISO('0999-12-31')), '0999-12-31'],
    ['addDays into year 100', () => addDays('0099-12-31', 1), '0100-01-01'],
    ['addDays back into year 99', () => addDays('0100-01-01', -1), '0099-12-31'],
    ['addDays past 9999', () => addDays('9999-12-31', 1), '10000-01-01'],
    ['addMonths into year 100', () => addMonths('0099-12', 1), '0100-01'],
    ['addMonths back to year 0', () => addMonths('0001-01', -1), '0000-12'],
    // Year 0 is a leap year (divisible by 400); 1900 is not.
    ['daysInMonth of year 0', () => daysInMonth('0000-02'), 29],
    ['daysInMonth of year 24', () => daysInMonth('0024-02'), 29],
    ['weekday in year 25', () => weekday('0025-03-03'), 'Monday'],
    ['weekday in year 1', () => weekday('0001-01-01'), 'Monday'],
    ['fmtMonth in year 24', () => fmtMonth('0024-03'), 'March 0024'],
    ['fmtDate in year 24', () => fmtDate('0024-03-09'), '09-03-0024'],
    ['fmtDate past 9999', () => fmtDate('10000-01-01'), '01-01-10000'],
  ];
  for (const zone of ['UTC', 'Asia/Kolkata', 'America/Los_Angeles']) {
    inZone(zone, () => {
      for (const [name, run, expected] of cases) assert.equal(run(), expected, `${name} in ${zone}`);
    });
  }
});

test('a ledger date is a real calendar date from 1900-01-01 to 9999-12-31', () => {
  assert.deepEqual([MIN_DATE, MAX_DATE], ['1900-01-01', '9999-12-31']);
  const cases = [
    ['2025-03-09', true],
    ['1900-01-01', true],
    ['9999-12-31', true],
    ['2024-02-29', true],
    ['2000-02-29', true],
    ['2025-04-30', true],
    ['1899-12-31', false],
    ['0024-03-09', false],
    ['0000-01-01', false],
    ['10000-01-01', false],
    ['2023-02-29', false],
    ['1900-02-29', false],
    ['2025-04-31', false],
    ['2025-13-01', false],
    ['2025-00-10', false],
    ['2025-01-00', false],
    ['2025-1-9', false],
    ['25-03-09', false],
    ['2025-03-09T00:00:00.000Z', false],
    [' 2025-03-09', false],
    ['2025-03-09\n', false],
    ['２０２５-03-09', false],
    ['', false],
    [undefined, false],
    [null, false],
    [20250309, false],
  ];
  for (const [input, expected] of cases) assert.equal(isLedgerDate(input), expected, JSON.stringify(input));
});

test('display dates and names read day first and in English', () => {
  const dateCases = [
    ['2025-03-09', '09-03-2025'],
    ['2025-03-09T10:20:30.000Z', '09-03-2025'],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ];
  for (const [input, expected] of dateCases) assert.equal(fmtDate(input), expected, JSON.stringify(input));

  const nameCases = [
    [fmtMonth, '2025-03', 'March 2025'],
    [fmtMonth, '2024-12', 'December 2024'],
    [weekday, '2025-03-03', 'Monday'],
    [weekday, '2024-02-29', 'Thursday'],
  ];
  for (const [fn, input, expected] of nameCases) assert.equal(fn(input), expected, `${fn.name}(${input})`);
  // The names follow the calendar date wherever the device happens to be.
  for (const zone of ['Pacific/Kiritimati', 'Pacific/Pago_Pago']) {
    inZone(zone, () => {
      assert.equal(weekday('2025-03-03'), 'Monday', zone);
      assert.equal(fmtMonth('2025-03'), 'March 2025', zone);
    });
  }
});

test('text is cut by code points, so an emoji is kept whole or left out whole', () => {
  const cases = [
    ['ab\u{1F600}cd', 3, 'ab\u{1F600}'],
    ['ab\u{1F600}cd', 2, 'ab'],
    ['\u{1F600}'.repeat(200), 200, '\u{1F600}'.repeat(200)],
    ['\u{1F600}'.repeat(201), 200, '\u{1F600}'.repeat(200)],
    [`${'a'.repeat(59)}\u{1F469}\u{1F3FD}`, 60, `${'a'.repeat(59)}\u{1F469}`],
    ['दुकान', 3, 'दुक'],
    ['short', 60, 'short'],
    ['abc', 0, ''],
    ['', 5, ''],
    [null, 5, ''],
    [undefined, 5, ''],
  ];
  for (const [text, max, expected] of cases) {
    const cut = cutText(text, max);
    assert.equal(cut, expected, `${JSON.stringify(text)} to ${max}`);
    assert.ok(cut.isWellFormed(), `${JSON.stringify(text)} to ${max} leaves no lone surrogate`);
  }
});

test('escaping writes each HTML special character as its entity, once', () => {
  const cases = [
    [`<a href="x" title='y'>&</a>`, '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;'],
    ['&amp;', '&amp;amp;'],
    ['plain text', 'plain text'],
    [0, '0'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, expected] of cases) assert.equal(esc(input), expected, JSON.stringify(input));
});

test('new ids are unique version 4 UUIDs, with fallbacks where the platform lacks randomUUID', () => {
  const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
  const ids = new Set(Array.from({ length: 100 }, uid));
  assert.equal(ids.size, 100);
  for (const id of ids) assert.match(id, UUID);

  const real = Object.getOwnPropertyDescriptor(globalThis, 'crypto');
  const platform = globalThis.crypto;
  const cases = [
    ['random bytes only', { getRandomValues: (bytes) => platform.getRandomValues(bytes) }, UUID],
    ['no crypto at all', undefined, /^id-[0-9a-z]+-[0-9a-z]{1,8}$/],
  ];
  try {
    for (const [name, stub, shape] of cases) {
      Object.defineProperty(globalThis, 'crypto', { value: stub, configurable: true, writable: true });
      assert.match(uid(), shape, name);
      assert.notEqual(uid(), uid(), name);
    }
  } finally {
    Object.defineProperty(globalThis, 'crypto', real);
  }
});

test('sha256 gives the lower-case hex digest of the UTF-8 bytes', async () => {
  const cases = [
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['₹1234 पिन', createHash('sha256').update('₹1234 पिन', 'utf8').digest('hex')],
  ];
  for (const [text, expected] of cases) assert.equal(await sha256(text), expected, text);
});

test('the desktop host is recognised by either of its page globals', () => {
  assert.equal(isDesktopHost(), false, 'no window at all');
  const cases = [
    [{}, false],
    [{ __HOST__: {} }, true],
    [{ __HOST_INTERNALS__: {} }, true],
  ];
  try {
    for (const [win, expected] of cases) {
      globalThis.window = win;
      assert.equal(isDesktopHost(), expected, JSON.stringify(Object.keys(win)));
    }
  } finally {
    delete globalThis.window;
  }
});
