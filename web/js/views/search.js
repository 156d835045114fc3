// The Search view: finds paid entries of the open book by words and filters
// as the user types, with their count and totals, and lists the latest of
// them as entry rows that open the entry sheet and slide open to delete.
//
// Typing must never lose the caret, so an input event redraws only the
// results region, never the form. A book can hold a hundred thousand
// entries, so the results come from the kept search texts
// (ledger/search-text.js), at most once per frame, and only the latest 300
// become rows, patched in place: those a window shows at once in the frame
// of the key, the others over the frames after it. The parts of the results
// region stay in the document across redraws and are written only when they
// change: the summary is a live region, and rewriting it unchanged would
// announce it again.

import { fmtAmt } from '../util.js';
import { plural } from '../ledger/figures.js';
import { searchWithTotals, warmTexts } from '../ledger/search-text.js';
import { S, emptySearch } from '../ledger/state.js';
import { html, setMarkup } from '../ui/html.js';
import { patchRows } from '../ui/rows.js';
import { section } from '../ui/view-parts.js';
import { entryItem } from './day.js';
import { SHOWN_MAX, anyFilterSet, filterFrom, searchChoices, showableFilter } from './search-rules.js';

/** @typedef {import('./search-rules.js').Choice} Choice */
/** @typedef {import('../ui/html.js').Markup} Markup */

const byId = (/** @type {string} */ id) => document.getElementById(id);

/** What each part of the results region was last written with. */
const written = new WeakMap();

/**
 * Writes markup into an element unless it already holds exactly that.
 * @param {Element} element
 * @param {Markup} markup
 */
function writeIfChanged(element, markup) {
  if (written.get(element) === markup.text) return;
  written.set(element, markup.text);
  setMarkup(element, markup);
}

/**
 * @param {string} label
 * @param {string} name
 * @param {Choice[]} choices
 * @param {string} value
 */
function dropDown(label, name, choices, value) {
  // The label stands beside its control, not around it: a drop-down inside
  // its label would be named after its own chosen option too.
  return html`<div class="field"><label class="field-label" for="search-${name}">${label}</label>
    <select id="search-${name}" name="${name}">${choices.map((c) => html`<option value="${c.value}"${
      c.value === value && html` selected`}>${c.label}</option>`)}</select></div>`;
}

/**
 * @param {string} label
 * @param {string} name
 * @param {string} value
 */
function dateField(label, name, value) {
  return html`<div class="field"><label class="field-label" for="search-${name}">${label}</label>
    <input type="date" id="search-${name}" name="${name}" value="${value}"${!value && html` data-empty`}></div>`;
}

/** Draws the whole view: heading, form and results. */
export function renderSearch() {
  // Drawn again where it shows (an entry deleted, the book reloaded), the
  // view puts in all its rows at once, so that the page keeps its length and
  // the user's place in it. Shown afresh, it starts at the top, and the rows
  // beyond the first window's follow frame by frame.
  const firstRows = byId('search-out') ? Infinity : NEW_ROWS_AT_ONCE;
  cancelPendingResults();
  const choices = searchChoices(S.categories, S.entries, S.parties);
  Object.assign(S.search, showableFilter(S.search, choices));
  const f = S.search;
  setMarkup(section('search'), html`<h2 class="view-title">Search &amp; filter</h2>
    <form id="search-form" class="search-form" role="search" novalidate>
      <input type="search" name="q" class="span-all" value="${f.q}" aria-label="Search"
        placeholder="Search note, party, amount…" autocomplete="off">
      ${dropDown('Type', 'type', choices.type, f.type)}
      ${dropDown('Category', 'cat', choices.cat, f.cat)}
      ${dropDown('Paid by', 'mode', choices.mode, f.mode)}
      ${dropDown('Party', 'party', choices.party, f.party)}
      ${dateField('From', 'from', f.from)}
      ${dateField('To', 'to', f.to)}
    </form>
    <div id="search-out" class="parts">
      <p class="search-sum" aria-live="polite" aria-atomic="true"></p>
      <div class="search-tools"></div>
      <ul class="rows search-rows"></ul>
      <div class="search-end parts"></div>
    </div>`);
  drawResults(firstRows, 0);
  // The first keystroke then finds every text built.
  warmTexts(S.entries, S.parties, () => S.search);
}

// New rows cost the most to draw: each is parsed, styled and laid out, and
// 300 of them take longer than a frame; a frame that adds rows below the
// window costs about as much again as one that changes what it shows. Rows
// already in the list with the same markup cost nothing. So a keystroke, or
// the view shown, draws the summary and as many rows as it can with at most
// a few new ones, enough to fill a window, and the other new rows follow,
// some a frame: once the typing pauses, or at once for a view shown. The
// list is marked busy meanwhile.
const NEW_ROWS_AT_ONCE = 16;
const NEW_ROWS_A_FRAME = 60;
const PAUSE_MS = 250;

/**
 * The rows being put in, and the line that goes under them once all are in.
 * @type {{rows: HTMLElement, end: HTMLElement, items: {key: string, html: Markup}[], last: Markup}|null}
 */
let filling = null;

/** The list the rows were last put into, and the markup of each of its rows by entry id. */
let drawn = { list: /** @type {HTMLElement|null} */ (null), rows: new Map() };

/**
 * Draws the summary, the buttons and the rows, with at most `newRows` rows
 * that are not in the list yet; the others follow, a step a frame, the first
 * step after `waitMs`.
 * @param {number} newRows
 * @param {number} waitMs
 */
