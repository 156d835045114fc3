// The Month view: one calendar month of the open book at a glance. Its
// opening, money in and out and closing; the expected payments due in it; a
// chart of every day; the breakdown by category, which leads into the Search
// view; and the days with entries, each leading into the Day view.
//
// A redraw finds the month's entries by binary search, walks the book once
// for the opening, and writes again only those parts of the view whose markup
// changed. The month shown and the category side live in `S`, so they stay
// while the user visits other views.

import { MINUS_SIGN, addMonths, daysInMonth, fmtAmt, fmtDate, fmtMonth, pad, weekday } from '../util.js';
import { CHART, activeDays, catBreakdown, monthEntries, monthFigures, perDay, plural } from '../ledger/figures.js';
import { S, emptySearch } from '../ledger/state.js';
import { bookSums } from '../ledger/book-load.js';
import { html, setMarkup } from '../ui/html.js';
import { ICONS } from '../ui/icons.js';
import { card, section } from '../ui/view-parts.js';
import { expectedCards } from './expected.js';

/**
 * @typedef {import('../ledger/figures.js').MonthChart} MonthChart
 * @typedef {import('../ledger/figures.js').CategoryRow} CategoryRow
 * @typedef {import('../ledger/figures.js').ChartDay} ChartDay
 * @typedef {import('../ledger/figures.js').Rect} Rect
 */

/** @type {import('../ui/shell.js').AppHandle} */
let app;

/** @param {string} key YYYY-MM @returns {{first: string, last: string}} */
function period(key) {
  return { first: `${key}-01`, last: `${key}-${pad(daysInMonth(key))}` };
}

/**
 * One bar of the day chart; nothing for a bar of no height.
 * @param {Rect|null} r
 * @param {'in'|'out'} kind
 */
function bar(r, kind) {
  return r && html`<rect class="bar-${kind}" x="${r.x}" y="${r.y}" width="${r.w}" height="${r.h}" rx="${CHART.RADIUS}"/>`;
}

/**
 * A day's invisible column: it takes the clicks anywhere over the day and
 * carries its tooltip.
 * @param {ChartDay} d
 */
function column(d) {
  const { x, y, w, h } = d.hit;
  return html`<rect data-day="${d.date}" x="${x}" y="${y}" width="${w}" height="${h}" fill="transparent"><title>${
    fmtDate(d.date)}: in ${fmtAmt(d.in)}, out ${fmtAmt(d.out)}</title></rect>`;
}

/**
 * The day chart and its legend. The drawing is stretched to the panel
 * without keeping its proportions, so the base line keeps a one-pixel stroke
 * however wide the window is. The columns come last, over the bars, so that
 * a click on a bar opens its day too.
 * @param {MonthChart} chart
 */
function dayChart(chart) {
  const { width, height, base } = chart;
  return html`<div class="chart"><svg viewBox="0 0 ${width} ${height}" width="100%" height="${height}" preserveAspectRatio="none" aria-hidden="true" focusable="false">
    <line class="mid" x1="0" y1="${base}" x2="${width}" y2="${base}" vector-effect="non-scaling-stroke"/>
    ${chart.days.map((d) => html`${bar(d.inBar, 'in')}${bar(d.outBar, 'out')}`)}
    ${chart.days.map(column)}
  </svg></div>
  <div class="legend"><span>1</span>
    <span class="legend-keys"><span><span class="key-in"></span>In</span> <span><span class="key-out"></span>Out</span></span>
    <span>${chart.days.length}</span></div>`;
}

/**
 * One bar per category, largest first; the fill is never narrower than 1 %.
 * @param {CategoryRow[]} rows
 * @param {'in'|'out'} side
 */
function categoryBars(rows, side) {
  if (!rows.length) return html`<p class="muted">No money ${side} this month.</p>`;
  return rows.map((row) => html`<button type="button" class="cat-bar" data-action="cat-search" data-cat="${row.name}">
      <span class="cat-line"><span class="cat-name">${row.name}</span>
        <span class="cat-sum">${fmtAmt(row.total)} <small>${row.pct}%</small></span></span>
      <span class="cat-track"><span class="cat-fill ${side}" style="width: ${row.bar}%"></span></span>
    </button>`);
}

/** @param {ChartDay} d */
function dayRow(d) {
  return html`<li><button type="button" class="row-face month-day" data-action="goto-day" data-day="${d.date}">
      <span class="row-main"><b>${fmtDate(d.date)}</b>
        <span class="row-detail">${weekday(d.date)} · ${plural(d.n, 'entry', 'entries')}</span></span>
      <span class="row-amt">${d.in > 0 && html`<span class="amt-in">+${fmtAmt(d.in)}</span>`}
        ${d.out > 0 && html`<span class="amt-out">${MINUS_SIGN}${fmtAmt(d.out)}</span>`}</span>
    </button></li>`;
}

/**
 * The control that had the focus before a redraw, as a selector that finds
 * its successor; empty when the focus was elsewhere.
 * @param {HTMLElement} view
 */
