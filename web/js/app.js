// Start-up of the pages and the wiring between the shell and the views.
//
// app.js composes: it opens the store, fills `S`, registers every view module
// with the shell in one loop, binds the page's events once, and draws. The
// views live in views/, one file each, and never import the shell or this
// file: what they may ask of the shell comes through the handle that
// `register` gives them.

import { dedupe, getSetting, onReloadNeeded, openDB, persist, seedIfEmpty } from './db.js';
import { initSync } from './sync.js';
import { isDesktopHost, setCurrency } from './util.js';
import { initInstall } from './install.js';
import { S, STARTUP_SETTINGS, loadAll } from './ledger/state.js';
import { onBookLoad, openBooks } from './ledger/book-load.js';
import { ACTIONS, CHANGES, INPUTS, register, render, resetBookPicker, show, showsEntries, switchBook } from './ui/shell.js';
import { html, setMarkup } from './ui/html.js';
import { anySheetOpen, bindSheets, isTypingTarget } from './ui/sheets.js';
import { applyTheme } from './ui/theme.js';
import { learnFontSkip } from './ui/fonts.js';
import { messageOf, reportFailure, runToastAction, toast } from './ui/toast.js';
import { rowClickHeld } from './ui/rows.js';
import { ROW_SELECTOR, initSwipe, swipe } from './ui/swipe.js';
import { shortcutFor, suppressesDefault } from './ui/keys.js';
import { dayView } from './views/day.js';
import { entrySheet } from './views/entry.js';
import { expectedView } from './views/expected.js';
import { monthView } from './views/month.js';
import { searchView } from './views/search.js';
import { partiesView } from './views/parties.js';
import { moreView } from './views/more.js';
import { bookDialog, bookSheet } from './views/books.js';
import { categorySheet } from './views/categories.js';
import { filesModule } from './views/files.js';
import { isLocked, pinModule, showLock, visibilityChanged } from './views/pin.js';
import { accountModule, syncStatusChanged } from './views/account.js';
import { hasPin } from './views/pin-rules.js';

/** Every view and sheet of the page, registered with the shell at start-up. */
const MODULES = [
  dayView, expectedView, entrySheet, monthView, searchView, partiesView, moreView, bookSheet, categorySheet, pinModule,
  filesModule, accountModule,
];

// The shell's own actions, which belong to no view.
Object.assign(ACTIONS, {
  undo: () => runToastAction(),
});

// ---------------------------------------------------------------------------
// The sync client's listeners
//
// Behind the lock the lists of `S` may change, but nothing is drawn: the
// views are drawn when the right PIN is typed.

const syncListeners = {
  /** @param {string} state */
  status: (state) => syncStatusChanged(state),
  remote: async () => {
    // Another device's ledger merged into this one can bring a second copy
    // of a default category or of an empty first book.
    await dedupe();
    await loadAll();
    if (!isLocked()) render();
  },
  /** @param {string} [message] */
  signedOut: (message) => {
    if (!isLocked()) render();
    toast(message || 'You were signed out.');
  },
};

/**
 * Starts the sync client; it reads the saved account, not the network. The
 * ledger works without it, so a failure here is logged and start-up goes on.
 * @param {typeof syncListeners} listeners
 */
async function startSync(listeners) {
  try {
    await initSync(listeners);
  } catch (error) {
    console.error(error);
  }
}

// ---------------------------------------------------------------------------
// Start-up

/**
 * Replaces the main region with the storage failure; nothing else runs after it.
 * @param {unknown} error
 */
function showStorageError(error) {
  // The failure's own text may end with its own full stop.
  const reason = messageOf(error).replace(/\.\s*$/, '');
  setMarkup(/** @type {HTMLElement} */ (document.getElementById('main')), html`<div class="fatal">
    <p class="fatal-title">Quillfen cannot open its storage.</p>
    <p class="muted">${reason}. Private browsing windows may block it.</p></div>`);
}

const NO_SETTING = Symbol('no setting');

// Out of the way of the first view and the book's loading.
const LEARN_FONTS_AFTER_MS = 1000;

