// The entry sheet's rules over plain values: which typed input is refused and
// with which words, how typed names are cleaned, how a saved entry finds its
// place in the open book's lists, and the sentences that confirm a change.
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

/** Entries by `date`, then `createdAt`, both as text. */
function before(a, b) {
  const da = a.date ?? '';
  const db = b.date ?? '';
  if (da !== db) return da < db;
  return (a.createdAt ?? '') < (b.createdAt ?? '');
}

/**
 * Index at which `entry` goes into a list in date order: after every entry
 * that is not later, so entries made at the same moment keep arrival order.
 * @param {Entry[]} list
 * @param {Entry} entry
 * @returns {number}
 */
export function insertionIndex(list, entry) {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (before(entry, list[middle])) high = middle;
    else low = middle + 1;
  }
  return low;
}

/**
 * Index of the entry with `id` among the entries that share `near`'s place
 * (its date and time of making), or -1.
 * @param {Entry[]} list in date order
 * @param {Entry} near
 * @param {string} id
 * @returns {number}
 */
function indexNear(list, near, id) {
  for (let i = insertionIndex(list, near) - 1; i >= 0 && !before(list[i], near); i--) {
    if (list[i].id === id) return i;
  }
  return -1;
}

/**
 * Takes the entry with `id` out of the paid and the expected list. `near` is
 * the copy the lists are thought to hold: it is looked for at its own place
 * first, and only when it is not there (changed meanwhile, or no hint) are
 * both lists searched.
 * @param {{entries: Entry[], expected: Entry[]}} lists changed in place
 * @param {string} id
 * @param {Entry} [near]
 */
export function takeOut(lists, id, near) {
  const both = [lists.entries, lists.expected];
  if (near) {
    for (const list of both) {
      const at = indexNear(list, near, id);
      if (at !== -1) {
        list.splice(at, 1);
        return;
      }
    }
  }
  for (const list of both) {
    const at = list.findIndex((e) => e.id === id);
    if (at !== -1) list.splice(at, 1);
  }
}

/**
 * Puts a saved entry into the paid or the expected list, each kept in date
 * order, after taking out any entry with the same id from both; so a change
 * of status moves the entry from one list to the other. Books may hold a
 * hundred thousand entries, so the entry goes into its place rather than the
 * lists being sorted again, and the old copy is looked for where `previous`
 * stood rather than in a pass over the book.
 * @param {{entries: Entry[], expected: Entry[]}} lists changed in place
 * @param {Entry} entry
 * @param {Entry|null} [previous] the copy the lists held before; null for an
 *   entry that was just made and so cannot be there; absent when unknown
 */
export function placeInto(lists, entry, previous) {
  if (previous !== null) takeOut(lists, entry.id, previous);
  const target = entry.status === 'expected' ? lists.expected : lists.entries;
  target.splice(insertionIndex(target, entry), 0, entry);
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
