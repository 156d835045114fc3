import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import {
  MAX_FAILS, PINS_DIFFER, SHORT_PIN, WAIT_MS, afterWrong, freshTries, hasPin, newPinRefusal, pinMatches, pinRecord,
  relocks, secondsToWait, waitMessage,
} from '../../web/js/views/pin-rules.js';

const sha = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

describe('the stored PIN', () => {
  test('is the salt and the SHA-256 of the salt followed by the digits, never the digits', async () => {
    const record = await pinRecord('1234', () => 'x');
    // printf 'x1234' | sha256sum
    assert.deepEqual(record, { salt: 'x', hash: '173f384fc602c37de2fb7c2f882ab5cf3321341681b9d6ed9796accb2d3eed03' });
    const real = await pinRecord('90817263');
    assert.deepEqual(Object.keys(real).sort(), ['hash', 'salt']);
    assert.match(real.salt, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(real.hash, sha(`${real.salt}90817263`));
    assert.ok(!JSON.stringify(real).includes('90817263'));
  });

  test('saving the same PIN twice gives two salts and two hashes', async () => {
    const [a, b] = [await pinRecord('4321'), await pinRecord('4321')];
    assert.notEqual(a.salt, b.salt);
    assert.notEqual(a.hash, b.hash);
  });

  test('only the digits it was made from match it', async () => {
    const record = await pinRecord('0042', () => 'salt-1');
    const cases = [['0042', true], ['42', false], ['00420', false], ['0043', false], ['', false]];
    for (const [typed, expected] of cases) assert.equal(await pinMatches(record, typed), expected, typed);
    // The salt goes in front: the digits followed by the salt are another text.
    const swapped = { salt: 'salt-1', hash: sha('0042salt-1') };
    assert.equal(await pinMatches(swapped, '0042'), false);
  });

  test('a record that is not whole opens nothing', async () => {
    for (const broken of [null, undefined, 'abc', {}, { salt: 'x' }, { hash: sha('x1234') }, { salt: 1, hash: sha('11234') }]) {
      assert.equal(await pinMatches(broken, '1234'), false, JSON.stringify(broken));
    }
  });

  test('counts as set unless absent or empty', () => {
    assert.deepEqual([undefined, null, '', {}].map(hasPin), [false, false, false, false]);
    assert.equal(hasPin({ salt: 'x', hash: 'y' }), true);
  });
});

test('a new PIN is 4 to 8 digits, typed the same twice', () => {
  const cases = [
    ['123', '123', SHORT_PIN],
    ['12a4', '12a4', SHORT_PIN],
    ['123456789', '123456789', SHORT_PIN],
    ['', '', SHORT_PIN],
    [' 1234', ' 1234', SHORT_PIN],
    ['12 34', '12 34', SHORT_PIN],
    ['١٢٣٤', '١٢٣٤', SHORT_PIN],
    ['1234', '1235', PINS_DIFFER],
    ['1234', '', PINS_DIFFER],
    // The length is judged on the first field, before the two are compared.
    ['123', '1234', SHORT_PIN],
    ['1234', '1234', null],
    ['00000000', '00000000', null],
  ];
  for (const [pin, repeat, expected] of cases) assert.equal(newPinRefusal(pin, repeat), expected, `${pin}/${repeat}`);
});

describe('the wait after wrong tries', () => {
  const start = 1_700_000_000_000;
  const wrong = (tries, n, now) => {
    for (let i = 0; i < n; i += 1) tries = afterWrong(tries, now);
    return tries;
  };

  test('the fifth wrong PIN in a row starts a wait of 30 s and the count starts again', () => {
    assert.equal(MAX_FAILS, 5);
    const four = wrong(freshTries(), 4, start);
    assert.deepEqual(four, { fails: 4, waitUntil: 0 });
    assert.equal(secondsToWait(four, start), 0);
    const five = afterWrong(four, start);
    assert.deepEqual(five, { fails: 0, waitUntil: start + WAIT_MS });
    assert.equal(waitMessage(secondsToWait(five, start)), 'Too many tries. Wait 30 seconds.');
  });

  test('the seconds left are whole, a started second counting in full, and end exactly at 30 s', () => {
    const waiting = { fails: 0, waitUntil: start + WAIT_MS };
    const cases = [[0, 30], [1, 30], [999, 30], [1000, 29], [29_000, 1], [29_999, 1], [30_000, 0], [90_000, 0]];
    for (const [later, seconds] of cases) assert.equal(secondsToWait(waiting, start + later), seconds, String(later));
  });

  test('after the wait come five more tries before the next one', () => {
    const waited = wrong(freshTries(), 5, start);
    const after = start + WAIT_MS;
    const four = wrong(waited, 4, after);
    assert.equal(secondsToWait(four, after), 0);
    const again = afterWrong(four, after + 5);
    assert.equal(again.waitUntil, after + 5 + WAIT_MS);
  });
});

test('coming back after more than a minute hidden locks again, only with a PIN and only once', () => {
  const hiddenAt = 1_700_000_000_000;
  const calm = { pinSet: true, hiddenAt, locked: false };
  const cases = [
    [{ now: hiddenAt + 60_000 }, false],
    [{ now: hiddenAt + 60_001 }, true],
    [{ now: hiddenAt + 61_000 }, true],
    [{ now: hiddenAt + 5_000 }, false],
    [{ now: hiddenAt + 61_000, pinSet: false }, false],
    [{ now: hiddenAt + 61_000, locked: true }, false],
    [{ now: hiddenAt + 61_000, hiddenAt: null }, false],
  ];
  for (const [facts, expected] of cases) assert.equal(relocks({ ...calm, ...facts }), expected, JSON.stringify(facts));
});
