// The Day view: one calendar day of the open book with its opening, money in,
// money out and closing, the day's entries and the two big buttons; the entry
// row that the Day view, the search results and a party's page list; and the
// backup banner.
//
// Books may hold a hundred thousand entries, so a redraw asks figures.js for
// the day's figures (a pass over the list) and draws only the day's rows.

import { setSetting } from '../db.js';
import { addDays, fmtAmt, fmtDate, isoDate, weekday } from '../util.js';
import { dayFigures, partyName, plural } from '../ledger/figures.js';
import { S } from '../ledger/state.js';
import { bookSums, dayLoaded, paidCount } from '../ledger/book-load.js';
import { committed } from '../ledger/writes.js';
import { getAccount } from '../sync.js';
import { html, setMarkup } from '../ui/html.js';
import { ICONS } from '../ui/icons.js';
import { patchRows } from '../ui/rows.js';
import { bigActions, card, section } from '../ui/view-parts.js';
import { expectedCards, dueToday } from './expected.js';
import { detailLine, signedAmount } from './entry-rules.js';
import { SNOOZE_DAYS, backupDue, relativeDay } from './day-rules.js';
import { accountBanner } from './account.js';

/** @typedef {import('../db.js').Entry} Entry */

// Controls that stay put across a redraw, found again by id or action.
const KEEPS_FOCUS = ['day-prev', 'day-next', 'day-today', 'day-input', 'add-in', 'add-out'];

/**
 * One entry row: the face opens the entry sheet; the "Delete" button under
 * its right end is uncovered by a swipe and stays out of the focus order
 * while the row is closed.
 * @param {Entry} e
 * @param {boolean} showDate
 */
export function entryItem(e, showDate) {
  const type = e.type === 'in' ? 'in' : 'out';
  const party = partyName(e.partyId, S.parties);
  const detail = detailLine([showDate ? fmtDate(e.date) : '', e.mode, party, e.note]);
  const label = `${type === 'in' ? 'Money in' : 'Money out'} ${fmtAmt(e.amount)}, ${e.category}${
    showDate ? `, ${fmtDate(e.date)}` : ''}. Edit`;
  // An id that names no party of the book (gone on another device) keeps no balance.
  const khata = party && e.khata === true && html` <span class="tag">khata</span>`;
  return html`<li class="entry-row" data-id="${e.id}">
    <button type="button" class="row-face entry-face" data-action="edit" data-id="${e.id}" aria-label="${label}">
      <span class="row-icon ${type}" aria-hidden="true"></span>
      <span class="row-main"><span class="row-title">${e.category}${khata}</span>
        <span class="row-detail">${detail}</span></span>
      <span class="row-amt amt-${type}">${signedAmount(e)}</span>
    </button>
    <button type="button" class="entry-del" data-action="delete" data-id="${e.id}" tabindex="-1" aria-label="Delete entry">Delete</button>
  </li>`;
}

/** The backup banner, or nothing when no backup is due. */
export function backupBanner() {
  const due = backupDue({
    // Signed in, the books are kept online.
    signedIn: Boolean(getAccount()),
    paidCount: paidCount(),
    backupSnooze: S.settings.backupSnooze,
    lastBackup: S.settings.lastBackup,
    today: isoDate(),
  });
  if (!due) return '';
  return html`<div class="banner backup">
    <p class="grow"><b>Keep a backup.</b> Your entries live only on this device.</p>
    <button type="button" class="btn primary small" data-action="backup">Download backup</button>
    <button type="button" class="btn ghost small" data-action="snooze-backup">Later</button>
  </div>`;
}

/**
 * The Day view's three parts: what is drawn afresh above the entries, the
 * entry list that is patched in place, and what follows it. The parts add no
 * boxes of their own, so the view lays out as one column.
 * @param {HTMLElement} view
 */
function dayParts(view) {
  let list = view.querySelector(':scope > ul.day-rows');
  if (!list) {
    setMarkup(view, html`<div class="day-top parts"></div><ul class="rows day-rows"></ul><div class="day-due parts"></div>`);
    list = view.querySelector(':scope > ul.day-rows');
  }
  return { top: view.firstElementChild, rows: /** @type {HTMLElement} */ (list), due: view.lastElementChild };
}

// A busy day lists dozens of entries and a window shows about a dozen of
// them. When the view moves to another day, every row is new; the frame that
// shows the new day gets the rows a window can show, and the rest follow in
// the next frame, where laying them out no longer delays the day's figures.
const FIRST_ROWS = 10;
// Counts the Day view's row updates, so that rows held back for an earlier
// one are not put in after a newer one.
let rowUpdates = 0;

/**
 * Puts `rows` into the Day view's list, which showed `list.dataset.day`.
 * @param {HTMLElement} list
 * @param {string} day YYYY-MM-DD
 * @param {{key: string, html: import('../ui/html.js').Markup}[]} rows
 */
