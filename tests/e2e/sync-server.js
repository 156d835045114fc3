// The real account server for the end-to-end suites that sync: one
// quillfen-server on 127.0.0.1 with its own SQLite file and the log mailer,
// which writes every code to its standard output, where these helpers read
// it. It can be stopped (politely or with SIGKILL) and started again on the
// same port and database. Node talks to it with fetch, as a device would, to
// read what the account holds; a small TCP relay in front of it lets one
// window lose its connection while the others keep theirs.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';
import { inPage } from './page.js';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const SERVER_BINARY = process.env.QUILLFEN_SERVER_BINARY
  || join(ROOT, 'build', 'server', 'quillfen-server');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The four stores whose records travel. */
export const SYNCED = ['books', 'entries', 'categories', 'parties'];

/**
 * Starts a server on a fresh database and resolves once it listens. Every
 * test group that syncs starts its own, so accounts never meet across files.
 */
export async function startServer() {
  const folder = mkdtempSync(join(tmpdir(), 'quillfen-server-e2e-'));
  const config = join(folder, 'config.json');
  // The suites sign in and ask for codes far more often than a person
  // would; the real limits would refuse them with 429 part-way.
  writeFileSync(config, JSON.stringify({ rateLimits: { perAddress: 100000, perIp: 100000 } }));
  const server = {
    folder,
    database: join(folder, 'quillfen.sqlite'),
    port: 0,
    /** http://127.0.0.1:PORT, without "/api", as the program's setting holds it. */
    url: '',
    /** Every mail the log mailer wrote, over all runs: { to, purpose, code }. */
    mails: [],
    /** The server's standard error over all runs: its start, one line a request, its stop. */
    log: '',
    child: null,
    running: () => server.child !== null && server.child.exitCode === null && server.child.signalCode === null,
    start: () => launch(server, config),
    stop: (options) => halt(server, options),
    async remove() {
      await halt(server, { kill: true });
      rmSync(folder, { recursive: true, force: true });
    },
  };
  await launch(server, config);
  return server;
}

async function launch(server, config) {
  if (server.running()) return;
  // A port given back by a killed server can stay busy for a moment.
  for (let attempt = 0; ; attempt++) {
    try {
      await launchOnce(server, config);
      return;
    } catch (error) {
      if (attempt >= 20 || !/address|bind|in use/i.test(String(error.message))) throw error;
      await sleep(250);
    }
  }
}

function launchOnce(server, config) {
  const args = ['--config', config, '--listen', `127.0.0.1:${server.port}`,
    '--database', `sqlite:${server.database}`, '--mailer', 'log'];
  const child = spawn(SERVER_BINARY, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  server.child = child;
  let pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const mail = /^mail to=(\S+) purpose=(\S+) code=(\d{6})$/.exec(line.trim());
      if (mail) server.mails.push({ to: mail[1], purpose: mail[2], code: mail[3] });
    }
  });
  child.stderr.setEncoding('utf8');
  let thisRun = '';
  return new Promise((ready, fail) => {
    const timer = setTimeout(() => fail(new Error(`quillfen-server did not start:\n${thisRun}`)), 20000);
    child.stderr.on('data', (chunk) => {
      server.log += chunk;
      thisRun += chunk;
      const listening = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(thisRun);
      if (listening) {
        clearTimeout(timer);
        server.port = Number(listening[1]);
        server.url = `http://127.0.0.1:${server.port}`;
        ready();
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      server.child = null;
      fail(error);
    });
    // After it listens, an exit is the test's doing (or a crash the test sees).
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      fail(new Error(`quillfen-server ended (${signal ?? code}) before listening:\n${thisRun}`));
    });
  });
}

/** Stops the server: SIGTERM lets it finish the requests under way, `kill` pulls the plug. */
async function halt(server, { kill = false } = {}) {
  const child = server.child;
  if (!child) return;
  if (child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((r) => child.once('exit', r));
    child.kill(kill ? 'SIGKILL' : 'SIGTERM');
    await ended;
  }
  server.child = null;
}

// ---------------------------------------------------------------------------
// Codes

/** The latest code the server mailed to `email` for `purpose`, or null. */
export function latestCode(server, email, purpose = 'verify') {
  const found = server.mails.filter((m) => m.to === email && m.purpose === purpose);
  return found.length ? found[found.length - 1].code : null;
}

/**
 * Waits for a code mailed to `email` after the first `since` mails (take
 * `server.mails.length` before the step that sends it) and gives it.
 */
export async function waitForCode(server, email, { purpose = 'verify', since = 0, ms = 10000 } = {}) {
  const start = Date.now();
  while (Date.now() - start < ms) {
    const found = server.mails.slice(since).filter((m) => m.to === email && m.purpose === purpose);
    if (found.length) return found[found.length - 1].code;
    await sleep(50);
  }
  throw new Error(`no ${purpose} code for ${email}`);
}

// ---------------------------------------------------------------------------
// The API from node

