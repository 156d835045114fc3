// The app PIN's rules without a page: what a new PIN must look like, how the
// stored record is made and checked, the wait after too many wrong tries and
// when coming back to the window locks it again. The clock is always passed
// in, so the wait holds however long a timer would have slept.

import { sha256, uid } from '../util.js';

/**
 * What the setting `pin` holds. The digits themselves are never kept.
 * @typedef {Object} PinRecord
 * @property {string} salt  a new uid() for every PIN saved
 * @property {string} hash  SHA-256 of the salt followed by the digits, 64 lower-case hex characters
 */

/**
 * The wrong-try counters of the lock, kept in memory only.
 * @typedef {Object} Tries
 * @property {number} fails      wrong tries since the last wait or success
 * @property {number} waitUntil  ms since the epoch before which no try is compared; 0 for none
 */

export const MAX_FAILS = 5;
export const WAIT_MS = 30000;
/** Hidden for longer than this, the window locks again when it comes back. */
export const RELOCK_AFTER_MS = 60000;

export const SHORT_PIN = 'PIN must be 4 to 8 digits.';
export const PINS_DIFFER = 'The two PINs do not match.';
export const WRONG_PIN = 'Wrong PIN.';

/**
 * Whether the setting holds a PIN; an absent or empty one means none.
 * @param {unknown} pin
 */
export function hasPin(pin) {
  if (!pin) return false;
  return typeof pin !== 'object' || Object.keys(pin).length > 0;
}

/**
 * Why a new PIN is refused, or null when it may be saved.
 * @param {string} pin    the first field
 * @param {string} repeat the second field
 * @returns {string|null}
 */
export function newPinRefusal(pin, repeat) {
  if (!/^[0-9]{4,8}$/.test(pin)) return SHORT_PIN;
  if (repeat !== pin) return PINS_DIFFER;
  return null;
}

/**
 * A fresh record for the PIN, with a salt of its own.
 * @param {string} pin
 * @param {() => string} [makeSalt]
 * @returns {Promise<PinRecord>}
 */
export async function pinRecord(pin, makeSalt = uid) {
  const salt = makeSalt();
  return { salt, hash: await sha256(salt + pin) };
}

/**
 * Whether the typed PIN is the one the record was made from. A record that
 * is not whole matches nothing, so it can never open the lock by accident.
 * @param {unknown} record
 * @param {string} typed
 */
export async function pinMatches(record, typed) {
  const { salt, hash } = /** @type {Partial<PinRecord>} */ (record ?? {});
  if (typeof salt !== 'string' || typeof hash !== 'string') return false;
  return (await sha256(salt + typed)) === hash.toLowerCase();
}

/** @returns {Tries} */
export function freshTries() {
  return { fails: 0, waitUntil: 0 };
}

/**
 * Whole seconds left of the wait at `now` (a started second counts as a
 * full one); 0 when tries are compared again.
 * @param {Tries} tries
 * @param {number} now
 */
export function secondsToWait(tries, now) {
  return now < tries.waitUntil ? Math.ceil((tries.waitUntil - now) / 1000) : 0;
}

/** @param {number} seconds */
export function waitMessage(seconds) {
  return `Too many tries. Wait ${seconds} seconds.`;
}

/**
 * The counters after a wrong PIN at `now`: the fifth in a row starts the
 * wait and counts again from 0.
 * @param {Tries} tries
 * @param {number} now
 * @returns {Tries}
 */
export function afterWrong(tries, now) {
  const fails = tries.fails + 1;
  if (fails >= MAX_FAILS) return { fails: 0, waitUntil: now + WAIT_MS };
  return { fails, waitUntil: tries.waitUntil };
}

/**
 * Whether the window, visible again at `now`, locks: only with a PIN, when it
 * was hidden for more than the limit and the lock is not showing already.
 * @param {{pinSet: boolean, hiddenAt: number|null, now: number, locked: boolean}} facts
 */
export function relocks({ pinSet, hiddenAt, now, locked }) {
  return pinSet && !locked && hiddenAt !== null && now - hiddenAt > RELOCK_AFTER_MS;
}
