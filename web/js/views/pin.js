// The app PIN and the lock screen: setting, changing and turning off the PIN,
// the lock that covers the page at start and after the window was hidden for
// long, the wait after too many wrong tries, and the way out for a forgotten
// PIN, which is deleting everything on the device.
//
// The lock keeps other people of the same device out of the ledger; it
// encrypts nothing. While it shows, everything behind it is inert, so neither
// the keyboard nor assistive technology can reach the ledger around the card.

import { del, setSetting, wipeAll } from '../db.js';
import { S } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { html } from '../ui/html.js';
import { ask, closeAllSheets, confirmAsk } from '../ui/sheets.js';
import { messageOf, reportFailure, toast } from '../ui/toast.js';
import {
  WRONG_PIN, afterWrong, freshTries, hasPin, newPinRefusal, pinMatches, pinRecord, relocks, secondsToWait,
  waitMessage,
} from './pin-rules.js';

/** @type {import('../ui/shell.js').AppHandle} */
let app;

/** The wrong tries and the wait; a reload starts them afresh. */
let tries = freshTries();
/** When the page was last hidden, in ms since the epoch. */
let hiddenAt = /** @type {number|null} */ (null);
/** From showLock until the right PIN, the forgotten-PIN question included. */
let locked = false;
/** A try is being compared; a second submit meanwhile would skip the wait rule. */
let checking = false;
let focusTimer = 0;

/** @param {string} id */
const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const lockScreen = () => byId('lock');
const pinField = () => /** @type {HTMLInputElement} */ (byId('lock-pin'));

/** What the lock shuts out: the header, the tab bar and the main region, and the skip link into them. */
function shutOut() {
  return /** @type {HTMLElement[]} */ ([
    byId('app-header'), byId('tabs'), byId('main'), document.querySelector('.skip-link'),
  ].filter(Boolean));
}

/**
 * The toast goes with the rest: it may tell of an entry, and it follows an
 * open sheet into the top layer, where the forgotten-PIN question would show
 * it above the lock.
 * @param {boolean} away
 */
function putAwayToast(away) {
  byId('toast').hidden = away;
}

/** @param {string} text */
function sayOnLock(text) {
  byId('lock-err').textContent = text;
}

/** @returns {boolean} whether the ledger is shut away, the forgotten-PIN question included */
export function isLocked() {
  return locked;
}

/** Shows the lock screen over an inert page; the wrong tries keep counting. */
export function showLock() {
  locked = true;
  for (const element of shutOut()) element.inert = true;
  putAwayToast(true);
  byId('lock-form').hidden = false;
  lockScreen().hidden = false;
  pinField().value = '';
  sayOnLock('');
  clearTimeout(focusTimer);
  focusTimer = window.setTimeout(() => pinField().focus(), 50);
}

function unlock() {
  locked = false;
  lockScreen().hidden = true;
  for (const element of shutOut()) element.inert = false;
  putAwayToast(false);
  try {
    app.render();
  } catch (error) {
    reportFailure(error);
  }
}

/**
 * The lock form's submit: refused during the wait, else the typed PIN is
 * compared with the stored one. The form's own checks have already refused
 * an empty field and anything but digits.
 * @param {Event} event
 */
export async function tryUnlock(event) {
  event.preventDefault();
  if (checking || !locked) return;
  const wait = secondsToWait(tries, Date.now());
  if (wait > 0) {
    sayOnLock(waitMessage(wait));
    return;
  }
  const field = pinField();
  checking = true;
  let right;
  try {
    right = await pinMatches(S.settings.pin, field.value);
  } finally {
    checking = false;
  }
  if (right) {
    tries = { ...tries, fails: 0 };
    unlock();
    return;
  }
  tries = afterWrong(tries, Date.now());
  sayOnLock(WRONG_PIN);
  field.value = '';
  field.focus();
}

/** "Forgot PIN?": the only way back in is an empty device. */
async function forgotPin() {
  // The card goes so the question can be read, but the brand colour stays
  // over the page: after a re-lock the views behind it are drawn, and a
  // stranger pressing "Forgot PIN?" must not read them behind the question.
  byId('lock-form').hidden = true;
  const wipe = await confirmAsk('Forgot your PIN?',
    'The PIN cannot be recovered. You can delete all data on this device and start again (then restore a backup file if you have one).',
    'Delete all data', 'danger');
  if (!wipe) {
    showLock();
    return;
  }
  try {
    await wipeAll();
  } catch (error) {
    // Behind the lock a toast would not be seen; the card says it.
    console.error(error);
    showLock();
    sayOnLock(`That did not work: ${messageOf(error)}`);
    return;
  }
  location.reload();
}

/**
 * Follows the page's visibility: remembers when it was hidden and locks it
 * again when it comes back after more than a minute, dropping open sheets.
 * @param {boolean} hidden
 * @param {number} [now]
 */
export function visibilityChanged(hidden, now = Date.now()) {
  if (hidden) {
    hiddenAt = now;
    return;
  }
  if (relocks({ pinSet: hasPin(S.settings.pin), hiddenAt, now, locked: !lockScreen().hidden })) {
    closeAllSheets();
    showLock();
  }
}

// ---------------------------------------------------------------------------
// Setting and turning off

const NOTICE = 'The PIN hides your ledger from others using this device. It does not encrypt the data. If you forget it, the only way in is to delete all data, so keep a backup.';

/** Sets a new PIN or replaces the one set; the old one is not asked for, as the user is past the lock. */
export async function pinDialog() {
  const body = html`<p class="muted">${NOTICE}</p>
    <label class="field"><span class="field-label">New PIN (4 to 8 digits)</span>
      <input id="a-pin" type="password" inputmode="numeric" autocomplete="new-password" maxlength="8"></label>
    <label class="field"><span class="field-label">Repeat PIN</span>
      <input id="a-pin2" type="password" inputmode="numeric" autocomplete="new-password" maxlength="8"></label>`;
  const choice = await ask(hasPin(S.settings.pin) ? 'Change PIN' : 'Set app PIN', body, [
    { label: 'Save PIN', value: 'save', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  const first = /** @type {HTMLInputElement} */ (byId('a-pin'));
  const second = /** @type {HTMLInputElement} */ (byId('a-pin2'));
  const pin = first.value;
  const repeat = second.value;
  // The closed sheet would otherwise hold the digits until the next question.
  first.value = '';
  second.value = '';
  if (choice !== 'save') return;
  const refusal = newPinRefusal(pin, repeat);
  if (refusal) {
    toast(refusal);
    return;
  }
  const record = await pinRecord(pin);
  if (!(await committed(() => setSetting('pin', record)))) return;
  S.settings.pin = record;
  toast('PIN is on.');
  app.render();
}

async function pinOff() {
  const off = await confirmAsk('Turn off the PIN?', 'Anyone using this device will be able to open your ledger.',
    'Turn off', 'danger');
  if (!off) return;
  if (!(await committed(() => del('settings', 'pin')))) return;
  delete S.settings.pin;
  app.render();
}

/** @type {import('../ui/shell.js').ViewModule} */
export const pinModule = {
  actions: {
    'pin-set': () => pinDialog(),
    'pin-off': () => pinOff(),
  },
  bind: (handle) => {
    app = handle;
    byId('lock-form').addEventListener('submit', (event) => {
      tryUnlock(event).catch((error) => {
        console.error(error);
        sayOnLock(`That did not work: ${messageOf(error)}`);
      });
    });
    byId('lock-forgot').addEventListener('click', () => {
      forgotPin().catch(reportFailure);
    });
  },
};
