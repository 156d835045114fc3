// The CSV file of entries, as every export writes it: UTF-8 with a byte-order
// mark so that spreadsheets read it as UTF-8, CR LF after every row including
// the last, eight columns, and the same cell escaping for every text cell.
//
// A cell that starts like a formula ("=", "+", "-", "@", a tab or a carriage
// return) gets an apostrophe in front, or a spreadsheet would run it: a note
// typed as =HYPERLINK(…) must open as that text, never as a link. Quoting
// comes after that guard, so a guarded cell that holds a comma is quoted with
// its apostrophe inside the quotes. The amount is the one cell written as it
// stands: plain digits, a point and perhaps a leading minus, never a comma or
// a quote, and a guard would turn a negative amount into text.

import { fmtDate, plainAmt } from '../util.js';

/** @typedef {import('../db.js').Entry} Entry */

/**
 * Names for the ids an entry carries; each gives empty text for an id it does not know.
 * @typedef {Object} CsvNames
 * @property {(id: string) => string} bookName
 * @property {(id: string|null|undefined) => string} partyName
 */

const BOM = '\uFEFF';
const ROW_END = '\r\n';

/** The header row's cells, in column order. */
export const CSV_HEADER = Object.freeze(['Date', 'Book', 'Type', 'Amount', 'Category', 'Payment mode', 'Party', 'Note']);

const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /["\n\r,]/;

/**
 * One text cell: the formula guard, then quoting when the text holds a
 * double quote, a comma or a line break. An absent value is an empty cell.
 * @param {unknown} value
 * @returns {string}
 */
export function cell(value) {
  let text = value == null ? '' : String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  if (NEEDS_QUOTES.test(text)) text = `"${text.replaceAll('"', '""')}"`;
  return text;
}

/**
 * One entry's row of eight cells, joined.
 * @param {Entry} e
 * @param {CsvNames} names
 */
function entryRow(e, { bookName, partyName }) {
  return [
    cell(fmtDate(e.date)),
    cell(bookName(e.bookId)),
    cell(e.type === 'in' ? 'In' : 'Out'),
    plainAmt(e.amount),
    cell(e.category),
    cell(e.mode),
    cell(e.partyId == null ? '' : partyName(e.partyId)),
    cell(e.note),
  ].join(',');
}

/**
 * The whole CSV text of a list of entries, in the list's order.
 * @param {Entry[]} entries
 * @param {CsvNames} names
 * @returns {string}
 */
export function entriesToCSV(entries, names) {
  const rows = [CSV_HEADER.map(cell).join(',')];
  for (const e of entries) rows.push(entryRow(e, names));
  return BOM + rows.join(ROW_END) + ROW_END;
}

/**
 * Suggested file names of the exports. The book name goes in as the user
 * typed it: the host makes any name safe for the file system.
 */
export const CSV_NAMES = Object.freeze({
  /** @param {string} book @param {string} month YYYY-MM */
  month: (book, month) => `quillfen-${book}-${month}.csv`,
  /** @param {string} book */
  search: (book) => `quillfen-${book}-search.csv`,
  /** @param {string} book */
  book: (book) => `quillfen-${book}.csv`,
  all: () => 'quillfen-all-books.csv',
});
