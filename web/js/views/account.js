// The user's side of the optional account: the account sheet with its five
// steps (create an account, sign in, confirm the e-mailed code, ask for a
// reset code, set a new password), the Account panel at the top of the More
// view, the account banner of the Day view, the sync state on the More tab,
// and the actions that sync now, sign out and delete the account.
//
// Every word from the server reaches the page as text: messages go into
// `textContent` or through the `html` template, never into markup as they are.
// All talking to the server goes through the sync client.

import { dedupe, setSetting } from '../db.js';
import {
  deleteAccount, forgot, getAccount, getStatus, isMakerServer, login, register, resend, reset, serverUrl,
  signOut, syncNow, useServer, verify,
} from '../sync.js';
import { S, loadAll } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { html, setMarkup } from '../ui/html.js';
import { ask } from '../ui/sheets.js';
import { messageOf, reportFailure, toast } from '../ui/toast.js';
import { accountBannerShown, checkAuth, moreTabName, normalEmail, serverHost, statusText } from './account-rules.js';

/** @typedef {import('./account-rules.js').AuthStep} AuthStep */
/** @typedef {{email: string, name?: string, token?: string}} Account */

/** @type {import('../ui/shell.js').AppHandle} */
let app;

/**
 * The step shown and the address last entered, in its normal form. It lives
 * as long as the page and fills the e-mail field of every step.
 * @type {{step: AuthStep, email: string}}
 */
export const authState = { step: 'login', email: '' };

// ---------------------------------------------------------------------------
// The sheet's steps

/** @param {string} autocomplete */
function emailField(autocomplete = 'email') {
  return html`<div class="field"><label class="field-label" for="au-email">Email</label>
    <input id="au-email" name="email" type="email" inputmode="email" autocomplete="${autocomplete}" spellcheck="false" value="${authState.email}"></div>`;
}

/**
 * @param {string} label
 * @param {'new-password'|'current-password'} autocomplete
 */
function passwordField(label, autocomplete) {
  const fresh = autocomplete === 'new-password';
  return html`<div class="field"><label class="field-label" for="au-pass">${label}</label>
    <input id="au-pass" name="password" type="password" autocomplete="${autocomplete}"${fresh && html` minlength="8"`}></div>`;
}

function codeField() {
  return html`<div class="field"><label class="field-label" for="au-code">Code</label>
    <input id="au-code" name="code" inputmode="numeric" autocomplete="one-time-code" maxlength="6" pattern="[0-9]*" spellcheck="false"></div>`;
}

/**
 * One step of the sheet: its title, its submit button's label, its link
 * button's label and the step that link shows (none: it asks for a new
 * code), and its body.
 * @typedef {Object} AuthRow
 * @property {string} title
 * @property {string} submit
 * @property {string} alt
 * @property {AuthStep|null} altTo
 * @property {() => import('../ui/html.js').Markup} body
 */

/** @type {Record<AuthStep, AuthRow>} */
export const AUTH = {
  register: {
    title: 'Create free account',
    submit: 'Create account',
    alt: 'Have an account? Sign in',
    altTo: 'login',
    body: () => html`<p class="muted">Your books are kept online and synced to your other devices. Entries already on this device are added to the account.</p>
      <div class="field"><label class="field-label" for="au-name">Your name</label>
        <input id="au-name" name="name" maxlength="60" autocomplete="name"></div>
      ${emailField()}
      ${passwordField('Password (8 or more characters)', 'new-password')}`,
  },
  login: {
    title: 'Sign in',
    submit: 'Sign in',
    alt: 'New here? Create free account',
    altTo: 'register',
    body: () => html`${emailField('username')}
      ${passwordField('Password', 'current-password')}
      <button type="button" id="auth-forgot" class="btn link auth-forgot">Forgot password?</button>`,
  },
  verify: {
    title: 'Check your email',
    submit: 'Confirm',
    alt: 'Send the code again',
    altTo: null,
    body: () => html`<p>We sent a 6-digit code to <b>${authState.email}</b>. It may take a minute; check spam too.</p>
      ${codeField()}`,
  },
  forgot: {
    title: 'Reset password',
    submit: 'Send code',
    alt: 'Back to sign in',
    altTo: 'login',
    body: () => html`<p class="muted">We will email you a code to set a new password.</p>
      ${emailField('username')}`,
  },
  reset: {
    title: 'Set a new password',
    submit: 'Save password',
    alt: 'Send the code again',
    altTo: null,
    body: () => html`<p>If <b>${authState.email}</b> has an account, we sent it a 6-digit code.</p>
      ${codeField()}
      ${passwordField('New password (8 or more characters)', 'new-password')}`,
  },
};

