// The sync client: the only code that talks to the account server. It keeps
// the signed-in account, runs the sync runs that carry this device's changes
// up and the other devices' changes down, decides when to run, reports a sync
// state to the screens and offers the account steps of the account sheet.
//
// The wire. Every call goes to `<server>/api/<endpoint>`: POST with a JSON
// body, and the bearer token while an account is signed in. A reply's body is
// read as JSON, and anything else counts as an empty object. A status of 2xx
// is success; any other is an ApiError carrying the status and the server's
// `error` text; no reply at all is an ApiError marked `offline`.
//
// A run. Up to 50 exchanges: each sends the first 2000 items of the outbox
// with the cursor of the last reply, drops what was sent (an item that
// changed meanwhile stays), merges the reply's changes and keeps its cursor.
// The run ends when the server has nothing more and the outbox held nothing
// beyond what went up. Runs never overlap: a call during a run gets one
// more run after it, shared by every call made meanwhile.
//
// A failure of the server or the network never fails a run and never touches
// a local change: the run ends in a state (`offline` or `error`), the outbox
// and the cursor keep what was not yet taken, and the next trigger goes on
// from there. A 401 means the token is gone: the device signs out quietly and
// keeps its books.
//
// Texts from the server (its `error` messages, the account's name and
// address) are handed on as plain text; the screens escape them like any
// other text.

import {
  applyRemote, clearOutbox, delMany, getOutbox, getSetting, queueEverything, setSetting, setTracking, stamp, wipeAll,
} from './db.js';

/**
 * The signed-in account.
 * @typedef {Object} Account
 * @property {string} email
 * @property {string} name   may be empty
 * @property {string} token  the bearer token
 */

/** @typedef {'off'|'syncing'|'ok'|'offline'|'error'} SyncState */

/**
 * What the screens are told of the sync.
 * @typedef {Object} SyncStatus
 * @property {SyncState} state
 * @property {string|null} lastSync  when the last run completed, or null
 */

/**
 * The listeners the start-up hands over; each does nothing until given.
 * @typedef {Object} SyncListeners
 * @property {(state: SyncState, lastSync: string|null) => void} [status]  on every change of state
 * @property {(changed: number) => (void|Promise<void>)} [remote]  after a run that changed local records;
 *   the run waits for it, so it must not wait for `syncNow` itself
 * @property {(message: string) => void} [signedOut]  after the server refused the token
 */

/** The maker's account server, used unless the user chose their own. */
export const MAKER_SERVER = 'https://sync.quillfen.app';

/** The text of the failure when no reply came at all. */
export const NO_CONNECTION = 'No internet connection. Try again when you are online.';

/** Most items one sync request carries. */
export const BATCH = 2000;
/** Most exchanges of one run; what is left goes with the next run. */
export const MAX_EXCHANGES = 50;
/** Quiet time after the last local change before a run starts. */
export const SYNC_DELAY_MS = 1200;

const TIMER_MS = 60000;
// A request that never ends would hold every later run and a sign-out behind
// it. Past this, it counts as no reply at all. It is generous because a
// request of 2000 items can be large on a slow line.
const REQUEST_TIMEOUT_MS = 60000;
const HEALTH_TIMEOUT_MS = 5000;

const SERVER_SETTING = 'serverUrl';
const SESSION_SETTINGS = Object.freeze(['account', 'syncCursor', 'lastSync']);
// Plain http is only safe where the traffic never leaves this computer.
const LOOPBACK = Object.freeze(['127.0.0.1', '[::1]', 'localhost']);

// The systems a user agent may name, the first match winning: Android's
// name Linux too, and iPads name Mac OS.
/** @type {ReadonlyArray<[RegExp, string]>} */
const SYSTEMS = Object.freeze([
  [/iPhone|iPad/, 'iPhone/iPad'], [/Android/, 'Android'], [/Mac/, 'Mac'], [/Windows/, 'Windows'], [/Linux/, 'Linux'],
]);

