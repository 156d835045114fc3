import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MESSAGES, SYNC_TEXT, accountBannerShown, ago, checkAuth, moreTabName, serverHost, statusText,
} from '../../web/js/views/account-rules.js';

const NOW = new Date('2025-03-14T12:00:00.000Z');
const before = (ms) => new Date(NOW.getTime() - ms).toISOString();
const MIN = 60000;

test('ago says just now, minutes, hours, then the UTC date', () => {
  const cases = [
    [null, 'not yet'],
    ['', 'not yet'],
    ['not a time', 'not yet'],
    [before(0), 'just now'],
    [before(29 * 1000), 'just now'],
    [before(31 * 1000), '1 min ago'],
    [before(5 * MIN), '5 min ago'],
    [before(59 * MIN), '59 min ago'],
    // 59.5 minutes round to a whole hour.
    [before(59.5 * MIN), '1 h ago'],
    [before(2 * 60 * MIN), '2 h ago'],
    [before(23 * 60 * MIN + 29 * MIN), '23 h ago'],
    [before(23 * 60 * MIN + 31 * MIN), '24 h ago'],
    [before(24 * 60 * MIN), '13-03-2025'],
    // The UTC date: in India this was already the morning of the 13th.
    ['2025-03-12T20:00:00.000Z', '12-03-2025'],
    ['2024-12-31T23:59:59.999Z', '31-12-2024'],
    // A clock that runs behind the server's must not say "-3 min ago".
    [new Date(NOW.getTime() + 3 * MIN).toISOString(), 'just now'],
  ];
  for (const [time, expected] of cases) assert.equal(ago(time, NOW), expected, String(time));
});

test('the panel and the More tab speak of every sync state', () => {
  assert.equal(statusText('ok', before(5 * MIN), NOW), 'Synced 5 min ago');
  assert.equal(statusText('ok', null, NOW), 'Synced not yet');
  assert.equal(statusText('syncing', before(5 * MIN), NOW), 'Syncing…');
  assert.equal(statusText('offline', null, NOW), 'Offline: changes will sync when you are back online');
  assert.equal(statusText('error', null, NOW), 'Could not sync. Will try again.');
  assert.equal(statusText('off', null, NOW), '');
  assert.deepEqual(Object.keys(SYNC_TEXT).map(moreTabName), [
    'More',
    'More. Syncing…',
    'More. Synced',
    'More. Offline: changes will sync when you are back online',
    'More. Could not sync. Will try again.',
  ]);
  assert.equal(moreTabName('unheard-of'), 'More');
});

test('every step runs its checks in order and stops at the first failure', () => {
  const good = { email: 'asha@example.com', password: '12345678', code: '123456' };
  const cases = [
    // step, fields, error
    ['register', { name: '', ...good }, ''],
    ['register', { name: 'Asha', email: 'asha@example', password: '1234567' }, MESSAGES.email],
    ['register', { name: 'Asha', email: 'asha@example.com', password: '1234567' }, MESSAGES.password],
    ['login', { email: 'asha example.com', password: '' }, MESSAGES.email],
    ['login', { email: '@example.com', password: 'x' }, MESSAGES.email],
    ['login', { email: 'asha@.com', password: 'x' }, MESSAGES.email],
    ['login', { email: 'as ha@example.com', password: 'x' }, MESSAGES.email],
    ['login', { email: '', password: 'x' }, MESSAGES.email],
    // Sign-in sends whatever password was typed: old accounts may have short ones.
    ['login', { email: 'asha@example.com', password: '1234567' }, ''],
    ['login', { email: 'asha@example.com', password: '' }, ''],
    ['forgot', { email: 'asha' }, MESSAGES.email],
    ['forgot', { email: ' asha@example.com ' }, ''],
    ['verify', { code: '123456' }, ''],
    ['verify', { code: ' 123456 ' }, ''],
    ['verify', { code: '12345' }, MESSAGES.code],
    ['verify', { code: '12a456' }, MESSAGES.code],
    ['verify', { code: '1234567' }, MESSAGES.code],
    ['verify', { code: '١٢٣٤٥٦' }, MESSAGES.code],
    // The password comes before the code, though the code field is first on screen.
    ['reset', { code: '12345', password: '1234567' }, MESSAGES.password],
    ['reset', { code: '12345', password: '12345678' }, MESSAGES.code],
    ['reset', { code: '123456', password: '1234567' }, MESSAGES.password],
    ['reset', { code: ' 123456', password: '12345678' }, ''],
    // Blanks inside a password count: it is sent as typed.
    ['reset', { code: '123456', password: ' 123456 ' }, ''],
    // Eight characters, though the platform counts the last one as two.
    ['register', { email: 'a@b.co', password: '1234567😀' }, ''],
    ['register', { email: 'a@b.co', password: '123456😀' }, MESSAGES.password],
  ];
  for (const [step, fields, error] of cases) {
    assert.equal(checkAuth(step, fields).error, error, `${step} ${JSON.stringify(fields)}`);
  }
});

test('the address is taken trimmed and in lower case, even when a later check fails', () => {
  assert.deepEqual(checkAuth('register', { name: 'A', email: '  Asha@Example.COM\t', password: 'short' }),
    { email: 'asha@example.com', code: undefined, error: MESSAGES.password });
  assert.deepEqual(checkAuth('login', { email: ' NOT AN ADDRESS ', password: '' }),
    { email: 'not an address', code: undefined, error: MESSAGES.email });
  assert.deepEqual(checkAuth('verify', { code: ' 012345 ' }), { email: undefined, code: '012345', error: '' });
});

test('the account banner shows only signed out and until closed', () => {
  const cases = [
    [{ signedIn: false, bannerOff: undefined }, true],
    [{ signedIn: false, bannerOff: true }, false],
    [{ signedIn: true, bannerOff: undefined }, false],
    [{ signedIn: true, bannerOff: true }, false],
  ];
  for (const [facts, shown] of cases) assert.equal(accountBannerShown(facts), shown, JSON.stringify(facts));
});

test('a server is named by its host, or as typed when it is no address', () => {
  assert.equal(serverHost('https://sync.example.com'), 'sync.example.com');
  assert.equal(serverHost('http://127.0.0.1:8787'), '127.0.0.1:8787');
  assert.equal(serverHost('nonsense'), 'nonsense');
});
