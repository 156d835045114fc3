// Expected payments: money the user will get or must pay later, kept out of
// every balance until marked paid. The Expected payments view, its rows with
// their due labels, the two dashed cards that the Day and Month views show
// beside their balance cards, and marking paid with Undo.

import { put, stamp } from '../db.js';
import { esc, fmtAmt, fmtDate, isoDate } from '../util.js';
import {
  dayEntries, dueState, expTotals, expectedCards as expectedCounts, groupExpected, partyName, plural,
} from '../ledger/figures.js';
import { S } from '../ledger/state.js';
import { bigActions, render, section } from '../ui/shell.js';
import { toast } from '../ui/toast.js';
import { openEntry, placeEntry, putBack } from './entry.js';
import { committed } from '../ledger/writes.js';
import { detailLine, signedAmount } from './entry-rules.js';
import { ICONS } from '../ui/icons.js';

/** @typedef {import('../db.js').Entry} Entry */

const BACK_ICON = ICONS.prev;

const sideWord = (type) => (type === 'in' ? 'to get' : 'to pay');

/**
 * The due label of an expected row, by its date against today.
 * @param {Entry} e
 * @returns {string} markup
 */
export function dueLabel(e) {
  const state = dueState(e, isoDate());
  if (state === 'overdue') return `<span class="due overdue">Overdue · ${esc(fmtDate(e.date))}</span>`;
  if (state === 'today') return '<span class="due today">Due today</span>';
  return `<span class="due">Due ${esc(fmtDate(e.date))}</span>`;
}

/**
 * One expected row: the face opens the entry sheet, "Mark paid" beside it.
 * @param {Entry} e
 * @returns {string} markup
 */
export function expItem(e) {
  const type = e.type === 'in' ? 'in' : 'out';
  const detail = detailLine([e.mode, partyName(e.partyId, S.parties), e.note]);
  const label = `Expected ${sideWord(type)} ${fmtAmt(e.amount)}, ${e.category}, due ${fmtDate(e.date)}. Edit`;
  const id = esc(e.id);
  return `<li class="exp-row" data-id="${id}">
    <button type="button" class="row-face exp-face" data-action="edit" data-id="${id}" aria-label="${esc(label)}">
      <span class="row-icon ${type}" aria-hidden="true"></span>
      <span class="row-main"><span class="row-title">${esc(e.category)} ${dueLabel(e)}</span>
        <span class="row-detail">${esc(detail)}</span></span>
      <span class="row-amt amt-${type}">${esc(fmtAmt(e.amount))}<small>${sideWord(type)}</small></span>
    </button>
    <button type="button" class="btn primary small" data-action="mark-paid" data-id="${id}">Mark paid</button>
  </li>`;
}

/**
 * The two expected cards, money in then money out, apart from the balance
 * cards. With a note the small line counts the items and adds the note;
 * without one it counts the items and how many are due.
 * @param {Entry[]} list expected entries
 * @param {string} prefix prefix of the cards' data keys
 * @param {string} [note]
 * @returns {string} markup
 */
export function expectedCards(list, prefix, note) {
  const counts = expectedCounts(list, isoDate());
  return ['in', 'out'].map((type) => {
    const card = counts[type];
    let line;
    if (note) line = `${esc(plural(card.count, 'item', 'items'))} ${esc(note)}`;
    else if (card.count > 0) line = esc(plural(card.count, 'item', 'items')) + (card.due > 0 ? ` · <b>${card.due} due</b>` : '');
    else line = 'not in balance';
    const label = `Expected ${type} ${fmtAmt(card.sum)}. Open expected payments`;
    return `<button type="button" class="card exp" data-action="open-expected" data-card="${esc(prefix)}-exp-${type}" aria-label="${esc(label)}">
      <span class="card-label">Expected ${type}</span>
      <span class="card-amt amt-${type}">${esc(fmtAmt(card.sum))}</span>
      <span class="card-note">${line}</span>
    </button>`;
  }).join('');
}

/**
 * The Day view's section of expected payments due on the shown day.
 * @param {string} day YYYY-MM-DD
 * @returns {string} markup, empty when none is due that day
 */
export function dueToday(day) {
  const due = dayEntries(S.expected, day);
  if (!due.length) return '';
  return `<h3 class="section-title">Expected on this day <small>· not in balance</small></h3>
    <ul class="rows">${due.map(expItem).join('')}</ul>`;
}

/** Draws the Expected payments view. */
export function renderExpected() {
  const { get, pay } = expTotals(S.expected);
  const groups = groupExpected(S.expected, isoDate());
  const list = groups.length
    ? groups.map((g) => `<h3 class="section-title">${esc(g.label)} <small>(${g.count})</small></h3>
        <ul class="rows">${g.entries.map(expItem).join('')}</ul>`).join('')
    : `<div class="empty"><p>No expected payments.</p>
        <p class="muted">Add money you are waiting for, or bills you must pay later.</p></div>`;
  section('expected').innerHTML = `
    <div><button type="button" class="btn link back-link" data-action="back-day">${BACK_ICON}Back</button></div>
    <h2 class="view-title">Expected payments</h2>
    <p class="muted">Money you will get or pay later. It is not in your balance until you tap <b>Mark paid</b>; then it is added on that day.</p>
    <div class="cards two">
      <div class="card exp-sum"><span class="card-label">You will get</span><span class="card-amt amt-in">${esc(fmtAmt(get))}</span></div>
      <div class="card exp-sum"><span class="card-label">You will pay</span><span class="card-amt amt-out">${esc(fmtAmt(pay))}</span></div>
    </div>
    ${bigActions({ action: 'add-exp-in', label: 'To get' }, { action: 'add-exp-out', label: 'To pay' })}
    ${list}`;
}

/**
 * Turns an expected payment into a paid entry dated today, keeping its due
 * date, and offers Undo. Nothing happens when it is no longer expected.
 * @param {string} id
 */
export async function markPaid(id) {
  const entry = S.expected.find((e) => e.id === id);
  if (!entry) return;
  const kept = { ...entry };
  const paid = { ...entry, status: 'paid', date: isoDate(), dueDate: entry.date, updatedAt: stamp() };
  if (!(await committed(() => put('entries', paid)))) return;
  placeEntry(paid, entry);
  render();
  // Undo brings the expected payment back, with its due date.
  toast(`Marked paid today: ${signedAmount(paid)} · ${paid.category}`, {
    action: 'Undo',
    onAction: () => putBack(kept, paid),
  });
}

export const EXPECTED_ACTIONS = {
  'open-expected': () => {
    S.view = 'expected';
    render();
    window.scrollTo(0, 0);
  },
  'back-day': () => {
    S.view = 'day';
    render();
  },
  'add-exp-in': () => openEntry({ type: 'in', expected: true }),
  'add-exp-out': () => openEntry({ type: 'out', expected: true }),
  'mark-paid': (control) => markPaid(control.dataset.id),
};