const BAD_ADDRESS = 'Enter the server address, such as https://sync.example.com.';
const HTTPS_ONLY = 'The address must start with https:// (http:// only for a server on this computer).';
const SIGNED_IN = 'Sign out before you change the server.';
const NO_SIGN_IN = 'The server did not sign you in. Try again.';

/**
 * A failure of the account server or of the way to it.
 */
export class ApiError extends Error {
  /**
   * @param {string} message  the sentence the user reads
   * @param {number} status   the HTTP status, 0 when no reply came
   * @param {boolean} [offline]  no reply at all
   */
  constructor(message, status, offline = false) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.offline = offline;
  }
}

// ---------------------------------------------------------------------------
// State, held for the life of the page

let server = MAKER_SERVER;
/** @type {Account|null} */
let account = null;
/** @type {SyncState} */
let state = 'off';
/** @type {string|null} */
let lastSync = null;
/** @type {Promise<void>|null} */
let running = null;
/** @type {Promise<void>|null} */
let following = null;
/** @type {ReturnType<typeof setTimeout>|undefined} */
let debounce;
let watching = false;

const listeners = {
  /** @type {NonNullable<SyncListeners['status']>} */
  status: () => {},
  /** @type {NonNullable<SyncListeners['remote']>} */
  remote: () => {},
  /** @type {NonNullable<SyncListeners['signedOut']>} */
  signedOut: () => {},
};

/** The signed-in account, or null. @returns {Account|null} */
export function getAccount() {
  return account ? { ...account } : null;
}

/** @returns {SyncStatus} */
export function getStatus() {
  return { state, lastSync };
}

/** @param {SyncState} next */
function setState(next) {
  if (next === state) return;
  state = next;
  try {
    listeners.status(state, lastSync);
  } catch (error) {
    // A screen that failed to show the state must not stop the sync.
    console.error(error);
  }
}

// ---------------------------------------------------------------------------
// The server in use

/** The account server in use, without "/api". */
export function serverUrl() {
  return server;
}

/** Whether the maker's server is in use. */
export function isMakerServer() {
  return server === MAKER_SERVER;
}

/**
 * The address of an account server as the program keeps it: https (or http
 * for this computer), no credentials, query or fragment, and without a
 * trailing "/" or "/api", which people paste along. A bare host name means
 * https. Fails with the sentence the user reads.
 * @param {string} text
 * @returns {string}
 */
export function serverAddress(text) {
  const typed = String(text ?? '').trim();
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(typed) ? typed : `https://${typed}`;
  /** @type {URL} */
  let url;
  try {
    url = new URL(withScheme);
  } catch {
    throw new Error(BAD_ADDRESS);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new Error(HTTPS_ONLY);
  if (url.protocol === 'http:' && !LOOPBACK.includes(url.hostname)) throw new Error(HTTPS_ONLY);
  if (!url.hostname || url.username || url.password || url.search || url.hash) throw new Error(BAD_ADDRESS);
  const path = url.pathname.replace(/\/+$/, '').replace(/\/api$/, '').replace(/\/+$/, '');
  return url.origin + path;
}

/**
 * Makes `address` the account server after checking that it answers, and
 * keeps it in the setting `serverUrl`; an empty address goes back to the
 * maker's server. Only while signed out: a token belongs to its server.
 * Fails with a short sentence and changes nothing.
 * @param {string} address
 * @returns {Promise<string>} the address now in use
 */
export async function useServer(address) {
  if (account) throw new Error(SIGNED_IN);
  const chosen = String(address ?? '').trim() ? serverAddress(address) : MAKER_SERVER;
  if (chosen !== MAKER_SERVER && !(await answers(chosen))) {
    throw new Error(`No Quillfen server answers at ${chosen}.`);
  }
  if (chosen === MAKER_SERVER) await delMany('settings', [SERVER_SETTING]);
  else await setSetting(SERVER_SETTING, chosen);
  server = chosen;
  return chosen;
}

/**
 * Whether the server at `base` answers its health check in time.
 * @param {string} base
 */
async function answers(base) {
  try {
    return (await fetchWithin(`${base}/api/health`, { method: 'GET' }, HEALTH_TIMEOUT_MS)).ok;
  } catch {
    return false;
  }
}

/**
 * The stored server setting as an address; anything unusable means the
 * maker's server.
 * @param {unknown} value
 */
function storedServer(value) {
  if (typeof value !== 'string' || !value.trim()) return MAKER_SERVER;
  try {
    return serverAddress(value);
  } catch {
    return MAKER_SERVER;
  }
}

// ---------------------------------------------------------------------------
// Requests

/**
 * One fetch that is given up after `ms`, its body read as text.
 * @param {string} url
 * @param {RequestInit} init
 * @param {number} ms
 * @returns {Promise<{ok: boolean, status: number, text: string}>}
 */
async function fetchWithin(url, init, ms) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ms);
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    const text = await response.text();
    return { ok: response.ok, status: response.status, text };
  } finally {
    clearTimeout(timer);
  }
}

