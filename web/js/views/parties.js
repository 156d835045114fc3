// The Parties view: the open book's udhaar / khata with each person or shop.
// The list shows what every party owes or is owed, largest first; a party's
// page shows its balance, its entries and expected payments, and the buttons
// that add money given or got, settle up, rename and delete.
//
// A book may hold thousands of parties, and this WebKit spends well over a
// frame styling and laying out a few thousand rows. So the list keeps its
// full height but holds only the rows within about a window's height of what
// shows; scrolling draws the others as they come near. Each drawn row says
// its place and the list's length to assistive technology, and the focused
// row is always kept, so the keyboard never loses its place.

import { del, put, putMany, stamp } from '../db.js';
import { MINUS_SIGN, fmtAmt, uid } from '../util.js';
import { partyBalances, partyTotals, settlement } from '../ledger/figures.js';
import { S, loadBook, sortParties } from '../ledger/state.js';
import { listsRevision } from '../ledger/book-load.js';
import { committed } from '../ledger/writes.js';
import { html, setMarkup } from '../ui/html.js';
import { ICONS } from '../ui/icons.js';
import { patchRows } from '../ui/rows.js';
import { ask, confirmAsk } from '../ui/sheets.js';
import { toast } from '../ui/toast.js';
import { card, section } from '../ui/view-parts.js';
import { entryItem } from './day.js';
import { expItem } from './expected.js';
import { openEntry } from './entry.js';
import { PARTY_NAME_MAX } from './entry-rules.js';
import {
  addTarget, balanceLabel, balanceWord, deleteText, entriesLeftBy, listRows, partyLists, renameTarget, rowWindow,
} from './parties-rules.js';

/**
 * @typedef {import('../db.js').Party} Party
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {{party: Party, balance: number}} PartyRow
 */

// Every list row is ROW_HEIGHT tall and starts ROW_PITCH below the one before
// (the gap of the other lists), so a row's place needs no layout to find.
const ROW_HEIGHT = 60;
const ROW_PITCH = 68;
// Rows drawn on either side of the focused one.
const FOCUS_SPARE = 3;

/**
 * Every party's balance and the list's rows as last counted, with what they
 * were counted from: a pass over a hundred thousand entries and a sort of
 * thousands of parties are kept until an entry or a party changes.
 */
let counted = { entries: /** @type {Entry[]|null} */ (null), parties: /** @type {Party[]|null} */ (null), partyCount: 0,
  revision: -1, balances: new Map(), rows: /** @type {PartyRow[]} */ ([]) };

/** Every party's balance and the rows in list order, counted again only when the lists have changed. */
function countedNow() {
  const fresh = counted.entries === S.entries && counted.parties === S.parties && counted.partyCount === S.parties.length
    && counted.revision === listsRevision();
  if (!fresh) {
    const balances = partyBalances(S.parties, S.entries);
    counted = { entries: S.entries, parties: S.parties, partyCount: S.parties.length, revision: listsRevision(),
      balances, rows: listRows(S.parties, balances) };
  }
  return counted;
}

/** The rows of the list as last drawn, in order; the scroll handler draws from it. */
/** @type {PartyRow[]} */
let listed = [];
/** Where the list was scrolled when a party's page opened, to go back there. */
let listScroll = 0;

const main = () => /** @type {HTMLElement} */ (document.getElementById('main'));
const openParty = () => S.parties.find((p) => p.id === S.partyOpen) ?? null;

/** The first character of a name, in upper case, for the round badge. */
function initial(name) {
  const first = Array.from(name.trim())[0];
  return first ? first.toUpperCase() : '?';
}

/**
 * One row of the list, placed by its position.
 * @param {PartyRow} row
 * @param {number} index
 * @param {number} count
 */
function partyRow({ party, balance }, index, count) {
  const name = party.name ?? '';
  const { word, kind } = balanceWord(balance);
  const amount = balance ? fmtAmt(Math.abs(balance)) : '';
  const label = balance ? `${name}, ${amount} ${word}` : `${name}, ${word}`;
  return html`<li class="party-row" data-id="${party.id}" aria-posinset="${index + 1}" aria-setsize="${count}" style="top: ${
    index * ROW_PITCH}px">
    <button type="button" class="row-face party-face" data-action="party-open" data-id="${party.id}" aria-label="${label}">
      <span class="badge" aria-hidden="true">${initial(name)}</span>
      <span class="row-main"><span class="row-title party-name">${name}</span></span>
      <span class="row-amt${kind && ` amt-${kind}`}">${amount}<small>${word}</small></span>
    </button>
  </li>`;
}

/** The list element of the Parties view when the list shows. */
function listElement() {
  if (S.view !== 'khata' || S.partyOpen) return null;
  return /** @type {HTMLElement|null} */ (section('khata').querySelector('ul.party-rows'));
}

/**
 * Draws the rows near the window and the row that has the focus; the rows
 * already drawn that stay are left as they are.
 */