const byId = (id) => /** @type {HTMLElement} */ (document.getElementById(id));
const authDialog = () => /** @type {HTMLDialogElement} */ (byId('auth-dlg'));
const authField = (id) => /** @type {HTMLInputElement|null} */ (document.getElementById(id));

/** @param {string} message plain text */
function authError(message) {
  byId('auth-err').textContent = message;
}

/**
 * The address typed on the step shown, if it has an e-mail field, so that
 * moving to another step keeps it.
 */
function keepTypedEmail() {
  const field = authField('au-email');
  if (field) authState.email = normalEmail(field.value);
}

/**
 * Shows the sheet on a step; an open sheet just changes its content.
 * @param {AuthStep} step
 */
export function openAuth(step) {
  const row = AUTH[step];
  authState.step = step;
  byId('auth-title').textContent = row.title;
  const body = byId('auth-body');
  setMarkup(body, row.body());
  byId('auth-go').textContent = row.submit;
  byId('auth-alt').textContent = row.alt;
  authError('');
  const dialog = authDialog();
  if (!dialog.open) dialog.showModal();
  // The first field that still wants typing: a code or password always, any
  // other field only while empty. A step with everything filled in keeps the
  // focus where the sheet put it.
  const first = [...body.querySelectorAll('input')].find((f) => f.id === 'au-code' || f.id === 'au-pass' || !f.value);
  first?.focus();
}

// ---------------------------------------------------------------------------
// Submitting

let submitting = false;

/**
 * What happens after a sign-in: the first sync has run inside it, so the
 * lists loaded here hold the account's books.
 * @param {Account} account
 */
export async function signedIn(account) {
  authDialog().close('');
  // Merging this device's ledger with the account's can leave duplicate
  // default categories and empty duplicate books.
  await dedupe();
  await loadAll();
  S.partyOpen = null;
  app.render();
  toast(`Signed in as ${account.email}. Your books are synced.`);
}

/**
 * The call a step makes once its checks have passed. Yields the step to show
 * next, or the account when the sign-in has started.
 * @param {AuthStep} step
 * @param {{name: string, email: string, password: string, code: string}} input
 * @returns {Promise<{next?: AuthStep, account?: Account}>}
 */
async function callStep(step, { name, email, password, code }) {
  switch (step) {
    case 'register':
      await register(name, email, password);
      return { next: 'verify' };
    case 'login': {
      const reply = /** @type {{account?: Account}} */ (await login(email, password));
      // A reply without a token: the server has sent a code to confirm the address.
      return reply?.account ? { account: reply.account } : { next: 'verify' };
    }
    case 'verify':
      return { account: await verify(email, code) };
    case 'forgot':
      await forgot(email);
      return { next: 'reset' };
    case 'reset':
      return { account: await reset(email, code, password) };
    default:
      return {};
  }
}

/**
 * The sheet's submit handler: the step's checks in order, then its call.
 * @param {Event} [event]
 */
