// The shell around the views: the table of views and their drawing
// operations, the one table of named actions, the change handlers of fields
// that views draw, drawing the header's book picker and the tab marks, and
// the pair of big buttons that views put under their cards.
//
// A view module plugs in by handing app.js its drawing operation and its
// actions; app.js puts them into `VIEWS` and `ACTIONS` (see "Views" there).
// Every drawing operation draws its section from `S` alone; long lists of
// rows are patched in place (rows.js) so unchanged rows are not drawn again.

import { setSetting } from '../db.js';
import { S, loadBook, pickBook } from '../ledger/state.js';
import { MINUS_SIGN, esc } from '../util.js';

export const APP_VERSION = '1.1.1';

/** The view keys, each with its section `view-<key>`. Only `expected` has no tab. */
export const VIEW_KEYS = ['day', 'month', 'search', 'khata', 'more', 'expected'];

/**
 * Drawing operation of each view, by key. app.js fills it at start-up.
 * @type {Record<string, () => void>}
 */
export const VIEWS = {};

/**
 * The named actions of every button in the views and banners. Each takes the
 * control that was clicked (its data attributes carry the argument: data-id,
 * data-day, data-tab, data-cat) and the click event. A name the table lacks
 * does nothing.
 * @type {Record<string, (control: HTMLElement, event: Event) => unknown>}
 */
export const ACTIONS = {};

/**
 * Change handlers of fields that views draw again and again (the day picker,
 * the Currency drop-down, the Appearance radios), found by the field's id, or
 * by its name for a group of radios. They run from one document-wide listener,
 * so a redrawn field needs no binding of its own.
 * @type {Record<string, (field: HTMLInputElement|HTMLSelectElement, event: Event) => unknown>}
 */
export const CHANGES = {};

/**
 * Input handlers by the id of the form around the field (the search form
 * updates its results as the user types).
 * @type {Record<string, (field: HTMLElement, event: Event) => unknown>}
 */
export const INPUTS = {};

/** @param {string} key */
export function section(key) {
  return document.getElementById(`view-${key}`);
}

/**
 * The two big buttons: money in with "+", then money out with "−".
 * @param {{action: string, label: string}} moneyIn
 * @param {{action: string, label: string}} moneyOut
 * @returns {string} markup
 */
export function bigActions(moneyIn, moneyOut) {
  return `<div class="big-actions">
      <button type="button" class="btn-in" data-action="${esc(moneyIn.action)}"><span class="big-sign" aria-hidden="true">+</span>${esc(moneyIn.label)}</button>
      <button type="button" class="btn-out" data-action="${esc(moneyOut.action)}"><span class="big-sign" aria-hidden="true">${MINUS_SIGN}</span>${esc(moneyOut.label)}</button>
    </div>`;
}

/** Fills the book picker: one option per book, the open one chosen, then "+ New book…". */
export function renderBooks() {
  const picker = /** @type {HTMLSelectElement} */ (document.getElementById('book-select'));
  // A book from another device or a backup may lack its name; it still gets its option.
  const options = S.books.map((book) => new Option(book.name ?? '', book.id));
  options.push(new Option('+ New book…', '__new'));
  picker.replaceChildren(...options);
  picker.value = S.book ? S.book.id : '';
}

/** Marks the tab of the view shown as the current page. */
function markTabs() {
  for (const tab of document.querySelectorAll('#tabs [data-view]')) {
    if (tab.getAttribute('data-view') === S.view) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
}

/** Draws the book picker, shows the section of `S.view`, marks its tab and draws that view. */
export function render() {
  renderBooks();
  for (const key of VIEW_KEYS) section(key).hidden = key !== S.view;
  markTabs();
  VIEWS[S.view]?.();
}

/** Applies `S.settings.theme`: light and dark are fixed, anything else follows the desktop. */
export function applyTheme() {
  const theme = S.settings.theme;
  const root = document.documentElement;
  if (theme === 'light' || theme === 'dark') root.setAttribute('data-theme', theme);
  else root.removeAttribute('data-theme');
}

/**
 * Opens another book (the oldest when the id names none) and redraws.
 * @param {string} id
 */
export async function switchBook(id) {
  S.book = pickBook(S.books, id);
  if (S.book) await setSetting('activeBookId', S.book.id);
  // Party ids belong to one book, so the party page and party filter go.
  S.partyOpen = null;
  S.search.party = '';
  await loadBook();
  render();
}
