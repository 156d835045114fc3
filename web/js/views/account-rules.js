// The account screens' rules over plain values: the checks a step of the
// account sheet runs before anything goes to the server, the words of the
// sync states, and how long ago the last sync was. No DOM, so they can be
// checked without a page.

import { fmtDate } from '../util.js';

/** The steps of the account sheet, in the order a new user meets them. */
export const AUTH_STEPS = /** @type {const} */ (['register', 'login', 'verify', 'forgot', 'reset']);

/** @typedef {typeof AUTH_STEPS[number]} AuthStep */

/** The words of each sync state; `off` has none, as there is nothing to sync. */
export const SYNC_TEXT = Object.freeze({
  off: '',
  syncing: 'Syncing…',
  ok: 'Synced',
  offline: 'Offline: changes will sync when you are back online',
  error: 'Could not sync. Will try again.',
});

export const MESSAGES = Object.freeze({
  email: 'Enter your email address.',
  password: 'Use a password of at least 8 characters.',
  code: 'Enter the 6-digit code from the email.',
});

const MIN_PASSWORD = 8;
const EMAIL = /^\S+@\S+\.\S+$/;
const CODE = /^[0-9]{6}$/;

/** Steps whose body has an e-mail field, and which check the address. */
const EMAIL_STEPS = new Set(['register', 'login', 'forgot']);
/** Steps that choose a password, as opposed to signing in with one. */
const NEW_PASSWORD_STEPS = new Set(['register', 'reset']);
const CODE_STEPS = new Set(['verify', 'reset']);

/**
 * The address as the account knows it: without blanks around it, in lower case.
 * @param {unknown} typed
 */
export function normalEmail(typed) {
  return String(typed ?? '').trim().toLowerCase();
}

/**
 * What the user typed into one step of the sheet. Fields the step lacks are absent.
 * @typedef {Object} AuthFields
 * @property {string} [name]
 * @property {string} [email]
 * @property {string} [password]
 * @property {string} [code]
 */

/**
 * Runs a step's checks in their order and stops at the first that fails.
 * The address is taken in its normal form even when a later check fails, so
 * the next step shown is filled with it.
 * @param {string} step
 * @param {AuthFields} fields
 * @returns {{email?: string, code?: string, error: string}} the address and
 *   code as they are sent, and the message of the failed check or empty text
 */
export function checkAuth(step, fields) {
  const email = fields.email === undefined ? undefined : normalEmail(fields.email);
  const code = fields.code === undefined ? undefined : String(fields.code).trim();
  const result = { email, code, error: '' };
  if (EMAIL_STEPS.has(step) && !EMAIL.test(email ?? '')) return { ...result, error: MESSAGES.email };
  // Counted in characters as the user sees them; the password is sent as typed, blanks included.
  if (NEW_PASSWORD_STEPS.has(step) && Array.from(fields.password ?? '').length < MIN_PASSWORD) {
    return { ...result, error: MESSAGES.password };
  }
  if (CODE_STEPS.has(step) && !CODE.test(code ?? '')) return { ...result, error: MESSAGES.code };
  return result;
}

/**
 * How long ago a time was, as the account panel says it.
 * @param {string|null|undefined} time ISO 8601 UTC
 * @param {Date} [now]
 */
export function ago(time, now = new Date()) {
  const then = time ? Date.parse(time) : NaN;
  if (!Number.isFinite(then)) return 'not yet';
  const minutes = Math.round((now.getTime() - then) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  if (minutes < 1440) return `${Math.round(minutes / 60)} h ago`;
  return fmtDate(String(time).slice(0, 10));
}

/**
 * The status line of the account panel.
 * @param {string} state
 * @param {string|null|undefined} lastSync
 * @param {Date} [now]
 */
export function statusText(state, lastSync, now) {
  if (state === 'ok') return `Synced ${ago(lastSync, now)}`;
  return SYNC_TEXT[state] ?? '';
}

/**
 * The More tab's accessible name, which carries the sync state.
 * @param {string} state
 */
export function moreTabName(state) {
  const words = SYNC_TEXT[state];
  return words ? `More. ${words}` : 'More';
}

/**
 * Whether the Day view shows the account banner.
 * @param {{signedIn: boolean, bannerOff: unknown}} facts
 */
export function accountBannerShown({ signedIn, bannerOff }) {
  return !signedIn && !bannerOff;
}

/**
 * The host of an account server's address, for the panel's "Server:" line.
 * @param {string} address
 */
export function serverHost(address) {
  try {
    return new URL(address).host || address;
  } catch {
    return address;
  }
}