export async function authSubmit(event) {
  event?.preventDefault();
  if (submitting) return;
  const step = authState.step;
  const value = (id) => authField(id)?.value;
  const checked = checkAuth(step, { email: value('au-email'), password: value('au-pass'), code: value('au-code') });
  if (checked.email !== undefined) authState.email = checked.email;
  if (checked.error) {
    authError(checked.error);
    return;
  }
  const go = /** @type {HTMLButtonElement} */ (byId('auth-go'));
  submitting = true;
  go.disabled = true;
  authError('');
  const dialog = authDialog();
  /** @type {{next?: AuthStep, account?: Account}} */
  let result = {};
  try {
    result = await callStep(step, {
      name: (value('au-name') ?? '').trim(),
      email: authState.email,
      // A password is sent exactly as typed, blanks and all.
      password: value('au-pass') ?? '',
      code: checked.code ?? '',
    });
  } catch (error) {
    const failure = /** @type {{status?: number}} */ (error);
    if (failure?.status === 409 && dialog.open) openAuth('login');
    authError(messageOf(error));
  } finally {
    submitting = false;
    go.disabled = false;
  }
  // The sign-in has started whatever follows, and the sheet closes first, so
  // a failure from here on belongs in the toast.
  if (result.account) await signedIn(result.account).catch(reportFailure);
  // Closed while the server answered: the user chose to stop here, and
  // signing in again leads back to the code step when one is still due.
  else if (result.next && dialog.open) openAuth(result.next);
}

/** The link button: another step, or a new code on the code steps. */
async function authAlt() {
  const row = AUTH[authState.step];
  if (row.altTo) {
    keepTypedEmail();
    openAuth(row.altTo);
    return;
  }
  const alt = /** @type {HTMLButtonElement} */ (byId('auth-alt'));
  if (alt.disabled) return;
  alt.disabled = true;
  try {
    await resend(authState.email, authState.step === 'reset' ? 'reset' : 'verify');
    authError('');
    toast('A new code is on its way.');
  } catch (error) {
    authError(messageOf(error));
  } finally {
    alt.disabled = false;
  }
}

/** Binds the sheet's handlers; once, at start-up. */
export function bindAuth() {
  const form = byId('auth-form');
  form.addEventListener('submit', (event) => {
    authSubmit(event).catch((error) => authError(messageOf(error)));
  });
  byId('auth-alt').addEventListener('click', () => {
    authAlt().catch((error) => authError(messageOf(error)));
  });
  // "Forgot password?" is drawn again with every step, so it is found by its id.
  byId('auth-body').addEventListener('click', (event) => {
    if (!(event.target instanceof Element) || !event.target.closest('#auth-forgot')) return;
    keepTypedEmail();
    openAuth('forgot');
  });
}

// ---------------------------------------------------------------------------
// The panel, the banner and the sync state

/** The account server, named only when it is not the maker's. */
function serverLine() {
  if (isMakerServer()) return '';
  return html`<p class="hint acct-server">Server: ${serverHost(serverUrl())}</p>`;
}

/** The panel's status line as it reads now. */
function currentStatusText() {
  const { state, lastSync } = getStatus();
  return statusText(state, lastSync);
}

/** The Account panel; the More view puts it first. */
export function accountPanel() {
  const account = /** @type {Account|null} */ (getAccount());
  if (!account) {
    return html`<div class="panel acct acct-panel">
      <h3 class="panel-title" tabindex="-1">Account</h3>
      <p class="muted">Use Quillfen without an account, or create a <b>free account</b> to keep your books online: they stay safe if you lose your phone and show the same on phone, web and computer.</p>
      <div class="panel-btns">
        <button type="button" class="btn primary" data-action="auth-register">Create free account</button>
        <button type="button" class="btn ghost" data-action="auth-login">Sign in</button>
      </div>
      ${serverLine()}
      <button type="button" class="btn link acct-own" data-action="acct-server">Use your own server…</button>
    </div>`;
  }
  return html`<div class="panel acct acct-panel">
    <h3 class="panel-title" tabindex="-1">Account</h3>
    <p>Signed in as <b data-k="acct-email">${account.email}</b>${account.name && ` (${account.name})`}</p>
    <p class="muted" data-k="sync-status">${currentStatusText()}</p>
    ${serverLine()}
    <div class="panel-btns">
      <button type="button" class="btn ghost small" data-action="sync-now">Sync now</button>
      <button type="button" class="btn ghost small" data-action="sign-out">Sign out</button>
      <button type="button" class="btn ghost small danger-text" data-action="delete-account">Delete account</button>
    </div>
  </div>`;
}

