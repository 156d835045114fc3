import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import http from 'node:http';
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';

import { openDB, closeDB, getAll, getSetting, setSetting, put, putMany } from '../../web/js/db.js';
import { makeBackup, restoreData } from '../../web/js/files/backup.js';
import * as sync from '../../web/js/sync.js';

const NO_CONNECTION = 'No internet connection. Try again when you are online.';
const ASHA = { token: 'tok-asha', user: { email: 'asha@example.com', name: 'Asha' } };

/**
 * An account server on 127.0.0.1 that answers as the test scripts it and
 * keeps every request. Unscripted, a sync gets an empty reply with a new
 * cursor and any other call an empty object.
 */
async function scriptedServer() {
  const requests = [];
  let script = null;
  const server = http.createServer(async (req, res) => {
    let text = '';
    for await (const chunk of req) text += chunk;
    const request = {
      method: req.method, path: req.url, headers: req.headers, body: text ? JSON.parse(text) : undefined, at: Date.now(),
    };
    requests.push(request);
    const syncs = requests.filter((r) => r.path === '/api/sync').length;
    const [status, reply] = (await script?.(request, syncs))
      ?? (request.path === '/api/sync' ? [200, { changes: [], cursor: syncs, more: false }] : [200, {}]);
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(typeof reply === 'string' ? reply : JSON.stringify(reply));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  let open = true;
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    get syncs() {
      return requests.filter((r) => r.path === '/api/sync');
    },
    /** @param {(request: object, syncCount: number) => any} fn  undefined falls back to the default */
    answer(fn) {
      script = fn;
    },
    async close() {
      if (!open) return;
      open = false;
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

/** Waits until `check()` holds, polling. */
async function until(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting');
    await sleep(5);
  }
}

/** A gate a scripted reply waits on until the test opens it. */
function gate() {
  let open;
  const opened = new Promise((resolve) => {
    open = resolve;
  });
  return { opened, open: () => open(Date.now()) };
}

const book = (id, name = 'Shop') => ({ id, name, opening: 0, createdAt: '2025-01-01T00:00:00.000Z' });
const entry = (id, bookId) => ({
  id, bookId, createdAt: '2025-01-02T00:00:00.000Z', type: 'in', amount: 500, category: 'Sales', mode: 'Cash',
  date: '2025-01-02', partyId: null, khata: false, note: '',
});
const remoteBook = (id, name) => ({
  store: 'books', id, updatedAt: '2030-01-01T00:00:00.000Z', deleted: false, data: book(id, name),
});

/** The four ledger stores, each as the store holds it. */
async function ledger() {
  return Object.fromEntries(await Promise.all(['books', 'entries', 'categories', 'parties']
    .map(async (store) => [store, await getAll(store)])));
}

async function sessionSettings() {
  return Promise.all(['account', 'syncCursor', 'lastSync'].map((key) => getSetting(key)));
}

/**
 * Each test starts from an empty store whose `serverUrl` is a fresh scripted
 * server, with the client started signed out and listening; afterwards it
 * is signed out again and everything is closed.
 */
function withServer() {
  const ctx = { srv: null, states: [], remote: [], signedOut: [] };
  beforeEach(async () => {
    await closeDB();
    await openDB(new IDBFactory());
    ctx.srv = await scriptedServer();
    ctx.states = [];
    ctx.remote = [];
    ctx.signedOut = [];
    await setSetting('serverUrl', ctx.srv.url);
    await sync.initSync({
      status: (state) => ctx.states.push(state),
      remote: (count) => {
        ctx.remote.push(count);
      },
      signedOut: (message) => ctx.signedOut.push(message),
    });
  });
  afterEach(async () => {
    await sync.signOut({ quiet: true });
    await sync.syncNow();
    await ctx.srv.close();
    await closeDB();
  });
  return ctx;
}

/** Signs in through the scripted server and forgets the requests of the first run. */
async function signIn(ctx) {
  await sync.startSession(structuredClone(ASHA));
  ctx.srv.requests.length = 0;
  ctx.states.length = 0;
}

describe('requests and their failures', () => {
  const ctx = withServer();

  test('a reply body that is not a JSON object counts as an empty object', async () => {
    for (const body of ['OK', '', '[1,2]', 'null', '"text"']) {
      ctx.srv.answer(() => [200, body]);
      assert.deepEqual(await sync.api('forgot', { email: 'a@b.co' }), {}, JSON.stringify(body));
    }
  });

  test('a failure reads the server\'s error text, else names the status, and carries the status', async () => {
    const cases = [
      [409, { error: 'That address already has an account. Sign in.' }, 'That address already has an account. Sign in.'],
      [500, '<html><body>Internal Server Error</body></html>', 'Server error (500).'],
      [400, { error: '   ' }, 'Server error (400).'],
      [403, { error: { text: 'not a sentence' } }, 'Server error (403).'],
      [302, {}, 'Server error (302).'],
    ];
    for (const [status, reply, message] of cases) {
      ctx.srv.answer(() => [status, reply]);
      await assert.rejects(sync.register('Asha', 'asha@example.com', 'password1'),
        (error) => error.message === message && error.status === status && error.offline === false,
        `${status} ${JSON.stringify(reply)}`);
    }
  });

  test('no connection at all is one failure, marked offline', async () => {
    await ctx.srv.close();
    await assert.rejects(sync.login('asha@example.com', 'password1'),
      (error) => error.message === NO_CONNECTION && error.offline === true && error.status === 0);
  });

  test('account steps send their members as JSON and no token; sync and logout carry the bearer token', async () => {
    await sync.register('Asha', 'asha@example.com', 'password1');
    await sync.resend('asha@example.com', 'reset');
    await sync.forgot('asha@example.com');
    await sync.startSession(structuredClone(ASHA));
    await sync.signOut();
    const seen = ctx.srv.requests.map((r) => [r.method, r.path, r.headers['content-type'], r.headers.authorization]);
    assert.deepEqual(seen, [
      ['POST', '/api/register', 'application/json', undefined],
      ['POST', '/api/resend', 'application/json', undefined],
      ['POST', '/api/forgot', 'application/json', undefined],
      ['POST', '/api/sync', 'application/json', 'Bearer tok-asha'],
      ['POST', '/api/sync', 'application/json', 'Bearer tok-asha'],
      ['POST', '/api/logout', 'application/json', 'Bearer tok-asha'],
    ]);
    assert.deepEqual(ctx.srv.requests.slice(0, 3).map((r) => r.body), [
      { name: 'Asha', email: 'asha@example.com', password: 'password1' },
      { email: 'asha@example.com', purpose: 'reset' },
      { email: 'asha@example.com' },
    ]);
    assert.deepEqual(ctx.srv.requests[5].body, {});
  });

  test('the device label names the system of the user agent, the first that matches', () => {
    const cases = [
      ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', 'Desktop app · Linux'],
      ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', 'Desktop app · Android'],
      ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 'Desktop app · iPhone/iPad'],
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'Desktop app · Mac'],
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Desktop app · Windows'],
      ['Mozilla/5.0 (X11; FreeBSD amd64)', 'Desktop app · Device'],
    ];
    for (const [agent, label] of cases) assert.equal(sync.device(agent), label, agent);
  });
});

describe('sync runs', () => {
  const ctx = withServer();

  test('signed out, a run sends nothing and the state stays off', async () => {
    await sync.syncNow();
    assert.equal(ctx.srv.requests.length, 0);
    assert.equal(sync.getStatus().state, 'off');
  });

  test('4500 waiting items go up in requests of 2000, 2000 and 500 in one run, though the server never says more', async () => {
    await putMany('parties', Array.from({ length: 4500 }, (_, i) => ({
      id: `p${String(i).padStart(4, '0')}`, bookId: 'b1', name: `Party ${i}`, createdAt: '2025-01-01T00:00:00.000Z',
    })));
    ctx.srv.answer((request, n) => [200, { changes: [], cursor: `c${n}`, more: false }]);
    await sync.startSession(structuredClone(ASHA));
    const syncs = ctx.srv.syncs;
    assert.deepEqual(syncs.map((r) => r.body.changes.length), [2000, 2000, 500]);
    assert.deepEqual(syncs.map((r) => r.body.cursor), [0, 'c1', 'c2']);
    const keys = syncs.flatMap((r) => r.body.changes.map((item) => item.key));
    assert.equal(new Set(keys).size, 4500);
    assert.deepEqual(keys, [...keys].sort(), 'each request takes the first items in key order');
    assert.deepEqual(await getAll('outbox'), []);
    assert.equal(await getSetting('syncCursor'), 'c3');
    assert.equal(sync.getStatus().state, 'ok');
  });

  test('more from the server with an empty outbox gives another exchange with no changes, and merged changes are told', async () => {
    await signIn(ctx);
    ctx.srv.answer((request, n) => (n === 1
      ? [200, { changes: [remoteBook('b-far', 'Far shop')], cursor: 41, more: true }]
      : [200, { changes: [remoteBook('b-near', 'Near shop')], cursor: 42, more: false }]));
    await sync.syncNow();
    assert.deepEqual(ctx.srv.syncs.map((r) => r.body), [{ cursor: 1, changes: [] }, { cursor: 41, changes: [] }]);
    assert.deepEqual((await getAll('books')).map((b) => b.name), ['Far shop', 'Near shop']);
    assert.deepEqual(ctx.remote, [2]);
    assert.equal(await getSetting('syncCursor'), 42);
  });

  test('a run stops after 50 exchanges and completes; the rest goes with the next run', async () => {
    await signIn(ctx);
    ctx.srv.answer((request, n) => [200, { changes: [], cursor: n, more: true }]);
    await sync.syncNow();
    assert.equal(ctx.srv.syncs.length, 50);
    assert.equal(await getSetting('syncCursor'), 50);
    assert.equal(sync.getStatus().state, 'ok');
  });

  test('a reply without changes, or one that is not JSON, changes nothing here', async () => {
    await put('books', book('b1', 'Personal'));
    await signIn(ctx);
    const cases = [
      [{ cursor: 7, more: false }, 7],
      ['all good', 7],
      [{ changes: { store: 'books', id: 'b1' }, cursor: 8 }, 8],
    ];
    for (const [reply, cursor] of cases) {
      const before = await ledger();
      ctx.srv.answer(() => [200, reply]);
      await sync.syncNow();
      assert.deepEqual(await ledger(), before, JSON.stringify(reply));
      assert.equal(await getSetting('syncCursor'), cursor, 'a reply without a cursor keeps the one stored');
      assert.equal(sync.getStatus().state, 'ok');
    }
    assert.deepEqual(ctx.remote, []);
  });

  test('401 signs out quietly: the outbox empties, the books stay, and the server\'s message is told', async () => {
    await put('books', book('b1', 'Personal'));
    await put('entries', entry('e1', 'b1'));
    await signIn(ctx);
    await put('entries', entry('e2', 'b1'));
    assert.equal((await getAll('outbox')).length, 1);
    ctx.srv.answer(() => [401, { error: 'You were signed out on another device.' }]);
    await sync.syncNow();
    assert.deepEqual(ctx.signedOut, ['You were signed out on another device.']);
    assert.equal(sync.getAccount(), null);
    assert.equal(sync.getStatus().state, 'off');
    assert.deepEqual(ctx.states.slice(-2), ['syncing', 'off']);
    assert.deepEqual(await getAll('outbox'), []);
    assert.deepEqual(await sessionSettings(), [undefined, undefined, undefined]);
    assert.deepEqual((await getAll('entries')).map((e) => e.id), ['e1', 'e2']);
    assert.deepEqual((await getAll('books')).map((b) => b.id), ['b1']);
    assert.deepEqual(ctx.srv.requests.map((r) => r.path), ['/api/sync'], 'a quiet sign-out sends no logout');
    await put('entries', entry('e3', 'b1'));
    assert.deepEqual(await getAll('outbox'), [], 'changes are no longer tracked');
  });

  // These sign in against a failing server, so that the outbox holds the
  // queued ledger without a local change whose own run could come between.
  test('a server failure ends in the error state and keeps the outbox and the cursor for the next run', async () => {
    await put('books', book('b1', 'Personal'));
    ctx.srv.answer(() => [500, 'Internal Server Error']);
    await sync.startSession(structuredClone(ASHA));
    assert.equal(sync.getStatus().state, 'error');
    assert.deepEqual((await getAll('outbox')).map((item) => item.key), ['books:b1']);
    assert.equal(await getSetting('syncCursor'), 0);
    ctx.srv.answer(undefined);
    await sync.syncNow();
    assert.deepEqual(ctx.srv.syncs.map((r) => [r.body.cursor, r.body.changes.map((item) => item.key)]),
      [[0, ['books:b1']], [0, ['books:b1']]]);
    assert.deepEqual(await getAll('outbox'), []);
    assert.equal(sync.getStatus().state, 'ok');
  });

  test('no connection ends in the offline state with the outbox kept', async () => {
    await put('books', book('b1', 'Personal'));
    ctx.srv.answer(() => [503, {}]);
    await signIn(ctx);
    await ctx.srv.close();
    await sync.syncNow();
    assert.deepEqual(sync.getStatus().state, 'offline');
    assert.deepEqual(ctx.states, ['syncing', 'offline']);
    assert.deepEqual((await getAll('outbox')).map((item) => item.key), ['books:b1']);
    assert.equal(sync.getAccount().email, 'asha@example.com');
  });

  test('ten changes within one second give one run about 1.2 s after the last', async () => {
    await signIn(ctx);
    let last = 0;
    for (let i = 0; i < 10; i++) {
      await put('books', book(`b${i}`, `Book ${i}`));
      last = Date.now();
      await sleep(90);
    }
    await sleep(1700);
    assert.equal(ctx.srv.syncs.length, 1);
    const waited = ctx.srv.syncs[0].at - last;
    assert.ok(waited >= 1150 && waited < 1600, `the run started ${waited} ms after the last change`);
    assert.equal(ctx.srv.syncs[0].body.changes.length, 10);
  });

  test('a run\'s own writes (sent items dropped, changes merged, cursor kept) start no further run', async () => {
    await put('books', book('b1', 'Personal'));
    ctx.srv.answer(() => [200, { changes: [remoteBook('b2', 'Shop')], cursor: 3, more: false }]);
    await signIn(ctx);
    assert.deepEqual((await getAll('books')).map((b) => b.id), ['b1', 'b2']);
    await sleep(1500);
    assert.equal(ctx.srv.requests.length, 0);
  });

  test('runs never overlap, and calls made during a run share one run after it', async () => {
    await signIn(ctx);
    const first = gate();
    ctx.srv.answer(async (request, n) => {
      if (n === 1) await first.opened;
      return undefined;
    });
    const running = sync.syncNow();
    await until(() => ctx.srv.syncs.length === 1);
    const later = [sync.syncNow(), sync.syncNow(), sync.syncNow()];
    await sleep(50);
    assert.equal(ctx.srv.syncs.length, 1, 'nothing starts while the first run waits');
    const openedAt = Date.now();
    first.open();
    await Promise.all([running, ...later]);
    assert.equal(ctx.srv.syncs.length, 2);
    assert.ok(ctx.srv.syncs[1].at >= openedAt);
  });

  test('a run whose session ended while its request was away stores nothing and tells nothing', async () => {
    const replies = [
      [200, { changes: [remoteBook('b-late', 'Late')], cursor: 'late', more: false }],
      [401, { error: 'Token refused.' }],
    ];
    for (const reply of replies) {
      await signIn(ctx);
      const away = gate();
      ctx.srv.answer(async () => {
        await away.opened;
        return reply;
      });
      const run = sync.syncNow();
      await until(() => ctx.srv.syncs.length === 1);
      await sync.signOut({ quiet: true });
      away.open();
      await run;
      assert.deepEqual(await getAll('books'), [], `${reply[0]}`);
      assert.deepEqual(await sessionSettings(), [undefined, undefined, undefined]);
      assert.deepEqual(ctx.signedOut, []);
      assert.equal(sync.getStatus().state, 'off');
      ctx.srv.answer(undefined);
    }
  });
});

describe('signing in and out', () => {
  const ctx = withServer();

  test('after a sign-in starts, the cursor is 0 and every local record is in the outbox before the first request', async () => {
    await put('books', book('b1', 'Personal'));
    await put('entries', entry('e1', 'b1'));
    await put('categories', { id: 'cat-food', name: 'Food', kind: 'out', order: 1 });
    await put('parties', { id: 'p1', bookId: 'b1', name: 'Ravi', createdAt: '2025-01-01T00:00:00.000Z' });
    await setSetting('syncCursor', 99);
    const atFirstRequest = {};
    ctx.srv.answer(async (request, n) => {
      if (request.path === '/api/login') return [200, ASHA];
      if (n === 1) {
        atFirstRequest.cursor = await getSetting('syncCursor');
        atFirstRequest.outbox = await getAll('outbox');
      }
      return undefined;
    });
    const result = await sync.login('asha@example.com', 'password1');
    assert.deepEqual(result, { account: { email: 'asha@example.com', name: 'Asha', token: 'tok-asha' } });
    const [login, first] = ctx.srv.requests;
    assert.deepEqual(login.body, { email: 'asha@example.com', password: 'password1', device: sync.device() });
    assert.equal(atFirstRequest.cursor, 0);
    assert.deepEqual(atFirstRequest.outbox.map((item) => item.key),
      ['books:b1', 'categories:cat-food', 'entries:e1', 'parties:p1']);
    assert.equal(first.body.cursor, 0);
    assert.deepEqual(first.body.changes, atFirstRequest.outbox);
    const records = await ledger();
    for (const item of first.body.changes) {
      assert.deepEqual(item.data, records[item.store].find((record) => record.id === item.id), item.key);
    }
    assert.deepEqual(await getSetting('account'), { email: 'asha@example.com', name: 'Asha', token: 'tok-asha' });
    assert.ok(await getSetting('lastSync'));
    assert.deepEqual(ctx.states, ['syncing', 'ok']);
  });

  test('a sign-in answered without a token leaves the device signed out and gives the reply', async () => {
    ctx.srv.answer(() => [200, { confirm: true, account: { email: 'x@y.z', token: 'fake' } }]);
    const result = await sync.login('asha@example.com', 'password1');
    assert.deepEqual(result, { confirm: true });
    assert.equal(sync.getAccount(), null);
    assert.equal(await getSetting('account'), undefined);
    assert.deepEqual(ctx.srv.requests.map((r) => r.path), ['/api/login']);
  });

  test('a confirmed code and a new password both start the sign-in; a reply without a token starts none', async () => {
    const steps = [
      ['/api/verify', () => sync.verify('asha@example.com', '123456'), { email: 'asha@example.com', code: '123456' }],
      ['/api/reset', () => sync.reset('asha@example.com', '654321', 'new password'),
        { email: 'asha@example.com', code: '654321', password: 'new password' }],
    ];
    for (const [path, step, members] of steps) {
      ctx.srv.answer((request) => (request.path === path ? [200, ASHA] : undefined));
      ctx.srv.requests.length = 0;
      assert.deepEqual(await step(), { email: 'asha@example.com', name: 'Asha', token: 'tok-asha' });
      assert.deepEqual(ctx.srv.requests.map((r) => r.path), [path, '/api/sync']);
      assert.deepEqual(ctx.srv.requests[0].body, { ...members, device: sync.device() });
      await sync.signOut({ quiet: true });

      ctx.srv.answer(() => [200, { user: ASHA.user }]);
      await assert.rejects(step(), /did not sign you in/);
      assert.equal(sync.getAccount(), null);
      assert.equal(await getSetting('account'), undefined);
    }
  });

  test('a sign-out while offline completes on the device and keeps the books', async () => {
    await put('books', book('b1', 'Personal'));
    await signIn(ctx);
    await put('entries', entry('e1', 'b1'));
    await ctx.srv.close();
    await sync.signOut();
    assert.equal(sync.getAccount(), null);
    assert.equal(sync.getStatus().state, 'off');
    assert.deepEqual(await getAll('outbox'), []);
    assert.deepEqual(await sessionSettings(), [undefined, undefined, undefined]);
    assert.deepEqual((await getAll('entries')).map((e) => e.id), ['e1']);
  });

  test('a sign-out syncs first, then logs out; with local it also empties every store', async () => {
    await put('books', book('b1', 'Personal'));
    await signIn(ctx);
    await put('entries', entry('e1', 'b1'));
    await sync.signOut({ local: true });
    assert.deepEqual(ctx.srv.requests.map((r) => r.path), ['/api/sync', '/api/logout']);
    assert.deepEqual(ctx.srv.requests[0].body.changes.map((item) => item.key), ['entries:e1']);
    assert.deepEqual(await ledger(), { books: [], entries: [], categories: [], parties: [] });
    assert.deepEqual(await getAll('settings'), []);
  });

  test('deleting the account signs out keeping the books; a refusal changes nothing', async () => {
    await put('books', book('b1', 'Personal'));
    await signIn(ctx);
    ctx.srv.answer((request) => (request.path === '/api/account/delete' ? [403, { error: 'Wrong password.' }] : undefined));
    await assert.rejects(sync.deleteAccount('nope'), (error) => error.message === 'Wrong password.' && error.status === 403);
    assert.equal(sync.getAccount().email, 'asha@example.com');
    assert.ok(await getSetting('account'));

    ctx.srv.answer(undefined);
    await sync.deleteAccount('password1');
    assert.deepEqual(ctx.srv.requests.at(-1).body, { password: 'password1' });
    assert.equal(ctx.srv.requests.at(-1).headers.authorization, 'Bearer tok-asha');
    assert.equal(sync.getAccount(), null);
    assert.equal(sync.getStatus().state, 'off');
    assert.deepEqual((await getAll('books')).map((b) => b.id), ['b1']);
    assert.deepEqual(await sessionSettings(), [undefined, undefined, undefined]);
  });

  test('a saved account is read at start: tracking on and a first run', async () => {
    await setSetting('account', { email: 'asha@example.com', name: '', token: 'tok-saved' });
    await setSetting('syncCursor', 12);
    await sync.initSync({ status: (state) => ctx.states.push(state) });
    assert.equal(sync.getAccount().token, 'tok-saved');
    await until(() => sync.getStatus().state === 'ok' && ctx.srv.syncs.length === 1);
    assert.deepEqual(ctx.srv.syncs[0].body, { cursor: 12, changes: [] });
    assert.equal(ctx.srv.syncs[0].headers.authorization, 'Bearer tok-saved');
    await put('books', book('b1', 'Personal'));
    assert.deepEqual((await getAll('outbox')).map((item) => item.key), ['books:b1']);
  });
});

describe('choosing the account server', () => {
  const ctx = withServer();

  test('addresses are kept without a trailing slash or /api; bare hosts mean https', () => {
    const cases = [
      ['https://Sync.Example.com/api/', 'https://sync.example.com'],
      ['  sync.example.com  ', 'https://sync.example.com'],
      ['https://example.com/quillfen/api', 'https://example.com/quillfen'],
      ['https://example.com:8443/', 'https://example.com:8443'],
      ['http://127.0.0.1:8787/api', 'http://127.0.0.1:8787'],
      ['http://[::1]:8787', 'http://[::1]:8787'],
      ['http://LOCALHOST:8787/', 'http://localhost:8787'],
    ];
    for (const [typed, kept] of cases) assert.equal(sync.serverAddress(typed), kept, typed);
  });

  test('plain http to another computer, other schemes and odd addresses are refused before any request', async () => {
    const cases = [
      ['http://sync.example.com', /must start with https:\/\//],
      ['http://127.0.0.1.example.com', /must start with https:\/\//],
      ['http://192.168.1.5:8787', /must start with https:\/\//],
      ['ftp://sync.example.com', /must start with https:\/\//],
      ['https://user:secret@sync.example.com', /Enter the server address/],
      ['https://sync.example.com/?x=1', /Enter the server address/],
      ['https://', /Enter the server address/],
    ];
    for (const [typed, message] of cases) await assert.rejects(sync.useServer(typed), message, typed);
    assert.equal(ctx.srv.requests.length, 0);
    assert.equal(sync.serverUrl(), ctx.srv.url);
  });

  test('a server whose health check fails is refused and the one in use stays', async () => {
    ctx.srv.answer(() => [500, { error: 'database down' }]);
    await assert.rejects(sync.useServer(`${ctx.srv.url}/api/`), { message: `No Quillfen server answers at ${ctx.srv.url}.` });
    assert.deepEqual(ctx.srv.requests.map((r) => [r.method, r.path]), [['GET', '/api/health']]);
    const closed = await scriptedServer();
    await closed.close();
    await assert.rejects(sync.useServer(closed.url), { message: `No Quillfen server answers at ${closed.url}.` });
    assert.equal(sync.serverUrl(), ctx.srv.url);
    assert.equal(await getSetting('serverUrl'), ctx.srv.url);
  });

  test('a server that answers is kept in the setting and used; an empty address goes back to the maker\'s', async () => {
    const other = await scriptedServer();
    try {
      assert.equal(await sync.useServer(`${other.url}/api/`), other.url);
      assert.equal(await getSetting('serverUrl'), other.url);
      assert.equal(sync.isMakerServer(), false);
      await sync.forgot('asha@example.com');
      assert.deepEqual(other.requests.map((r) => [r.method, r.path]), [['GET', '/api/health'], ['POST', '/api/forgot']]);
    } finally {
      await other.close();
    }
    assert.equal(await sync.useServer(''), sync.MAKER_SERVER);
    assert.equal(sync.serverUrl(), 'https://sync.quillfen.app');
    assert.equal(sync.isMakerServer(), true);
    assert.equal(await getSetting('serverUrl'), undefined);
  });

  test('the server cannot change while signed in', async () => {
    await signIn(ctx);
    await assert.rejects(sync.useServer(''), /Sign out before you change the server/);
    assert.equal(sync.serverUrl(), ctx.srv.url);
  });

  test('the chosen server travels in no backup and no restore', async () => {
    assert.equal((await makeBackup()).settings.serverUrl, undefined);
    assert.equal(restoreData({ settings: { serverUrl: 'https://elsewhere.example.com', theme: 'dark' } }).settings.serverUrl, undefined);
  });
});