function drawResults(newRows, waitMs) {
  cancelPendingResults();
  const out = byId('search-out');
  if (!out) return;
  const { results, tin, tout } = searchWithTotals(S.search, S.entries, S.parties);
  const net = tin - tout;
  const shown = results.length > SHOWN_MAX ? results.slice(0, SHOWN_MAX) : results;
  const none = results.length === 0;
  const [summary, tools, rows, end] = /** @type {HTMLElement[]} */ ([...out.children]);

  // Each figure keeps its separator in front of it, so a narrow window breaks the line before a "·".
  writeIfChanged(summary, html`<b>${plural(results.length, 'entry', 'entries')}</b>
    <span class="amt">· <span class="amt-in">In ${fmtAmt(tin)}</span></span>
    <span class="amt">· <span class="amt-out">Out ${fmtAmt(tout)}</span></span>
    <span class="amt">· Net ${fmtAmt(net)}</span>`);
  writeIfChanged(tools, html`${anyFilterSet(S.search) && html`<button type="button" class="btn ghost small" data-action="search-clear">Clear filters</button>`}
    <span class="grow"></span>
    <button type="button" class="btn ghost small" data-action="search-csv"${none && html` disabled`}>CSV</button>
    <button type="button" class="btn ghost small" data-action="search-print"${none && html` disabled`}>PDF / Print</button>`);
  rows.hidden = none;
  let last = html``;
  if (none) last = html`<div class="empty"><p>Nothing found.</p></div>`;
  else if (results.length > SHOWN_MAX) last = html`<p class="muted center search-cap">Showing the latest 300. Narrow the filters to see others.</p>`;
  filling = { rows, end, items: shown.map((e) => ({ key: e.id, html: entryItem(e, true) })), last };
  fillRows(newRows, waitMs);
}

/**
 * Puts rows into the list from the top, stopping before the row that would
 * be one new row too many; asks for the next step while rows are missing
 * (after `waitMs`, or at the next frame when it is 0), else writes the line
 * under them.
 * @param {number} newRows
 * @param {number} waitMs
 */
function fillRows(newRows, waitMs) {
  const { rows, end, items, last } = filling;
  if (drawn.list !== rows) drawn = { list: rows, rows: new Map() };
  let upTo = 0;
  for (let added = 0; upTo < items.length; upTo++) {
    const item = items[upTo];
    if (drawn.rows.get(item.key) !== item.html.text && ++added > newRows) break;
  }
  const part = upTo < items.length ? items.slice(0, upTo) : items;
  patchRows(rows, part);
  drawn.rows = new Map(part.map((item) => [item.key, item.html.text]));
  if (upTo < items.length) {
    rows.setAttribute('aria-busy', 'true');
    writeIfChanged(end, html``);
    const step = () => {
      nextStep = requestAnimationFrame(() => {
        nextStep = 0;
        fillRows(NEW_ROWS_A_FRAME, 0);
      });
    };
    if (waitMs) pause = setTimeout(() => { pause = 0; step(); }, waitMs);
    else step();
    return;
  }
  rows.removeAttribute('aria-busy');
  writeIfChanged(end, last);
  filling = null;
}

// Typing fires an input event per key; the results follow at the next frame,
// once, however many keys came in between.
let pending = 0;
let pause = 0;
let nextStep = 0;

/** Drops the rows still to come in: they belong to results drawn before. */
function cancelRowSteps() {
  clearTimeout(pause);
  if (nextStep) cancelAnimationFrame(nextStep);
  pause = 0;
  nextStep = 0;
}

function cancelPendingResults() {
  cancelRowSteps();
  if (pending) cancelAnimationFrame(pending);
  pending = 0;
}

/** Reads the form's seven controls into `S.search` and asks for the results. */
function onSearchInput() {
  const form = /** @type {HTMLFormElement|null} */ (byId('search-form'));
  if (!form) return;
  const control = (/** @type {string} */ name) => /** @type {HTMLInputElement|null} */ (form.elements.namedItem(name));
  Object.assign(S.search, filterFrom((name) => control(name)?.value));
  // An empty date field shows today's date, pale, unless the style sheet knows it is empty.
  for (const name of ['from', 'to']) control(name)?.toggleAttribute('data-empty', !S.search[name]);
  cancelRowSteps();
  if (pending) return;
  pending = requestAnimationFrame(() => {
    pending = 0;
    drawResults(NEW_ROWS_AT_ONCE, PAUSE_MS);
  });
}

/** Empties every filter and draws the form again, empty; the text field keeps the focus. */
function clearFilters() {
  Object.assign(S.search, emptySearch());
  renderSearch();
  /** @type {HTMLElement|null} */ (document.querySelector('#search-form [name="q"]'))?.focus();
}

/** @type {import('../ui/shell.js').ViewModule} */
export const searchView = {
  key: 'search',
  wholeBook: true,
  emptiedWhenLeft: true,
  render: renderSearch,
  actions: {
    'search-clear': () => clearFilters(),
  },
  inputs: {
    'search-form': () => onSearchInput(),
  },
  bind: () => {
    // Enter in the text field submits the form; a search has nothing to send.
    document.addEventListener('submit', (event) => {
      if (/** @type {Element} */ (event.target)?.id === 'search-form') event.preventDefault();
    });
  },
};
