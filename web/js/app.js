// Start-up of the pages and the wiring between the shell and the views.
//
// app.js composes: it opens the store, fills `S`, puts each view's drawing
// operation into `VIEWS` and each view's actions into `ACTIONS`, binds the
// page's events once, and draws. The views themselves live in their own
// modules and import what they share from state.js, shell.js, sheets.js and
// toast.js (never from this file, which starts the page when it loads).

import { getSetting, openDB, persist, seedIfEmpty, setSetting } from './db.js';
import { esc, fmtMonth, isDesktopHost, setCurrency } from './util.js';
import { initInstall } from './install.js';
import { monthEntries, plural } from './ledger/figures.js';
import { S, STARTUP_SETTINGS, loadAll } from './ledger/state.js';
import { ACTIONS, APP_VERSION, CHANGES, INPUTS, VIEWS, applyTheme, render, section, switchBook } from './ui/shell.js';
import { anySheetOpen, bindSheets, isTypingTarget } from './ui/sheets.js';
import { toast } from './ui/toast.js';
import { ROW_SELECTOR, initSwipe, swipe } from './ui/swipe.js';
import { shortcutFor, suppressesDefault } from './ui/keys.js';
import { bookDialog } from './views/books.js';

// ---------------------------------------------------------------------------
// Views
//
// Each view module exports its drawing operation and a record of its actions;
// they are put into the tables here, for example:
//
//   import { renderDay, DAY_ACTIONS, DAY_CHANGES, bindEntrySheet } from './views/day.js';
//   VIEWS.day = renderDay;
//   Object.assign(ACTIONS, DAY_ACTIONS);
//   Object.assign(CHANGES, DAY_CHANGES);     // e.g. { 'day-input': onDayPicked }
//   ...and bindEntrySheet() in bindEvents() for the static entry sheet.
//
// Until a view is built it shows a short placeholder drawn from `S`.

/** @param {string} key @param {string} title @param {string[]} lines plain text */
function placeholder(key, title, lines) {
  section(key).innerHTML = `<h2 class="view-title">${esc(title)}</h2>`
    + lines.map((line) => `<p class="muted">${esc(line)}</p>`).join('');
}

Object.assign(VIEWS, {
  month: () => placeholder('month', fmtMonth(S.month), [
    `${plural(monthEntries(S.entries, S.month).length, 'entry', 'entries')} this month.`,
  ]),
  search: () => placeholder('search', 'Search', [`${plural(S.entries.length, 'entry', 'entries')} in this book.`]),
  khata: () => placeholder('khata', 'Parties', [`${plural(S.parties.length, 'party', 'parties')} in this book.`]),
  more: renderMorePlaceholder,
});

// The Day view, the entry sheet and the expected payments.
import { DAY_ACTIONS, DAY_CHANGES, bindDayPicker, renderDay } from './views/day.js';
import { ENTRY_ACTIONS, bindEntrySheet } from './views/entry.js';
import { EXPECTED_ACTIONS, renderExpected } from './views/expected.js';

VIEWS.day = renderDay;
VIEWS.expected = renderExpected;
Object.assign(ACTIONS, DAY_ACTIONS, ENTRY_ACTIONS, EXPECTED_ACTIONS);
Object.assign(CHANGES, DAY_CHANGES);

// The More view's own drawing comes with its module; until then it offers the
// two settings the shell itself applies, so the theme can be chosen.
function renderMorePlaceholder() {
  const theme = ['light', 'dark'].includes(S.settings.theme) ? S.settings.theme : 'system';
  const radio = (value, label) => `<label class="seg-opt"><input type="radio" name="theme" value="${value}"${
    value === theme ? ' checked' : ''}><span>${label}</span></label>`;
  section('more').innerHTML = `<h2 class="view-title">More</h2>
    <div class="panel">
      <h3 class="panel-title">Books</h3>
      <button type="button" class="btn ghost" data-action="book-add">+ Add book</button>
    </div>
    <div class="panel">
      <h3 class="panel-title">Settings</h3>
      <fieldset id="set-theme" class="field"><legend class="field-label">Appearance</legend>
        <div class="seg">${radio('system', 'System')}${radio('light', 'Light')}${radio('dark', 'Dark')}</div>
      </fieldset>
    </div>
    <p class="muted">Quillfen ${esc(APP_VERSION)} by Korvane, Fenwald Studios.</p>`;
}

Object.assign(ACTIONS, {
  'book-add': () => bookDialog(),
  'book-open': (control) => switchBook(control.dataset.id),
});

Object.assign(CHANGES, {
  theme: (field) => {
    S.settings.theme = field.value;
    setSettingLater('theme', field.value);
    applyTheme();
  },
});

// ---------------------------------------------------------------------------
// Seams for later parts
//
// Sync client: `initSync(syncListeners)` is awaited in init() step "sync"
// (it reads the saved account, not the network); the status listener becomes
// `syncStatusChanged`, and `remote` tidies duplicates (`dedupe`) first.
// App PIN: `showLock()` replaces the first render() when a PIN is set, and
// its form, "Forgot PIN?" and visibility handlers bind in bindEvents().

const syncListeners = {
  status: () => {},
  remote: async () => {
    await loadAll();
    render();
  },
  signedOut: (message) => {
    render();
    toast(message || 'You were signed out.');
  },
};

