// Two windows on one account make random changes at the same time (adds,
// edits and deletions of entries and parties, most through the page's store,
// a few through the entry sheet) while the account server is killed with
// SIGKILL and started again at random moments. Once the changes stop and
// both windows have synced until nothing moves, both windows and the server
// must hold the same records, and every change a window committed must be
// there unless a newer change of the same record replaced it.
// QUILLFEN_CHAOS_CHANGES sets the changes per window (200 by default);
// QUILLFEN_CHAOS_SEED repeats a run's choices (the seed is printed with any
// failure); when the kills land among the requests differs from run to run.
// A long run outlasts run.sh's two minutes a test:
//   QUILLFEN_CHAOS_CHANGES=2000 scripts/in-desktop node --test --test-timeout=0 tests/e2e/sync-chaos.test.js
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { makeProfile, startApp, startSessionBus } from './harness.js';
import { inPage } from './page.js';
import { READY, clearToast, click, saveAndWait, sheetOpen, type } from './ui.js';
import {
  accountRecords, equalRecords, liveRecords, signIn, signUp, startServer, windowRecords,
} from './sync-server.js';
import { randomFrom } from '../seeded-random.js';

const CHANGES = Number(process.env.QUILLFEN_CHAOS_CHANGES || 200);
const SEED = Number(process.env.QUILLFEN_CHAOS_SEED || Date.now() % 2 ** 31);
const EMAIL = 'chaos@example.com';
const PASSWORD = 'chaos password';
/** Every this many changes, a window's change goes through the entry sheet. */
const BY_HAND = 40;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One change through the page's own store functions, as the screens make
// them: the write is tracked and queued like any other. Gives what was
// committed: the record as stored, or the deletion with its time.
const CHANGE = `
  const db = await import('/js/db.js');
  const [kind, store, id, fields] = args;
  if (kind === 'delete') {
    await db.del(store, id);
    const item = await db.get('outbox', store + ':' + id);
    return { deleted: true, updatedAt: item && item.deleted ? item.updatedAt : globalThis.chaosStamp };
  }
  let record;
  if (kind === 'add') {
    record = { id: crypto.randomUUID(), bookId: 'book-personal', createdAt: db.stamp(), ...fields };
  } else {
    const now = await db.get(store, id);
    if (!now) return null;
    record = { ...now, ...fields };
  }
  await db.put(store, record);
  return { deleted: false, updatedAt: record.updatedAt, data: record };`;

// Starts a sync run and, as soon as its first request is on its way, changes
// the record again; the reply comes back to the run only after that change
// has committed. Gives the second change as CHANGE does, or null when the
// record is gone.
const DURING_REQUEST = `
  const db = await import('/js/db.js');
  const sync = await import('/js/sync.js');
  const [store, id, fields] = args;
  const original = window.fetch;
  let changed = null;
  window.fetch = async (...call) => {
    const reply = original(...call);
    if (!changed && String(call[0]).endsWith('/api/sync')) {
      const now = await db.get(store, id);
      if (now) {
        changed = { ...now, ...fields };
        await db.put(store, changed);
      }
    }
    return reply;
  };
  try {
    await sync.syncNow();
  } finally {
    window.fetch = original;
  }
  return changed && { deleted: false, updatedAt: changed.updatedAt, data: changed };`;

// The stamp of the last write, for a deletion whose outbox item has already
// gone up by the time it is read.
const RECORD_STAMPS = `
  const db = await import('/js/db.js');
  db.setClock(() => {
    const now = new Date();
    globalThis.chaosStamp = now.toISOString();
    return now;
  });
  return true;`;

const localKeys = (driver) => inPage(driver, `
  const db = await import('/js/db.js');
  const [entries, parties] = await Promise.all([db.getAll('entries'), db.getAll('parties')]);
  return { entries: entries.map((e) => e.id), parties: parties.map((p) => p.id) };`);

const syncOnce = (driver) => inPage(driver, `
  const sync = await import('/js/sync.js');
  await sync.syncNow();
  const db = await import('/js/db.js');
  return { ...sync.getStatus(), outbox: (await db.getOutbox()).length };`);