/** The account banner of the Day view, or nothing. */
export function accountBanner() {
  if (!accountBannerShown({ signedIn: Boolean(getAccount()), bannerOff: S.settings.accountBannerOff })) return '';
  return html`<div class="banner acct">
    <p class="grow"><b>Keep it online, free:</b> safe if you lose your phone, same books on every device.</p>
    <button type="button" class="btn primary small" data-action="auth-register">Create account</button>
    <button type="button" class="btn ghost small" data-action="auth-login">Sign in</button>
    <button type="button" class="btn ghost small acct-x" data-action="acct-banner-off" aria-label="Hide this">×</button>
  </div>`;
}

/**
 * The status listener of the sync client: the More tab's mark and name, and
 * the panel's status line when it is on screen.
 * @param {string} state
 */
export function syncStatusChanged(state) {
  const tab = document.getElementById('tab-more');
  if (tab) {
    tab.dataset.sync = state;
    tab.setAttribute('aria-label', moreTabName(state));
  }
  const line = document.querySelector('#view-more [data-k="sync-status"]');
  if (line) line.textContent = currentStatusText();
}

// ---------------------------------------------------------------------------
// Actions

async function bannerOff() {
  if (!(await committed(() => setSetting('accountBannerOff', true)))) return;
  S.settings.accountBannerOff = true;
  if (S.view === 'day') app.render();
}

async function syncAction() {
  await syncNow();
  if (S.view === 'more') app.render();
}

const SIGN_OUT_ACTIONS = [
  { label: 'Sign out, keep on device', value: 'keep', style: 'primary' },
  { label: 'Sign out and remove from device', value: 'remove', style: 'ghost danger-text' },
  { label: 'Cancel', value: '' },
];

async function signOutAction() {
  const choice = await ask('Sign out?', html`<p>Your ledger stays safe in your account. Keep a copy on this device too?</p>`,
    SIGN_OUT_ACTIONS);
  if (choice !== 'keep' && choice !== 'remove') return;
  await signOut({ local: choice === 'remove' });
  if (choice === 'remove') {
    // Start-up runs afresh on the empty store and seeds the first book.
    location.reload();
    return;
  }
  app.render();
  toast('Signed out.');
}

async function deleteAccountAction() {
  const choice = await ask('Delete your account?', html`<p>Your account and the online copy of all your books are deleted from our server. Entries on this device stay until you delete them. This cannot be undone.</p>
    <div class="field"><label class="field-label" for="a-pass">Your password</label>
      <input id="a-pass" type="password" autocomplete="current-password"></div>`, [
    { label: 'Delete account', value: 'ok', style: 'danger' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'ok') return;
  const password = authField('a-pass')?.value ?? '';
  try {
    await deleteAccount(password);
  } catch (error) {
    toast(messageOf(error));
    return;
  }
  app.render();
  toast('Account deleted. Entries on this device are kept.');
}

/**
 * "Use your own server…": an https address of a quillfen-server, or nothing
 * for the maker's. The sync client checks that it answers before keeping it.
 */
async function chooseServer() {
  const current = isMakerServer() ? '' : serverUrl();
  const choice = await ask('Use your own server', html`<p class="muted">The address of a Quillfen account server you run yourself, starting with https://. Leave it empty to use ours.</p>
    <div class="field"><label class="field-label" for="a-server">Server address</label>
      <input id="a-server" type="url" inputmode="url" autocomplete="url" spellcheck="false" placeholder="https://sync.example.com" value="${current}"></div>`, [
    { label: 'Use server', value: 'ok', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'ok') return;
  const address = (authField('a-server')?.value ?? '').trim();
  toast('Checking the server…', { ms: 0 });
  try {
    await useServer(address);
  } catch (error) {
    toast(messageOf(error));
    return;
  }
  app.render();
  toast(isMakerServer() ? 'Using the Quillfen server.' : `Using the server ${serverHost(serverUrl())}.`);
}

/** @type {import('../ui/shell.js').ViewModule} */
export const accountModule = {
  actions: {
    'auth-register': () => openAuth('register'),
    'auth-login': () => openAuth('login'),
    'acct-banner-off': () => bannerOff(),
    'sync-now': () => syncAction(),
    'sign-out': () => signOutAction(),
    'delete-account': () => deleteAccountAction(),
    'acct-server': () => chooseServer(),
  },
  bind: (handle) => {
    app = handle;
    bindAuth();
  },
};
