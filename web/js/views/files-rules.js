// The words of the restore, over plain values: the Restore sheet's summary
// of a file and the progress line while the store writes it.

import { fmtDate } from '../util.js';
import { plural } from '../ledger/figures.js';
import { html } from '../ui/html.js';

// Counts in the progress line are grouped by thousands, as people read a count of records.
const COUNT = new Intl.NumberFormat('en-US');

/**
 * The body of the Restore sheet: the file, what it holds and when it was
 * saved (the UTC date of `exportedAt`, when the file has one), then what
 * the two choices do.
 * @param {string} fileName
 * @param {{books: number, entries: number}} counts
 * @param {unknown} exportedAt
 */
export function restoreSummary(fileName, counts, exportedAt) {
  const saved = exportedAt != null && exportedAt !== '' ? `, saved ${fmtDate(String(exportedAt).slice(0, 10))}` : '';
  return html`<p>File: <b>${fileName}</b><br>${plural(counts.books, 'book', 'books')}, ${
    plural(counts.entries, 'entry', 'entries')}${saved}.</p>
    <p><b>Replace</b> removes what is on this device now and loads the backup. <b>Merge</b> keeps current entries and adds the backup's.</p>`;
}

/**
 * How far a restore has come, e.g. "Restoring… 40,000 of 100,000 entries".
 * @param {number} written entries written so far
 * @param {number} total entries in the file
 */
export function restoreProgress(written, total) {
  return `Restoring… ${COUNT.format(written)} of ${COUNT.format(total)} ${total === 1 ? 'entry' : 'entries'}`;
}
