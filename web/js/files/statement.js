// The printed statement: a small document of entries with an opening
// balance, the money in and out, the closing balance and a running balance
// on every row, for a period of the book, a search or one party. The page
// puts it into its print area and the print style shows nothing else; the
// print dialog then prints it or saves it as PDF.
//
// Every text that comes from a record (the book, party and category names,
// the notes) goes in through the escaping `html` template, so a note that
// reads like markup prints as the text it is.

import { fmtAmt, fmtDate, isoDate } from '../util.js';
import { plural } from '../ledger/figures.js';
import { html } from '../ui/html.js';

/** @typedef {import('../db.js').Entry} Entry */

/**
 * @typedef {Object} StatementInput
 * @property {string} title
 * @property {string} subtitle
 * @property {Entry[]} entries     in the order they are listed
 * @property {number} opening      paise: the balance before the first entry
 * @property {string} bookName     shown in the page head
 * @property {(id: string|null|undefined) => string} partyName  empty text for none
 */

/** The maker's address in the footer. */
export const MAKER_ADDRESS = 'korvane.com';

/**
 * The heading of a statement of a period.
 * @param {string} from YYYY-MM-DD
 * @param {string} to YYYY-MM-DD
 */
export function periodTitle(from, to) {
  return `Statement ${fmtDate(from)} to ${fmtDate(to)}`;
}

/**
 * The line under every statement's heading: the book and how many entries it lists.
 * @param {string} bookName
 * @param {number} count
 */
export function statementSubtitle(bookName, count) {
  return `${bookName} · ${plural(count, 'entry', 'entries')}`;
}

/**
 * One row of the entry table and the balance after it.
 * @param {Entry} e
 * @param {number} balance after this entry
 * @param {(id: string|null|undefined) => string} partyName
 */
function entryRow(e, balance, partyName) {
  const details = [e.partyId == null ? '' : partyName(e.partyId), e.note ?? ''].filter(Boolean).join(' · ');
  const amount = fmtAmt(e.amount);
  return html`<tr><td>${fmtDate(e.date)}</td>
    <td>${e.category ?? ''}${details && html`<br><small>${details}</small>`}</td>
    <td>${e.mode ?? ''}</td>
    <td class="n">${e.type === 'in' ? amount : ''}</td>
    <td class="n">${e.type === 'in' ? '' : amount}</td>
    <td class="n">${fmtAmt(balance)}</td></tr>`;
}

/**
 * The statement document.
 * @param {StatementInput} input
 * @param {string} [today] YYYY-MM-DD, the day it is printed
 * @returns {import('../ui/html.js').Markup}
 */
export function statementHTML({ title, subtitle, entries, opening, bookName, partyName }, today = isoDate()) {
  let balance = opening;
  let moneyIn = 0;
  let moneyOut = 0;
  const rows = entries.map((e) => {
    if (e.type === 'in') {
      moneyIn += e.amount;
      balance += e.amount;
    } else {
      moneyOut += e.amount;
      balance -= e.amount;
    }
    return entryRow(e, balance, partyName);
  });
  const body = rows.length ? rows : html`<tr><td colspan="6">No entries in this period.</td></tr>`;
  return html`<div class="st">
<div class="st-head"><div><b>Quillfen</b> <span>by Korvane</span></div><div>${bookName}</div></div>
<h1>${title}</h1>
<p class="st-sub">${subtitle} · Printed ${fmtDate(today)}</p>
<table class="st-sum">
<thead><tr><th>Opening</th><th>Money in</th><th>Money out</th><th>Closing</th></tr></thead>
<tbody><tr><td>${fmtAmt(opening)}</td><td>${fmtAmt(moneyIn)}</td><td>${fmtAmt(moneyOut)}</td><td>${fmtAmt(opening + moneyIn - moneyOut)}</td></tr></tbody>
</table>
<table class="st-tab">
<thead><tr><th>Date</th><th>Details</th><th>Mode</th><th class="n">In</th><th class="n">Out</th><th class="n">Balance</th></tr></thead>
<tbody>${body}</tbody>
</table>
<p class="st-foot">${plural(entries.length, 'entry', 'entries')} · Made with Quillfen (${MAKER_ADDRESS})</p>
</div>`;
}

/**
 * The paid entries dated from `from` to `to`, both included, in book order.
 * @param {Entry[]} entries the book's paid entries, in date order
 * @param {string} from YYYY-MM-DD
 * @param {string} to YYYY-MM-DD
 * @returns {Entry[]}
 */
export function periodEntries(entries, from, to) {
  return entries.filter((e) => typeof e.date === 'string' && e.date >= from && e.date <= to);
}