/**
 * A reply's body as an object; anything that is not a JSON object counts as
 * an empty one.
 * @param {string} text
 * @returns {Record<string, any>}
 */
function replyObject(text) {
  try {
    const value = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

/**
 * Calls an endpoint of the account server.
 * @param {string} path  the endpoint, such as "sync" or "account/delete"
 * @param {Object} [body]  the request object
 * @param {string|null} [token]  the bearer token; the account's unless given, none with null
 * @param {string} [method]  POST when there is a body, else GET
 * @returns {Promise<Record<string, any>>} the reply object
 * @throws {ApiError}
 */
export async function api(path, body, token = account?.token, method = body === undefined ? 'GET' : 'POST') {
  /** @type {Record<string, string>} */
  const headers = {};
  const payload = body === undefined ? undefined : JSON.stringify(body);
  if (payload !== undefined) headers['content-type'] = 'application/json';
  if (token) headers.authorization = `Bearer ${token}`;
  let reply;
  try {
    reply = await fetchWithin(`${server}/api/${path}`, { method, headers, body: payload }, REQUEST_TIMEOUT_MS);
  } catch {
    throw new ApiError(NO_CONNECTION, 0, true);
  }
  const data = replyObject(reply.text);
  if (reply.status >= 200 && reply.status <= 299) return data;
  const said = typeof data.error === 'string' ? data.error.trim() : '';
  throw new ApiError(said || `Server error (${reply.status}).`, reply.status);
}

/**
 * This device as the server lists it among the account's sign-ins.
 * @param {string} [userAgent]  the web view's, unless given
 */
export function device(userAgent = globalThis.navigator?.userAgent ?? '') {
  const found = SYSTEMS.find(([pattern]) => pattern.test(userAgent));
  return `Desktop app · ${found ? found[1] : 'Device'}`;
}

// ---------------------------------------------------------------------------
// Start and triggers

/**
 * A stored account, or null when there is none or it cannot be used.
 * @param {unknown} value
 * @returns {Account|null}
 */
function accountOf(value) {
  const stored = /** @type {Record<string, unknown>|null} */ (value);
  if (!stored || typeof stored !== 'object' || typeof stored.token !== 'string' || !stored.token) return null;
  return {
    email: typeof stored.email === 'string' ? stored.email : '',
    name: typeof stored.name === 'string' ? stored.name : '',
    token: stored.token,
  };
}

function isOnline() {
  return globalThis.navigator?.onLine !== false;
}

/**
 * Keeps the given listeners, reads the server and the saved account and,
 * when one is saved, switches change tracking on, sets up the triggers and
 * starts a run without waiting for it.
 * @param {SyncListeners} [given]
 */
export async function initSync(given = {}) {
  for (const name of /** @type {Array<keyof SyncListeners>} */ (['status', 'remote', 'signedOut'])) {
    if (typeof given[name] === 'function') listeners[name] = /** @type {any} */ (given[name]);
  }
  try {
    server = storedServer(await getSetting(SERVER_SETTING, null));
    account = accountOf(await getSetting('account', null));
    const stored = await getSetting('lastSync', null);
    lastSync = typeof stored === 'string' ? stored : null;
  } catch (error) {
    // The ledger goes on without the account; the next start tries again.
    console.error(error);
    account = null;
  }
  if (!account) {
    setState('off');
    return;
  }
  setTracking(true, schedule);
  setState(isOnline() ? 'ok' : 'offline');
  watchPlatform();
  void syncNow();
}

/**
 * The page's triggers: coming online, being shown, and a timer while shown.
 * Only in a page, and only once.
 */
function watchPlatform() {
  if (watching || typeof window === 'undefined' || typeof document === 'undefined') return;
  watching = true;
  const shown = () => document.visibilityState === 'visible';
  window.addEventListener('online', () => void syncNow());
  window.addEventListener('offline', () => {
    if (account) setState('offline');
  });
  document.addEventListener('visibilitychange', () => {
    if (shown()) void syncNow();
  });
  setInterval(() => {
    if (shown()) void syncNow();
  }, TIMER_MS);
}

/**
 * Starts a run once local changes have stopped for SYNC_DELAY_MS. The store
 * calls it after every tracked write; it never fails.
 */
export function schedule() {
  clearTimeout(debounce);
  debounce = setTimeout(() => {
    debounce = undefined;
    void syncNow();
  }, SYNC_DELAY_MS);
}

// ---------------------------------------------------------------------------
// Sync runs

/**
 * Runs a sync now, or right after the run under way. Resolves when the run
 * it caused has ended, whatever the server did.
 * @returns {Promise<void>}
 */
export function syncNow() {
  // Signed out there is nothing to run; a run still under way is one whose
  // session ended and that stops at its next step.
  if (!account) return running ?? Promise.resolve();
  if (!running) {
    running = runOnce().finally(() => {
      running = null;
    });
    return running;
  }
  following ??= running.then(() => {
    following = null;
    return syncNow();
  });
  return following;
}

/** One run; never rejects. */
async function runOnce() {
  const session = account;
  if (!session) return;
  // A sign-out (or another sign-in) during the run makes the rest of it
  // someone else's business: nothing more is stored, applied or told.
  const current = () => account === session;
  setState('syncing');
  try {
    let cursor = await getSetting('syncCursor', 0);
    let changed = 0;
    for (let exchange = 0; exchange < MAX_EXCHANGES; exchange++) {
      const outbox = await getOutbox();
      const sent = outbox.slice(0, BATCH);
      const reply = await api('sync', { cursor, changes: sent }, session.token);
      if (!current()) return;
      await clearOutbox(sent);
      const changes = Array.isArray(reply.changes) ? reply.changes : [];
      if (changes.length > 0) changed += await applyRemote(changes);
      // A reply without a cursor leaves the place where this device stands.
      if (reply.cursor !== undefined) {
        cursor = reply.cursor;
        await setSetting('syncCursor', cursor);
      }
      if (reply.more !== true && outbox.length <= sent.length) break;
    }
    if (!current()) return;
    lastSync = stamp();
    await setSetting('lastSync', lastSync);
    setState('ok');
    if (changed > 0) await listeners.remote(changed);
  } catch (error) {
    if (!current()) return;
    const failure = /** @type {Partial<ApiError>} */ (error);
    if (failure?.status === 401) {
      await signOutAfterRefusal(failure.message);
      return;
    }
    if (!(error instanceof ApiError)) console.error(error);
    setState(failure?.offline ? 'offline' : 'error');
  }
}

/**
 * The server no longer takes the token: sign out keeping the books, then let
 * the screens say why.
 * @param {string} message
 */
async function signOutAfterRefusal(message) {
  try {
    await signOut({ quiet: true });
  } catch (error) {
    console.error(error);
  }
  try {
    listeners.signedOut(message);
  } catch (error) {
    console.error(error);
  }
}

// ---------------------------------------------------------------------------
// Signing in and out

/**
 * Starts a signed-in session from a reply that carries `token` and `user`:
 * keeps the account, starts from the cursor 0 so that the server sends the
 * whole ledger, queues every local record so that this device's ledger goes
 * up, tracks changes and runs the first sync.
 * @param {Record<string, any>} reply
 * @param {string} [email]  the address signed in with, should the reply not name it
 * @returns {Promise<Account>}
 */
export async function startSession(reply, email = '') {
  const user = reply?.user && typeof reply.user === 'object' ? reply.user : {};
  const named = typeof user.email === 'string' && user.email ? user.email : email;
  const next = accountOf({ email: named, name: user.name, token: reply?.token });
  if (!next) throw new ApiError(NO_SIGN_IN, 0);
  try {
    await setSetting('account', next);
    await setSetting('syncCursor', 0);
    await queueEverything();
  } catch (error) {
    // A session whose ledger never went into the outbox would never send it
    // up: better no session at all.
    await delMany('settings', SESSION_SETTINGS).catch(() => {});
    throw error;
  }
  account = next;
  setTracking(true, schedule);
  await syncNow();
  return { ...next };
}

/**
 * Creates an account; the server then sends a code to the address.
 * @param {string} name
 * @param {string} email
 * @param {string} password
 */
export function register(name, email, password) {
  return api('register', { name, email, password }, null);
}

/**
 * Signs in. With a token in the reply the session starts and the result is
 * `{account}`; without, the address must first be confirmed with the code
 * the server sent, and the result is the reply.
 * @param {string} email
 * @param {string} password
 * @returns {Promise<{account?: Account} & Record<string, any>>}
 */
export async function login(email, password) {
  const reply = await api('login', { email, password, device: device() }, null);
  if (typeof reply.token === 'string' && reply.token) return { account: await startSession(reply, email) };
  // Only a session started here may look like one.
  delete reply.account;
  return reply;
}

/**
 * Confirms the address with the e-mailed code and signs in.
 * @param {string} email
 * @param {string} code
 */
export async function verify(email, code) {
  return startSession(await api('verify', { email, code, device: device() }, null), email);
}

/**
 * Asks for a new code.
 * @param {string} email
 * @param {'verify'|'reset'} purpose
 */
export function resend(email, purpose) {
  return api('resend', { email, purpose }, null);
}

/**
 * Asks for a code to set a new password.
 * @param {string} email
 */
export function forgot(email) {
  return api('forgot', { email }, null);
}

/**
 * Sets a new password with the e-mailed code and signs in.
 * @param {string} email
 * @param {string} code
 * @param {string} password
 */
export async function reset(email, code, password) {
  return startSession(await api('reset', { email, code, password, device: device() }, null), email);
}

/**
 * Signs out. Unless `quiet`, it first syncs once more and logs out on the
 * server; that part may fail (offline, say) and the sign-out still completes
 * on the device. With `local`, every store is emptied too.
 * @param {{local?: boolean, quiet?: boolean}} [options]
 */
export async function signOut({ local = false, quiet = false } = {}) {
  if (account && !quiet) {
    await syncNow();
    if (account) {
      try {
        await api('logout', {});
      } catch {
        // Offline the token stays valid on the server, but it is never sent again.
      }
    }
  }
  account = null;
  clearTimeout(debounce);
  debounce = undefined;
  setTracking(false);
  await delMany('settings', SESSION_SETTINGS);
  await delMany('outbox', (await getOutbox()).map((item) => item.key));
  if (local) {
    await wipeAll();
    // The chosen server was a setting too.
    server = MAKER_SERVER;
  }
  lastSync = null;
  setState('off');
}

/**
 * Deletes the account and its online copy, then signs out keeping the books
 * on this device. A refusal (a wrong password, say) changes nothing here and
 * goes to the caller.
 * @param {string} password
 */
export async function deleteAccount(password) {
  await api('account/delete', { password });
  await signOut({ quiet: true });
}