function patchDayRows(list, day, rows) {
  const update = ++rowUpdates;
  const anotherDay = list.dataset.day !== day;
  list.dataset.day = day;
  if (!anotherDay || rows.length <= FIRST_ROWS) {
    patchRows(list, rows);
    return;
  }
  patchRows(list, rows.slice(0, FIRST_ROWS));
  requestAnimationFrame(() => requestAnimationFrame(() => {
    if (update === rowUpdates) patchRows(list, rows);
  }));
}

/** Draws the Day view for `S.day`. */
export function renderDay() {
  const view = section('day');
  // A redraw replaces the controls; the one that had the focus gets it back.
  const focused = /** @type {HTMLElement|null} */ (document.activeElement);
  const key = focused && view.contains(focused) ? (focused.id || focused.dataset.action || '') : '';
  const focusKey = KEEPS_FOCUS.includes(key) ? key : '';

  const d = S.day;
  // While the book is still being read, a day not yet read keeps the view as
  // it is until its entries are there.
  if (!dayLoaded(d)) return;
  const today = isoDate();
  const figures = dayFigures(d, S.book, S.entries, bookSums());
  const list = figures.list.slice().reverse();
  const relative = relativeDay(d, today);
  const heading = list.length
    ? html`<h3 class="section-title list-head" tabindex="-1">${plural(list.length, 'entry', 'entries')}
        <small class="tap-hint">· tap an entry to edit or delete</small></h3>`
    : html`<div class="empty"><p>No entries on this day.</p>
        <p class="muted">Tap <b>Money in</b> or <b>Money out</b> to add one.</p></div>`;

  const parts = dayParts(view);
  setMarkup(parts.top, html`${backupBanner()}
    <div class="day-nav">
      <button type="button" class="icon-btn" data-action="day-prev" aria-label="Previous day">${ICONS.prev}</button>
      <div class="day-head">
        <div><div class="day-date">${fmtDate(d)}</div>
          <div class="day-sub">${weekday(d)}${relative && ` · ${relative}`}</div></div>
        ${ICONS.calendar}
        <input type="date" id="day-input" value="${d}" aria-label="Choose a day (now ${fmtDate(d)})">
      </div>
      <button type="button" class="icon-btn" data-action="day-next" aria-label="Next day">${ICONS.next}</button>
    </div>
    ${d !== today && html`<div class="center"><button type="button" class="btn link" data-action="day-today">Back to today</button></div>`}
    <div class="cards day-cards" role="group" aria-label="Day totals">
      ${card('Opening', figures.opening)}
      ${card('Money in', figures.tin, 'in')}
      ${card('Money out', figures.tout, 'out')}
      ${card('Closing', figures.closing, 'closing')}
      ${expectedCards(S.expected, 'day')}
    </div>
    ${bigActions({ action: 'add-in', label: 'Money in' }, { action: 'add-out', label: 'Money out' })}
    ${accountBanner()}
    ${heading}`);
  parts.rows.hidden = !list.length;
  patchDayRows(parts.rows, d, list.map((e) => ({ key: e.id, html: entryItem(e, false) })));
  setMarkup(parts.due, dueToday(d));

  if (focusKey) {
    const again = view.querySelector(`#${CSS.escape(focusKey)}, [data-action="${CSS.escape(focusKey)}"]`);
    /** @type {HTMLElement|null} */ (again ?? view.querySelector('#day-input'))?.focus();
  }
}

/** @param {string} day */
function showDay(day) {
  S.day = day;
  renderDay();
}

/** Stores the snooze first; the banner hides only once that has committed. */
async function snoozeBackup() {
  const until = addDays(isoDate(), SNOOZE_DAYS);
  if (!(await committed(() => setSetting('backupSnooze', until)))) return;
  S.settings.backupSnooze = until;
  renderDay();
}

/**
 * A click on the day heading lands on the invisible date field over it; ask
 * the web view to open its picker. Where it refuses, its own behaviour stays.
 */
function bindDayPicker() {
  document.addEventListener('click', (event) => {
    const field = event.target;
    if (!(field instanceof HTMLInputElement) || field.id !== 'day-input') return;
    try {
      field.showPicker?.();
    } catch {
      // Not allowed here (no user activation, or not supported): nothing to do.
    }
  });
}

/** @type {import('../ui/shell.js').ViewModule} */
export const dayView = {
  key: 'day',
  render: renderDay,
  actions: {
    'day-prev': () => showDay(addDays(S.day, -1)),
    'day-next': () => showDay(addDays(S.day, 1)),
    'day-today': () => showDay(isoDate()),
    'snooze-backup': () => snoozeBackup(),
  },
  changes: {
    'day-input': (field) => {
      if (!field.value) return;
      showDay(field.value);
      document.getElementById('day-input')?.focus();
    },
  },
  bind: bindDayPicker,
};