/** @type {() => void} */
let firstViewDrawn = () => {};
// Settles once start-up has painted the first view, or put up the lock.
const firstView = new Promise((resolve) => {
  firstViewDrawn = () => resolve(undefined);
});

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
  // Another page of the program changed the store: every later write fails,
  // so say at once what to do rather than on the next save.
  onReloadNeeded((error) => toast(error.message, { ms: 0 }));
  try {
    for (const key of STARTUP_SETTINGS) {
      const value = await getSetting(key, NO_SETTING);
      if (value !== NO_SETTING) S.settings[key] = value;
    }
    if (S.settings.lastMode && typeof S.settings.lastMode === 'object') S.lastMode = S.settings.lastMode;
    setCurrency(S.settings.currency);
    applyTheme();
    await seedIfEmpty();
    onBookLoad({
      arrived: () => {
        if (!isLocked() && showsEntries()) render();
      },
      failed: showStorageError,
    });
    await openBooks(firstView);
  } catch (error) {
    // A store that opened but cannot be read is as unusable as one that did not open.
    showStorageError(error);
    return;
  }
  bindEvents();
  // The lock goes up in the same task as the handlers, before any click can
  // reach a tab: with a PIN nothing is drawn, not even the book picker, until
  // the right PIN.
  const locked = hasPin(S.settings.pin);
  if (locked) showLock();
  await startSync(syncListeners);
  initInstall();
  if (!locked) {
    render();
    // The book's background reading waits for the frame that paints the
    // first view: its slices would otherwise take the page's thread first.
    // The start-up benchmark reads the mark: time from the page's start to
    // the first view on the screen.
    requestAnimationFrame(() => setTimeout(() => {
      performance.mark('quillfen:first-view');
      firstViewDrawn();
    }, 0));
  } else {
    firstViewDrawn();
  }
  setTimeout(learnFontSkip, LEARN_FONTS_AFTER_MS);
}

// ---------------------------------------------------------------------------
// Events

/**
 * Runs a named action; its failures end in a toast.
 * @param {string} name
 * @param {HTMLElement} control
 * @param {Event} event
 */
async function runAction(name, control, event) {
  const action = ACTIONS[name];
  if (!action) return;
  try {
    await action(control, event);
  } catch (error) {
    reportFailure(error);
  }
}

/**
 * Runs a field's handler; its failures end in a toast.
 * @param {((field: HTMLInputElement, event: Event) => unknown)|undefined} handler
 * @param {HTMLInputElement} field
 * @param {Event} event
 */
function runHandler(handler, field, event) {
  if (handler) Promise.resolve().then(() => handler(field, event)).catch(reportFailure);
}

/**
 * The one click handler of the page.
 * @param {MouseEvent} event
 */
function onClick(event) {
  const target = event.target;
  if (!(target instanceof Element)) return;
  const control = /** @type {HTMLElement|null} */ (target.closest('[data-action]'));
  if (control && !control.matches(':disabled, [aria-disabled="true"]')) {
    // The click that ends a swipe is not a tap on the row.
    if (swipe.justSwiped && control.closest(ROW_SELECTOR)) {
      swipe.justSwiped = false;
      return;
    }
    if (rowClickHeld(control, event)) return;
    runAction(control.dataset.action, control, event);
    return;
  }
  const tab = target.closest('#tabs [data-view]');
  if (tab) {
    const key = tab.getAttribute('data-view');
    // Leaving the Parties tab closes a party's page.
    if (key !== 'khata') S.partyOpen = null;
    show(key);
    return;
  }
  const column = /** @type {HTMLElement|null} */ (target.closest('.chart [data-day]'));
  if (column) {
    S.day = column.dataset.day;
    S.view = 'day';
    render();
  }
}

/** @param {Event} event */
function onBookPicked(event) {
  const picker = /** @type {HTMLSelectElement} */ (event.target);
  if (picker.value === '__new') {
    resetBookPicker();
    bookDialog().catch(reportFailure);
    return;
  }
  switchBook(picker.value).catch((error) => {
    // The old book stays open, and the picker says so again.
    resetBookPicker();
    reportFailure(error);
  });
}

/** @param {Event} event */
function onChange(event) {
  const field = /** @type {HTMLInputElement} */ (event.target);
  if (field.id === 'book-select') {
    onBookPicked(event);
    return;
  }
  runHandler((field.id && CHANGES[field.id]) || (field.name && CHANGES[field.name]) || undefined, field, event);
}

/** @param {Event} event */
function onInput(event) {
  const field = /** @type {HTMLInputElement} */ (event.target);
  const form = field.closest('form');
  runHandler((form && form.id && INPUTS[form.id]) || undefined, field, event);
}

/** @param {KeyboardEvent} event */
function onKey(event) {
  const focused = document.activeElement;
  const onDayPicker = focused?.id === 'day-input';
  const action = shortcutFor(event, {
    sheetOpen: anySheetOpen(),
    locked: isLocked(),
    typing: !onDayPicker && isTypingTarget(focused),
    onDayPicker,
    view: S.view,
    undoShown: document.querySelector('#toast .toast-act') !== null,
  });
  if (!action) return;
  if (suppressesDefault(action)) event.preventDefault();
  runAction(action, document.body, event);
}

/** Registers every event handler of the page, once. */
function bindEvents() {
  const main = /** @type {HTMLElement} */ (document.getElementById('main'));
  document.addEventListener('click', onClick);
  document.addEventListener('change', onChange);
  document.addEventListener('input', onInput);
  bindSheets();
  for (const module of MODULES) register(module);
  document.querySelector('.skip-link').addEventListener('click', (event) => {
    event.preventDefault();
    main.focus();
  });
  document.addEventListener('visibilitychange', () => visibilityChanged(document.visibilityState === 'hidden'));
  document.addEventListener('keydown', onKey);
  initSwipe(main);
}

if (typeof document !== 'undefined') {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => init());
  else init();
}
