// The More view: everything that is not the daily ledger itself. The account
// panel, the books with their starting balances, the way into the expected
// payments, export and backup, the categories, the settings (currency,
// appearance, app PIN), the program's line and deleting all data.
//
// The book and category sheets live in books.js and categories.js; the PIN
// sheet, the files and the account bring their own actions, so their buttons
// here do nothing until those are registered.

import { setSetting, wipeAll } from '../db.js';
import { getAccount, signOut } from '../sync.js';
import { CURRENCIES, fmtAmt, fmtDate, getCurrency, setCurrency } from '../util.js';
import { APP_VERSION, S } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { html, setMarkup } from '../ui/html.js';
import { confirmAsk } from '../ui/sheets.js';
import { applyTheme } from '../ui/theme.js';
import { reportFailure, toast } from '../ui/toast.js';
import { section } from '../ui/view-parts.js';
import { kindLabel, shownTheme, wipeText } from './more-rules.js';
import { accountPanel } from './account.js';

/** @typedef {import('../db.js').Book} Book */

/** @type {import('../ui/shell.js').AppHandle} */
let app;

const THEMES = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

/**
 * One book's row: name, "open" on the open book, its starting balance and
 * its buttons. "Delete" shows only while another book would remain.
 * @param {Book} book
 */
function bookRow(book) {
  const name = book.name ?? '';
  const open = S.book?.id === book.id;
  return html`<li class="panel-row book-row" data-id="${book.id}">
    <div class="grow">
      <div class="book-name"><b>${name}</b>${open && html` <span class="tag">open</span>`}</div>
      <div class="hint">Starting balance ${fmtAmt(book.opening ?? 0)}</div>
    </div>
    <div class="panel-btns">
      ${!open && html`<button type="button" class="btn ghost small" data-action="book-open" data-id="${book.id}" aria-label="Open ${name}">Open</button>`}
      <button type="button" class="btn ghost small" data-action="book-edit" data-id="${book.id}" aria-label="Edit ${name}">Edit</button>
      ${S.books.length > 1 && html`<button type="button" class="btn ghost small danger-text" data-action="book-delete" data-id="${book.id}" aria-label="Delete ${name}">Delete</button>`}
    </div>
  </li>`;
}

function booksPanel() {
  return html`<div class="panel">
    <h3 class="panel-title" tabindex="-1">Books</h3>
    <p class="muted">Keep separate ledgers, for example Personal and Shop. Each book has its own entries and parties.</p>
    <ul class="book-list">${S.books.map(bookRow)}</ul>
    <button type="button" class="btn ghost" data-action="book-add">+ Add book</button>
  </div>`;
}

function expectedPanel() {
  return html`<div class="panel">
    <h3 class="panel-title" tabindex="-1">Expected payments</h3>
    <p class="muted">Money to get or pay later, kept out of your balance until marked paid.</p>
    <button type="button" class="btn ghost" data-action="open-expected">Open expected payments (${S.expected.length})</button>
  </div>`;
}

function filesPanel() {
  const last = S.settings.lastBackup ? fmtDate(S.settings.lastBackup) : 'never';
  return html`<div class="panel">
    <h3 class="panel-title" tabindex="-1">Export &amp; backup</h3>
    <div class="btn-grid">
      <button type="button" class="btn ghost" data-action="export-csv">Export CSV (this book)</button>
      <button type="button" class="btn ghost" data-action="export-csv-all">Export CSV (all books)</button>
      <button type="button" class="btn ghost" data-action="statement">PDF statement…</button>
      <button type="button" class="btn primary" data-action="backup">Download backup</button>
      <button type="button" class="btn ghost" data-action="restore">Restore from backup…</button>
    </div>
    <p class="hint">Last backup: ${last}. The backup file works in the web app and the desktop app.</p>
  </div>`;
}

function categoriesPanel() {
  const chips = S.categories.map((c) => html`<button type="button" class="chip" data-action="cat-edit" data-id="${c.id}">${
    c.name ?? ''} <small>${kindLabel(c.kind)}</small></button>`);
  return html`<div class="panel">
    <h3 class="panel-title" tabindex="-1">Categories</h3>
    <div class="chips">${chips}</div>
    <button type="button" class="btn ghost" data-action="cat-add">+ Add category</button>
  </div>`;
}

