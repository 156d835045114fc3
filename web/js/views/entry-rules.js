// The entry sheet's rules over plain values: which typed input is refused and
// with which words, how typed names are cleaned, and the sentences that confirm a change.
// No DOM and no store here, so the rules can be checked without a page.

import { MINUS_SIGN, cutText, fmtAmt, fmtDate, isAmountTooLarge, isLedgerDate, parseAmount } from '../util.js';

/**
 * @typedef {import('../db.js').Entry} Entry
 * @typedef {import('../db.js').Party} Party
 */

/**
 * @typedef {Object} EntryInput  what the sheet's fields hold when Save is pressed
 * @property {string} amountText  the amount field as typed
 * @property {string} category    the chosen category chip, empty when none
 * @property {string} date        the date field
 */

/** @typedef {{amount: number} | {error: string, field: 'amount'|'date'|null}} EntryCheck */

/** 10^13 paise: the largest amount an entry may carry. */
export const MAX_AMOUNT = 10_000_000_000_000;
export const PARTY_NAME_MAX = 60;
export const NOTE_MAX = 200;

/**
 * The four checks of a save, in order; the first failure wins and names the
 * field that takes the focus (none for the category chips).
 * @param {EntryInput} input
 * @returns {EntryCheck}
 */
export function checkEntryInput({ amountText, category, date }) {
  const amount = parseAmount(amountText);
  const tooLarge = { error: 'That amount is too large.', field: /** @type {const} */ ('amount') };
  // A sum beyond exact paise parses as NaN, but it is a number all the same.
  if (isAmountTooLarge(amountText)) return tooLarge;
  // NaN fails this comparison too.
  if (!(amount > 0)) return { error: 'Enter an amount more than 0.', field: 'amount' };
  if (amount > MAX_AMOUNT) return tooLarge;
  if (!category) return { error: 'Pick a category.', field: null };
  if (!isLedgerDate(date)) return { error: 'Pick a date.', field: 'date' };
  return { amount };
}

/**
 * A typed name as it is stored: trimmed, every run of white space made one
 * space, cut to `max` characters, never inside one (and trimmed again, so a
 * cut never leaves a space at the end).
 * @param {string} text
 * @param {number} max
 * @returns {string}
 */
export function cleanName(text, max) {
  return cutText(String(text ?? '').trim().replace(/\s+/g, ' '), max).trim();
}

/**
 * The party of the book with that name, ignoring letter case.
 * @param {Party[]} parties
 * @param {string} name already cleaned
 * @returns {Party|null}
 */
export function findPartyByName(parties, name) {
  const wanted = name.toLowerCase();
  return parties.find((p) => cleanName(p.name, PARTY_NAME_MAX).toLowerCase() === wanted) ?? null;
}

/**
 * The amount field's text for an amount: plain currency units, no grouping
 * (12050 paise show as 120.5).
 * @param {number} paise
 * @returns {string}
 */
export function amountFieldText(paise) {
  return String(paise / 100);
}

/**
 * The detail line of a row: its non-empty parts joined by " · ", or a
 * no-break space so that the line keeps its height.
 * @param {Array<string|null|undefined>} parts
 * @returns {string}
 */
export function detailLine(parts) {
  return parts.filter(Boolean).join(' · ') || '\u00a0';
}

/** "+₹120" for money in, "−₹120" for money out. */
export function signedAmount(entry) {
  return `${entry.type === 'in' ? '+' : MINUS_SIGN}${fmtAmt(entry.amount)}`;
}

/**
 * The toast that confirms a save.
 * @param {Entry} entry as saved
 * @param {boolean} editing
 * @param {string} today YYYY-MM-DD
 * @returns {string}
 */
export function savedMessage(entry, editing, today) {
  if (entry.status === 'expected') {
    const side = entry.type === 'in' ? 'to get' : 'to pay';
    return `Expected: ${side} ${fmtAmt(entry.amount)} · due ${fmtDate(entry.date)}. Not in your balance yet.`;
  }
  const day = entry.date === today ? '' : ` · ${fmtDate(entry.date)}`;
  return `${editing ? 'Updated' : 'Saved'}: ${signedAmount(entry)} · ${entry.category}${day}`;
}