function drawRows() {
  const list = listElement();
  if (!list) return;
  const { first, end } = rowWindow({
    top: list.getBoundingClientRect().top,
    height: window.innerHeight,
    pitch: ROW_PITCH,
    count: listed.length,
    spare: window.innerHeight / 2,
  });
  // The focused row and its neighbours are drawn wherever they are, so Tab
  // and Shift+Tab find the next row even before the page has scrolled to it.
  const focused = document.activeElement;
  const focusedId = focused instanceof HTMLElement && list.contains(focused) ? focused.dataset.id : null;
  const focusedAt = focusedId ? listed.findIndex((row) => row.party.id === focusedId) : -1;
  const wanted = new Set();
  if (focusedAt >= 0) {
    for (let i = Math.max(0, focusedAt - FOCUS_SPARE); i <= Math.min(listed.length - 1, focusedAt + FOCUS_SPARE); i++) wanted.add(i);
  }
  for (let i = first; i < end; i++) wanted.add(i);
  const order = [...wanted].sort((a, b) => a - b);
  patchRows(list, order.map((i) => ({ key: listed[i].party.id, html: partyRow(listed[i], i, listed.length) })));
}

/** The list of parties with the two cards. */
function renderList() {
  const { balances, rows } = countedNow();
  const { get, give } = partyTotals(balances);
  listed = rows;
  const height = listed.length ? listed.length * ROW_PITCH - (ROW_PITCH - ROW_HEIGHT) : 0;
  const list = listed.length
    ? html`<ul class="rows party-rows" aria-label="Parties" style="height: ${height}px"></ul>`
    : html`<div class="empty"><p>No parties yet.</p>
        <p class="muted">When you give or get money from someone, type their name in the <b>Party</b> box. Their balance shows here.</p></div>`;
  setMarkup(section('khata'), html`
    <h2 class="view-title">Parties <small class="title-note">(udhaar / khata)</small></h2>
    <div class="cards two" role="group" aria-label="Party totals">
      ${card('You will get', get, 'in')}
      ${card('You will give', give, 'out')}
    </div>
    <div class="party-add"><button type="button" class="btn small" data-action="party-add">+ Add party</button></div>
    ${list}`);
  drawRows();
}

/**
 * Draws one party's page.
 * @param {string} id
 * @param {number} balance
 * @param {{paid: Entry[], expected: Entry[]}} [lists] its entries, when already gathered
 */
export function renderParty(id, balance, lists = partyLists(id, S.entries, S.expected)) {
  const party = S.parties.find((p) => p.id === id);
  if (!party) return;
  const name = party.name ?? '';
  const { paid, expected } = lists;
  const kind = balance > 0 ? 'in' : balance < 0 ? 'out' : '';
  setMarkup(section('khata'), html`
    <div><button type="button" class="btn link back-link" data-action="party-back">${ICONS.prev}All parties</button></div>
    <h2 class="view-title party-title">${name}</h2>
    <div class="cards one">
      <div class="card party-card${kind && ` ${kind}`}"><span class="card-label">${balanceLabel(name, balance)}</span>
        <span class="card-amt${kind && ` amt-${kind}`}">${fmtAmt(Math.abs(balance))}</span></div>
    </div>
    <div class="big-actions">
      <button type="button" class="btn-out" data-action="party-gave"><span class="big-sign" aria-hidden="true">${MINUS_SIGN}</span>You gave</button>
      <button type="button" class="btn-in" data-action="party-got"><span class="big-sign" aria-hidden="true">+</span>You got</button>
    </div>
    <div class="party-tools">
      ${balance !== 0 && html`<button type="button" class="btn small" data-action="party-settle">Settle up</button>`}
      <span class="spacer"></span>
      <button type="button" class="btn ghost small" data-action="party-print"${!paid.length && html` disabled`}>Statement</button>
      <button type="button" class="btn ghost small" data-action="party-rename">Rename</button>
      <button type="button" class="btn ghost small danger-text" data-action="party-delete">Delete</button>
    </div>
    ${expected.length > 0 && html`<h3 class="section-title">Expected <small>· not in balance</small></h3>
      <ul class="rows">${expected.map(expItem)}</ul>`}
    <div><button type="button" class="btn ghost small" data-action="party-exp">+ Add expected payment</button></div>
    ${paid.length
    ? html`<h3 class="section-title list-head" tabindex="-1">Paid</h3>
      <ul class="rows">${paid.map((e) => entryItem(e, true))}</ul>`
    : html`<p class="muted">No entries with this party yet.</p>`}`);
}

/** Draws the list, or the page of the open party when it still exists. */
export function renderKhata() {
  const view = section('khata');
  // A redraw replaces the controls; the one that had the focus gets it back.
  const focused = document.activeElement;
  const again = focused instanceof HTMLElement && view.contains(focused) && focused.dataset.action
    ? { action: focused.dataset.action, id: focused.dataset.id } : null;
  if (S.partyOpen && !openParty()) S.partyOpen = null;
  if (S.partyOpen) {
    // One pass over the book gathers the party's entries; its balance then
    // comes from those alone, not from a balance for every party.
    const party = /** @type {Party} */ (openParty());
    const lists = partyLists(party.id, S.entries, S.expected);
    renderParty(party.id, partyBalances([party], lists.paid).get(party.id) || 0, lists);
  } else {
    renderList();
  }
  if (again && !view.contains(document.activeElement)) {
    const selector = `[data-action="${CSS.escape(again.action)}"]${again.id ? `[data-id="${CSS.escape(again.id)}"]` : ''}`;
    /** @type {HTMLElement|null} */ (view.querySelector(selector))?.focus();
  }
}

