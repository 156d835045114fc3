// Files: the CSV export, the backup file and printed statements, and the
// page's only two ways to the host, `saveFile` and `printHTML`.
//
// The page never touches the file system. A file leaves it as text handed to
// the host's `save_file`, which asks the user where with the native Save
// dialog and writes it; a statement leaves it through the print area and
// the host's `print_page`, whose dialog prints it or saves it as PDF. A
// backup comes back in through a file input, which opens the web view's own
// Open dialog.
//
// The rules of each kind of file live in files/, one module each, with no
// page or store of their own except the backup's reads and its restore.

import { getAll } from './db.js';
import { byDate, S } from './ledger/state.js';
import { openingFor, partyNameMap, plural } from './ledger/figures.js';
import { setMarkup } from './ui/html.js';
import { messageOf, reportFailure, toast } from './ui/toast.js';
import { entriesToCSV } from './files/csv.js';
import { periodEntries, periodTitle, statementHTML, statementSubtitle } from './files/statement.js';

export { CSV_NAMES, cell, entriesToCSV } from './files/csv.js';
export {
  BACKUP_APP, BACKUP_FORMAT, backupName, backupText, makeBackup, restoreBackup, validateBackup,
} from './files/backup.js';
export { statementHTML } from './files/statement.js';

/** @typedef {import('./db.js').Entry} Entry */
/** @typedef {import('./db.js').Party} Party */
/** @typedef {import('./ui/html.js').Markup} Markup */

const CSV_TYPE = 'text/csv;charset=utf-8';

/**
 * The host's commands reject with their text itself; an Error carries it to
 * every place that reports failures.
 * @param {string} command
 * @param {Record<string, unknown>} args
 */
async function invokeHost(command, args) {
  const host = typeof window === 'undefined' ? undefined : window.__HOST__;
  if (!host) throw new Error('This needs the Quillfen desktop app.');
  try {
    return await host.core.invoke(command, args);
  } catch (error) {
    throw new Error(typeof error === 'string' ? error : messageOf(error));
  }
}

/**
 * Asks the user where to save a text file and writes it there. The host
 * makes the name safe and shows the Save dialog.
 * @param {string} name the suggested file name
 * @param {string} text the whole content
 * @param {string} mime the file's type; the host's dialog picks its filter by the name
 * @returns {Promise<string|false>} the saved path, or false when the user cancelled
 */
export async function saveFile(name, text, mime) {
  void mime;
  const path = await invokeHost('save_file', { name, contents: text });
  return typeof path === 'string' ? path : false;
}

/**
 * Puts a document into the print area, which is all that prints, and opens
 * the print dialog. The document stays there until the next one.
 * @param {Markup} markup
 */
export async function printHTML(markup) {
  setMarkup(/** @type {HTMLElement} */ (document.getElementById('print-area')), markup);
  await invokeHost('print_page', {});
}

/**
 * Party names for a list of parties; an unknown or absent id gives empty text.
 * @param {Party[]} parties
 * @returns {(id: string|null|undefined) => string}
 */
function partyNames(parties) {
  const names = partyNameMap(parties);
  return (id) => (id == null ? '' : names.get(id) ?? '');
}

/**
 * Book names of every loaded book; an unknown id gives empty text.
 * @returns {(id: string) => string}
 */
function bookNames() {
  const names = new Map(S.books.map((b) => [b.id, b.name ?? '']));
  return (id) => names.get(id) ?? '';
}

/**
 * The CSV text of entries of the open book, with its parties' names.
 * @param {Entry[]} list
 */
export function csvFor(list) {
  return entriesToCSV(list, { bookName: bookNames(), partyName: partyNames(S.parties) });
}

/**
 * Saves a CSV text and says how many rows went out. A cancelled dialog says
 * nothing; a failed write says why, since the user would otherwise look for
 * a file that is not there.
 * @param {string} name
 * @param {string} text
 * @param {number} rows
 */
async function saveCSV(name, text, rows) {
  let path;
  try {
    path = await saveFile(name, text, CSV_TYPE);
  } catch (error) {
    reportFailure(error, messageOf(error));
    return;
  }
  if (path) toast(`Exported ${plural(rows, 'entry', 'entries')}.`);
}

/**
 * Exports entries of the open book as a CSV file, or says that there are none.
 * @param {Entry[]} list in the order of the file's rows
 * @param {string} name the suggested file name
 */
export async function exportCSV(list, name) {
  if (!list.length) {
    toast('Nothing to export.');
    return;
  }
  await saveCSV(name, csvFor(list), list.length);
}

/**
 * Exports every entry of every book, paid and expected, by date; each entry
 * names its own book's party.
 * @param {string} name
 */
export async function exportAllCSV(name) {
  const entries = /** @type {Entry[]} */ (await getAll('entries')).sort(byDate);
  if (!entries.length) {
    toast('Nothing to export.');
    return;
  }
  const parties = /** @type {Party[]} */ (await getAll('parties'));
  const text = entriesToCSV(entries, { bookName: bookNames(), partyName: partyNames(parties) });
  await saveCSV(name, text, entries.length);
}

/** @type {(() => void)|null} ends the file choice still waiting, if any */
let pendingPick = null;

/**
 * Lets the user choose one file with the web view's Open dialog, through a
 * hidden file input that goes away again. Gives null when the dialog was
 * cancelled. A choice started while an earlier one still waits ends that
 * one with null.
 * @param {string} accept the types offered, e.g. ".json,application/json"
 * @returns {Promise<File|null>}
 */
export function pickFile(accept) {
  pendingPick?.();
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.hidden = true;
    input.className = 'file-pick';
    const finish = (/** @type {File|null} */ file) => {
      if (pendingPick !== end) return;
      pendingPick = null;
      input.remove();
      resolve(file);
    };
    const end = () => finish(null);
    pendingPick = end;
    input.addEventListener('change', () => finish(input.files?.[0] ?? null));
    input.addEventListener('cancel', end);
    document.body.append(input);
    input.click();
  });
}

/**
 * Prints a statement of the open book: of the given list from an opening of
 * 0, or else of its paid entries from `from` to `to` with the balance the
 * book had at the start of `from`.
 * @param {string} from YYYY-MM-DD
 * @param {string} to YYYY-MM-DD
 * @param {Entry[]} [list]
 * @param {string} [title] the period's title when absent
 */
export async function printStatement(from, to, list, title) {
  const entries = list ?? periodEntries(S.entries, from, to);
  const opening = list ? 0 : openingFor(from, S.book, S.entries);
  const bookName = S.book?.name ?? '';
  const statement = statementHTML({
    title: title ?? periodTitle(from, to),
    subtitle: statementSubtitle(bookName, entries.length),
    entries,
    opening,
    bookName,
    partyName: partyNames(S.parties),
  });
  try {
    await printHTML(statement);
  } catch (error) {
    reportFailure(error, `Could not print: ${messageOf(error)}`);
  }
}