function focusedControl(view) {
  const focused = document.activeElement;
  if (!(focused instanceof HTMLElement) || !view.contains(focused) || !focused.dataset.action) return '';
  const data = focused.dataset;
  return ['action', 'tab', 'cat', 'day'].filter((name) => data[name] != null)
    .map((name) => `[data-${name}="${CSS.escape(data[name])}"]`).join('');
}

/** The markup each part of the view was last written with. */
const written = new WeakMap();

/**
 * The view's five parts, top to bottom, made once. Each is written only when
 * its markup changed: switching the category side or coming back to the tab
 * then styles and lays out only what is new, which is most of a redraw's cost.
 * Each part is a plain box in the view's column: wrappers without a box of
 * their own doubled the layout time of a new month in this WebKit.
 * @param {HTMLElement} view
 * @returns {HTMLElement[]}
 */
function monthParts(view) {
  if (!view.querySelector(':scope > .month-part')) {
    setMarkup(view, html`${[1, 2, 3, 4, 5].map(() => html`<div class="month-part"></div>`)}`);
  }
  return /** @type {HTMLElement[]} */ ([...view.children]);
}

/** Draws the Month view for `S.month` and the category side `S.monthTab`. */
export function renderMonth() {
  const view = section('month');
  const refocus = focusedControl(view);
  const key = S.month;
  const side = S.monthTab === 'in' ? 'in' : 'out';
  const figures = monthFigures(key, S.book, S.entries, bookSums());
  const chart = perDay(key, figures.list);
  const sideButton = (/** @type {'in'|'out'} */ tab, label) => html`<button type="button" data-action="month-tab" data-tab="${tab}" aria-pressed="${tab === side ? 'true' : 'false'}">${label}</button>`;

  const parts = [
    html`<div class="day-nav month-nav">
      <button type="button" class="icon-btn" data-action="month-prev" aria-label="Previous month">${ICONS.prev}</button>
      <div class="day-head month-head"><h2 class="day-date">${fmtMonth(key)}</h2></div>
      <button type="button" class="icon-btn" data-action="month-next" aria-label="Next month">${ICONS.next}</button>
    </div>`,
    html`<div class="cards month-cards" role="group" aria-label="Month totals">
      ${card('Opening', figures.opening)}
      ${card('Money in', figures.tin, 'in')}
      ${card('Money out', figures.tout, 'out')}
      ${card('Closing', figures.closing, 'closing')}
      ${expectedCards(monthEntries(S.expected, key), 'month', 'due this month')}
    </div>`,
    html`<section class="panel month-chart">
      <h3 class="panel-title">Every day this month</h3>
      ${dayChart(chart)}
    </section>`,
    html`<section class="panel month-cats">
      <div class="panel-row"><h3 class="panel-title grow">By category</h3>
        <div class="seg" role="group" aria-label="Show">${sideButton('out', 'Out')}${sideButton('in', 'In')}</div></div>
      ${categoryBars(catBreakdown(figures.list, side), side)}
    </section>`,
    html`<section class="panel month-days">
      <div class="panel-row"><h3 class="panel-title grow">Days</h3>
        <button type="button" class="btn ghost small" data-action="month-csv">CSV</button>
        <button type="button" class="btn ghost small" data-action="month-print">PDF / Print</button></div>
      ${figures.list.length ? html`<ul class="rows">${activeDays(chart).map(dayRow)}</ul>` : html`<p class="muted">No entries this month.</p>`}
    </section>`,
  ];
  monthParts(view).forEach((element, i) => {
    if (written.get(element) === parts[i].text) return;
    written.set(element, parts[i].text);
    setMarkup(element, parts[i]);
  });

  // A control that was written again has lost the focus; its successor takes it.
  if (refocus && !view.contains(document.activeElement)) /** @type {HTMLElement|null} */ (view.querySelector(refocus))?.focus();
}

/** @param {number} n months to move */
function moveMonth(n) {
  S.month = addMonths(S.month, n);
  renderMonth();
}

/**
 * Opens the Search view on one category of the month's side shown, with the
 * other filters emptied.
 * @param {string} category
 */
function searchCategory(category) {
  const { first, last } = period(S.month);
  // Filled in place: the filter record is the Search view's, and it may hold on to it.
  Object.assign(S.search, emptySearch(), { type: S.monthTab, cat: category, from: first, to: last });
  app.show('search');
}

/** @type {import('../ui/shell.js').ViewModule} */
export const monthView = {
  key: 'month',
  wholeBook: true,
  render: renderMonth,
  actions: {
    'month-prev': () => moveMonth(-1),
    'month-next': () => moveMonth(1),
    'month-tab': (control) => {
      S.monthTab = control.dataset.tab === 'in' ? 'in' : 'out';
      renderMonth();
    },
    'cat-search': (control) => searchCategory(control.dataset.cat ?? ''),
    'goto-day': (control) => {
      S.day = control.dataset.day;
      app.show('day');
    },
  },
  bind: (handle) => {
    app = handle;
  },
};
