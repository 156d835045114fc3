// The shell around the views: the tables that the view modules fill (their
// drawing operations, the one table of named actions, the change and input
// handlers of fields they draw), registering those modules, drawing the
// header's book picker and the tab marks, and switching books.
//
// Views never import this module. app.js registers each of them here and
// hands it an `AppHandle` with the few shell operations a view may need
// (draw again, show another view, open another book), so no import cycle can
// form however many views there are. Every drawing operation draws its
// section from `S` alone.

import { setSetting } from '../db.js';
import { S, pickBook } from '../ledger/state.js';
import { openReadBook, readBookStart } from '../ledger/book-load.js';
import { html, setMarkup } from './html.js';
import { dismissUndo } from './toast.js';
import { section } from './view-parts.js';

/** The view keys, each with its section `view-<key>`. Only `expected` has no tab. */
export const VIEW_KEYS = ['day', 'month', 'search', 'khata', 'more', 'expected'];

/**
 * A named action: takes the control that was clicked (its data attributes
 * carry the argument: data-id, data-day, data-tab, data-cat) and the event.
 * @typedef {(control: HTMLElement, event: Event) => unknown} Action
 */

/**
 * A change handler of a field that a view draws again and again (the day
 * picker, the Currency drop-down, the Appearance radios).
 * @typedef {(field: HTMLInputElement, event: Event) => unknown} Change
 */

/**
 * What the shell offers a view module.
 * @typedef {Object} AppHandle
 * @property {() => void} render                      draws the shown view again
 * @property {(key: string) => void} show             shows another view, from its top
 * @property {(id: string) => Promise<void>} switchBook opens another book and draws it
 */

/**
 * The one shape of every view module (and of the sheets, which have no key).
 * @typedef {Object} ViewModule
 * @property {string} [key]                    the view's key; its section is `view-<key>`
 * @property {() => void} [render]             draws the view from `S`
 * @property {Record<string, Action>} [actions] its named actions
 * @property {Record<string, Change>} [changes] handlers of its fields, by id, or by name for radios
 * @property {Record<string, Change>} [inputs]  handlers of typing, by the id of the form around the field
 * @property {(app: AppHandle) => void} [bind]  binds its own events once at start-up
 * @property {boolean} [wholeBook]             draws from the open book's full lists, so
 *   it waits for them while a book is still being read
 * @property {boolean} [emptiedWhenLeft]       draws its whole section afresh each time it
 *   is shown, so its elements are taken out when another view is shown
 */

/** @type {Record<string, () => void>} */
const VIEWS = {};
/** The keys of the views that wait for the open book's full lists. */
const WHOLE_BOOK = new Set();
/**
 * The keys of the views emptied when left. Hiding a section of thousands of
 * elements costs the engine a style pass over each of them, several times
 * what taking them out costs, and a view drawn afresh when shown again needs
 * none of them.
 */
const EMPTIED_WHEN_LEFT = new Set();

/**
 * The named actions of every button in the views, sheets and banners. A name
 * the table lacks does nothing.
 * @type {Record<string, Action>}
 */
export const ACTIONS = {};

/**
 * Change handlers by the field's id, or by its name for a group of radios.
 * They run from one document-wide listener, so a redrawn field needs no
 * binding of its own.
 * @type {Record<string, Change>}
 */
export const CHANGES = {};

/**
 * Input handlers by the id of the form around the field (a search form that
 * updates its results as the user types).
 * @type {Record<string, Change>}
 */
export const INPUTS = {};

/** @type {AppHandle} */
export const app = { render, show, switchBook };

/**
 * Puts a view module's parts into the tables and lets it bind its events.
 * @param {ViewModule} module
 */
export function register(module) {
  if (module.key && module.render) VIEWS[module.key] = module.render;
  if (module.key && module.wholeBook) WHOLE_BOOK.add(module.key);
  if (module.key && module.emptiedWhenLeft) EMPTIED_WHEN_LEFT.add(module.key);
  Object.assign(ACTIONS, module.actions);
  Object.assign(CHANGES, module.changes);
  Object.assign(INPUTS, module.inputs);
  module.bind?.(app);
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

/**
 * Puts the picker back on the open book when the user's choice was not
 * carried out (a failed switch, "+ New book…"). The web view reports a choice
 * only when it differs from the last one it reported, so a choice undone in
 * code would go unheard when the user makes it again; a fresh element starts
 * without that memory.
 */
export function resetBookPicker() {
  const old = /** @type {HTMLSelectElement} */ (document.getElementById('book-select'));
  const fresh = /** @type {HTMLSelectElement} */ (old.cloneNode(false));
  const hadFocus = document.activeElement === old;
  old.replaceWith(fresh);
  renderBooks();
  if (hadFocus) fresh.focus();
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
  for (const key of VIEW_KEYS) {
    const part = section(key);
    const left = key !== S.view;
    if (left && !part.hidden && EMPTIED_WHEN_LEFT.has(key)) part.replaceChildren();
    part.hidden = left;
  }
  markTabs();
  if (S.partial && WHOLE_BOOK.has(S.view)) {
    setMarkup(section(S.view), html`<p class="muted center" role="status">Opening your books…</p>`);
    return;
  }
  VIEWS[S.view]?.();
}

/**
 * Whether the shown view draws from the open book's entries: the Day view,
 * and those that wait for the whole book. The others need no redraw when
 * the rest of the book arrives, which would take the focus from under the
 * user's hands for nothing.
 */
export function showsEntries() {
  return S.view === 'day' || WHOLE_BOOK.has(S.view);
}

/**
 * Shows another view from its top.
 * @param {string} key
 */
export function show(key) {
  S.view = key;
  render();
  window.scrollTo(0, 0);
}

/**
 * Opens another book (the oldest when the id names none) and redraws.
 * @param {string} id
 */
export async function switchBook(id) {
  // Nothing in `S` changes until every read and write has succeeded, so a
  // failed switch leaves the old book open and whole.
  const book = pickBook(S.books, id);
  const opened = await readBookStart(book, S.day);
  if (book) await setSetting('activeBookId', book.id);
  // An Undo offered for the old book's entry would act on lists not shown.
  dismissUndo();
  openReadBook(opened);
  // Party ids belong to one book, so the party page and party filter go.
  S.partyOpen = null;
  S.search.party = '';
  render();
}