describe('random changes in two windows against a server killed at random', () => {
  // Each window and the killer draw from their own sequence, so that one
  // does not shift the other's choices.
  const randoms = { a: randomFrom(SEED), b: randomFrom(SEED + 1), killer: randomFrom(SEED + 2) };
  const apps = {};
  let server;
  let bus;
  let reader;
  /** Every committed change, by "store:id": [{ window, updatedAt, deleted, data }]. */
  const commits = new Map();
  /** The ids of the records both windows know from the start. */
  const pool = new Set();

  function commit(window, store, id, done) {
    if (!done || done.error) assert.fail(`seed ${SEED}: a change failed in window ${window}: ${JSON.stringify(done)}`);
    const key = `${store}:${id}`;
    if (!commits.has(key)) commits.set(key, []);
    commits.get(key).push({ window, ...done });
  }

  before(async () => {
    server = await startServer();
    await signUp(server, EMAIL, PASSWORD, 'Chaos');
    reader = await signIn(server, EMAIL, PASSWORD);
    bus = await startSessionBus();
    for (const [name, env] of [['a', {}], ['b', bus.env]]) {
      const profile = makeProfile();
      apps[name] = { profile, ...(await startApp(profile, { waitFor: READY, env })) };
      const { driver } = apps[name];
      const signedIn = await inPage(driver, `
        const sync = await import('/js/sync.js');
        await sync.useServer(args[0]);
        return (await sync.login(args[1], args[2])).account?.email ?? null;`, server.url, EMAIL, PASSWORD);
      assert.equal(signedIn, EMAIL);
      assert.equal(await inPage(driver, RECORD_STAMPS), true);
    }
    // Records both windows know from the start, so that many changes meet.
    for (let n = 0; n < 20; n++) {
      const store = n < 15 ? 'entries' : 'parties';
      const done = await inPage(apps.a.driver, CHANGE, 'add', store, null, newFields(store, 'shared', n));
      commit('a', store, done.data.id, done);
      pool.add(done.data.id);
    }
    for (const name of ['a', 'b']) await syncOnce(apps[name].driver);
  });

  /** The fields of a new or changed record of `store`. */
  function newFields(store, name, n, added = true) {
    const random = randoms[name] ?? randoms.a;
    if (store === 'parties') return { name: `Party ${name} ${n}` };
    return {
      amount: random.between(1, 10 ** 7), note: `${name} ${n}`,
      ...(added && { type: random.pick(['in', 'out']), category: 'Other', mode: 'Cash',
        date: new Date().toISOString().slice(0, 10), partyId: null, khata: false, status: 'paid' }),
    };
  }

  after(async () => {
    for (const app of Object.values(apps)) {
      await app.quit();
      app.profile.remove();
    }
    await bus?.stop();
    await server?.remove();
  });

  /** One window's changes, one after another, with short pauses like a busy user's. */
  async function changes(name) {
    const { driver } = apps[name];
    const random = randoms[name];
    let known = await localKeys(driver);
    for (let n = 1; n <= CHANGES; n++) {
      if (n % 5 === 0) known = await localKeys(driver);
      if (n % BY_HAND === 0) {
        await entryBySheet(name, n);
      } else {
        const store = random.next() < 0.75 ? 'entries' : 'parties';
        const ids = known[store];
        const roll = random.next();
        const kind = ids.length === 0 || roll < 0.45 ? 'add' : roll < 0.8 ? 'edit' : 'delete';
        // Half the edits and deletions go to the records both windows started with.
        const contested = ids.filter((x) => pool.has(x));
        const id = kind === 'add' ? null : random.pick(contested.length && random.next() < 0.5 ? contested : ids);
        const fields = newFields(store, name, n, kind === 'add');
        const done = await inPage(driver, CHANGE, kind, store, id, fields);
        if (done === null) {
          // Deleted by the other window since the list was read: nothing was changed.
          known[store] = ids.filter((x) => x !== id);
        } else {
          const changed = kind === 'add' ? done.data.id : id;
          commit(name, store, changed, done);
          if (kind === 'add') ids.push(changed);
          if (kind === 'delete') known[store] = ids.filter((x) => x !== id);
          if (kind !== 'delete' && random.next() < 0.1) {
            // Changed once more while the request carrying the first change is on its way.
            const again = await inPage(driver, DURING_REQUEST, store, changed, newFields(store, name, `${n} again`, false));
            if (again) commit(name, store, changed, again);
          }
        }
      }
      // Mostly quick changes, and now and then a pause past the sync delay, so
      // that runs start while the changes go on.
      await sleep(random.next() < 0.06 ? random.between(1300, 2000) : random.between(0, 60));
    }
  }

  /** An entry made through the entry sheet, as a user makes one. */
  async function entryBySheet(name, n) {
    const { driver } = apps[name];
    const random = randoms[name];
    const note = `by hand ${name} ${n}`;
    await clearToast(driver);
    await click(driver, `[data-action="${random.pick(['add-in', 'add-out'])}"]`);
    await driver.wait(() => sheetOpen(driver), 3000);
    await type(driver, 'f-amt', String(random.between(1, 99999)));
    await type(driver, 'f-note', note);
    await saveAndWait(driver);
    const saved = await inPage(driver, `
      const db = await import('/js/db.js');
      return (await db.getAll('entries')).find((e) => e.note === args[0]) ?? null;`, note);
    assert.ok(saved, `seed ${SEED}: the entry saved through the sheet is in the store`);
    commit(name, 'entries', saved.id, { deleted: false, updatedAt: saved.updatedAt, data: saved });
  }

  /** Kills the server now and then until `done()`, and leaves it running. */
  async function killer(done) {
    const random = randoms.killer;
    let kills = 0;
    while (!done()) {
      await sleep(random.between(300, 2500));
      if (done()) break;
      await server.stop({ kill: true });
      kills++;
      await sleep(random.between(50, 1500));
      await server.start();
    }
    if (!server.running()) await server.start();
    return kills;
  }

  test(`${CHANGES} changes in each window, the server killed at random: nothing committed is lost`, async (t) => {
    let finished = false;
    const killing = killer(() => finished);
    try {
      await Promise.all([changes('a'), changes('b')]);
    } finally {
      finished = true;
    }
    const kills = await killing;
    assert.ok(kills > 0, `seed ${SEED}: the server was never killed`);

    // Sync both windows in turn until neither has anything waiting and all three agree.
    let seen;
    for (let round = 0; round < 10; round++) {
      const statuses = [await syncOnce(apps.a.driver), await syncOnce(apps.b.driver)];
      const online = liveRecords(await accountRecords(server, reader));
      seen = { statuses, online, a: await windowRecords(apps.a.driver), b: await windowRecords(apps.b.driver) };
      const quiet = statuses.every((s) => s.state === 'ok' && s.outbox === 0);
      if (quiet && equalRecords(seen.a, online) && equalRecords(seen.b, online)) break;
    }
    assert.deepEqual(seen.statuses.map((s) => [s.state, s.outbox]), [['ok', 0], ['ok', 0]], `seed ${SEED}`);
    assert.deepEqual(seen.a, seen.online, `seed ${SEED}: the first window and the server`);
    assert.deepEqual(seen.b, seen.online, `seed ${SEED}: the second window and the server`);

    // The newest committed change of every record is what all three hold.
    const lost = [];
    for (const [key, list] of commits) {
      const newest = list.reduce((top, c) => (c.updatedAt > top ? c.updatedAt : top), '');
      const winners = list.filter((c) => c.updatedAt === newest);
      const held = seen.online.get(key);
      const kept = winners.some((c) => (c.deleted ? held === undefined : equalRecords(held, c.data)));
      if (!kept) lost.push({ key, held: held ?? 'deleted', newest: winners });
    }
    assert.deepEqual(lost, [], `seed ${SEED}: committed changes lost (of ${commits.size} records changed)`);
    // Only an edit or deletion of a record the other window had just deleted commits nothing.
    const total = [...commits.values()].reduce((sum, list) => sum + list.length, 0);
    assert.ok(total > CHANGES * 1.5, `seed ${SEED}: only ${total} changes were committed`);
    const both = [...commits.values()].filter((list) => new Set(list.map((c) => c.window)).size === 2).length;
    t.diagnostic(`seed ${SEED}: ${total} changes of ${commits.size} records (${both} changed in both windows), `
      + `${kills} kills, ${seen.online.size} records at the end`);
  });
});
