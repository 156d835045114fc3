// Expected payments: money the user will get or must pay later, kept out of
// every balance until marked paid. The Expected payments view, its rows with
// their due labels, the two dashed cards that the Day and Month views show
// beside their balance cards, and marking paid with Undo.

import { put, stamp } from '../db.js';
import { fmtAmt, fmtDate, isoDate } from '../util.js';
import {
  dayEntries, dueState, expTotals, expectedCards as expectedCounts, groupExpected, partyName, plural,
} from '../ledger/figures.js';
import { entryHasId, recordOf } from '../ledger/entry-packs.js';
import { S } from '../ledger/state.js';
import { committed } from '../ledger/writes.js';
import { returnFocus, rowPlace } from '../ui/focus.js';
import { html, setMarkup } from '../ui/html.js';
import { ICONS } from '../ui/icons.js';
import { holdRowClicks } from '../ui/rows.js';
import { toast } from '../ui/toast.js';
import { bigActions, section } from '../ui/view-parts.js';
import { openEntry, placeEntry, putBack } from './entry.js';
import { detailLine, signedAmount } from './entry-rules.js';

/** @typedef {import('../db.js').Entry} Entry */

/** @type {import('../ui/shell.js').AppHandle} */
let app;

/** @param {string} type */
const sideWord = (type) => (type === 'in' ? 'to get' : 'to pay');

/**
 * The due label of an expected row, by its date against today.
 * @param {Entry} e
 */
export function dueLabel(e) {
  const state = dueState(e, isoDate());
  if (state === 'overdue') return html`<span class="due overdue">Overdue · ${fmtDate(e.date)}</span>`;
  if (state === 'today') return html`<span class="due today">Due today</span>`;
  return html`<span class="due">Due ${fmtDate(e.date)}</span>`;
}

/**
 * One expected row: the face opens the entry sheet, "Mark paid" beside it.
 * @param {Entry} e
 */
export function expItem(e) {
  const type = e.type === 'in' ? 'in' : 'out';
  const detail = detailLine([e.mode, partyName(e.partyId, S.parties), e.note]);
  const label = `Expected ${sideWord(type)} ${fmtAmt(e.amount)}, ${e.category}, due ${fmtDate(e.date)}. Edit`;
  return html`<li class="exp-row" data-id="${e.id}">
    <button type="button" class="row-face exp-face" data-action="edit" data-id="${e.id}" aria-label="${label}">
      <span class="row-icon ${type}" aria-hidden="true"></span>
      <span class="row-main"><span class="row-title">${e.category} ${dueLabel(e)}</span>
        <span class="row-detail">${detail}</span></span>
      <span class="row-amt amt-${type}">${fmtAmt(e.amount)}<small>${sideWord(type)}</small></span>
    </button>
    <button type="button" class="btn primary small" data-action="mark-paid" data-id="${e.id}">Mark paid</button>
  </li>`;
}

/**
 * The two expected cards, money in then money out, apart from the balance
 * cards. With a note the small line counts the items and adds the note;
 * without one it counts the items and how many are due.
 * @param {Entry[]} list expected entries
 * @param {string} prefix prefix of the cards' data keys
 * @param {string} [note]
 */
export function expectedCards(list, prefix, note) {
  const counts = expectedCounts(list, isoDate());
  return ['in', 'out'].map((type) => {
    const figures = counts[type];
    let line;
    if (note) line = html`${plural(figures.count, 'item', 'items')} ${note}`;
    else if (figures.count > 0) line = html`${plural(figures.count, 'item', 'items')}${figures.due > 0 && html` · <b>${figures.due} due</b>`}`;
    else line = 'not in balance';
    const label = `Expected ${type} ${fmtAmt(figures.sum)}. Open expected payments`;
    return html`<button type="button" class="card exp" data-action="open-expected" data-card="${prefix}-exp-${type}" aria-label="${label}">
      <span class="card-label">Expected ${type}</span>
      <span class="card-amt amt-${type}">${fmtAmt(figures.sum)}</span>
      <span class="card-note">${line}</span>
    </button>`;
  });
}

/**
 * The Day view's section of expected payments due on the shown day; empty
 * markup when none is due that day.
 * @param {string} day YYYY-MM-DD
 */
export function dueToday(day) {
  const due = dayEntries(S.expected, day);
  if (!due.length) return html``;
  return html`<h3 class="section-title">Expected on this day <small>· not in balance</small></h3>
    <ul class="rows">${due.map(expItem)}</ul>`;
}

/** Draws the Expected payments view. */
export function renderExpected() {
  const { get, pay } = expTotals(S.expected);
  const groups = groupExpected(S.expected, isoDate());
  const list = groups.length
    ? groups.map((g) => html`<h3 class="section-title" tabindex="-1">${g.label} <small>(${g.count})</small></h3>
        <ul class="rows">${g.entries.map(expItem)}</ul>`)
    : html`<div class="empty"><p>No expected payments.</p>
        <p class="muted">Add money you are waiting for, or bills you must pay later.</p></div>`;
  setMarkup(section('expected'), html`
    <div><button type="button" class="btn link back-link" data-action="back-day">${ICONS.prev}Back</button></div>
    <h2 class="view-title">Expected payments</h2>
    <p class="muted">Money you will get or pay later. It is not in your balance until you tap <b>Mark paid</b>; then it is added on that day.</p>
    <div class="cards two">
      <div class="card exp-sum"><span class="card-label">You will get</span><span class="card-amt amt-in">${fmtAmt(get)}</span></div>
      <div class="card exp-sum"><span class="card-label">You will pay</span><span class="card-amt amt-out">${fmtAmt(pay)}</span></div>
    </div>
    ${bigActions({ action: 'add-exp-in', label: 'To get' }, { action: 'add-exp-out', label: 'To pay' })}
    ${list}`);
}

/**
 * Turns an expected payment into a paid entry dated today, keeping its due
 * date, and offers Undo. Nothing happens when it is no longer expected.
 * @param {string} id
 * @param {Event} [event] the click that asked for it
 */
export async function markPaid(id, event) {
  const found = S.expected.find((e) => entryHasId(e, id));
  if (!found) return;
  const entry = recordOf(found);
  const place = rowPlace(id);
  const kept = { ...entry };
  const paid = { ...entry, status: /** @type {const} */ ('paid'), date: isoDate(), dueDate: entry.date, updatedAt: stamp() };
  if (!(await committed(() => put('entries', paid)))) return;
  placeEntry(paid, found);
  holdRowClicks(event);
  app.render();
  returnFocus(place);
  // Undo brings the expected payment back, with its due date.
  toast(`Marked paid today: ${signedAmount(paid)} · ${paid.category}`, {
    action: 'Undo',
    onAction: () => putBack(kept, paid),
  });
}

/** @type {import('../ui/shell.js').ViewModule} */
export const expectedView = {
  key: 'expected',
  render: renderExpected,
  actions: {
    'open-expected': () => app.show('expected'),
    'back-day': () => {
      S.view = 'day';
      app.render();
    },
    'add-exp-in': () => openEntry({ type: 'in', expected: true }),
    'add-exp-out': () => openEntry({ type: 'out', expected: true }),
    'mark-paid': (control, event) => markPaid(control.dataset.id, event),
  },
  bind: (handle) => {
    app = handle;
  },
};