/** Shows a party's page from its top, with the focus on the main region. */
function showParty(id) {
  if (!S.partyOpen) listScroll = window.scrollY;
  S.partyOpen = id;
  renderKhata();
  window.scrollTo(0, 0);
  main().focus({ preventScroll: true });
}

/** Back to the list where it was left, with the focus on the party's row. */
function backToList() {
  const id = S.partyOpen;
  S.partyOpen = null;
  renderKhata();
  window.scrollTo(0, listScroll);
  drawRows();
  const row = id && section('khata').querySelector(`.party-row[data-id="${CSS.escape(id)}"] .row-face`);
  if (row) /** @type {HTMLElement} */ (row).focus({ preventScroll: true });
}

/**
 * The ask sheet's one field for a party name.
 * @param {string} value
 */
function nameField(value) {
  return html`<label class="field"><span class="field-label">Name</span>
    <input id="a-name" maxlength="${PARTY_NAME_MAX}" placeholder="Person or shop name" autocomplete="off" value="${value}"></label>`;
}

const typedName = () => /** @type {HTMLInputElement} */ (document.getElementById('a-name')).value;

/** "+ Add party": opens the party of the typed name, making it when the book has none. */
async function addParty() {
  const choice = await ask('Add party', nameField(''), [
    { label: 'Add', value: 'ok', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'ok') return;
  const target = addTarget(S.parties, typedName());
  if (!target) return;
  let party;
  if ('party' in target) {
    party = target.party;
  } else {
    /** @type {Party} */
    const made = { id: uid(), bookId: S.book.id, name: target.name, createdAt: stamp() };
    if (!(await committed(() => put('parties', made)))) return;
    S.parties.push(made);
    sortParties(S.parties);
    party = made;
  }
  showParty(party.id);
}

async function renameParty() {
  const party = openParty();
  if (!party) return;
  const choice = await ask('Rename party', nameField(party.name ?? ''), [
    { label: 'Save', value: 'ok', style: 'primary' },
    { label: 'Cancel', value: '' },
  ]);
  if (choice !== 'ok') return;
  const target = renameTarget(S.parties, party.id, typedName());
  if (!target) return;
  if ('error' in target) {
    toast(target.error);
    return;
  }
  const renamed = { ...party, name: target.name };
  if (!(await committed(() => put('parties', renamed)))) return;
  S.parties = sortParties(S.parties.map((p) => (p.id === party.id ? renamed : p)));
  renderKhata();
}

async function deleteParty() {
  const party = openParty();
  if (!party) return;
  const left = entriesLeftBy(party.id, S.entries, S.expected);
  if (!(await confirmAsk(`Delete ${party.name ?? ''}?`, deleteText(left.length)))) return;
  // The entries lose the party first: a failure between the two writes then
  // leaves a party without entries rather than entries naming no party.
  if (!(await committed(() => putMany('entries', left)))) return;
  const gone = await committed(() => del('parties', party.id));
  await loadBook();
  if (gone) S.partyOpen = null;
  renderKhata();
  if (gone) main().focus({ preventScroll: true });
}

/**
 * The entry sheet for the open party.
 * @param {import('./entry.js').EntryOptions} options
 */
function entryWithParty(options) {
  const party = openParty();
  if (party) openEntry({ ...options, party });
}

function settleUp() {
  const party = openParty();
  if (!party) return;
  const proposed = settlement(partyBalances([party], S.entries).get(party.id) || 0);
  if (!proposed) return;
  openEntry({ type: proposed.type, amount: proposed.amount, category: proposed.category, khata: proposed.khata, party });
}

/** The list draws the rows that come near as the page scrolls or the window changes size. */
function bindList() {
  // Scroll events run before the frame is painted, so the new rows are in it.
  window.addEventListener('scroll', drawRows, { passive: true });
  window.addEventListener('resize', drawRows);
  document.addEventListener('focusin', (event) => {
    const target = /** @type {Element} */ (event.target);
    if (target instanceof Element && target.closest('#view-khata .party-rows')) drawRows();
  });
}

/** @type {import('../ui/shell.js').ViewModule} */
export const partiesView = {
  key: 'khata',
  wholeBook: true,
  render: renderKhata,
  actions: {
    'party-add': () => addParty(),
    'party-open': (control) => showParty(control.dataset.id),
    'party-back': () => backToList(),
    'party-gave': () => entryWithParty({ type: 'out', category: 'Other' }),
    'party-got': () => entryWithParty({ type: 'in', category: 'Other' }),
    'party-settle': () => settleUp(),
    'party-exp': () => entryWithParty({ type: 'in', expected: true, category: 'Other' }),
    'party-rename': () => renameParty(),
    'party-delete': () => deleteParty(),
  },
  bind: bindList,
};