/**
 * POSTs one endpoint and gives { status, body }; `token` adds the bearer
 * header. The body is {} when the reply is not JSON, as the program reads it.
 */
export async function call(server, endpoint, request = {}, token) {
  const headers = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const reply = await fetch(`${server.url}/api/${endpoint}`, {
    method: 'POST', headers, body: JSON.stringify(request),
  });
  const text = await reply.text();
  let body = {};
  try { body = JSON.parse(text); } catch { /* not JSON */ }
  return { status: reply.status, body };
}

async function must(server, endpoint, request, token) {
  const { status, body } = await call(server, endpoint, request, token);
  if (status < 200 || status > 299) throw new Error(`/api/${endpoint} answered ${status}: ${JSON.stringify(body)}`);
  return body;
}

/** Makes a confirmed account from node and gives its token. */
export async function signUp(server, email, password, name = '') {
  const since = server.mails.length;
  await must(server, 'register', { name, email, password });
  const code = await waitForCode(server, email, { since });
  return (await must(server, 'verify', { email, code, device: 'Test · node' })).token;
}

/** Signs in from node, as one more device, and gives the token. */
export async function signIn(server, email, password) {
  const body = await must(server, 'login', { email, password, device: 'Test · node' });
  if (!body.token) throw new Error(`${email} is not confirmed`);
  return body.token;
}

/**
 * Everything the account holds, as the server sends it to a device that
 * starts from nothing: a Map from "store:id" to { store, id, updatedAt,
 * deleted, data }. Deleted records are in it, marked. `token` must be of a
 * device that never sent a change, or its own changes are left out.
 */
export async function accountRecords(server, token) {
  const records = new Map();
  let cursor = 0;
  for (let round = 0; round < 1000; round++) {
    const reply = await must(server, 'sync', { cursor, changes: [] }, token);
    for (const change of reply.changes ?? []) {
      const { store, id, updatedAt, deleted, data } = change;
      records.set(`${store}:${id}`, { store, id, updatedAt, deleted, data });
    }
    cursor = reply.cursor;
    if (reply.more !== true) return records;
  }
  throw new Error('the server never stopped sending');
}

/** The records the account holds that are not deleted, as "store:id" → record, sorted by key. */
export function liveRecords(records) {
  return new Map([...records.values()].filter((r) => !r.deleted)
    .map((r) => [`${r.store}:${r.id}`, { ...r.data, id: r.id, updatedAt: r.updatedAt }])
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

/**
 * The four synced stores of a window, in the form of liveRecords, read in
 * one transaction so that a merge cannot land half-way through the reading.
 */
export async function windowRecords(driver) {
  const rows = await inPage(driver, `
    const db = await new Promise((ok, fail) => {
      const request = indexedDB.open('quillfen');
      request.onsuccess = () => ok(request.result);
      request.onerror = () => fail(request.error);
    });
    const tx = db.transaction(args[0]);
    const all = await Promise.all(args[0].map((store) => new Promise((ok) => {
      const request = tx.objectStore(store).getAll();
      request.onsuccess = () => ok(request.result.map((record) => [store + ':' + record.id, record]));
    })));
    db.close();
    return all.flat();`, SYNCED);
  if (!Array.isArray(rows)) throw new Error(`could not read the window's store: ${JSON.stringify(rows)}`);
  return new Map(rows.sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0)));
}

/** Whether two maps of records hold the same keys with deeply equal records. */
export function equalRecords(one, other) {
  return isDeepStrictEqual(one, other);
}

// ---------------------------------------------------------------------------
// A connection that one window can lose

/**
 * A relay on its own port that passes every connection on to the server.
 * `cut()` closes it and every connection through it, so a window pointed at
 * it finds no server while others still reach it; `mend()` opens it again on
 * the same port. While the server itself is down, a connection through the
 * relay is closed at once, as the server's own refusal would be.
 */
export async function startRelay(server) {
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  };
  const listener = createServer((incoming) => {
    track(incoming);
    const outgoing = connect(server.port, '127.0.0.1');
    track(outgoing);
    incoming.on('error', () => outgoing.destroy());
    outgoing.on('error', () => incoming.destroy());
    incoming.pipe(outgoing);
    outgoing.pipe(incoming);
  });
  const listen = (port) => new Promise((ok, fail) => {
    listener.once('error', fail);
    listener.listen(port, '127.0.0.1', () => {
      listener.off('error', fail);
      ok(listener.address().port);
    });
  });
  const port = await listen(0);
  let open = true;
  const relay = {
    port,
    url: `http://127.0.0.1:${port}`,
    get open() { return open; },
    async cut() {
      if (!open) return;
      open = false;
      const closed = new Promise((r) => listener.close(r));
      for (const socket of sockets) socket.destroy();
      await closed;
    },
    async mend() {
      if (open) return;
      await listen(port);
      open = true;
    },
    close: () => relay.cut(),
  };
  return relay;
}