function settingsPanel() {
  const prefix = getCurrency();
  const currencies = CURRENCIES.map((c) => html`<option value="${c.prefix}"${c.prefix === prefix && html` selected`}>${c.label}</option>`);
  const theme = shownTheme(S.settings.theme);
  const radios = THEMES.map((t) => html`<label class="seg-opt"><input type="radio" name="theme" value="${t.value}"${
    t.value === theme && html` checked`}><span>${t.label}</span></label>`);
  const pinOn = Boolean(S.settings.pin);
  const pinButtons = pinOn
    ? html`<button type="button" class="btn ghost small" data-action="pin-set">Change</button>
      <button type="button" class="btn ghost small danger-text" data-action="pin-off">Turn off</button>`
    : html`<button type="button" class="btn primary small" data-action="pin-set">Set PIN</button>`;
  return html`<div class="panel">
    <h3 class="panel-title" tabindex="-1">Settings</h3>
    <label class="field"><span class="field-label">Currency</span>
      <select id="set-currency">${currencies}</select></label>
    <fieldset id="set-theme" class="field"><legend class="field-label">Appearance</legend>
      <div class="seg">${radios}</div>
    </fieldset>
    <div class="panel-row pin-row">
      <div class="grow"><b>App PIN</b><div class="hint">${pinOn ? 'On: asked when the app opens.' : 'Off'}</div></div>
      <div class="panel-btns">${pinButtons}</div>
    </div>
  </div>`;
}

function appPanel() {
  return html`<div class="panel">
    <h3 class="panel-title" tabindex="-1">App</h3>
    <p class="app-line">Quillfen ${APP_VERSION} by Korvane, Fenwald Studios. Free. No ads, no tracking. Without an account your entries stay only on this device. With a free account they are also kept on our server in India and synced to your other devices; you can delete the account any time.</p>
    <p class="hint keys-line">Keyboard: <kbd class="key">+</kbd> money in, <kbd class="key">-</kbd> money out, <span class="keep"><kbd class="key">←</kbd> <kbd class="key">→</kbd> change day.</span></p>
    <button type="button" class="btn ghost danger-text" data-action="wipe">Delete all data on this device…</button>
  </div>`;
}

/**
 * Where the focus was in the view: the control (by id, or by action and
 * record id) and the panel around it.
 * @param {HTMLElement} view
 */
function focusPlace(view) {
  const focused = /** @type {HTMLElement|null} */ (document.activeElement);
  if (!focused || !view.contains(focused)) return null;
  const panels = [...view.querySelectorAll(':scope > .panel')];
  const panel = panels.findIndex((p) => p.contains(focused));
  let selector = '';
  if (focused.id) selector = `#${CSS.escape(focused.id)}`;
  else if (focused.dataset.action) {
    selector = `[data-action="${CSS.escape(focused.dataset.action)}"]`;
    if (focused.dataset.id) selector += `[data-id="${CSS.escape(focused.dataset.id)}"]`;
  } else if (focused instanceof HTMLInputElement && focused.name) {
    selector = `input[name="${CSS.escape(focused.name)}"][value="${CSS.escape(focused.value)}"]`;
  }
  return { selector, panel };
}

/**
 * Draws the More view. A redraw replaces every control, so the one that had
 * the focus gets it back, or, when it is gone (a deleted book), the heading
 * of its panel.
 */
export function renderMore() {
  const view = section('more');
  const place = focusPlace(view);
  setMarkup(view, html`<h2 class="view-title">More</h2>
    ${accountPanel()}
    ${booksPanel()}
    ${expectedPanel()}
    ${filesPanel()}
    ${categoriesPanel()}
    ${settingsPanel()}
    ${appPanel()}`);
  if (!place) return;
  const again = place.selector ? view.querySelector(place.selector) : null;
  const heading = view.querySelectorAll(':scope > .panel')[place.panel]?.querySelector('.panel-title');
  /** @type {HTMLElement|null} */ (again ?? heading ?? null)?.focus();
}

/**
 * The Currency drop-down: amounts drawn from now on carry the new prefix;
 * no amount changes.
 * @param {HTMLInputElement} field
 */
function changeCurrency(field) {
  const prefix = field.value;
  if (!CURRENCIES.some((c) => c.prefix === prefix)) return;
  S.settings.currency = prefix;
  setCurrency(prefix);
  setSetting('currency', prefix).catch((error) => reportFailure(error));
  app.render();
  toast('Currency changed.');
}

/**
 * The Appearance group: applied at once, kept for the next start.
 * @param {HTMLInputElement} field
 */
function changeTheme(field) {
  const theme = shownTheme(field.value);
  S.settings.theme = theme;
  setSetting('theme', theme).catch((error) => reportFailure(error));
  applyTheme();
}

/**
 * Deletes every record and setting on this device, then starts the page
 * again, which seeds the book "Personal" as on a first start.
 */
async function wipe() {
  const signedIn = Boolean(getAccount());
  if (!(await confirmAsk('Delete all data?', wipeText(signedIn), 'Delete everything'))) return;
  // Signed in, the last changes go up and the server forgets this device's
  // token before the account is deleted here with everything else.
  if (signedIn && !(await committed(() => signOut({ local: true })))) return;
  if (!(await committed(() => wipeAll()))) return;
  location.reload();
}

/** @type {import('../ui/shell.js').ViewModule} */
export const moreView = {
  key: 'more',
  render: renderMore,
  actions: {
    wipe: () => wipe(),
  },
  changes: {
    'set-currency': changeCurrency,
    // The Appearance group's radios share this name.
    theme: changeTheme,
  },
  bind: (handle) => {
    app = handle;
  },
};