async function startSync(listeners) {
  void listeners;
}

// ---------------------------------------------------------------------------
// Start-up

function setSettingLater(key, value) {
  setSetting(key, value).catch(reportFailure);
}

function reportFailure(error) {
  console.error(error);
  toast(`That did not work: ${messageOf(error)}`);
}

function messageOf(error) {
  return (error && (error.message || error.name)) || String(error);
}

/** Replaces the main region with the storage failure; nothing else runs after it. */
function showStorageError(error) {
  // The failure's own text may end with its own full stop.
  const reason = messageOf(error).replace(/\.\s*$/, '');
  document.getElementById('main').innerHTML = `<div class="fatal">
    <p class="fatal-title">Quillfen cannot open its storage.</p>
    <p class="muted">${esc(reason)}. Private browsing windows may block it.</p></div>`;
}

const NO_SETTING = Symbol('no setting');

/** The start-up sequence; runs once when the page has loaded. */
export async function init() {
  if (isDesktopHost()) document.documentElement.classList.add('desktop-app');
  try {
    await openDB();
  } catch (error) {
    showStorageError(error);
    return;
  }
  persist();
  try {
    for (const key of STARTUP_SETTINGS) {
      const value = await getSetting(key, NO_SETTING);
      if (value !== NO_SETTING) S.settings[key] = value;
    }
    if (S.settings.lastMode && typeof S.settings.lastMode === 'object') S.lastMode = S.settings.lastMode;
    setCurrency(S.settings.currency);
    applyTheme();
    await seedIfEmpty();
    await loadAll();
  } catch (error) {
    // A store that opened but cannot be read is as unusable as one that did not open.
    showStorageError(error);
    return;
  }
  bindEvents();
  await startSync(syncListeners);
  initInstall();
  // With a PIN set, showLock() takes the place of this first render().
  render();
  // The start-up benchmark reads this: time from the page's start to the first view.
  performance.mark('quillfen:first-view');
}

// ---------------------------------------------------------------------------
// Events

/** Runs a named action; failures of its store operations end in a toast. */
async function runAction(name, control, event) {
  const action = ACTIONS[name];
  if (!action) return;
  try {
    await action(control, event);
  } catch (error) {
    reportFailure(error);
  }
}

/** The one click handler of the page. */
function onClick(event) {
  const target = /** @type {Element} */ (event.target);
  if (!(target instanceof Element)) return;
  const control = /** @type {HTMLElement|null} */ (target.closest('[data-action]'));
  if (control && !control.matches(':disabled, [aria-disabled="true"]')) {
    // The click that ends a swipe is not a tap on the row.
    if (swipe.justSwiped && control.closest(ROW_SELECTOR)) {
      swipe.justSwiped = false;
      return;
    }
    runAction(control.dataset.action, control, event);
    return;
  }
  const tab = target.closest('#tabs [data-view]');
  if (tab) {
    S.view = tab.getAttribute('data-view');
    if (S.view !== 'khata') S.partyOpen = null;
    render();
    window.scrollTo(0, 0);
    return;
  }
  const column = /** @type {HTMLElement|null} */ (target.closest('.chart [data-day]'));
  if (column) {
    S.day = column.dataset.day;
    S.view = 'day';
    render();
  }
}

function onBookPicked(event) {
  const picker = /** @type {HTMLSelectElement} */ (event.target);
  if (picker.value === '__new') {
    picker.value = S.book ? S.book.id : '';
    bookDialog().catch(reportFailure);
    return;
  }
  switchBook(picker.value).catch(reportFailure);
}

function onChange(event) {
  const field = /** @type {HTMLInputElement} */ (event.target);
  if (field.id === 'book-select') return;
  const handler = (field.id && CHANGES[field.id]) || (field.name && CHANGES[field.name]);
  if (handler) Promise.resolve().then(() => handler(field, event)).catch(reportFailure);
}

function onInput(event) {
  const field = /** @type {HTMLElement} */ (event.target);
  const form = field.closest('form');
  const handler = form && form.id && INPUTS[form.id];
  if (handler) Promise.resolve().then(() => handler(field, event)).catch(reportFailure);
}

function isLocked() {
  return !document.getElementById('lock').hidden;
}

function onKey(event) {
  const focused = document.activeElement;
  const onDayPicker = focused?.id === 'day-input';
  const action = shortcutFor(event, {
    sheetOpen: anySheetOpen(),
    locked: isLocked(),
    typing: !onDayPicker && isTypingTarget(focused),
    onDayPicker,
    view: S.view,
  });
  if (!action) return;
  if (suppressesDefault(action)) event.preventDefault();
  runAction(action, document.body, event);
}

/** Registers every event handler of the page, once. */
function bindEvents() {
  const main = document.getElementById('main');
  document.addEventListener('click', onClick);
  document.getElementById('book-select').addEventListener('change', onBookPicked);
  document.addEventListener('change', onChange);
  document.addEventListener('input', onInput);
  bindSheets();
  bindEntrySheet();
  bindDayPicker();
  document.querySelector('.skip-link').addEventListener('click', (event) => {
    event.preventDefault();
    main.focus();
  });
  document.addEventListener('keydown', onKey);
  initSwipe(main);
}

if (typeof document !== 'undefined') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => init());
  else init();
}
